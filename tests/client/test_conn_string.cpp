// The connection-string parser: one table of texts and the record each
// must leave, plus the bounded text helpers.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/conn_record.h"
#include "records/ips_attrs.h"
#include "session/conn_string.h"
#include "zqc_conn.h"

namespace {

// The parsed fields of a record, comparable as a whole.
struct Parsed {
    // A fresh Parsed holds what a record must contain when the text sets nothing, so a row that
    // expects an ignored item needs an empty change function.
    std::string database, server_ip, user, password, char_set, iso_level;
    std::string current_schema, compatible_mode, keyword_filter;
    // These three have non-trivial defaults to match: an unset lock_timeout reads 300 and an unset
    // verbose_mode reads 1, while a port of 0 means none was taken.
    int port = 0, lock_timeout = 300, verbose_mode = 1;
    // The fields ending in _off are inverted: "auto commit=OFF" must leave auto_commit_off at 1,
    // and "AUTO_COMMIT=0" must leave it at 0. lob_ret works the same way despite its name, since
    // "LOB_RET=off" sets it to 1.
    int use_ssl = 0, auto_commit_off = 0, return_cursor_id_off = 0, lob_ret = 0, srvcursor_off = 0;
    // Taken from the record's own flag and not from the list's size, so a flag that disagrees with
    // the stored addresses still makes a row fail.
    bool has_list = false;
    std::vector<std::string> list;

    // A field added to Parsed must be added here and in read_back as well, or a wrong value in it
    // passes unnoticed; operator<< needs it too, to show the difference in the failure message.
    bool operator==(const Parsed& o) const {
        return database == o.database && server_ip == o.server_ip && user == o.user &&
               password == o.password && char_set == o.char_set && iso_level == o.iso_level &&
               current_schema == o.current_schema && compatible_mode == o.compatible_mode &&
               keyword_filter == o.keyword_filter && port == o.port &&
               lock_timeout == o.lock_timeout && verbose_mode == o.verbose_mode &&
               use_ssl == o.use_ssl && auto_commit_off == o.auto_commit_off &&
               return_cursor_id_off == o.return_cursor_id_off && lob_ret == o.lob_ret &&
               srvcursor_off == o.srvcursor_off && has_list == o.has_list && list == o.list;
    }
};

// GoogleTest finds this operator through the namespace of Parsed and prints both sides of a failed
// comparison with it. The quotes make leading tabs, trailing spaces and empty strings visible.
std::ostream& operator<<(std::ostream& os, const Parsed& p) {
    os << "{db='" << p.database << "' server='" << p.server_ip << "' user='" << p.user
       << "' pwd='" << p.password << "' cs='" << p.char_set << "' iso='" << p.iso_level
       << "' schema='" << p.current_schema << "' compat='" << p.compatible_mode << "' kw='"
       << p.keyword_filter << "' port=" << p.port << " lock=" << p.lock_timeout
       << " verbose=" << p.verbose_mode << " ssl=" << p.use_ssl << " ac_off=" << p.auto_commit_off
       << " rcid_off=" << p.return_cursor_id_off << " lob=" << p.lob_ret
       << " srvcur_off=" << p.srvcursor_off << " list=" << p.has_list << "[";
    for (auto& a : p.list) os << "'" << a << "' ";
    return os << "]}";
}

// Copies the record's text into owned strings, so the result does not depend on the record's
// lifetime.
Parsed read_back(const Conn_Attrs* c) {
    Parsed p;
    p.database = c->database;
    p.server_ip = c->server_ip;
    p.user = c->user;
    p.password = c->password;
    p.char_set = c->char_set;
    p.iso_level = c->iso_level;
    p.current_schema = c->current_schema;
    p.compatible_mode = c->compatible_mode;
    p.keyword_filter = c->keyword_filter;
    p.port = c->port;
    p.lock_timeout = c->lock_timeout;
    p.verbose_mode = c->verbose_mode;
    p.use_ssl = c->use_ssl;
    p.auto_commit_off = c->auto_commit_off;
    p.return_cursor_id_off = c->return_cursor_id_off;
    p.lob_ret = c->lob_ret;
    p.srvcursor_off = c->srvcursor_off;
    p.has_list = c->ips_present != 0;
    // A record without a list has a null ips pointer; the list then stays empty, which is what
    // most rows expect.
    if (c->ips) {
        for (int i = 0; i < c->ips->addr_count; i++) p.list.push_back(c->ips->addrs[i]);
    }
    return p;
}

std::string addresses(int n) {
    std::string s;
    for (int i = 0; i < n; i++) {
        if (i) s += ",";
        s += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    }
    return s;
}

// Must number addresses exactly as addresses() does, since the rows compare the parsed list with
// this one, order included.
std::vector<std::string> address_list(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) v.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    return v;
}

