// Result-set readers fed with fixed reply bytes through a socketpair.
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/wire_type.h"
#include "records/result.h"
#include "replies/result_reply.h"
#include "replies/rows.h"
#include "wire/transport.h"
#include "wire/transport_seam.h"

namespace {

// Compared whole, first as the Result's own text and then as the connection's, so any change of
// wording must be made here too.
const char kTooLarge[] = "[EC080]select result-set is too large please connect to db-server";

// Reply bytes, numbers big-endian.
struct Wire {
    // The bytes built so far. The methods append here and return the object, so a whole reply can
    // be written as one chain.
    std::string b;
    Wire& c(char x) { b.push_back(x); return *this; }
    Wire& be(uint64_t v, int n) {
        // The highest of the n low bytes goes first: be(0xFFFE, 2) appends FF FE. Bits above n
        // bytes are dropped.
        for (int k = n - 1; k >= 0; --k) b.push_back((char)((v >> (8 * k)) & 0xFF));
        return *this;
    }
    // The cast to 32 bits unsigned comes first, so -1 becomes FF FF FF FF and is not widened with
    // its sign.
    Wire& i32(int32_t v) { return be((uint32_t)v, 4); }
    Wire& raw(const std::string& s) { b += s; return *this; }
    Wire& str(const std::string& s) { return i32((int32_t)s.size()).raw(s); }
    // A column description is the name with its length, then three 32-bit numbers. Alias and table
    // travel inside the name, as in "EMP.NAME%N".
    Wire& col(const std::string& name, int wire, int mod = 0, int flags = 0) {
        return str(name).i32(wire).i32(mod).i32(flags);
    }
    Wire& text(char kind, const std::string& s) { return c(kind).str(s); }
    // One 'A' block of INTEGER column "t.v" with rows first..first+n-1.
    Wire& int_block(int first, int n) {
        c('A').i32(1).col("t.v", 5);
        // A row is 'R' and then, for its single column, length 4 and the value. Nothing marks the
        // end of a block: the reader knows it by the next kind byte. With n = 0 just the
        // description is written.
        for (int k = 0; k < n; ++k) c('R').i32(4).i32(first + k);
        return *this;
    }
};

// A connection record on one end of a socketpair; the other end gets the
// reply bytes from a thread and is then shut for writing.
struct Pipe {
    int sv[2];
    Conn_Attrs* conn;
    std::thread writer;

    // EXPECT is used because gtest's ASSERT macros cannot be used in a constructor.
    Pipe() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // The zeroed memory gives each test a connection with no error text, an empty insert id
        // and an unbroken stream, which later checks compare against.
        conn = static_cast<Conn_Attrs*>(calloc(1, sizeof(Conn_Attrs)));
        conn->Handle_Kind = ZQC_HK_CONNECTION;
        conn->sock_fd = sv[0];
        conn->verbose_mode = 1;
        Init();
    }
    // Sending happens on its own thread because a long reply can fill the socket buffer, and a
    // send on the test's thread would then wait for a reader that never starts. Call it once per
    // Pipe: assigning to a std::thread that is still joinable ends the program.
    void feed(const std::string& bytes) {
        int fd = sv[1];
        // Captured by copy, since the thread can outlive the argument.
        writer = std::thread([fd, bytes] {
            size_t off = 0;
            while (off < bytes.size()) {
                // send may take just part of the bytes, hence the offset. MSG_NOSIGNAL turns a
                // closed reader into an error return instead of a SIGPIPE that would end the test
                // program.
                ssize_t r = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
                if (r <= 0) break;
                off += (size_t)r;
            }
            // The reader sees end of stream after the last byte, so a reply cut short fails at
            // once instead of waiting for more.
            shutdown(fd, SHUT_WR);
        });
    }
    void feed(const Wire& w) { feed(w.b); }
    // The next byte on the stream, or -1 when there is none.
    int next_byte() {
        char ch;
        // The cast to unsigned char keeps a 0xFF byte (255) apart from the -1 for end of stream.
        return rh_recv_char(conn, &ch) ? (unsigned char)ch : -1;
    }
    ~Pipe() {
        // The order matters: the shutdown wakes a writer blocked in send, the join waits for it,
        // and the descriptors are closed after that, so the thread never uses a closed one.
        shutdown(sv[0], SHUT_RDWR);
        if (writer.joinable()) writer.join();
        close(sv[0]);
        close(sv[1]);
        free(conn->Error_Text);
        free(conn);
    }
};

