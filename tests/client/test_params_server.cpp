// Parameters against the test server: every client type, NULLs, unbound
// gaps and a LOB of several MiB go with INSERT / UPDATE / DELETE, and what
// the server stored is read back with SELECTs.
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/conn_attrs.h"
#include "records/lob_buffer.h"
#include "records/param_set.h"
#include "server_session_util.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_lob.h"
#include "zqc_params.h"
#include "zqc_prepared.h"
#include "zqc_value.h"

namespace {

class ParamsServer : public OpenSessionTest {
protected:
    void SetUp() override {
        OpenSessionTest::SetUp();
        // A fatal assertion leaves just the function it stands in, so a failed base SetUp has to
        // be asked for before going on.
        if (HasFatalFailure()) return;
        // Binding through the connection handle attaches the parameters to the connection. h holds
        // the address of conn, not its value, so it stays right when a test closes and reopens the
        // connection.
        h = reinterpret_cast<void**>(&conn);
    }

    // Binds one IN value. The call takes the length by pointer, so each length gets its own heap
    // integer that stays in place until the fixture goes away; the value itself must also outlive
    // the execute call.
    void bind(int pos, int c_type, const void* value, int len) {
        lens.push_back(len);
        int* l = new int(len);
        owned.push_back(l);
        ASSERT_EQ(0, ZQC_BindParamByPos(h, pos, 1, c_type, const_cast<void*>(value), len, l)) << pos;
    }
    ~ParamsServer() override {
        for (int* p : owned) delete p;
    }

    void** h = nullptr;
    std::vector<int> lens;
    std::vector<int*> owned;
};

TEST_P(ParamsServer, EveryClientTypeIsStoredAsSent) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn,
        "create table p(k INTEGER, bo, ti, sm, it, bi, fl, db, bin, dt, vc, dte, nul, gap, clob)"));
    const char yes = 'T';
    const char tiny = -5;
    const int16_t sm = -300;
    const int32_t it = 123456;
    const int64_t bi = 1234567890123456789LL;
    const float fl = 1.5f;
    const double db = -2.25;
    const char bin[3] = {0, 1, (char)0xFF};
    const int64_t ms = 1234567890123LL;
    const char vc[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};   // padded as the module pads texts
    const char* dte = "2024-02-29";
    const char* clob = "inline clob text";
    int32_t k = 1;
    bind(1, 5, &k, 4);
    bind(2, 1, &yes, 1);
    bind(3, 3, &tiny, 1);
    bind(4, 4, &sm, 2);
    bind(5, 5, &it, 4);
    bind(6, 6, &bi, 8);
    bind(7, 7, &fl, 4);
    bind(8, 8, &db, 8);
    bind(9, 15, bin, 3);
    bind(10, 23, &ms, 8);
    // Eight bytes are bound and 'abc' is expected back, so the zero padding must not reach the
    // table.
    bind(11, 2, vc, 8);
    bind(12, 10, dte, 10);
    bind(13, 0, nullptr, 0);
    // position 14 is never bound: it goes as NULL
    bind(15, 41, clob, (int)strlen(clob));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into p values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"))
        << error_text();
    // Executing uses the parameters up: the connection has no set afterwards, and the next command
    // starts without leftovers.
    EXPECT_EQ(nullptr, conn->bound_params);

    // quote() shows the stored kind as well as the value: numbers bare, texts in quotes, binary as
    // X'..'. The 'T' comes back as 1, and the 1234567890123 milliseconds as a timestamp text with
    // microseconds.
    const std::vector<std::string> want = {
        "1", "1", "-5", "-300", "123456", "1234567890123456789", "1.5", "-2.25", "X'0001FF'",
        "'2009-02-13 23:31:30.123000'", "'abc'", "'2024-02-29'", "NULL", "NULL", "'inline clob text'"};
    const std::vector<std::string> got = first_row(
        "select quote(k),quote(bo),quote(ti),quote(sm),quote(it),quote(bi),quote(fl),quote(db),"
        "quote(bin),quote(dt),quote(vc),quote(dte),quote(nul),quote(gap),quote(clob) from p");
    EXPECT_EQ(want, got);
}