struct Case {
    std::string text;
    // Receives a default Parsed and edits only the fields that the text should change; everything
    // left alone is still compared.
    std::function<void(Parsed&)> expect;  // changes from the defaults
    bool parsed;
    const char* printed;                  // stdout of the parse
};

TEST(ConnString, Table) {
    // With "PWD=" in front, 124 characters make an item of exactly 128, the shortest length that
    // is dropped whole.
    const std::string a124(124, 'a');
    // The padding is trailing spaces, so only the raw item length differs between the two texts: 6
    // + 121 = 127 is accepted and trimmed to "abc", while 6 + 122 = 128 is dropped even though its
    // trimmed value would fit.
    const std::string long_ok = "DB=abc" + std::string(121, ' ');  // 127 chars
    const std::string long_bad = "DB=abc" + std::string(122, ' ');  // 128 chars
    // A semicolon anywhere makes it the separator and leaves commas inside values; without one,
    // commas separate. So "SERVER=a,IPS=b,c" yields the list {"b"}, but "IPS=a;IPS=b,c" yields
    // {"b", "c"}, the later list replacing the earlier. Ports keep their low 16 bits: 70000 -
    // 65536 = 4464, and -1 becomes 65535. lock_timeout stops at 2147483647 instead. With 101
    // addresses the list keeps 99 and a message is printed, yet the parse still returns true.
    const Case cases[] = {
        // Not parsed: too short, or a single item without separator.
        {"DB=x", [](Parsed&) {}, false, ""},
        {"SERVER=1.2.3.4", [](Parsed&) {}, false, ""},
        // Separators.
        {"SERVER=1.2.3.4,DB=test", [](Parsed& p) { p.server_ip = "1.2.3.4"; p.database = "test"; }, true, ""},
        {"SERVER=1.2.3.4;DB=test;", [](Parsed& p) { p.server_ip = "1.2.3.4"; p.database = "test"; }, true, ""},
        {";;DB=a;;=x;", [](Parsed& p) { p.database = "a"; }, true, ""},
        {"UID=u,PASSWORD=p,DataBase=d,IP=127.0.0.1",
         [](Parsed& p) { p.user = "u"; p.password = "p"; p.database = "d"; p.server_ip = "127.0.0.1"; }, true, ""},
        {"DB=a;DB=b", [](Parsed& p) { p.database = "b"; }, true, ""},
        // Address lists.
        {"SERVER=a,IPS=b,c", [](Parsed& p) { p.server_ip = "a"; p.has_list = true; p.list = {"b"}; }, true, ""},
        {"SERVER=1.2.3.4;IPS=10.0.0.1,10.0.0.2;DB=test",
         [](Parsed& p) { p.server_ip = "1.2.3.4"; p.database = "test"; p.has_list = true; p.list = {"10.0.0.1", "10.0.0.2"}; }, true, ""},
        {"IPS=127.0.0.1,127.0.0.2", [](Parsed& p) { p.has_list = true; p.list = {"127.0.0.1"}; }, true, ""},
        {"ips=a,,b,;DB=x", [](Parsed& p) { p.database = "x"; p.has_list = true; p.list = {"a", "", "b", ""}; }, true, ""},
        {"Ips=a;DB=x", [](Parsed& p) { p.database = "x"; }, true, ""},
        {"IPS=a;IPS=b,c", [](Parsed& p) { p.has_list = true; p.list = {"b", "c"}; }, true, ""},
        // A value holding "IPS=" is a value, not a list.
        {"PWD=abIPS=cd;DB=x", [](Parsed& p) { p.password = "abIPS=cd"; p.database = "x"; }, true, ""},
        {"DB=x;IPS=" + addresses(100), [](Parsed& p) { p.database = "x"; p.has_list = true; p.list = address_list(100); }, true, ""},
        {"DB=x;IPS=" + addresses(101), [](Parsed& p) { p.database = "x"; p.has_list = true; p.list = address_list(99); }, true, "set ips error \n"},
        // Switches.
        {"use_ssl=YES;", [](Parsed& p) { p.use_ssl = 1; }, true, ""},
        {"use_ssl=1;", [](Parsed&) {}, true, ""},
        {"USE SSL= True ;ssl=on;", [](Parsed& p) { p.use_ssl = 1; }, true, ""},
        {"use_ssl=on;USESSL=no;", [](Parsed&) {}, true, ""},
        {"AUTO_COMMIT=0;", [](Parsed&) {}, true, ""},
        {"auto commit=OFF;", [](Parsed& p) { p.auto_commit_off = 1; }, true, ""},
        {"autocommit=false;", [](Parsed& p) { p.auto_commit_off = 1; }, true, ""},
        {"LOB_RET=off;", [](Parsed& p) { p.lob_ret = 1; }, true, ""},
        {"LOB RET=;", [](Parsed& p) { p.lob_ret = 1; }, true, ""},
        {"RETURN_CURSOR_ID=off;USE_SRVCURSOR=FALSE", [](Parsed& p) { p.return_cursor_id_off = 1; p.srvcursor_off = 1; }, true, ""},
        {"RETURN CURSOR_ID=no;USE_SRVCURSOR=0", [](Parsed&) {}, true, ""},
        // Numbers.
        {"PORT=70000;", [](Parsed& p) { p.port = 4464; }, true, ""},
        {"PORT=x1;", [](Parsed&) {}, true, ""},
        {"PORT=-1;", [](Parsed& p) { p.port = 65535; }, true, ""},
        {"PORT= 5432x;", [](Parsed& p) { p.port = 5432; }, true, ""},
        {"LOCK_TIMEOUT=-5;verbose_mode=7", [](Parsed& p) { p.lock_timeout = -5; p.verbose_mode = 7; }, true, ""},
        {"lock timeout=99999999999;", [](Parsed& p) { p.lock_timeout = 2147483647; }, true, ""},
        {"LOCKTIMEOUT=abc;", [](Parsed& p) { p.lock_timeout = 0; }, true, ""},
        // Values and keys.
        {"PWD==x;", [](Parsed& p) { p.password = "=x"; }, true, ""},
        {"PWD=a;PWD=;", [](Parsed&) {}, true, ""},
        {"PWD=a;PWD=   ;", [](Parsed&) {}, true, ""},
        {"DB=\tx ;", [](Parsed& p) { p.database = "\tx"; }, true, ""},
        {"USER=a b ;", [](Parsed& p) { p.user = "a b"; }, true, ""},
        {" user  id = bob ;", [](Parsed&) {}, true, ""},
        {" USER ID = bob ;", [](Parsed& p) { p.user = "bob"; }, true, ""},
        {"user id=bob;", [](Parsed& p) { p.user = "bob"; }, true, ""},
        {"userid=u;uid=v", [](Parsed& p) { p.user = "v"; }, true, ""},
        {"FOO=1;TIME_ZONE=x;RETURN_ROWID=y;time zone=1;RETURN ROW_ID=2", [](Parsed&) {}, true, ""},
        {"CHARACTER SET=utf8;ISO LEVEL=rc;CURRENT_SCHEMA=s;COMPATIBLE_MODE=m;KEYWORD_FILTER=k",
         [](Parsed& p) { p.char_set = "utf8"; p.iso_level = "rc"; p.current_schema = "s"; p.compatible_mode = "m"; p.keyword_filter = "k"; }, true, ""},
        {"charset=gbk;ISOLEVEL=x;CHAR_SET=utf8", [](Parsed& p) { p.char_set = "utf8"; p.iso_level = "x"; }, true, ""},
        // Lengths: items of 128 characters or more are ignored whole;
        // longer values than their fields hold are ignored, not cut.
        {"DB=q;PWD=" + a124, [](Parsed& p) { p.database = "q"; }, true, ""},
        {long_ok + ";PWD=p", [](Parsed& p) { p.database = "abc"; p.password = "p"; }, true, ""},
        {long_bad + ";PWD=p", [](Parsed& p) { p.password = "p"; }, true, ""},
        {"DB=" + std::string(64, 'd') + ";USER=u", [](Parsed& p) { p.user = "u"; }, true, ""},
        {"DB=" + std::string(63, 'd') + ";USER=u", [](Parsed& p) { p.database = std::string(63, 'd'); p.user = "u"; }, true, ""},
        {"SERVER=" + std::string(32, '1') + ";DB=d", [](Parsed& p) { p.database = "d"; }, true, ""},
        {"SERVER=" + std::string(31, '1') + ";DB=d", [](Parsed& p) { p.server_ip = std::string(31, '1'); p.database = "d"; }, true, ""},
    };
    // Each row gets its own record, so a value left by one text cannot satisfy the expectation of
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Conn_Attrs* conn = conn_new_record();
        ASSERT_NE(nullptr, conn);
        // The capture encloses the parse alone, so the comparison with printed also proves that
        // the quiet rows print nothing.
        testing::internal::CaptureStdout();
        bool parsed = Phrase_conn_str(c.text.c_str(), conn);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        Parsed expect;
        // Runs on a default-built Parsed, so the row's changes are laid over the defaults before
        // the whole record is compared.
        c.expect(expect);
        EXPECT_EQ(c.parsed, parsed);
        EXPECT_EQ(expect, read_back(conn));
        EXPECT_EQ(c.printed, out);
        if (conn->ips) {
            // A list always has a failed-address array and a count that
            // matches its addresses (nothing later divides by zero).
            EXPECT_NE(nullptr, conn->ips->failed_addrs);
            EXPECT_EQ(0, conn->ips->live_count);
        }
        // The close call takes the address of a handle, so it gets a copy. The record has only
        // been parsed into and never opened, and closing must cope with that.
        Conn_Attrs* h = conn;
        ZQC_CloseConn(&h);
    }
}