std::string conn_text(Pipe& p) { return p.conn->Error_Text ? p.conn->Error_Text : "<none>"; }

int32_t int_at(Result* r, int64_t n, int col = 0) {
    // nthR answers with the address of the directory slot, hence the extra dereference. The row
    // must exist and its value must not be NULL, as neither is checked here.
    RhRow* row = *nthR(r, n);
    int32_t v;
    memcpy(&v, getData(row, r->fields, col, nullptr), 4);
    return v;
}

TEST(ResultSet, ColumnNamesAreCut) {
    Pipe p;
    // The first '.' ends the table name and the first '%' starts the alias; later ones belong to
    // the text. So "A.B.C%X%Y" splits into "A", "B.C" and "X%Y".
    p.feed(Wire()
               .c('A').i32(5)
               .col("EMP.NAME%N", 30, 20, 1)
               .col("NAME", 5, 4, 0)
               .col("A.B.C%X%Y", 7, 655362, -7)
               .col("%only", 10, 3, 0)
               .col("", 2, 1, 0)
               .c('K'));
    Result* r = nullptr;
    ASSERT_EQ(recv_Query_Rs(p.conn, &r), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->col_count, 5);
    EXPECT_EQ(r->row_count, 0);
    EXPECT_EQ(r->result_kind, 4);
    EXPECT_EQ(r->owner_conn, p.conn);
    // A null table or alias means the field must be null, whereas a missing column name must be an
    // empty string.
    struct {
        const char *t, *c, *a;
        int wire, ctype, mod, flags;
    } e[] = {
        {"EMP", "NAME", "N", 30, 2, 20, 1},
        {nullptr, "NAME", nullptr, 5, 5, 4, 0},
        {"A", "B.C", "X%Y", 7, 9, 655362, -7},
        {nullptr, "", "only", 10, 10, 3, 0},
        {nullptr, "", nullptr, 2, 1, 1, 0},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        FieldInfo& f = r->fields[i];
        if (e[i].t) EXPECT_STREQ(f.table_name, e[i].t); else EXPECT_EQ(f.table_name, nullptr);
        EXPECT_STREQ(f.column_name, e[i].c);
        if (e[i].a) EXPECT_STREQ(f.alias_name, e[i].a); else EXPECT_EQ(f.alias_name, nullptr);
        EXPECT_EQ(f.wire_type, e[i].wire);
        EXPECT_EQ(f.c_type, e[i].ctype);
        EXPECT_EQ(f.modifier, e[i].mod);
        EXPECT_EQ(f.flags, e[i].flags);
    }
    // With no rows the first step already answers 100, and no current row is set.
    EXPECT_EQ(record_next(r), 100);
    EXPECT_EQ(r->cur_row, nullptr);
    free_result_chain(r);
}

// Wire types of every row of the table, with the bytes each carries.
std::vector<int> all_wire_types() {
    std::vector<int> w;
    // Unassigned numbers are included on purpose: the reader must treat types outside the
    // fixed-width list as variable-length values.
    for (int k = 0; k <= 64; ++k) w.push_back(k);
    for (int k : {65, 1008, 10000, 10001, 10003, 10030, 20005}) w.push_back(k);
    return w;
}

// The test's own list of types whose values have a set width. 7, 12 and 14 fall between the ranges
// and count as variable.
bool is_fixed(int w) {
    return (w >= 2 && w <= 6) || (w >= 8 && w <= 11) || w == 13 || (w >= 15 && w <= 27);
}

// Meaningful for fixed types alone, since other types also fall through to 4. Its callers ask
// is_fixed first.
int width_of(int w) {
    if (w == 2 || w == 3) return 1;
    if (w == 4) return 2;
    if (w == 6 || w == 9 || w == 13 || (w >= 24 && w <= 27)) return 8;
    return 4;
}

