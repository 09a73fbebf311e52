// Binding into parameter sets: checks in their order, the texts and where
// they are stored, what an entry holds, growth and release.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/conn_record.h"
#include "records/param_set.h"
#include "zqc_params.h"

namespace {

// Owns a bare connection record, so binding can be tested without a server. The set is released
// while the record still points to it, and the record itself is freed last.
struct Conn_Holder {
    Conn_Attrs* conn = conn_new_record();
    // The bind functions take the address of a void* handle. h is initialised from conn, so conn
    // has to be declared before it.
    void* h = conn;
    ~Conn_Holder() {
        params_drop_bound(conn);
        sem_destroy(&conn->conn_lock);
        free(conn->Error_Text);
        free(conn);
    }
    std::string text() const { return conn->Error_Text ? conn->Error_Text : ""; }
    // Null until something attaches a set, and null again once the set is consumed or detached.
    ZQCSParam* set() const { return conn->bound_params; }
};

// Accepts a null set as well as a null text, since some refusals leave the connection without a
// set.
std::string set_text(const ZQCSParam* s) { return s && s->Error_Text ? s->Error_Text : ""; }

// Kept at namespace scope so that the lambdas in the refusal table can use them without capturing.
// g_l4 is the length of an int32_t value.
int32_t g_v = 1, g_l4 = 4, g_l1 = 1;
char g_arr[64];
int32_t g_lens[4] = {4, 4, 4, 4};
// 32768 bytes is one more than a signed 16-bit count can hold.
const std::string g_long_name(32768, 'n');

// Refusals of the bind functions on a connection handle: status, the
// connection's text and the set's text.
TEST(BindChecks, RefusalsOnAConnection) {
    struct Case {
        const char* what;
        std::function<int(void**)> call;
        int status;
        std::string conn_text;
        std::string set_text;
    };
    // Rows with two faults fix the order of the checks: position 0 with direction 4 gives -52, so
    // the direction is tested before the lower bound of the position. The -55 and -58 refusals
    // write their text to the set, the other texts go to the connection.
    const std::vector<Case> cases = {
        {"position 4001", [](void** h) { return ZQC_BindParamByPos(h, 4001, 1, 5, &g_v, 4, &g_l4); }, -51,
         "[EC051]Error invalid param NO 4001 out of range paramnum", ""},
        {"position 0, direction 4",
         [](void** h) { return ZQC_BindParamByPos(h, 0, 4, 5, &g_v, 4, &g_l4); }, -52,
         "[EC052]Error invalid param type 4", ""},
        {"position 0", [](void** h) { return ZQC_BindParamByPos(h, 0, 1, 5, &g_v, 4, &g_l4); }, -54,
         "[EC054]Error param_no  param seq 0 invalid", ""},
        {"first bind at 257", [](void** h) { return ZQC_BindParamByPos(h, 257, 1, 5, &g_v, 4, &g_l4); },
         -55, "", "[EC055]Error bindparam jump long -55 invalid"},
        {"by name, direction 5",
         [](void** h) { return ZQC_BindParamByName(h, "a", 5, 5, &g_v, 4, nullptr, &g_l4); }, -52,
         "[EC052]Error invalis param type 5", ""},
        {"array, paramnum 4001",
         [](void** h) { return ZQC_BindParamArrayByPos(h, 1, 4001, 1, 5, 1, g_arr, 4, g_lens); }, -51,
         "[EC051]Error invalid param NO : 1 out of range paramnum : 4001 ", ""},
        {"array, paramnum 0",
         [](void** h) { return ZQC_BindParamArrayByPos(h, 1, 0, 1, 5, 1, g_arr, 4, g_lens); }, -51,
         "[EC051]Error invalid param NO : 1 out of range paramnum : 0 ", ""},
        {"array, direction 2",
         [](void** h) { return ZQC_BindParamArrayByPos(h, 1, 1, 2, 5, 1, g_arr, 4, g_lens); }, -8, "", ""},
        {"array, direction 6",
         [](void** h) { return ZQC_BindParamArrayByPos(h, 1, 1, 6, 5, 1, g_arr, 4, g_lens); }, -52,
         "[EC052]Error invalid param type 6", ""},
        {"array by name, FLOAT",
         [](void** h) { return ZQC_BindParamArrayByName(h, "f", 1, 1, 7, 1, g_arr, 4, g_lens); }, -58, "",
         "[EC058]Error bindparam unsurpported datatype 7 invalid"},
        {"array, INTERVAL DAY TO SECOND",
         [](void** h) { return ZQC_BindParamArrayByPos(h, 1, 1, 1, 31, 1, g_arr, 12, g_lens); }, -58, "",
         "[EC058]Error bindparam unsurpported datatype 31 invalid"},
        {"array, more rows than a count word carries",
         [](void** h) { return ZQC_BindParamArrayByPos(h, 1, 1, 1, 5, 65536, g_arr, 4, g_lens); }, -51,
         "[EC0114]Error batch of 65536 rows out of range 0 to 65535", ""},
        {"by name, longer than a name count carries",
         [](void** h) { return ZQC_BindParamByName(h, g_long_name.c_str(), 1, 5, g_arr, 4, nullptr, g_lens); },
         -54, "[EC0115]Error param name of 32768 bytes too long", ""},
        {"array by name, longer than a name count carries",
         [](void** h) {
             return ZQC_BindParamArrayByName(h, g_long_name.c_str(), 1, 1, 5, 1, g_arr, 4, g_lens);
         },
         -54, "[EC0115]Error param name of 32768 bytes too long", ""},
        {"array by name without a name",
         [](void** h) { return ZQC_BindParamArrayByName(h, nullptr, 1, 1, 5, 1, g_arr, 4, g_lens); }, -3, "",
         ""},
    };
    for (const Case& c : cases) {
        // Each row gets a new connection, so neither a text nor a set from an earlier refusal can
        // satisfy the next one.
        Conn_Holder ch;
        EXPECT_EQ(c.status, c.call(&ch.h)) << c.what;
        EXPECT_EQ(c.conn_text, ch.text()) << c.what;
        EXPECT_EQ(c.set_text, set_text(ch.set())) << c.what;
        // A missing name is refused with -3 before a set is attached, so there may be no set to
        // look at in that row.
        if (c.status != -3) {
            // The empty set is attached before the checks.
            ASSERT_NE(nullptr, ch.set()) << c.what;
            EXPECT_EQ(0, ch.set()->param_count) << c.what;
        }
    }
}

// When the handle is a parameter set there is no connection to hold the text, so refusals that
// would write to the connection write to the set.
TEST(BindChecks, TextsOnASetGoToTheSet) {
    void* h = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&h));
    EXPECT_EQ(-51, ZQC_BindParamByPos(&h, 4001, 1, 5, &g_v, 4, &g_l4));
    EXPECT_EQ("[EC051]Error invalid param NO 4001 out of range paramnum", set_text(static_cast<ZQCSParam*>(h)));
    EXPECT_EQ(-51, ZQC_BindParamArrayByPos(&h, 4001, 1, 1, 5, 1, g_arr, 4, g_lens));
    EXPECT_EQ("[EC051]Error invalid param NO 4001 out of range paramnum", set_text(static_cast<ZQCSParam*>(h)));
    // A single int stands behind this handle, so the call must reject it by that first word and
    // read nothing beyond it.
    int kind_other = 4;
    void* other = &kind_other;
    EXPECT_EQ(-3, ZQC_BindParamByPos(&other, 1, 1, 5, &g_v, 4, &g_l4));
    params_free_record(static_cast<ZQCSParam*>(h));
}

