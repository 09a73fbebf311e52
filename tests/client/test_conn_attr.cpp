// Attributes of connections (a parsed record, and the version query
// against the test server), results and server-cursor readers.
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "exec/attributes.h"
#include "exec/server_cursor.h"
#include "records/conn_lock.h"
#include "records/conn_record.h"
#include "records/error_text.h"
#include "records/result.h"
#include "server_session_util.h"
#include "session/conn_string.h"
#include "zqc_conn.h"
#include "zqc_error.h"

namespace {

// The texts are compared whole, so the newline at the end belongs to what callers get.
const char kGetUnknown[] = "[EC0103]connection attribute type get error,unknown attribute type\n";
const char kSetUnknown[] = "[EC0104]connection attribute type set error,un-supported attribute type\n";

// Building a std::string from a null pointer is undefined, so a missing text becomes a visible
// word.
std::string text_of(const char* t) { return t ? t : "(none)"; }

// Closes the record when the scope ends, also when a failed ASSERT leaves the test early.
struct Conn_Owner {
    Conn_Attrs* conn = conn_new_record();
    ~Conn_Owner() { ZQC_CloseConn(&conn); }
    // ZQC_GetAttr and ZQC_SetAttr take the address of an untyped handle, because the same calls
    // also serve results and cursor readers.
    void** handle() { return reinterpret_cast<void**>(&conn); }
};

// The start value -7 tells a field the call never wrote from one it set to 0.
struct Attr {
    int status;
    int type = -7;
    int length = -7;
    std::string bytes;  // the first max(length, 0) bytes of the value
};

Attr get_attr(void** h, int code, int size = 256) {
    std::string area(512, '\x55');
    Attr a;
    a.status = ZQC_GetAttr(h, code, &area[0], size, &a.type, &a.length);
    // On a short buffer the length is the one needed, which can exceed what was written, hence the
    // minimum. The test for a positive length keeps -7 from turning into a huge size_t.
    if (a.length > 0) a.bytes = area.substr(0, (size_t)std::min(a.length, size));
    return a;
}

// Numbers come back as raw bytes in the machine's own order, so expected values are built the same
// way and compared as strings.
std::string i32(int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }
std::string i64(int64_t v) { return std::string(reinterpret_cast<char*>(&v), 8); }

// Code 7 gives the number of addresses, a colon and the list. Codes 11 and 12 answer 1 where the
// connection string says off. Codes 4 and 8 have values although the string sets neither.
TEST(ConnAttr, EveryLocalCode) {
    Conn_Owner c;
    ASSERT_TRUE(Phrase_conn_str("SERVER=127.0.0.9;PORT=1;DB=mydb;USER=u;PWD=p;CHARSET=GBK;USE_SSL=on;"
                                "LOB_RET=1;AUTO_COMMIT=off;USE_SRVCURSOR=off;IPS=10.0.0.1,10.0.0.2",
                                c.conn));
    struct Case {
        int code, type;
        std::string bytes;
    } cases[] = {
        {2, 1, "mydb"}, {3, 2, i32(2)}, {4, 1, "UTF-8"}, {5, 1, "GBK"}, {6, 2, i32(1)},
        {7, 1, "2:10.0.0.1,10.0.0.2"}, {8, 1, "GTM+8"}, {9, 2, i32(1)}, {11, 2, i32(1)},
        {12, 2, i32(1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        Attr a = get_attr(c.handle(), k.code);
        EXPECT_EQ(0, a.status);
        EXPECT_EQ(k.type, a.type);
        EXPECT_EQ((int)k.bytes.size(), a.length);
        EXPECT_EQ(k.bytes, a.bytes);
    }
    EXPECT_EQ(nullptr, c.conn->Error_Text);
    // Code 10 is refused although its neighbours 9 and 11 are answered.
    for (int code : {10, 0, 13, 99, -1}) {
        SCOPED_TRACE(code);
        // Each code expects the same text, so one left from the previous pass would hide a call
        // that sets none.
        conn_set_error(c.conn, nullptr);
        EXPECT_EQ(-3, get_attr(c.handle(), code).status);
        EXPECT_EQ(kGetUnknown, text_of(c.conn->Error_Text));
    }
}

TEST(ConnAttr, AddressListWithoutListOrWithLongEntries) {
    Conn_Owner c;
    ASSERT_TRUE(Phrase_conn_str("SERVER=127.0.0.9;PORT=1;DB=mydb", c.conn));
    // A missing list is -3 without an error text, while an unknown code also stores one.
    EXPECT_EQ(-3, get_attr(c.handle(), 7).status);
    EXPECT_EQ(nullptr, c.conn->Error_Text);

    // Entries of any length are joined whole.
    std::string want = "40:";
    std::string text = "PORT=1;IPS=";
    for (int i = 0; i < 40; ++i) {
        std::string entry = "host-name-that-is-long-" + std::to_string(i);
        text += (i ? "," : "") + entry;
        want += (i ? "," : "") + entry;
    }
    Conn_Owner d;
    ASSERT_TRUE(Phrase_conn_str(text.c_str(), d.conn));
    // The value is 1032 bytes: "40:", ten entries of 24 characters, thirty of 25 and 39 commas.
    // That is more than get_attr has room for, so the call is made directly.
    std::string area(4096, '\0');
    int type = 0, length = 0;
    EXPECT_EQ(0, ZQC_GetAttr(d.handle(), 7, &area[0], (int)area.size(), &type, &length));
    EXPECT_EQ((int)want.size(), length);
    EXPECT_EQ(want, area.substr(0, (size_t)length));
}

// A short buffer gives -12 with type and needed length still set. A text is cut to the size given,
// while a number is not written at all, since part of one would be useless.
TEST(ConnAttr, ValueBufferSizeIsHonoured) {
    Conn_Owner c;
    strcpy(c.conn->database, "mydb");
    char area[8];
    memset(area, 0x55, sizeof area);
    int type = 0, length = 0;
    EXPECT_EQ(-12, ZQC_GetAttr(c.handle(), 2, area, 2, &type, &length));
    EXPECT_EQ(1, type);
    EXPECT_EQ(4, length);  // the length needed
    EXPECT_EQ("my", std::string(area, 2));
    EXPECT_EQ((char)0x55, area[2]);

    memset(area, 0x55, sizeof area);
    // Four bytes are enough for "mydb", as no room for a terminator is asked for.
    EXPECT_EQ(0, ZQC_GetAttr(c.handle(), 2, area, 4, &type, &length));
    EXPECT_EQ("mydb", std::string(area, 4));
    EXPECT_EQ((char)0x55, area[4]);  // texts come without terminator

    memset(area, 0x55, sizeof area);
    EXPECT_EQ(-12, ZQC_GetAttr(c.handle(), 3, area, 3, &type, &length));
    EXPECT_EQ(2, type);
    EXPECT_EQ(4, length);
    EXPECT_EQ(std::string(8, '\x55'), std::string(area, 8));
    EXPECT_EQ(-3, ZQC_GetAttr(c.handle(), 2, nullptr, 8, &type, &length));
}

TEST(ConnAttr, SetAttr) {
    Conn_Owner c;
    struct Case {
        const char* value;
        int flag;
    } cases[] = {{"true", 1}, {"ON", 1}, {"On", 1}, {"TRUE", 1}, {"off", 0}, {"yes", 0}, {"", 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        // 7 is neither result, so the cases expecting 0 prove that the flag was written.
        c.conn->auto_commit_off = 7;
        EXPECT_EQ(0, ZQC_SetAttr(c.handle(), 11, (void*)k.value, 0));
        EXPECT_EQ(k.flag, c.conn->auto_commit_off);
    }
    // Code 12 takes a 32-bit number, whereas code 11 takes text and is passed a length of 0 above.
    int32_t one = 1;
    EXPECT_EQ(0, ZQC_SetAttr(c.handle(), 12, &one, 4));
    EXPECT_EQ(1, c.conn->srvcursor_off);
    EXPECT_EQ(nullptr, c.conn->Error_Text);

    EXPECT_EQ(-1, ZQC_SetAttr(c.handle(), 99, &one, 4));
    EXPECT_EQ(kSetUnknown, text_of(c.conn->Error_Text));
    // The inner function reports -3 for a code it does not take; the public call above returned -1
    // for its unknown code.
    EXPECT_EQ(-3, set_conn_attrs(c.conn, 10, &one, 4));

    // Other kinds: nothing happens.
    Result* r = new_Result(4, nullptr);
    void* h = r;
    EXPECT_EQ(0, ZQC_SetAttr(&h, 99, &one, 4));
    EXPECT_EQ(nullptr, r->Error_Text);
    free_Result(r);
}

TEST(ResultAttr, ResultAndReaderCodes) {
    Result* r = new_Result(2, nullptr);
    Result* next = new_Result(3, nullptr);
    r->col_count = 3;  // no descriptions are read for these codes
    // More than 32 bits can hold, so code 62 has to answer with eight bytes and its own type, 3.
    r->row_count = 5000000000LL;
    r->affected = 17;
    r->next_result = next;
    void* h = r;
    struct Case {
        int code, type;
        std::string bytes;
    } cases[] = {{61, 2, i32(3)}, {62, 3, i64(5000000000LL)}, {63, 2, i32(17)},
                 {64, 2, i32(4)}, {65, 2, i32(2)}, {66, 2, i32(1)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        Attr a = get_attr(&h, k.code);
        EXPECT_EQ(0, a.status);
        EXPECT_EQ(k.type, a.type);
        EXPECT_EQ(k.bytes, a.bytes);
    }
    EXPECT_EQ(-3, get_attr(&h, 67).status);
    EXPECT_EQ("[EC0105]result attribute type get error,unknown attribute type\n",
              text_of(r->Error_Text));

    // A reader answers from its batch; '@' is 6 and 'B' is unknown.
    Cursor_Reader rd{};
    // The reader is built by hand on the stack: its kind selects how the call treats it, and its
    // batch supplies the values.
    rd.Handle_Kind = ZQC_HK_CURSOR_READER;
    rd.batch = next;
    next->row_count = 9;
    h = &rd;
    EXPECT_EQ(i64(9), get_attr(&h, 62).bytes);
    EXPECT_EQ(i32(6), get_attr(&h, 64).bytes);
    EXPECT_EQ(i32(3), get_attr(&h, 65).bytes);
    // Code 66 is answered for a result but not for a reader, and the error text lands on the
    // batch, not on the reader.
    EXPECT_EQ(-3, get_attr(&h, 66).status);
    EXPECT_EQ("[EC0106]smart result attribute type get error,unknown attribute type\n",
              text_of(next->Error_Text));
    EXPECT_EQ(nullptr, rd.Error_Text);

    // The column count was set without descriptions behind it, and next has its own free below.
    // Both are undone so that free_Result does not meet columns that were never made or a result
    // that is freed again.
    r->col_count = 0;
    r->next_result = nullptr;
    free_Result(r);
    free_Result(next);

    // Parameter sets and LOB buffers: 0, nothing written; other kinds: -3.
    int32_t other[4] = {ZQC_HK_PARAMS, 0, 0, 0};
    // The leading integer is the kind, and it alone decides the answer here, so a small array can
    // pose as the record.
    h = other;
    Attr a = get_attr(&h, 61);
    EXPECT_EQ(0, a.status);
    EXPECT_EQ(-7, a.type);
    EXPECT_EQ(-7, a.length);
    other[0] = ZQC_HK_LOB;
    EXPECT_EQ(0, get_attr(&h, 61).status);
    other[0] = 3;
    EXPECT_EQ(-3, get_attr(&h, 61).status);
}

// A failed open still hands out a record, which must be closed. Asking it for the version fails
// with a negative status, type 1 and length 0, and the whole buffer is zeroed.
TEST(ConnAttr, VersionWithoutConnection) {
    Conn_Attrs* h = nullptr;
    EXPECT_EQ(-8, ZQC_OpenConn("SERVER=127.0.0.9;PORT=1;DB=test;USER=u;PWD=p", &h));
    char area[16];
    memset(area, 0x55, sizeof area);
    int type = 0, length = -7;
    EXPECT_GT(0, ZQC_GetAttr(reinterpret_cast<void**>(&h), 1, area, sizeof area, &type, &length));
    EXPECT_EQ(1, type);
    EXPECT_EQ(0, length);
    EXPECT_EQ(std::string(sizeof area, '\0'), std::string(area, sizeof area));
    ZQC_CloseConn(&h);
}

class VersionServer : public OpenSessionTest {
protected:
    void** handle() { return reinterpret_cast<void**>(&conn); }
};

// The row of a one-column result of wire type 30 ("version"), and 'K'.
std::string version_reply(const std::string& value) {
    // Eight hex digits and a terminator: a value of 64 characters gives 00000040.
    char len[9];
    snprintf(len, sizeof len, "%08x", (unsigned)value.size());
    // The 00000007 is the length of "version" and 0000001e is type 30; both must change with what
    // they describe.
    return "41" "00000001" "00000007" + to_hex("version") + "0000001e" "ffffffff" "00000000" "52" +
           std::string(len) + to_hex(value) + "4b";
}

TEST_P(VersionServer, ShowVersionFrameAndValue) {
    char area[64];
    memset(area, 0x55, sizeof area);
    int type = 0, length = 0;
    EXPECT_EQ(0, ZQC_GetAttr(handle(), 1, area, sizeof area, &type, &length));
    const std::string want = "zqdb test server 1.0";  // the test server's version
    EXPECT_EQ(1, type);
    EXPECT_EQ((int)want.size(), length);
    EXPECT_EQ(want, std::string(area, want.size()));
    EXPECT_EQ((char)0x55, area[want.size()]);

    Transcript t = server.transcript(0, 0);
    // The frame is 3f, the length 12, "show version", a zero byte and a zero number. It is
    // searched for, not compared whole, because the login comes before it in the transcript.
    EXPECT_NE(std::string::npos,
              to_hex(t.received_plain).find("3f0000000c73686f772076657273696f6e0000000000"));
}

TEST_P(VersionServer, LongVersionAndSmallBuffer) {
    const std::string v64(64, 'v');
    ASSERT_TRUE(server.script_reply(version_reply(v64)));
    char area[128];
    memset(area, 0x55, sizeof area);
    int type = 0, length = 0;
    EXPECT_EQ(0, ZQC_GetAttr(handle(), 1, area, sizeof area, &type, &length));
    EXPECT_EQ(1, type);
    EXPECT_EQ(64, length);
    EXPECT_EQ(v64, std::string(area, 64));

    const std::string v100(100, 'w');
    ASSERT_TRUE(server.script_reply(version_reply(v100)));
    memset(area, 0x55, sizeof area);
    // The value has 100 characters and the buffer 80: the first 80 are stored, the length says
    // 100, and byte 80 stays as it was.
    EXPECT_EQ(-12, ZQC_GetAttr(handle(), 1, area, 80, &type, &length));
    EXPECT_EQ(100, length);
    EXPECT_EQ(v100.substr(0, 80), std::string(area, 80));
    EXPECT_EQ((char)0x55, area[80]);

    // The connection goes on in step.
    EXPECT_EQ(0, ZQC_GetAttr(handle(), 1, area, sizeof area, &type, &length));
    // Both scripted replies are used up, so the server's own 20-character version comes back.
    // Bytes left unread from the cut value would have spoiled this answer.
    EXPECT_EQ(20, length);
}

TEST_P(VersionServer, ServerErrorLeavesNothing) {
    ASSERT_TRUE(server.script_reply("45" "0000000a" + to_hex("no version") + "4b"));
    char area[32];
    memset(area, 0x55, sizeof area);
    int type = 0, length = -7;
    testing::internal::CaptureStdout();
    // The status is kept and checked only after the capture ends, so that a failure message is not
    // caught in the output under test.
    int st = ZQC_GetAttr(handle(), 1, area, sizeof area, &type, &length);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, st);
    EXPECT_EQ("Server Error no version \n", out);
    EXPECT_EQ("no version", text_of(conn->Error_Text));
    EXPECT_EQ(1, type);
    EXPECT_EQ(0, length);
    EXPECT_EQ(std::string(sizeof area, '\0'), std::string(area, sizeof area));

    // A count reply brings no value either.
    ASSERT_TRUE(server.script_reply("55" "00000003" "4b"));
    // The status is positive although no value came, so a caller has to look at the length as
    // well.
    EXPECT_EQ(2, ZQC_GetAttr(handle(), 1, area, sizeof area, &type, &length));
    EXPECT_EQ(0, length);
}

// The main thread asks only once the holder has the lock. The pause gives a call that ignored the
// lock time to return while released is still false.
TEST_P(VersionServer, WaitsForTheConnectionsLock) {
    std::atomic<bool> released{false};
    std::atomic<bool> started{false};
    std::thread holder([&] {
        Conn_Lock_Guard guard(conn);
        started = true;
        for (int i = 0; i < 200; ++i) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Set before the guard is destroyed at the end of the lambda, so whoever gets the lock
        // next must see true.
        released = true;
    });
    while (!started) std::this_thread::yield();
    char area[64];
    int type = 0, length = 0;
    EXPECT_EQ(0, ZQC_GetAttr(handle(), 1, area, sizeof area, &type, &length));
    // This must not be an ASSERT: leaving before the join would destroy a running thread object
    // and end the program.
    EXPECT_TRUE(released.load());
    holder.join();
}

// Runs the VersionServer tests with the plain and the enciphered login; without an instantiation a
// TEST_P does not run.
ZQ_BOTH_WAYS(VersionServer);

}  // namespace