std::string value_bytes(int col, int row, int len) {
    std::string s;
    // Each byte depends on column, row and offset, so a value stored in the wrong place, shifted
    // or reversed does not match. Column 2 of row 0 starts 63, 76, 89, and sums past 255 wrap.
    for (int k = 0; k < len; ++k) s.push_back((char)(col * 31 + row * 7 + k * 13 + 1));
    return s;
}

// At most this many bytes a receive (0: as many as there are), so that
// values straddle the receive cache's end at every offset of a row.
size_t g_recv_limit = 0;
// Has the signature of recv so that it can stand in for it. Shortening n is enough, as a stream
// reader must cope with short receives anyway.
ssize_t limited_recv(int fd, void* b, size_t n, int flags) {
    if (g_recv_limit && n > g_recv_limit) n = g_recv_limit;
    return ::recv(fd, b, n, flags);
}
// The real recv is put back by the destructor, so it is restored even when an ASSERT leaves the
// test early, and later tests are not slowed or altered.
struct Limited_Receives {
    explicit Limited_Receives(size_t limit) {
        g_recv_limit = limit;
        zq_sys_recv = limited_recv;
    }
    ~Limited_Receives() { zq_sys_recv = ::recv; }
};

TEST(ResultSet, RowsOfEveryWireType) {
    for (size_t limit : {0, 1, 3, 7, 64}) {
        SCOPED_TRACE("receives of at most " + std::to_string(limit) + " bytes");
        Limited_Receives limited(limit);
        const std::vector<int> wires = all_wire_types();
        const int n = (int)wires.size();
        Wire w;
        w.c('A').i32(n);
        for (int i = 0; i < n; ++i) w.col("t.c" + std::to_string(i), wires[i], -1, 0);
        // Row 0: every value present with its proper length.
        w.c('R');
        for (int i = 0; i < n; ++i) {
            // Variable lengths run from 1 to 9, so values of different columns start at varied
            // offsets in the stream.
            int len = is_fixed(wires[i]) ? width_of(wires[i]) : 1 + i % 9;
            w.i32(len).raw(value_bytes(i, 0, len));
        }
        // Row 1: all NULL, lengths 0 and -1 alternating.
        w.c('R');
        for (int i = 0; i < n; ++i) w.i32(i % 2 ? -1 : 0);
        // Row 2: a row id longer than the header keeps; fixed values announce a
        // length other than their width and still carry the width.
        std::string rowid = "ROWID-0123456789-ABCDEFGHIJKLMN";  // 31 bytes
        // A '*' row differs from an 'R' row in carrying a row id before its values.
        w.c('*').str(rowid);
        for (int i = 0; i < n; ++i) {
            if (is_fixed(wires[i])) {
                w.i32(i % 2 ? 1 : 100).raw(value_bytes(i, 2, width_of(wires[i])));
            } else {
                w.i32(40).raw(value_bytes(i, 2, 40));
            }
        }
        w.c('K');
        w.c('Z');  // the next reply's first byte must stay unread
        Pipe p;
        p.feed(w);
        Result* r = nullptr;
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), 3);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->row_count, 3);
        // Reading must stop right behind 'K', or bytes of the next reply would be lost in this
        // one.
        EXPECT_EQ(p.next_byte(), 'Z');

        for (int rowno : {0, 2}) {
            RhRow* row = *nthR(r, rowno);
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(std::to_string(rowno) + " wire " + std::to_string(wires[i]));
                int len = -99;
                char* v = getData(row, r->fields, i, &len);
                ASSERT_NE(v, nullptr);
                if (is_fixed(wires[i])) {
                    int wd = width_of(wires[i]);
                    // Fixed values lie in the row itself; variable ones are reached through a
                    // pointer.
                    EXPECT_FALSE(isPtr(row, i));
                    // The width of the type counts, not the announced length: in row 2 the wire
                    // says 1 or 100 and the answer is still the width.
                    EXPECT_EQ(len, wd);
                    std::string be = value_bytes(i, rowno, wd);
                    // Host order (little-endian) of the big-endian wire bytes.
                    for (int k = 0; k < wd; ++k) EXPECT_EQ(v[k], be[wd - 1 - k]);
                } else {
                    int wl = rowno == 0 ? 1 + i % 9 : 40;
                    EXPECT_TRUE(isPtr(row, i));
                    EXPECT_EQ(len, wl);
                    EXPECT_EQ(std::string(v, wl), value_bytes(i, rowno, wl));
                    // Variable values get a terminator that is not counted in the length.
                    EXPECT_EQ(v[wl], 0);
                }
            }
        }
        RhRow* nulls = *nthR(r, 1);
        for (int i = 0; i < n; ++i) EXPECT_TRUE(isNull(nulls, i)) << i;
        // The row id starts 4 bytes into the header and 20 of its 31 bytes are kept,
        // "ROWID-0123456789-ABC".
        EXPECT_EQ(memcmp((*nthR(r, 2))->header + 4, rowid.data(), 20), 0);
        // A plain 'R' row has no id, so its 24 header bytes stay zero.
        EXPECT_EQ(memcmp((*nthR(r, 0))->header, std::string(24, '\0').data(), 24), 0);

        // record_next steps through the three rows, then answers 100.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(record_next(r), 0);
            EXPECT_EQ(r->cur_row, *nthR(r, k));
        }
        EXPECT_EQ(record_next(r), 100);
        // Stepping past the end is repeatable and does not start over at the first row.
        EXPECT_EQ(record_next(r), 100);
        free_result_chain(r);
    }
}

