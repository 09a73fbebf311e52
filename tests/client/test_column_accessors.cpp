// Column accessors on a result read from fixed reply bytes: identifying
// names in their three forms, lookup by name, range refusals, the bound on
// copied names, readers and their current batch, and foreign handles.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exec/server_cursor.h"
#include "records/result.h"
#include "replies/result_reply.h"
#include "socket_peer.h"
#include "zqc_handles.h"

namespace {

// Builds one column description. The name carries its length in front instead of a terminator, so
// it may contain dots and percent signs freely.
std::string column(const std::string& name, int32_t wire, int32_t modifier, int32_t flags) {
    return be32((int32_t)name.size()) + name + be32(wire) + be32(modifier) + be32(flags);
}

// Longer than the 127 characters at which the unbounded name copies stop, so cutting can be
// observed.
const std::string kLongName(300, 'L');

// Gives each test a freshly parsed result: the reply bytes are fed to the socket, recv_Query_Rs
// turns them into res, and the accessors are then called with the address of h.
class Columns : public SocketPeer {
protected:
    void SetUp() override {
        SocketPeer::SetUp();
        // EMP.NAME%N, t.c, c, a duplicate in other case, and a long alias.
        feed("A" + be32(5) + column("EMP.NAME%N", 30, 20, 1) + column("t.c", 5, 4, 0) +
              column("c", 6, 8, 2) + column("u.C", 9, 8, 0) + column("x.y%" + kLongName, 30, -1, 0) +
              "K");
        // Assertions, because each test goes on to use the result and would have nothing to work
        // on without it.
        ASSERT_EQ(0, recv_Query_Rs(conn, &res));
        ASSERT_NE(nullptr, res);
        h = res;
    }
    // The result is released before the base class takes down the connection it was read from.
    void TearDown() override {
        free_Result(res);
        SocketPeer::TearDown();
    }
    Result* res = nullptr;
    // The same pointer as res in the untyped form the accessors take. It owns nothing; TearDown
    // frees through res.
    void* h = nullptr;
};

TEST_F(Columns, IdentifyingNameIsTheAliasElseTheColumn) {
    char buf[128];
    // The names expected for columns 1 to 4: the alias after '%' if there is one, else the part
    // after the dot, else the whole name. The letters keep the case in which they arrived.
    const char* want[] = {"N", "c", "c", "C"};
    for (int col = 1; col <= 4; ++col) {
        // Cleared each time because the copy writes no terminator of its own.
        memset(buf, 0, sizeof buf);
        EXPECT_EQ(0, ZQC_getResultcolname(&h, col, buf));
        EXPECT_STREQ(want[col - 1], buf);
    }
    // The lookup ignores case but knows only the identifying name. For EMP.NAME%N that is N, so
    // neither the column name behind the alias nor the table finds it, and 0 says there is no such
    // column.
    EXPECT_EQ(1, ZQC_getResultcolseq(&h, "n"));
    EXPECT_EQ(1, ZQC_getResultcolseq(&h, "N"));
    EXPECT_EQ(0, ZQC_getResultcolseq(&h, "NAME"));
    EXPECT_EQ(0, ZQC_getResultcolseq(&h, "EMP"));
    // Duplicates: the first, whatever the case.
    EXPECT_EQ(2, ZQC_getResultcolseq(&h, "C"));
    EXPECT_EQ(2, ZQC_getResultcolseq(&h, "c"));
    EXPECT_EQ(5, ZQC_getResultcolseq(&h, kLongName.c_str()));
    // The table-qualified form is no identifying name either, although the column arrived as
    // "t.c".
    EXPECT_EQ(0, ZQC_getResultcolseq(&h, "t.c"));
    EXPECT_EQ(0, ZQC_getResultcolseq(&h, ""));
}

TEST_F(Columns, NameCopyAddsNoTerminatorAndStopsAt127) {
    char buf[256];
    memset(buf, 0, sizeof buf);
    // Only the one character "c" is copied over the old text, which turns "longer" into "conger"
    // and proves that no zero follows it.
    strcpy(buf, "longer old name");
    EXPECT_EQ(0, ZQC_getResultcolname(&h, 2, buf));
    EXPECT_STREQ("conger old name", buf);

    memset(buf, '#', sizeof buf);
    // The test places the terminator itself: the 127 copied characters fill positions 0 to 126,
    // and position 128 must still hold the filler.
    buf[127] = '\0';
    EXPECT_EQ(0, ZQC_getResultcolname(&h, 5, buf));
    EXPECT_EQ(std::string(127, 'L'), std::string(buf));
    EXPECT_EQ('#', buf[128]);
}

TEST_F(Columns, TypesModifiersAndInfo) {
    // A value that none of the expected answers has, so an output left unwritten would show.
    int t = -7, m = -7;
    EXPECT_EQ(0, ZQC_getResultcolType(&h, 3, &t));
    EXPECT_EQ(ZQC_C_BIGINT, t);
    EXPECT_EQ(0, ZQC_getResultcolmodi(&h, 1, &m));
    EXPECT_EQ(20, m);

    char table[128], col[128], alias[128];
    // Filled with a non-zero byte so that the string comparisons pass only if the call ends each
    // part itself, unlike the plain name copy.
    memset(table, 'x', sizeof table);
    memset(col, 'x', sizeof col);
    memset(alias, 'x', sizeof alias);
    int ct = 0, mod = 0, flags = 0;
    EXPECT_EQ(0, ZQC_getResultColInfo(&h, 1, table, col, alias, &ct, &mod, &flags));
    EXPECT_STREQ("EMP", table);
    EXPECT_STREQ("NAME", col);
    EXPECT_STREQ("N", alias);
    EXPECT_EQ(ZQC_C_VARCHAR, ct);
    EXPECT_EQ(20, mod);
    EXPECT_EQ(1, flags);
    // Parts that are absent leave their buffer cleared.
    memset(table, 'x', sizeof table);
    memset(alias, 'x', sizeof alias);
    EXPECT_EQ(0, ZQC_getResultColInfo(&h, 3, table, col, alias, &ct, &mod, &flags));
    // Compares all 128 bytes, not just the first: an absent part has its whole buffer zeroed, so a
    // caller's buffers need that much room.
    EXPECT_EQ(std::string(128, '\0'), std::string(table, sizeof table));
    EXPECT_EQ(std::string(128, '\0'), std::string(alias, sizeof alias));
    EXPECT_STREQ("c", col);
    EXPECT_EQ(2, flags);
    // A long alias: 127 characters and a zero.
    EXPECT_EQ(0, ZQC_getResultColInfo(&h, 5, table, col, alias, &ct, &mod, &flags));
    EXPECT_EQ(std::string(127, 'L'), std::string(alias));
}

TEST_F(Columns, ColumnsOutsideTheRangeAreRefusedByEveryCall) {
    char buf[128];
    int v = 99;
    // Just below the first column, just past the fifth, and negative. Column numbers start at 1.
    for (int col : {0, 6, -1}) {
        SCOPED_TRACE(col);
        memset(buf, 'z', sizeof buf);
        // Type and modifier answer -15 where name and info answer -1; callers have to allow for
        // both. The outputs keep their old contents, as the checks on v and buf show.
        EXPECT_EQ(-15, ZQC_getResultcolType(&h, col, &v));
        EXPECT_EQ(-15, ZQC_getResultcolmodi(&h, col, &v));
        EXPECT_EQ(-1, ZQC_getResultcolname(&h, col, buf));
        EXPECT_EQ(-1, ZQC_getResultColInfo(&h, col, buf, buf, buf, &v, &v, &v));
        EXPECT_EQ(99, v);
        EXPECT_EQ('z', buf[0]);
    }
}

TEST_F(Columns, ReaderStandsForItsCurrentBatch) {
    // Zeroed memory, so the fields not set below are null or 0. The reader only borrows the
    // fixture's result, which is why plain free is enough at the end and leaves res to TearDown.
    Cursor_Reader* rd = static_cast<Cursor_Reader*>(calloc(1, sizeof(Cursor_Reader)));
    rd->Handle_Kind = ZQC_HK_CURSOR_READER;
    rd->batch = res;
    void* rh = rd;
    char buf[128] = {0};
    int t = 0;
    EXPECT_EQ(0, ZQC_getResultcolname(&rh, 1, buf));
    EXPECT_STREQ("N", buf);
    EXPECT_EQ(2, ZQC_getResultcolseq(&rh, "C"));
    EXPECT_EQ(0, ZQC_getResultcolType(&rh, 2, &t));
    EXPECT_EQ(ZQC_C_INTEGER, t);
    // Without a batch: a result without columns.
    rd->batch = nullptr;
    EXPECT_EQ(-15, ZQC_getResultcolType(&rh, 1, &t));
    EXPECT_EQ(-15, ZQC_getResultcolmodi(&rh, 1, &t));
    EXPECT_EQ(-1, ZQC_getResultcolname(&rh, 1, buf));
    EXPECT_EQ(-1, ZQC_getResultColInfo(&rh, 1, buf, buf, buf, &t, &t, &t));
    EXPECT_EQ(0, ZQC_getResultcolseq(&rh, "N"));
    free(rd);
}

TEST_F(Columns, ForeignHandlesAreRefused) {
    // A live record of another kind, so the refusal has to come from checking the kind and not
    // from a null pointer. The lookup answers -3 here, which keeps it apart from the 0 for an
    // unknown name.
    void* ch = conn;
    char buf[128] = {0};
    int t = 0;
    EXPECT_EQ(-3, ZQC_getResultcolType(&ch, 1, &t));
    EXPECT_EQ(-3, ZQC_getResultcolmodi(&ch, 1, &t));
    EXPECT_EQ(-3, ZQC_getResultcolname(&ch, 1, buf));
    EXPECT_EQ(-3, ZQC_getResultcolseq(&ch, "N"));
    EXPECT_EQ(-3, ZQC_getResultColInfo(&ch, 1, buf, buf, buf, &t, &t, &t));
    void* none = nullptr;
    EXPECT_EQ(-3, ZQC_getResultcolname(&none, 1, buf));
}

// The bounded name copy: the full length always, a terminated copy cut to
// the buffer, and the same refusals as the unbounded call.
TEST_F(Columns, BoundedNameCopyTellsTheFullLength) {
    // The length is reported without the terminator, so a copy fits only if size is at least the
    // length plus one: "N" needs 2, and the long alias of 300 needs 301. With size 10, nine
    // characters and a zero are stored, and the status is -12 with 300 as the length.
    struct Case {
        const char* what;
        int column;
        int size;           // -1: NULL buffer of size 0
        int status;
        std::string copy;   // what the buffer holds, up to its zero
        int len;            // *name_len afterwards (-7: untouched)
    } cases[] = {
        {"fits with room", 1, 8, 0, "N", 1},
        {"fits exactly", 1, 2, 0, "N", 1},
        {"no room for the zero", 1, 1, -12, "", 1},
        {"length only", 5, -1, -12, "", 300},
        {"cut", 5, 10, -12, std::string(9, 'L'), 300},
        {"the whole long alias", 5, 301, 0, kLongName, 300},
        {"column name without alias", 3, 4, 0, "c", 1},
        {"below the range", 0, 8, -1, "", -7},
        {"above the range", 6, 8, -1, "", -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Larger than the biggest size in the table, 301, so the byte just past the stated size
        // can be inspected in each case.
        std::vector<char> buf(400, '#');
        int len = -7;
        const int size = c.size < 0 ? 0 : c.size;
        char* b = c.size < 0 ? nullptr : buf.data();
        EXPECT_EQ(c.status, ZQC_getResultcolname2(&h, c.column, b, size, &len));
        EXPECT_EQ(c.len, len);
        // Skips the cases that write no copy: those without a buffer and those refused for their
        // column number.
        if (c.size > 0 && c.status != -1) {
            EXPECT_EQ(c.copy, std::string(buf.data()));
            EXPECT_EQ('#', buf[(size_t)c.size]);   // nothing past the buffer
        }
    }
    // The length may be left out.
    char small[4];
    // The copy and the status do not depend on the length output: four bytes still take three
    // characters and a zero.
    EXPECT_EQ(-12, ZQC_getResultcolname2(&h, 5, small, sizeof small, nullptr));
    EXPECT_STREQ("LLL", small);
}

TEST_F(Columns, BoundedNameCopyRefusals) {
    char buf[8];
    int len = -7;
    void* ch = conn;
    void* none = nullptr;
    EXPECT_EQ(-3, ZQC_getResultcolname2(&ch, 1, buf, sizeof buf, &len));
    EXPECT_EQ(-3, ZQC_getResultcolname2(&none, 1, buf, sizeof buf, &len));
    EXPECT_EQ(-3, ZQC_getResultcolname2(nullptr, 1, buf, sizeof buf, &len));
    EXPECT_EQ(-3, ZQC_getResultcolname2(&h, 1, buf, -1, &len));
    EXPECT_EQ(-3, ZQC_getResultcolname2(&h, 1, nullptr, 8, &len));
    // None of the five refusals touched the length, so a caller must look at the status before
    // using it.
    EXPECT_EQ(-7, len);
    // A reader stands for its current batch; without one, no column is in range.
    Cursor_Reader* rd = static_cast<Cursor_Reader*>(calloc(1, sizeof(Cursor_Reader)));
    rd->Handle_Kind = ZQC_HK_CURSOR_READER;
    rd->batch = res;
    void* rh = rd;
    EXPECT_EQ(0, ZQC_getResultcolname2(&rh, 2, buf, sizeof buf, &len));
    EXPECT_STREQ("c", buf);
    rd->batch = nullptr;
    // A reader without a batch gives -1, the answer for a column out of range, and not the -3 of a
    // bad handle.
    EXPECT_EQ(-1, ZQC_getResultcolname2(&rh, 1, buf, sizeof buf, &len));
    free(rd);
}

}  // namespace