TEST_P(ParamsServer, UpdateAndDeleteWithNamedAndPositionalParameters) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table u(a INTEGER, b VARCHAR(10))"));
    ASSERT_EQ(3, ZQC_Execute_no_query(&conn, "insert into u values(1,'x'),(2,'y'),(3,'z')"));
    int32_t lim = 2;
    int l4 = 4, l3 = 3;
    ASSERT_EQ(0, ZQC_BindParamByName(h, "nb", 1, 2, (void*)"new", 3, nullptr, &l3));
    ASSERT_EQ(0, ZQC_BindParamByName(h, "LIM", 1, 5, &lim, 4, nullptr, &l4));
    // The names are bound without the colon and in the order they appear here. Rows 1 and 2
    // satisfy a <= 2, so the result is the affected count 2.
    EXPECT_EQ(2, ZQC_Execute_no_query(&conn, "update u set b=:nb where a<=:LIM")) << error_text();
    // The position can start at 1 again because the named parameters went away with the UPDATE.
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 5, &lim, 4, &l4));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "delete from u where a=?")) << error_text();
    // Row 2 was deleted after the update, which leaves row 1 with 'new' and row 3 untouched: two
    // rows, one of them changed.
    EXPECT_EQ((std::vector<std::string>{"2", "1"}),
              first_row("select count(*), sum(b='new') from u"));
}

TEST_P(ParamsServer, LobOfSeveralMegabytesRoundTrips) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table l(b BLOB)"));
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    std::string content(5 * 1048576 + 17, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = (char)((i * 2654435761u) >> 13);
    // Pieces of 700001 bytes do not line up with 1 MiB, so single calls have to be spread over two
    // chunks. Seven full pieces are followed by one of 342890 bytes.
    for (size_t off = 0; off < content.size(); off += 700001)
        ZQC_Put_Lob_data(&lob, content.data() + off, (int)std::min<size_t>(700001, content.size() - off));
    ZQC_Put_Lob_data(&lob, nullptr, -1);
    int lp = (int)sizeof(void*);
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 42, &lob, 0, &lp));
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into l values(?)")) << error_text();
    // The same buffer as a parameter finds the stored value.
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 42, &lob, 0, &lp));
    int32_t at = 1048570;
    int l4 = 4;
    ASSERT_EQ(0, ZQC_BindParamByPos(h, 2, 1, 5, &at, 4, &l4));
    static const char hex[] = "0123456789ABCDEF";
    std::string piece;
    // substr counts from 1, so position 1048570 is index 1048569 here. The twelve bytes run across
    // the 1 MiB mark, seven before it and five after, where a badly joined chunk would show.
    for (size_t i = 1048569; i < 1048569 + 12; ++i) {
        piece += hex[(unsigned char)content[i] >> 4];
        piece += hex[(unsigned char)content[i] & 15];
    }
    EXPECT_EQ((std::vector<std::string>{"1", std::to_string(content.size()), piece}),
              first_row("select count(*), max(length(b)), max(hex(substr(b, ?2, 12))) from l where b = ?1"));
    ZQC_Distroy_Lob(&lob);
}