TEST(ResultSet, FloatsAndSignedValuesDecode) {
    Wire w;
    w.c('A').i32(4).col("a", 8).col("b", 9).col("c", 6).col("d", 4);
    float f = -1.75f;
    double d = 1e300;
    uint32_t fb;
    uint64_t db;
    memcpy(&fb, &f, 4);
    memcpy(&db, &d, 8);
    // -5000000000 needs more than 32 bits, so losing the upper half would show. FF FE must come
    // back as -2, not 65534.
    w.c('R').i32(4).be(fb, 4).i32(8).be(db, 8).i32(8).be((uint64_t)-5000000000LL, 8).i32(2).be(0xFFFE, 2);
    w.c('K');
    Pipe p;
    p.feed(w);
    Result* r = nullptr;
    ASSERT_EQ(recv_Query_Rs(p.conn, &r), 1);
    RhRow* row = *nthR(r, 0);
    float rf;
    double rd;
    long long ri;
    short rs;
    memcpy(&rf, getData(row, r->fields, 0, nullptr), 4);
    memcpy(&rd, getData(row, r->fields, 1, nullptr), 8);
    memcpy(&ri, getData(row, r->fields, 2, nullptr), 8);
    memcpy(&rs, getData(row, r->fields, 3, nullptr), 2);
    EXPECT_EQ(rf, f);
    EXPECT_EQ(rd, d);
    EXPECT_EQ(ri, -5000000000LL);
    EXPECT_EQ(rs, -2);
    free_result_chain(r);
}

struct Reply_Case {
    const char* name;
    Wire reply;
    // The row count of the last row block, -1 after an error and -4 when the stream can no longer
    // be followed. A warning alone leaves 0 here, where a procedure call answers 1.
    int status;
    int results;        // Results in the chain (-1: nothing handed out)
    const char* text;   // the connection's text afterwards, or nullptr
};