// Even positions are bound downwards from 256, then the odd ones upwards into the gaps. The count
// reaches 256 with the first bind and the capacity does not grow.
TEST(BindByPos, FreshSetTakesPositionsUpTo256InAnyOrder) {
    Conn_Holder ch;
    for (int p = 256; p >= 1; p -= 2) ASSERT_EQ(0, ZQC_BindParamByPos(&ch.h, p, 1, 5, &g_v, 4, &g_l4)) << p;
    for (int p = 1; p <= 255; p += 2) ASSERT_EQ(0, ZQC_BindParamByPos(&ch.h, p, 1, 5, &g_v, 4, &g_l4)) << p;
    EXPECT_EQ(256, ch.set()->param_count);
    EXPECT_EQ(256, ch.set()->param_capacity);
    // 4000 is within the position limit, as -51 starts at 4001, but it lies too far beyond the 256
    // entries in use, hence -55.
    EXPECT_EQ(-55, ZQC_BindParamByPos(&ch.h, 4000, 1, 5, &g_v, 4, &g_l4));
}

// An IN bind stores its own copy of value and length, so the caller may reuse the buffer at once.
// Binding position 3 after 1 raises the count to 3 and leaves entry 2 with no value and direction
// 0.
TEST(BindByPos, InValueIsCopiedAndGapsStayUnbound) {
    Conn_Holder ch;
    char buf[8] = "hello";
    int32_t len = 5;
    ASSERT_EQ(0, ZQC_BindParamByPos(&ch.h, 1, 1, 2, buf, 8, &len));
    ASSERT_EQ(0, ZQC_BindParamByPos(&ch.h, 3, 1, 5, &g_v, 4, &g_l4));
    strcpy(buf, "xxxxx");
    len = 1;
    ZQCSParam* s = ch.set();
    EXPECT_EQ(3, s->param_count);
    EXPECT_STREQ("hello", static_cast<char*>(s->value_rows[0][0]));
    EXPECT_EQ(5, *s->lengths[0]);
    EXPECT_EQ(nullptr, s->value_rows[0][1]);
    EXPECT_EQ(0, s->directions[1]);
    // Rebinding an IN entry replaces its copy.
    ASSERT_EQ(0, ZQC_BindParamByPos(&ch.h, 1, 1, 2, buf, 8, &len));
    // The length was set to 1 before this second bind, so one byte of "xxxxx" is taken.
    EXPECT_STREQ("x", static_cast<char*>(s->value_rows[0][0]));
}