// A batch of thousands of rows over several chunks, with NULLs, in both
// encodings: after a 'K' login answer (no type bytes) and after 'N'.
TEST_P(ParamsServer, BatchOfThousandsOfRowsInBothEncodings) {
    for (const char* answer : {"K", "NK"}) {
        // The encoding follows from the login answer, so the server's answer is changed first and
        // then a new connection is opened for each pass.
        ZQC_CloseConn(&conn);
        ASSERT_TRUE(server.set_login_answer(answer));
        ASSERT_EQ(2, ZQC_OpenConn(conn_str().c_str(), &conn));
        EXPECT_STREQ(answer[0] == 'K' ? "201" : "301", login_version_text(conn->login_version));
        // The second pass would otherwise find the table of the first. The result is not looked
        // at.
        ZQC_Execute_no_query(&conn, "drop table if exists bt");
        ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table bt(i INTEGER, v VARCHAR(200), d DOUBLE, "
                                                 "g BIGINT, b BLOB)"));
        const int rows = 6000;
        std::vector<int32_t> ints(rows), int_lens(rows, 4);
        std::vector<double> dbls(rows);
        std::vector<int32_t> dbl_lens(rows, 8);
        std::vector<int64_t> bigs(rows);
        std::vector<int32_t> big_lens(rows, 8);
        std::string text, bin;
        std::vector<int32_t> text_lens, bin_lens;
        int64_t want_int_sum = 0, want_text_len = 0, want_big_sum = 0;
        int want_text_nulls = 0;
        double want_dbl_sum = 0;
        for (int r = 0; r < rows; ++r) {
            ints[r] = r * 3 - 7;
            want_int_sum += ints[r];
            dbls[r] = r * 0.5;
            want_dbl_sum += dbls[r];
            // The shift puts the values beyond 32 bits from the first non-zero row on, so a
            // truncated BIGINT would spoil the sum.
            bigs[r] = (int64_t)r << 33;
            // The length 0 makes the row NULL although its slot still holds a number; the sum
            // leaves such rows out, as SQL's sum() does.
            if (r % 10 == 3) big_lens[r] = 0;   // NULL
            else want_big_sum += bigs[r];
            // Every ninth row is an empty text, which is stored as NULL and counted as such: 667
            // of the 6000 rows. The others have 1 to 150 characters.
            std::string t = r % 9 == 0 ? std::string() : std::string((size_t)(r % 150) + 1, (char)('a' + r % 26));
            int32_t n = (int32_t)t.size();
            text.append((const char*)&n, 4);
            text += t;
            text_lens.push_back(n);
            if (n == 0) ++want_text_nulls;
            want_text_len += n;
            // Lengths run from 0 to 4, so five rows hold 10 bytes and the whole column 6000 / 5 *
            // 10 = 12000.
            std::string b(r % 5, (char)r);
            int32_t m = (int32_t)b.size();
            bin.append((const char*)&m, 4);
            bin += b;
            bin_lens.push_back(m);
        }
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 1, 5, 1, 5, rows, (char*)ints.data(), 4, int_lens.data()));
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 2, 5, 1, 2, rows, text.data(), (int64_t)text.size(),
                                             text_lens.data()));
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 3, 5, 1, 8, rows, (char*)dbls.data(), 8, dbl_lens.data()));
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 4, 5, 1, 6, rows, (char*)bigs.data(), 8, big_lens.data()));
        ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 5, 5, 1, 15, rows, bin.data(), (int64_t)bin.size(),
                                             bin_lens.data()));
        EXPECT_LE(0, ZQC_ExecBatch(&conn, "insert into bt values(?,?,?,?,?)", rows)) << error_text();
        // Unlike a single command, a batch leaves the set attached to the connection and just
        // empties it, so bound_params can be read here.
        EXPECT_EQ(0, conn->bound_params->param_count);
        char sum_text[64];
        // Both sides are formatted to one decimal, so the comparison does not depend on how the
        // server prints a double.
        snprintf(sum_text, sizeof sum_text, "%.1f", want_dbl_sum);
        EXPECT_EQ((std::vector<std::string>{std::to_string(rows), std::to_string(want_int_sum),
                                            std::to_string(want_text_len), std::to_string(want_text_nulls),
                                            sum_text, std::to_string(want_big_sum),
                                            std::to_string(rows / 5 * 10)}),
                  first_row("select count(*), sum(i), sum(length(v)), sum(v is null), printf('%.1f', sum(d)), "
                            "sum(g), sum(length(b)) from bt"))
            << answer;
        // Row 4321 as stored.
        EXPECT_EQ((std::vector<std::string>{"12956", std::string(122, (char)('a' + 4321 % 26)), "2160.5",
                                            std::to_string((int64_t)4321 << 33)}),
                  first_row("select i, v, printf('%.1f', d), g from bt where i = 12956"));
    }
}