TEST(ResultSet, StatementReplyStatuses) {
    std::vector<Reply_Case> cases = {
        {"empty", Wire().c('K'), 0, 0, nullptr},
        {"rows", Wire().int_block(0, 5).c('K'), 5, 1, nullptr},
        {"error", Wire().text('E', "bad").c('K'), -1, 0, "bad"},
        {"F is an error", Wire().text('F', "fatal").c('K'), -1, 0, "fatal"},
        {"warning", Wire().text('W', "careful").c('K'), 0, 0, "careful"},
        {"message", Wire().text('M', "hello").c('K'), 0, 0, "hello"},
        // An error stays a failure whatever follows it.
        {"error then warning", Wire().text('E', "bad").text('W', "w").c('K'), -1, 0, "w"},
        {"error then rows", Wire().text('E', "bad").int_block(0, 5).c('K'), -1, 1, "bad"},
        {"rows then error", Wire().int_block(0, 5).text('E', "bad").c('K'), -1, 1, "bad"},
        // A warning after rows is a text of the row stream: no status change.
        {"rows then warning", Wire().int_block(0, 5).text('W', "w").c('K'), 5, 1, nullptr},
        {"count then warning", Wire().c('U').i32(4).text('W', "w").c('K'), 0, 1, "w"},
        {"warning then rows", Wire().text('W', "w").int_block(0, 5).c('K'), 5, 1, "w"},
        {"two blocks", Wire().int_block(0, 2).int_block(10, 7).c('K'), 7, 2, nullptr},
        {"update count", Wire().c('U').i32(4).c('K'), 0, 1, nullptr},
        {"rows then delete", Wire().int_block(0, 3).c('D').i32(2).c('K'), 3, 2, nullptr},
        // Replies that cannot be followed: nothing handed out.
        {"unknown kind", Wire().c('Z').i32(0).c('K'), -4, -1, nullptr},
        {"closed before kind", Wire(), -4, -1, nullptr},
        {"closed mid-row", Wire().c('A').i32(2).col("a", 5).col("b", 30).c('R').i32(4).i32(1).i32(10).raw("abc"), -4, -1, nullptr},
        {"closed mid-description", Wire().c('A').i32(2).col("a", 5).i32(30).raw("ab"), -4, -1, nullptr},
        {"closed mid-count", Wire().c('D').raw("\x00\x01"), -4, -1, nullptr},
        {"too many columns", Wire().c('A').i32(4001), -4, -1, nullptr},
        {"negative columns", Wire().c('A').i32(-1), -4, -1, nullptr},
        {"negative name length", Wire().c('A').i32(1).i32(-5).i32(5).i32(0).i32(0).c('K'), -4, -1, nullptr},
        {"negative row id length", Wire().c('A').i32(1).col("a", 5).c('*').i32(-3).c('K'), -4, -1, nullptr},
        {"absurd value length", Wire().c('A').i32(1).col("a", 30).c('R').i32(2147483647).c('K'), -4, -1, nullptr},
        {"error after rows then closed", Wire().int_block(0, 3).text('E', "x"), -4, -1, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p;
        p.feed(c.reply);
        // A marker address that is never followed. On -4 the caller's pointer must still hold it;
        // for other replies it must have been replaced, with null when there are no Results,
        // because the count below walks the chain.
        Result* sentinel = reinterpret_cast<Result*>(0x1);
        Result* r = sentinel;
        EXPECT_EQ(recv_Query_Rs(p.conn, &r), c.status);
        if (c.results < 0) {
            EXPECT_EQ(r, sentinel);
            EXPECT_EQ(p.conn->stream_broken, 1);
            // Nothing was handed out, so there is no chain to count or free.
            continue;
        }
        EXPECT_EQ(p.conn->stream_broken, 0);
        int count = 0;
        for (Result* x = r; x; x = x->next_result) ++count;
        EXPECT_EQ(count, c.results);
        // A null text demands that the connection has none. A warning after rows goes to the
        // Result instead, so it must not show here.
        if (c.text) EXPECT_EQ(conn_text(p), c.text); else EXPECT_EQ(p.conn->Error_Text, nullptr);
        if (r != sentinel) free_result_chain(r);
    }
}

TEST(ResultSet, TooManyColumnsReadsNothingMore) {
    Pipe p;
    // The 'Q' behind the count stands for bytes that must not be taken as column descriptions.
    p.feed(Wire().c('A').i32(4001).c('Q'));
    Result* r = nullptr;
    EXPECT_EQ(recv_Query_Rs(p.conn, &r), -4);
    EXPECT_EQ(r, nullptr);
    // The connection refuses further exchanges, with a text saying why.
    EXPECT_EQ(p.conn->stream_broken, 1);
    EXPECT_NE(p.conn->Error_Text, nullptr);
    Result probe{};
    Pipe q;
    // This reader starts at the column count, so the 'A' is left out.
    q.feed(Wire().i32(4001).c('Q'));
    EXPECT_EQ(recv_fields_info(q.conn, &probe), -4);
    EXPECT_EQ(probe.fields, nullptr);
    EXPECT_EQ(probe.col_count, 0);
    // Just the four count bytes were read. The refusal comes before any column memory is set up,
    // which is why probe.fields stays null.
    EXPECT_EQ(q.next_byte(), 'Q');
}

TEST(ResultSet, CountsAndInsertIds) {
    {
        Pipe p;
        // The status stays 0 because it counts rows; the 5 deleted rows are found in the Result's
        // affected field.
        p.feed(Wire().c('D').i32(5).c('K'));
        Result* r = nullptr;
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->result_kind, 3);
        EXPECT_EQ(r->affected, 5);
        EXPECT_EQ(r->next_result, nullptr);
        free_result_chain(r);
    }
    {
        Pipe p;
        // Three replies are fed at once, and each recv_Query_Rs call must stop at its own 'K'.
        p.feed(Wire().c('I').str("101").c('I').str("102").c('K')
                   .c('I').str("7").c('K')
                   .c('I').str(std::string(40, '9')).c('K'));
        Result* r = nullptr;
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), 0);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->next_result, nullptr);
        EXPECT_EQ(r->next_result->next_result, nullptr);
        EXPECT_EQ(r->result_kind, 1);
        EXPECT_EQ(r->next_result->result_kind, 1);
        // The first Result of the reply counts both insert messages, while each Result keeps its
        // own id.
        EXPECT_EQ(r->affected, 2);
        EXPECT_STREQ(r->insert_id, "101");
        EXPECT_STREQ(r->next_result->insert_id, "102");
        // The connection remembers the latest id of the reply, not the first.
        EXPECT_STREQ(p.conn->last_insert_id, "102");
        free_result_chain(r);

        // A shorter id replaces the whole text.
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), 0);
        EXPECT_STREQ(p.conn->last_insert_id, "7");
        free_result_chain(r);

        // An over-long id is read whole and kept to 31 characters.
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), 0);
        EXPECT_EQ(std::string(p.conn->last_insert_id), std::string(31, '9'));
        EXPECT_EQ(std::string(r->insert_id), std::string(31, '9'));
        // The stream is empty, so the characters beyond the 31 kept were read and dropped rather
        // than left for the next reply.
        EXPECT_EQ(p.next_byte(), -1);
        free_result_chain(r);
    }
}