TEST(ConnString, BoundedCopyAndAppend) {
    char buf[8];
    // The filler makes any write beyond the given size show up as a changed byte.
    memset(buf, 'x', sizeof buf);
    // "abcd" needs five bytes with its terminator. With a size of 4 the copy keeps three
    // characters, terminates them and reports the cut with -12.
    EXPECT_EQ(-12, zq_strcpy_s(buf, 4, "abcd"));
    EXPECT_STREQ("abc", buf);
    EXPECT_EQ('x', buf[4]);  // nothing written past size
    EXPECT_EQ(0, zq_strcpy_s(buf, 5, "abcd"));
    EXPECT_STREQ("abcd", buf);
    // With size 0 there is no room even for a terminator, so the call can only report failure.
    EXPECT_EQ(-12, zq_strcpy_s(buf, 0, "a"));

    char cat[8] = "ab";
    // The size counts the whole buffer, not the free space: "ab" plus three more characters and
    // the terminator fill 6 bytes, so "fg" is dropped.
    zq_strcat_s(cat, 6, "cdefg");
    EXPECT_STREQ("abcde", cat);
    zq_strcat_s(cat, 6, "z");  // full: nothing more fits
    EXPECT_STREQ("abcde", cat);
    // Appending starts at the terminator, and here none lies within the size, so the call must
    // leave the array alone. The check uses memcmp because the array is not a valid C string.
    char full[4] = {'a', 'b', 'c', 'd'};  // no terminator inside size
    zq_strcat_s(full, 4, "e");
    EXPECT_EQ(0, memcmp(full, "abcd", 4));
}