// The server goes away in the middle of a big batch: the client sees a
// network failure at once instead of waiting for a reply.
TEST_P(ParamsServer, BatchCutByTheServerFailsAtOnce) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table bc(v VARCHAR(200))"));
    // The fault must be set before the batch starts, as it acts while the rows are still arriving.
    ASSERT_TRUE(server.ok(R"({"cmd":"set_setting","name":"batch_fault","value":"stop"})"));
    // With 150 characters plus a 4-byte length per row this is more than 9 MB, far beyond one
    // chunk, so the client still has data to send when the server stops.
    const int rows = 60000;
    std::string text;
    std::vector<int32_t> lens;
    const std::string row(150, 'r');
    for (int r = 0; r < rows; ++r) {
        int32_t n = (int32_t)row.size();
        text.append((const char*)&n, 4);
        text += row;
        lens.push_back(n);
    }
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 1, 1, 1, 2, rows, text.data(), (int64_t)text.size(), lens.data()));
    // Without this the write to the closed connection would end the test process instead of giving
    // an error.
    signal(SIGPIPE, SIG_IGN);
    // -4 stands for the lost connection, apart from the -1 a batch gets when the server turns it
    // down. The set is emptied in this case too.
    EXPECT_EQ(-4, ZQC_ExecBatch(&conn, "insert into bc values(?)", rows));
    EXPECT_EQ(0, conn->bound_params->param_count);
}

// ZQC_ExecBatch2 hands out the count the reply carries: the rows an
// UPDATE matched, not the rows sent; -1 when the batch fails.
TEST_P(ParamsServer, BatchReportsTheServersCount) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table bn(k INTEGER PRIMARY KEY, v INTEGER)"));
    const int rows = 4;
    std::vector<int64_t> keys = {1, 2, 3, 4};
    std::vector<int32_t> lens(rows, 8);
    // Starts at a number no batch here can report, so each check shows that the call wrote it.
    long long changed = 99;
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 1, 1, 1, 6, rows, (char*)keys.data(), 8, lens.data()));
    EXPECT_LE(0, ZQC_ExecBatch2(&conn, "insert into bn(k) values(?)", rows, &changed)) << error_text();
    EXPECT_EQ(4, changed);
    // Keys 3, 4 and 7, 9: two of them are there.
    keys = {3, 7, 4, 9};
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 1, 1, 1, 6, rows, (char*)keys.data(), 8, lens.data()));
    EXPECT_LE(0, ZQC_ExecBatch2(&conn, "update bn set v = 1 where k = ?", rows, &changed)) << error_text();
    // Four rows are sent but 7 and 9 match nothing, so the count is 2. The SELECT behind it
    // confirms it against the table.
    EXPECT_EQ(2, changed);
    EXPECT_EQ((std::vector<std::string>{"2"}), first_row("select count(*) from bn where v = 1"));
    // A key that is there already: the batch fails and reports no count.
    ASSERT_EQ(0, ZQC_BindParamArrayByPos(h, 1, 1, 1, 6, rows, (char*)keys.data(), 8, lens.data()));
    // The keys are still 3, 7, 4, 9, and 3 is already in the primary key. The count becomes -1
    // rather than keeping the 2 of the batch before.
    EXPECT_EQ(-1, ZQC_ExecBatch2(&conn, "insert into bn(k) values(?)", rows, &changed));
    EXPECT_EQ(-1, changed);
    // Without a set: the text of a batch without parameters, no count.
    changed = 99;
    // No parameters have been bound since the last batch, and that one emptied the set.
    EXPECT_EQ(-1, ZQC_ExecBatch2(&conn, "insert into bn(k) values(?)", rows, &changed));
    EXPECT_EQ(-1, changed);
    // A missing connection has a code of its own, -3, so callers can tell it from a failed batch.
    EXPECT_EQ(-3, ZQC_ExecBatch2(nullptr, "x", 1, &changed));
}