TEST(ResultSet, TextsInsideTheRowStream) {
    {
        Pipe p;
        p.feed(Wire().c('A').i32(1).col("v", 5)
                   .c('R').i32(4).i32(1)
                   .text('W', "ab")
                   .c('R').i32(4).i32(2)
                   .text('M', "cd")
                   .c('K'));
        Result* r = nullptr;
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), 2);
        // Warnings and messages between rows are joined in order of arrival, "ab" and then "cd",
        // and do not interrupt the rows.
        EXPECT_STREQ(r->Error_Text, "abcd");
        EXPECT_EQ(p.conn->Error_Text, nullptr);
        EXPECT_EQ(r->row_count, 2);
        free_result_chain(r);
    }
    {
        // An error inside the rows fails the reply but keeps what came.
        Pipe p;
        p.feed(Wire().c('A').i32(1).col("v", 5)
                   .c('R').i32(4).i32(1)
                   .c('R').i32(4).i32(2)
                   .text('E', "disk gone")
                   .c('K'));
        Result* r = nullptr;
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), -1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->row_count, 2);
        EXPECT_EQ(int_at(r, 1), 2);
        // An error is recorded twice, on the Result that holds the rows and on the connection,
        // whereas a warning stays with the Result.
        EXPECT_STREQ(r->Error_Text, "disk gone");
        EXPECT_EQ(conn_text(p), "disk gone");
        free_result_chain(r);
    }
}