// A negative length, a missing value with length 5 and a missing length pointer each give -54, and
// none of them may leave a half-filled entry in the count.
TEST(BindByPos, RefusesWhatCannotBeRead) {
    Conn_Holder ch;
    int32_t neg = -1, five = 5;
    EXPECT_EQ(-54, ZQC_BindParamByPos(&ch.h, 1, 1, 2, (void*)"x", 1, &neg));
    EXPECT_EQ(-54, ZQC_BindParamByPos(&ch.h, 1, 1, 2, nullptr, 1, &five));
    EXPECT_EQ(-54, ZQC_BindParamByPos(&ch.h, 1, 1, 2, (void*)"x", 1, nullptr));
    EXPECT_EQ(0, ch.set()->param_count);
}

// In a described set the names are already there, so a bind by name fills the matching entry
// instead of adding one, and the entry keeps its own spelling "Alpha". A name that matches nothing
// gives -1.
TEST(BindByName, DescribedSetMatchesIgnoringCase) {
    Conn_Holder ch;
    ZQCSParam* s = params_new(PO_DESCRIBED);
    ASSERT_EQ(0, params_describe(s, 2));
    s->param_names[0] = strdup("Alpha");
    s->param_names[1] = strdup("beta");
    // Attached directly to the record, so ch releases the set with the connection.
    ch.conn->bound_params = s;
    EXPECT_EQ(0, ZQC_BindParamByName(&ch.h, "ALPHA", 1, 5, &g_v, 4, nullptr, &g_l4));
    EXPECT_EQ(5, s->c_types[0]);
    EXPECT_EQ(1, s->directions[0]);
    EXPECT_EQ(-1, ZQC_BindParamByName(&ch.h, "gamma", 1, 5, &g_v, 4, nullptr, &g_l4));
    EXPECT_EQ("[EC053]Error invalid  param_name :gamma out  of prepared ", ch.text());
    // Beyond the server's count there is no name to send.
    EXPECT_EQ(-51, ZQC_BindParamByPos(&ch.h, 3, 1, 5, &g_v, 4, &g_l4));
    EXPECT_EQ(2, s->param_count);
    EXPECT_STREQ("Alpha", s->param_names[0]);
}

// A set that was not described does not look for the name: each bind appends an entry. 130 binds
// take the names past 128 entries, and an over-long name then leaves the count unchanged.
TEST(BindByName, SameNameTwiceGivesTwoEntriesAndNamesGrow) {
    Conn_Holder ch;
    for (int i = 0; i < 130; ++i)
        ASSERT_EQ(0, ZQC_BindParamByName(&ch.h, "p", 1, 5, &g_v, 4, nullptr, &g_l4));
    EXPECT_EQ(130, ch.set()->param_count);
    EXPECT_STREQ("p", ch.set()->param_names[129]);
    std::string long_name(32768, 'n');
    EXPECT_EQ(-54, ZQC_BindParamByName(&ch.h, long_name.c_str(), 1, 5, &g_v, 4, nullptr, &g_l4));
    EXPECT_EQ(130, ch.set()->param_count);
}

// A bind by position has to extend the name list along with the other lists. Otherwise reading the
// name of entry 199 would run past its end.
TEST(BindByName, ThenByPositionKeepsNamesAligned) {
    Conn_Holder ch;
    ASSERT_EQ(0, ZQC_BindParamByName(&ch.h, "a", 1, 5, &g_v, 4, nullptr, &g_l4));
    ASSERT_EQ(0, ZQC_BindParamByPos(&ch.h, 200, 1, 5, &g_v, 4, &g_l4));
    EXPECT_EQ(200, ch.set()->param_count);
    EXPECT_EQ(nullptr, ch.set()->param_names[199]);
}