// Descriptor mode: small LOBs come inline, large ones as descriptors whose
// contents the "get lob" exchange fetches; the connection stays in step.
class LobDescriptorServer : public ParamsServer {
protected:
    void SetUp() override {
        // Goes past the SetUp of ParamsServer, which would open a session without LOB_RET. This
        // one opens its own, and therefore has to set h itself.
        BothWaysTest::SetUp();
        ASSERT_EQ(2, ZQC_OpenConn(conn_str("DB=test;USER=u;PWD=p;LOB_RET=on").c_str(), &conn));
        // Makes sure the session really runs in the mode the test parameter asks for, so the
        // enciphered pass cannot quietly run in plain.
        ASSERT_EQ(enciphered() ? "ssl" : "plain", server.transcript(0, 0).mode);
        h = reinterpret_cast<void**>(&conn);
        ASSERT_EQ(1, conn->lob_ret);
    }
    void insert_blob(const std::string& content) {
        ZelqaLob_* lob = nullptr;
        ZQC_Create_Lob(&lob);
        ZQC_Put_Lob_data(&lob, content.data(), (int)content.size());
        ZQC_Put_Lob_data(&lob, nullptr, -1);
        int lp = (int)sizeof(void*);
        ASSERT_EQ(0, ZQC_BindParamByPos(h, 1, 1, 42, &lob, 0, &lp));
        EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "insert into lb values(?)")) << error_text();
        // The bind holds the address of the local handle, so the buffer is released only after the
        // execute call has sent it.
        ZQC_Distroy_Lob(&lob);
    }
    // Every value of column 1 of lb, read through LOB buffers; status of each.
    std::vector<std::pair<int, std::string>> read_blobs() {
        std::vector<std::pair<int, std::string>> out;
        void* rs = nullptr;
        int ncols = 0, naffected = 0;
        long long nrows = 0;
        EXPECT_LE(0, ZQC_ExecwithDataReader(&conn, "select b from lb order by rowid", &rs, &ncols, &nrows,
                                             &naffected));
        while (rs != nullptr && ZQC_ReadNext(&rs) == 0) {
            ZelqaLob_* lob = nullptr;
            ZQC_Create_Lob(&lob);
            int len = 0;
            const int st = ZQC_GetData(&rs, 1, 42, &lob, 0, &len);
            // GetData has filled the buffer by now, and its total length sizes the string before
            // the bytes are copied out.
            std::string got((size_t)lob->total_length, '\0');
            ZQC_Get_Lob_data(&lob, &got[0], (int)got.size());
            out.emplace_back(st, got);
            ZQC_Distroy_Lob(&lob);
        }
        ZQC_FreeRowset(&rs);
        return out;
    }
};

TEST_P(LobDescriptorServer, InlineAndFetchedContents) {
    ASSERT_EQ(0, ZQC_Execute_no_query(&conn, "create table lb(b BLOB)"));
    std::string big(3 * 1048576 + 5, '\0');
    // 251 does not divide 1 MiB: the pattern is shifted by 149 from one such block to the next, so
    // pieces joined in the wrong order do not compare equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i % 251);
    insert_blob("tiny");
    insert_blob(big);
    const auto got = read_blobs();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(0, got[0].first);
    EXPECT_EQ("tiny", got[0].second);
    EXPECT_EQ(0, got[1].first);
    EXPECT_EQ(big.size(), got[1].second.size());
    // Compared as a truth value so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(big == got[1].second);
    // The limit is the full size, 3 * 1048576 + 5 = 3145733, so the large value is asked for in
    // one command.
    EXPECT_NE(std::string::npos, json_get(server.transcript(0, 0).json, "commands")
                                     .find("get lob 'B000000000001' offset 0 limit 3145733 "));
    // A piece above 1 MiB, then a refused fetch: the connection stays usable.
    ASSERT_TRUE(server.ok(R"({"cmd":"set_setting","name":"lob_fault","value":"big_piece"})"));
    EXPECT_TRUE(big == read_blobs().at(1).second);
    ASSERT_TRUE(server.ok(R"({"cmd":"set_setting","name":"lob_fault","value":"error"})"));
    // The second value is the one fetched through a descriptor, so the refusal shows up as its
    // status -1.
    EXPECT_EQ(-1, read_blobs().at(1).first);
    // An ordinary command with the right count, one row for the four letters of "tiny", shows that
    // no part of the refused exchange is left in the stream.
    EXPECT_EQ(1, ZQC_Execute_no_query(&conn, "delete from lb where length(b) = 4"));
}

ZQ_BOTH_WAYS(ParamsServer);
// To gtest a derived fixture is a suite of its own, so it does not share the line above.
ZQ_BOTH_WAYS(LobDescriptorServer);

}  // namespace