TEST(ResultSet, LargeBlocksAcrossDirectorySegments) {
    for (int rows : {20000, 20001, 45000}) {
        SCOPED_TRACE(rows);
        Pipe p;
        p.feed(Wire().int_block(0, rows).c('K'));
        Result* r = nullptr;
        // The status wraps at 20000: 20000 rows answer 0, 20001 answer 1 and 45000 answer 5000.
        // The full number is in row_count.
        ASSERT_EQ(recv_Query_Rs(p.conn, &r), rows % 20000);
        ASSERT_EQ(r->row_count, rows);
        // Every row, stepped and looked up, in its place.
        for (int k = 0; k < rows; ++k) {
            ASSERT_EQ(record_next(r), 0);
            ASSERT_EQ(r->cur_row, *nthR(r, k));
            int32_t v;
            memcpy(&v, getData(r->cur_row, r->fields, 0, nullptr), 4);
            ASSERT_EQ(v, k);
        }
        EXPECT_EQ(record_next(r), 100);
        // Stepping resumes wherever row_cursor is set, across a segment end.
        r->row_cursor = 15999;
        // Row 15999 is the last of the 16th segment and 16000 the first of the 17th, so these
        // three steps cross the border.
        for (int k = 15999; k < 16002; ++k) {
            ASSERT_EQ(record_next(r), 0);
            EXPECT_EQ(r->cur_row, *nthR(r, k));
        }
        free_result_chain(r);
    }
}

TEST(ResultSet, DirectoryTiers) {
    Result* r = new_Result(4, nullptr);
    // Sized once and never grown, because the directory keeps the addresses of these elements.
    std::vector<RhRow> rows(16001);
    for (int k = 0; k < 16000; ++k) ASSERT_EQ(append_record(r, &rows[k]), 0);
    // Slot 0 holds the number of segments, so the segments themselves start at slot 1. Sixteen of
    // them with 1000 rows each make 16000.
    EXPECT_EQ(*static_cast<uint16_t*>(r->row_dir[0]), 16);
    EXPECT_EQ(r->dir_capacity, 16000);
    // Row 16000 opens segment 17, of 10000 rows.
    ASSERT_EQ(append_record(r, &rows[16000]), 0);
    EXPECT_EQ(*static_cast<uint16_t*>(r->row_dir[0]), 17);
    // 16000 + 10000: later segments are larger.
    EXPECT_EQ(r->dir_capacity, 26000);
    EXPECT_EQ(static_cast<RhRow**>(r->row_dir[17])[0], &rows[16000]);
    EXPECT_EQ(static_cast<RhRow**>(r->row_dir[16])[999], &rows[15999]);
    EXPECT_EQ(*nthR(r, 15999), &rows[15999]);
    EXPECT_EQ(*nthR(r, 16000), &rows[16000]);
    free_Result(r);
}

// A directory whose 256 segments are all in use (left unallocated here).
Result* full_result() {
    Result* r = new_Result(4, nullptr);
    // Zeroed slots leave the segment pointers null. Rows of this Result must therefore not be
    // looked up; it serves for appending and freeing.
    r->row_dir = static_cast<void**>(calloc(RS_DIR_SLOTS, sizeof(void*)));
    uint16_t* count = static_cast<uint16_t*>(malloc(sizeof(uint16_t)));
    *count = 256;
    r->row_dir[0] = count;
    r->dir_capacity = RS_MAX_ROWS;
    // With the count equal to the capacity, the next append needs a new segment and finds no slot
    // for it.
    r->row_count = RS_MAX_ROWS;
    return r;
}