// Three layouts of three rows: type 5 uses a fixed slot per row, type 10 packs its bytes, and type
// 2 puts a 4-byte count before each text. The row of length 0 keeps its slot, takes no bytes, and
// keeps its count word, in that order.
TEST(BindArray, LayoutsAndCopies) {
    Conn_Holder ch;
    int32_t ints[3] = {10, 20, 30};
    int32_t int_lens[3] = {4, 0, 4};
    // Two dates serve three rows: with lengths 10, 0, 10 the third row starts at offset 10,
    // directly after the first.
    std::string dates = "2024-01-01" "2024-12-31";
    int32_t date_lens[3] = {10, 0, 10};
    std::string text;
    for (const char* r : {"a", "", "ccc"}) {
        int32_t n = (int32_t)strlen(r);
        // Each row is a count word and its bytes, also for the empty text, so the three rows take
        // 5 + 4 + 7 = 16 bytes.
        text.append((const char*)&n, 4);
        text += r;
    }
    int32_t text_lens[3] = {1, 0, 3};
    // Bound at position 3 first, then below it.
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&ch.h, 3, 3, 1, 10, 3, dates.data(), (int64_t)dates.size(), date_lens));
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&ch.h, 1, 3, 1, 5, 3, (char*)ints, 4, int_lens));
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(&ch.h, 2, 3, 1, 2, 3, text.data(), (int64_t)text.size(), text_lens));
    // The sources are overwritten after binding, so the checks below pass only if the set holds
    // copies.
    dates.assign(dates.size(), '#');
    ints[2] = 99;
    ZQCSParam* s = ch.set();
    EXPECT_EQ(3, s->param_count);
    EXPECT_EQ(3, s->array_rows);
    // Values are indexed by row and then by column, but lengths by column and then by row:
    // value_rows[2][0] is row 3 of the first parameter, lengths[0][1] is its row 2.
    EXPECT_EQ(30, *static_cast<int32_t*>(s->value_rows[2][0]));
    EXPECT_EQ(0, memcmp("2024-12-31", s->value_rows[2][2], 10));
    // The stored text keeps its 4-byte count, so the characters start at offset 4.
    EXPECT_EQ(0, memcmp("ccc", static_cast<char*>(s->value_rows[2][1]) + 4, 3));
    EXPECT_EQ(0, s->lengths[0][1]);
    EXPECT_EQ(4, s->buf_sizes[0]);
    // Beyond the paramnum of the first call, and rows that differ.
    EXPECT_EQ(-51, ZQC_BindParamArrayByPos(&ch.h, 4, 4, 1, 5, 3, (char*)ints, 4, int_lens));
    EXPECT_EQ(-51, ZQC_BindParamArrayByPos(&ch.h, 1, 3, 1, 5, 2, (char*)ints, 4, int_lens));
    // A single value cannot join an array set.
    EXPECT_EQ(-51, ZQC_BindParamByPos(&ch.h, 1, 1, 5, &g_v, 4, &g_l4));
}

// The data size passed in bounds what the rows may claim. Lengths 10 and 10 need 20 bytes where 10
// are given, and a count word of 50 is followed by a single byte.
TEST(BindArray, DataShorterThanItsRowsIsRefused) {
    struct Case {
        int c_type;
        std::string data;
        std::vector<int32_t> lens;
    };
    int32_t big = 50;
    const std::vector<Case> cases = {
        {10, "2024-01-01", {10, 10}},                       // second row past the data
        {2, std::string((const char*)&big, 4) + "x", {1}},  // count past the data
        {15, std::string(4, '\0') + "ab", {3}},             // length past the data
        {3, "ab", {2, 1}},                                   // a byte element of 2 bytes
        {5, std::string(8, '\0'), {-1, 4}},                 // negative length
    };
    for (const Case& c : cases) {
        Conn_Holder ch;
        std::vector<int32_t> lens = c.lens;
        EXPECT_EQ(-54, ZQC_BindParamArrayByPos(&ch.h, 1, 1, 1, c.c_type, (int)lens.size(),
                                               (char*)c.data.data(), (int64_t)c.data.size(), lens.data()))
            << c.c_type;
    }
}