TEST(ConnString, SetItemValue) {
    // Set_Item_value is given no sizes, so these buffers must match the 64 bytes it assumes: 63
    // characters and a terminator.
    char key[64], value[64];
    EXPECT_TRUE(Set_Item_value("  user id = bob  ", key, value));
    EXPECT_STREQ("user id", key);
    EXPECT_STREQ("bob", value);
    // Only the first equals sign splits the item; later ones belong to the value.
    EXPECT_TRUE(Set_Item_value("PWD==x", key, value));
    EXPECT_STREQ("PWD", key);
    EXPECT_STREQ("=x", value);
    EXPECT_FALSE(Set_Item_value("novalue", key, value));
    std::string long_item = std::string(70, 'k') + "=" + std::string(70, 'v');
    // Both halves are 70 characters and are cut to 63, and the call still returns true, so a true
    // result does not promise that the text is complete.
    EXPECT_TRUE(Set_Item_value(long_item.c_str(), key, value));
    EXPECT_EQ(std::string(63, 'k'), key);
    EXPECT_EQ(std::string(63, 'v'), value);
}

TEST(ConnString, SetIpsValueSkipsFourCharacters) {
    // Zeroed memory gives the list a count of 0 and null pointers before the call fills it.
    Ips_Artrs* list = static_cast<Ips_Artrs*>(calloc(1, sizeof(Ips_Artrs)));
    EXPECT_TRUE(Set_IPS_value(list, 20, "IPS= a ,b"));
    // Stops the test here on a wrong count, because the next lines index the addresses.
    ASSERT_EQ(2, list->addr_count);
    EXPECT_STREQ(" a ", list->addrs[0]);  // pieces stay untrimmed
    EXPECT_STREQ("b", list->addrs[1]);
    EXPECT_NE(nullptr, list->failed_addrs);
    ips_free(list);
}

}  // namespace