TEST(ResultSet, RowsPastTheLimitFailTheReply) {
    RhRow row{};
    Result* r = full_result();
    EXPECT_EQ(append_record(r, &row), -1);
    // A refused row is not counted.
    EXPECT_EQ(r->row_count, RS_MAX_ROWS);
    EXPECT_STREQ(r->Error_Text, kTooLarge);
    free_Result(r);

    // The refused rows are read to the end, and the failure is reported.
    Pipe p;
    // No 'A' is written, because recv_rows starts at the first row and the column is described by
    // hand below.
    Wire w;
    for (int k = 0; k < 3; ++k) w.c('R').i32(4).i32(k);
    w.c('K');
    p.feed(w);
    r = full_result();
    r->col_count = 1;
    r->fields = static_cast<FieldInfo*>(calloc(1, sizeof(FieldInfo)));
    // Allocated on the heap, since the Result releases its field names when it is freed.
    r->fields[0].column_name = strdup("v");
    r->fields[0].wire_type = 5;
    // Depends on the wire type, so it comes after the field is filled in and before a row is read.
    r->row_size = row_layout(r->fields, 1);
    int status;
    EXPECT_EQ(recv_rows(p.conn, r, -1, &status), 0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(conn_text(p), kTooLarge);
    EXPECT_EQ(r->row_count, RS_MAX_ROWS);
    // The three refused rows are gone from the stream, and 'K' is left for the caller to read.
    EXPECT_EQ(p.next_byte(), 'K');
    free_Result(r);
}

TEST(ResultSet, RowReaderStopsAt200) {
    Pipe p;
    Wire w;
    w.c('A').i32(1).col("v", 5);
    for (int k = 0; k < 250; ++k) w.c('R').i32(4).i32(k);
    w.c('K');
    p.feed(w);
    char a;
    // The kind byte is read here because recv_fields_info expects to start at the column count.
    ASSERT_TRUE(rh_recv_char(p.conn, &a));
    Result* r = new_Result(4, p.conn);
    ASSERT_EQ(recv_fields_info(p.conn, r), 0);
    EXPECT_EQ(recvRecords200(p.conn, r), 200);
    EXPECT_EQ(int_at(r, 199), 199);
    // The second call goes on where the first stopped and adds to the same Result: 200 + 50 = 250
    // rows.
    EXPECT_EQ(recvRecords200(p.conn, r), 50);
    EXPECT_EQ(r->row_count, 250);
    EXPECT_EQ(p.next_byte(), 'K');
    EXPECT_EQ(p.conn->stream_broken, 0);
    free_Result(r);
}

TEST(ResultSet, FetchReplies) {
    struct Case {
        const char* name;
        Wire reply;
        // Rows of all blocks together, so 3 and 4 give 7; a statement reply would answer with the
        // last block's 4.
        int status;
        int64_t rows;  // rows of the Result handed out, -1 none
        bool broken;
    };
    // The second block has a text column where the first had INTEGER, so its rows cannot join the
    // same Result. The fetch fails with -1 and the 3 rows already read are kept.
    Wire two_layouts = Wire().int_block(0, 3);
    two_layouts.c('A').i32(1).col("s", 30).c('R').str("x").c('K');
    std::vector<Case> cases = {
        {"one block", Wire().int_block(0, 5).c('K'), 5, 5, false},
        {"empty block", Wire().int_block(0, 0).c('K'), 0, 0, false},
        {"no block", Wire().c('K'), 0, -1, false},
        {"two blocks, one layout", Wire().int_block(0, 3).int_block(3, 4).c('K'), 7, 7, false},
        {"two layouts", two_layouts, -1, 3, false},
        {"counts are read and dropped", Wire().c('D').i32(3).c('U').i32(1).c('I').str("12").int_block(0, 2).c('K'), 2, 2, false},
        {"error", Wire().text('E', "no cursor").c('K'), -1, -1, false},
        {"rows then error", Wire().int_block(0, 2).text('E', "x").c('K'), -1, 2, false},
        {"unknown kind", Wire().c('P').c('K'), -4, -1, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe p;
        Wire w = c.reply;
        // Follows the reply's 'K' and must still be unread afterwards, unless the stream broke.
        w.c('Q');
        p.feed(w);
        Result* r = nullptr;
        EXPECT_EQ(recv_Query_Cursor(p.conn, &r), c.status);
        EXPECT_EQ(p.conn->stream_broken, c.broken ? 1 : 0);
        if (c.rows < 0) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->row_count, c.rows);
            // Blocks of one layout are merged into one Result, not chained as in a statement
            // reply.
            EXPECT_EQ(r->next_result, nullptr);
            // The second block continues the numbering of the first, so this also proves that the
            // merged rows kept their order.
            for (int64_t k = 0; k < c.rows; ++k) EXPECT_EQ(int_at(r, k), k);
            free_result_chain(r);
        }
        if (!c.broken) {
            EXPECT_EQ(p.next_byte(), 'Q');
        }
        // An insert id inside a fetch reply is read past and must not reach the connection.
        EXPECT_STREQ(p.conn->last_insert_id, "");
    }
}

}  // namespace