// Unlike single binds by name, array binds refuse a repeated name, ignoring case. The 199 names
// and "last" fill the announced 200 entries.
TEST(BindArray, ByNameRefusesDuplicatesAndGrowsPast128) {
    Conn_Holder ch;
    int32_t one[1] = {4};
    int32_t v = 3;
    for (int i = 0; i < 199; ++i) {
        const std::string name = "n" + std::to_string(i);
        ASSERT_EQ(0, ZQC_BindParamArrayByName(&ch.h, name.c_str(), 200, 1, 5, 1, (char*)&v, 4, one)) << i;
    }
    // An OUT column is accepted and stores nothing.
    EXPECT_EQ(0, ZQC_BindParamArrayByName(&ch.h, "out", 200, 2, 5, 1, (char*)&v, 4, one));
    EXPECT_EQ(199, ch.set()->param_count);
    EXPECT_EQ(0, ZQC_BindParamArrayByName(&ch.h, "last", 200, 1, 5, 1, (char*)&v, 4, one));
    EXPECT_EQ(200, ch.set()->param_count);
    EXPECT_STREQ("last", ch.set()->param_names[199]);
    // The set is full here, yet "N5" reports the duplicate with -53 and "extra" reports the limit
    // with -51, so the name is compared before the room is checked.
    EXPECT_EQ(-53, ZQC_BindParamArrayByName(&ch.h, "N5", 200, 1, 5, 1, (char*)&v, 4, one));
    EXPECT_EQ(-51, ZQC_BindParamArrayByName(&ch.h, "extra", 200, 1, 5, 1, (char*)&v, 4, one));
}

// zqc_freeparams releases the IN copies and keeps the count, so the OUT entry stays at index 1.
// zqc_free_re_outparams then empties the set.
TEST(Release, FreeparamsKeepsOutEntriesThenReleaseAllFreesOnce) {
    Conn_Holder ch;
    char out_buf[16];
    int32_t out_len = 0;
    ASSERT_EQ(0, ZQC_BindParamByName(&ch.h, "i", 1, 2, (void*)"abc", 4, nullptr, &g_l1));
    ASSERT_EQ(0, ZQC_BindParamByName(&ch.h, "o", 2, 2, out_buf, 16, nullptr, &out_len));
    ZQCSParam* s = ch.set();
    zqc_freeparams(s);
    EXPECT_EQ(2, s->param_count);
    EXPECT_EQ(nullptr, s->value_rows[0][0]);
    EXPECT_EQ(nullptr, s->param_names[0]);
    // An OUT entry holds the caller's own pointers, not copies, so out_buf and out_len must
    // outlive the binding and must not be freed with the set.
    EXPECT_EQ(out_buf, s->value_rows[0][1]);
    EXPECT_EQ(&out_len, s->lengths[1]);
    // Under ASan a second free of the IN copies would abort here.
    zqc_free_re_outparams(s);
    EXPECT_EQ(0, s->param_count);
    EXPECT_EQ(nullptr, s->value_rows);
    // Called once more on the emptied set, whose value_rows is null by now, and has to cope with
    // that.
    zqc_freeparams(s);
}

// A set made with ZQC_CreateParams stays the caller's: consuming or resetting the connection drops
// the pointer and leaves the entry in place. Resetting the set itself is what empties it.
TEST(Release, CallersSetIsOnlyDetached) {
    Conn_Holder ch;
    void* mine = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&mine));
    ASSERT_EQ(0, ZQC_BindParamByPos(&mine, 1, 1, 5, &g_v, 4, &g_l4));
    // The connection's own set is released when the caller's is attached.
    ASSERT_EQ(0, ZQC_BindParamByPos(&ch.h, 1, 1, 5, &g_v, 4, &g_l4));
    ASSERT_EQ(0, ZQC_BindParams2Conn(&ch.h, &mine));
    EXPECT_EQ(mine, ch.conn->bound_params);
    params_consume_bound(ch.conn);
    EXPECT_EQ(nullptr, ch.conn->bound_params);
    EXPECT_EQ(1, static_cast<ZQCSParam*>(mine)->param_count);
    ASSERT_EQ(0, ZQC_BindParams2Conn(&ch.h, &mine));
    EXPECT_EQ(0, ZQC_ResetParams(&ch.h));
    EXPECT_EQ(nullptr, ch.conn->bound_params);
    EXPECT_EQ(0, ZQC_ResetParams(&mine));
    EXPECT_EQ(0, static_cast<ZQCSParam*>(mine)->param_count);
    int other_kind = 5;
    void* other = &other_kind;
    EXPECT_EQ(-3, ZQC_ResetParams(&other));
    // The arguments are swapped: a set where the connection belongs is refused with -3.
    EXPECT_EQ(-3, ZQC_BindParams2Conn(&mine, &ch.h));
    // The connection no longer points to this set, so the destructor of ch, which runs after this
    // line, does not reach freed memory.
    params_free_record(static_cast<ZQCSParam*>(mine));
}

}  // namespace
