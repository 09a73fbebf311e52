// What a careless caller hands the public functions: NULL handle addresses
// and pointers, negative and huge sizes, positions and counts, very long
// and non-UTF-8 texts. Each call answers a clear status, touches nothing it
// was not given room for (the sanitizer build sees any byte written or read
// past a buffer) and, when it refuses, sends nothing. NULL handle variables
// and handles of the wrong kind are test_handle_checks.cpp's.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/out_sink.h"
#include "records/conn_record.h"
#include "records/result.h"
#include "scripted_peer.h"
#include "socket_peer.h"
#include "wire/transport.h"
#include "zqc.h"

namespace {

// A live connection answered by an in-process peer ('K' to every command),
// and a result whose first row is current: an INTEGER, a BIGINT, a DOUBLE,
// a VARCHAR and a DATETIME.
struct Env {
    // Passed to the calls by its own address, and closed by the destructor.
    Conn_Attrs* conn = nullptr;
    Scripted_Peer peer;
    // Filled by the query in the constructor. The GetData cases read from it, so it must stay on
    // its first row.
    void* result = nullptr;

    // The order matters: the record must exist before the peer is attached to it, and the replies
    // must be scripted before the query asks for the first of them.
    Env() {
        Init();
        conn = conn_new_record();
        Peer_Script s;
        // "A" announces five columns and "R" carries one row, each value with its length in front:
        // 4 bytes holding 7, 8 bytes holding 9, 8 bytes whose upper half 0x40000000 makes the
        // double 2.0, the 3 bytes "abc", and 8 bytes holding 1000. "K" ends the reply.
        const std::string row_reply =
            "A" + be32(5) + col("t.i", 5) + col("t.g", 6) + col("t.d", 9) + col("t.v", 30) + col("t.t", 13) + "R" +
            be32(4) + be32(7) + be32(8) + be32(0) + be32(9) + be32(8) + be32(0x40000000) + be32(0) + be32(3) +
            "abc" + be32(8) + be32(0) + be32(1000) + "K";
        s.replies.push_back(row_reply);
        // The query below uses up the row reply; whatever a case sends afterwards finds a plain
        // "K" waiting, so no case hangs for want of an answer.
        s.replies.insert(s.replies.end(), 200, "K");
        peer.attach(conn, s);
        int ncols, naffected;
        long long nrows;
        conn->srvcursor_off = 1;
        EXPECT_EQ(1, ZQC_ExecwithDataReader(&conn, "select * from t", &result, &ncols, &nrows, &naffected));
        // Makes the row current. The GetData cases depend on this, since they ask for values
        // without stepping first.
        EXPECT_EQ(0, ZQC_ReadNext(&result));
    }
    // Undoes the setup backwards: the result goes first, then the peer lets go of the connection
    // while its record still exists, and the record is closed last.
    ~Env() {
        ZQC_FreeRowset(&result);
        peer.detach();
        ZQC_CloseConn(&conn);
    }
    // One column description: the length of the name, the name without a terminator, the wire
    // type, and two further fields (modifier and flags) left at zero.
    static std::string col(const std::string& name, int wire) {
        return be32((int32_t)name.size()) + name + be32(wire) + be32(0) + be32(0);
    }
    // Gives the address of conn itself and not of a copy, for the calls that take an untyped
    // handle. If a call changed the variable, the checks and the destructor would see it.
    void** h() { return reinterpret_cast<void**>(&conn); }
};

// One row of the table: a call, the exact status it must answer, and whether it may put bytes on
// the wire.
struct Input_Case {
    // Shown as the trace of a failing check, which is the only way to tell the rows apart in the
    // output.
    const char* what;
    // Gets a fresh Env and returns the status to compare. Calls that need no connection ignore the
    // argument, and those that create an object of their own release it before returning.
    std::function<int(Env&)> call;
    int status;
    bool sends;     // the call goes to the server
};

// The cases for too little room pass a pointer close to the end, such as g_buf + 254 with 2 bytes
// or g_buf + 256 with none. A byte written too far then lands outside the array, where the
// sanitizer build notices it.
char g_buf[256];
// Serves as bound value, length and output alike, and is not reset between cases, so no
// expectation may rest on what it holds.
int g_int;
long long g_ll;

// The strings are static so that the lambdas can use them without capturing them, and so that they
// outlive this function: the cases run only after the table has been returned. A new case needs
// its status and its sends flag worked out separately, because a call can answer 0 without sending
// anything, as the Lob cases do.
std::vector<Input_Case> input_cases() {
    // 32 << 20 is 33554432 characters between the quotes, far more than a fixed or small growing
    // buffer would take in one step.
    static const std::string long_sql = "select '" + std::string(32 << 20, 'x') + "'";
    // 0xff and 0xfe occur nowhere in valid UTF-8, and 0xc3 opens a two-byte character that 0x28
    // cannot complete. The text contains no zero byte, so it still passes as a C string.
    static const std::string non_utf8 = "update t set a = '\xff\xfe\xc3\x28'";
    // Port 1 of the local machine is expected to have no listener, so the case needs no server and
    // ends in a failure status once the long name has been taken in.
    static const std::string long_conn = "SERVER=127.0.0.1;PORT=1;DB=" + std::string(100000, 'd') + ";USER=u;PWD=p";
    using E = Env&;
    // Refusals do not share one status. A missing handle address mostly gives -3, but ReadNext,
    // FreeRowset and CloseConn give -1, NextResult gives 100 and GetErrorLen gives 0, being a
    // length. Among the bindings, -54 stands for a buffer and length that do not fit together, -52
    // for a bad direction and -51 for a position or row count out of bounds, though position
    // INT_MIN gives -54. GetData gives -15 for the column, -13 for the kind, -12 for too little
    // room and -18 for an offset past the value.
    return {
        // NULL handle addresses.
        {"Execute_no_query, no handle", [](E) { return ZQC_Execute_no_query(nullptr, "commit;"); }, -3, false},
        {"ExecwithDataReader, no handle", [](E) { void* o = nullptr; return ZQC_ExecwithDataReader(nullptr, "select 1", &o, nullptr, nullptr, nullptr); }, -3, false},
        {"ReadNext, no handle", [](E) { return ZQC_ReadNext(nullptr); }, -1, false},
        {"NextResult, no handle", [](E) { return ZQC_NextResult(nullptr); }, 100, false},
        {"CloseCursor, no handle", [](E) { return ZQC_CloseCursor(nullptr, "c"); }, -3, false},
        {"FreeRowset, no handle", [](E) { return ZQC_FreeRowset(nullptr); }, -1, false},
        {"Prepare, no handle", [](E) { return ZQC_Prepare(nullptr, "select 1"); }, -3, false},
        {"GetData, no handle", [](E) { return ZQC_GetData(nullptr, 1, 2, g_buf, 8, &g_int); }, -3, false},
        {"BindParamByPos, no handle", [](E) { int l = 4; return ZQC_BindParamByPos(nullptr, 1, 1, 5, &g_int, 4, &l); }, -3, false},
        {"GetErrorLen, no handle", [](E) { return ZQC_GetErrorLen(nullptr); }, 0, false},
        {"GetErrorText, no handle", [](E) { return ZQC_GetErrorText(nullptr, g_buf, 8); }, -3, false},
        {"GetAttr, no handle", [](E) { return ZQC_GetAttr(nullptr, 2, g_buf, 8, &g_int, &g_int); }, -3, false},
        {"SetAttr, no handle", [](E) { return ZQC_SetAttr(nullptr, 12, &g_int, 4); }, -3, false},
        {"Reset, no handle", [](E) { return ZQC_Reset(nullptr); }, -3, false},
        {"Drop and FreePtr, no handle", [](E) { ZQC_Drop(nullptr); ZQC_FreePtr(nullptr); return 0; }, 0, false},
        {"CloseConn, no handle", [](E) { return ZQC_CloseConn(nullptr); }, -1, false},
        {"OpenConn, no handle", [](E) { return ZQC_OpenConn("SERVER=127.0.0.1;PORT=1", nullptr); }, -3, false},
        {"OpenConn_Ips, no list", [](E) { Conn_Attrs* c = nullptr; return ZQC_OpenConn_Ips("IPS=127.0.0.1;PORT=1", 1, nullptr, &c); }, -3, false},
        {"Release_IpsAttrs, no list", [](E) { return Release_IpsAttrs(nullptr); }, -1, false},
        {"Create_Lob, nowhere to put it", [](E) { return ZQC_Create_Lob(nullptr); }, -3, false},
        {"CreateParams, nowhere to put it", [](E) { return ZQC_CreateParams(nullptr); }, -3, false},
        // NULL texts and out pointers.
        {"Execute_no_query, no SQL", [](E e) { return ZQC_Execute_no_query(&e.conn, nullptr); }, -3, false},
        {"GetLastInsertId, no destination", [](E e) { return ZQC_GetLastInsertId(&e.conn, nullptr); }, -3, false},
        {"ExecwithDataReader, no SQL", [](E e) { void* o = nullptr; return ZQC_ExecwithDataReader(&e.conn, nullptr, &o, &g_int, &g_ll, &g_int); }, -3, false},
        {"ExecwithDataReader, no out", [](E e) { return ZQC_ExecwithDataReader(&e.conn, "select 1", nullptr, &g_int, &g_ll, &g_int); }, -3, false},
        {"CloseCursor, no name", [](E e) { return ZQC_CloseCursor(e.h(), nullptr); }, -3, false},
        {"FetchServerCursorRowset, no out", [](E e) { return ZQC_FetchServerCursorRowset(&e.conn, "c", nullptr); }, -3, false},
        {"FetchServerCursorRowset_V2, no command", [](E e) { Result* r = nullptr; return ZQC_FetchServerCursorRowset_V2(&e.conn, nullptr, &r); }, -3, false},
        {"FetchServerCursorRowset_V2, no result", [](E e) { return ZQC_FetchServerCursorRowset_V2(&e.conn, "FETCH 1 FROM c", nullptr); }, -3, false},
        {"FetchRefCursorHead, no count", [](E e) { Result* r = nullptr; return ZQC_FetchRefCursorHead(&e.conn, "c", &r, &g_int, &g_ll, nullptr); }, -3, false},
        {"FetchRefCursorHead, no out", [](E e) { const int n = 1; return ZQC_FetchRefCursorHead(&e.conn, "c", nullptr, &g_int, &g_ll, &n); }, -3, false},
        {"ExecwithServerCursorReader, no SQL", [](E e) { Result* r = nullptr; return ZQC_ExecwithServerCursorReader(&e.conn, nullptr, "c", &r, &g_int); }, -3, false},
        {"ExecwithServerCursorReader, no out", [](E e) { return ZQC_ExecwithServerCursorReader(&e.conn, "select 1", "c", nullptr, &g_int); }, -3, false},
        {"Execute_procesure, no SQL", [](E e) { return ZQC_Execute_procesure(&e.conn, nullptr, nullptr); }, -3, false},
        {"Execute_query_with_one, no SQL", [](E e) { return ZQC_Execute_query_with_one(&e.conn, nullptr, g_buf, &g_int); }, -3, false},
        {"Prepare2, no SQL", [](E e) { return ZQC_Prepare2(e.h(), nullptr, g_buf); }, -3, false},
        {"ExecBatch, no SQL", [](E e) { return ZQC_ExecBatch(&e.conn, nullptr, 1); }, -3, false},
        {"fun_sql_type, no SQL", [](E) { return fun_sql_type(nullptr); }, -3, false},
        {"dt2dtm_Api, no buffer", [](E) { return dt2dtm_Api(0, nullptr); }, -3, false},
        {"OpenConn, no text", [](E) { Conn_Attrs* c = nullptr; return ZQC_OpenConn(nullptr, &c); }, -1, false},
        {"GetData, no buffer", [](E e) { return ZQC_GetData(&e.result, 1, 5, nullptr, 4, &g_int); }, -3, false},
        {"getResultcolseq, no name", [](E e) { return ZQC_getResultcolseq(&e.result, nullptr); }, 0, false},
        {"GetError, no buffer", [](E e) { return ZQC_GetError(e.h(), nullptr, nullptr); }, 0, false},
        {"GetErrorInfo, nowhere to write", [](E e) { return ZQC_GetErrorInfo(e.h(), nullptr, nullptr); }, 100, false},
        {"GetAttr, no value", [](E e) { return ZQC_GetAttr(e.h(), 2, nullptr, 8, &g_int, &g_int); }, -3, false},
        {"SetAttr, no value", [](E e) { return ZQC_SetAttr(e.h(), 11, nullptr, 0); }, -1, false},
        {"BindParamByName, no name", [](E e) { int l = 4; return ZQC_BindParamByName(e.h(), nullptr, 1, 5, &g_int, 4, nullptr, &l); }, -3, false},
        {"BindParamByPos, IN without a length", [](E e) { return ZQC_BindParamByPos(e.h(), 1, 1, 5, &g_int, 4, nullptr); }, -54, false},
        {"BindParamByPos, IN bytes without a buffer", [](E e) { int l = 4; return ZQC_BindParamByPos(e.h(), 1, 1, 5, nullptr, 4, &l); }, -54, false},
        {"BindParamArrayByPos, no data", [](E e) { int l[2] = {4, 4}; return ZQC_BindParamArrayByPos(e.h(), 1, 1, 1, 5, 2, nullptr, 4, l); }, -54, false},
        {"BindParamArrayByPos, no lengths", [](E e) { return ZQC_BindParamArrayByPos(e.h(), 1, 1, 1, 5, 2, g_buf, 4, nullptr); }, -54, false},
        {"BindParamArrayByName, no name", [](E e) { int l = 4; return ZQC_BindParamArrayByName(e.h(), nullptr, 1, 1, 5, 1, g_buf, 4, &l); }, -3, false},
        {"Put_Lob_data, no data", [](E) { ZelqaLob_* l = nullptr; ZQC_Create_Lob(&l); int st = ZQC_Put_Lob_data(&l, nullptr, 5); ZQC_Distroy_Lob(&l); return st; }, 0, false},
        {"Get_Lob_data, no destination", [](E) { ZelqaLob_* l = nullptr; ZQC_Create_Lob(&l); ZQC_Put_Lob_data(&l, "abc", 3); int st = ZQC_Get_Lob_data(&l, nullptr, 3); ZQC_Distroy_Lob(&l); return st; }, 0, false},
        // Negative and huge sizes, positions and counts.
        {"BindParamByPos, IN longer than its buffer", [](E e) { int l = 8; return ZQC_BindParamByPos(e.h(), 1, 1, 2, g_buf, 4, &l); }, -54, false},
        {"BindParamByPos, negative buffer size", [](E e) { int l = 4; return ZQC_BindParamByPos(e.h(), 1, 2, 5, &g_int, -1, &l); }, -54, false},
        {"BindParamByPos, negative IN length", [](E e) { int l = -4; return ZQC_BindParamByPos(e.h(), 1, 1, 5, &g_int, 4, &l); }, -54, false},
        {"BindParamByPos, position INT_MIN", [](E e) { int l = 4; return ZQC_BindParamByPos(e.h(), INT32_MIN, 1, 5, &g_int, 4, &l); }, -54, false},
        {"BindParamByPos, position INT_MAX", [](E e) { int l = 4; return ZQC_BindParamByPos(e.h(), INT32_MAX, 1, 5, &g_int, 4, &l); }, -51, false},
        {"BindParamByPos, direction INT_MIN", [](E e) { int l = 4; return ZQC_BindParamByPos(e.h(), 1, INT32_MIN, 5, &g_int, 4, &l); }, -52, false},
        {"BindParamArrayByPos, rows -1", [](E e) { int l = 4; return ZQC_BindParamArrayByPos(e.h(), 1, 1, 1, 5, -1, g_buf, 4, &l); }, -51, false},
        {"BindParamArrayByPos, rows INT_MAX", [](E e) { int l = 4; return ZQC_BindParamArrayByPos(e.h(), 1, 1, 1, 5, INT32_MAX, g_buf, 4, &l); }, -51, false},
        {"BindParamArrayByPos, negative size", [](E e) { int l = 4; return ZQC_BindParamArrayByPos(e.h(), 1, 1, 1, 2, 1, g_buf, -5, &l); }, -54, false},
        {"BindParamArrayByPos, texts past their size", [](E e) { int l[2] = {3, 3}; return ZQC_BindParamArrayByPos(e.h(), 1, 1, 1, 9, 2, g_buf, 4, l); }, -54, false},
        {"ExecBatch, rows -1", [](E e) { return ZQC_ExecBatch(&e.conn, "insert into t values(?)", -1); }, -1, false},
        {"GetData, column 0", [](E e) { return ZQC_GetData(&e.result, 0, 5, g_buf, 4, &g_int); }, -15, false},
        {"GetData, column INT_MAX", [](E e) { return ZQC_GetData(&e.result, INT32_MAX, 5, g_buf, 4, &g_int); }, -15, false},
        {"GetData, column INT_MIN", [](E e) { return ZQC_GetData(&e.result, INT32_MIN, 5, g_buf, 4, &g_int); }, -15, false},
        {"GetData, kind INT_MIN", [](E e) { return ZQC_GetData(&e.result, 1, INT32_MIN, g_buf, 4, &g_int); }, -13, false},
        {"GetData, INTEGER into 2 bytes", [](E e) { return ZQC_GetData(&e.result, 1, 5, g_buf + 254, 2, &g_int); }, -12, false},
        {"GetData, BIGINT into 4 bytes", [](E e) { return ZQC_GetData(&e.result, 2, 6, g_buf + 252, 4, &g_int); }, -12, false},
        {"GetData, DOUBLE into 0 bytes", [](E e) { return ZQC_GetData(&e.result, 3, 8, g_buf + 256, 0, &g_int); }, -12, false},
        {"GetData, DATETIME milliseconds into 7 bytes", [](E e) { return ZQC_GetData(&e.result, 5, 23, g_buf + 249, 7, &g_int); }, -12, false},
        {"GetData, TINYINT into 0 bytes", [](E e) { return ZQC_GetData(&e.result, 1, 3, g_buf + 256, 0, &g_int); }, -12, false},
        {"GetData, text into a negative size", [](E e) { return ZQC_GetData(&e.result, 4, 2, g_buf, -1, &g_int); }, -12, false},
        {"GetData, NUMERIC into 1 byte", [](E e) { return ZQC_GetData(&e.result, 4, 9, g_buf + 255, 1, &g_int); }, -12, false},
        {"GetData, BINARY into a negative size", [](E e) { return ZQC_GetData(&e.result, 4, 15, g_buf, -8, &g_int); }, -12, false},
        {"GetData, offset past the value", [](E e) { int off = INT32_MAX; return ZQC_GetData(&e.result, 4, 18, g_buf, 8, &off); }, -18, false},
        {"getResultcolname2, negative size", [](E e) { return ZQC_getResultcolname2(&e.result, 1, g_buf, -1, &g_int); }, -3, false},
        {"GetErrorText, negative size", [](E e) { return ZQC_GetErrorText(e.h(), g_buf, -1); }, 0, false},
        {"GetAttr, negative size", [](E e) { return ZQC_GetAttr(e.h(), 4, g_buf, -1, &g_int, &g_int); }, -12, false},
        {"Put_Lob_data, n -5", [](E) { ZelqaLob_* l = nullptr; ZQC_Create_Lob(&l); int st = ZQC_Put_Lob_data(&l, "abc", -5); ZQC_Distroy_Lob(&l); return st; }, 0, false},
        {"Get_Lob_data, n INT_MIN", [](E) { ZelqaLob_* l = nullptr; ZQC_Create_Lob(&l); ZQC_Put_Lob_data(&l, "abc", 3); int st = ZQC_Get_Lob_data(&l, g_buf, INT32_MIN); ZQC_Distroy_Lob(&l); return st; }, 0, false},
        {"LobRead_SetPos, INT_MIN", [](E) { ZelqaLob_* l = nullptr; ZQC_Create_Lob(&l); int st = ZQC_LobRead_SetPos(&l, INT32_MIN); ZQC_Distroy_Lob(&l); return st; }, -1, false},
        {"FetchRefCursorHead, count INT_MIN", [](E e) { Result* r = nullptr; const int n = INT32_MIN; return ZQC_FetchRefCursorHead(&e.conn, "c", &r, &g_int, &g_ll, &n); }, -3, false},
        // Very long and non-UTF-8 texts go out as they are.
        {"32 MiB of SQL", [](E e) { return ZQC_Execute_no_query(&e.conn, long_sql.c_str()); }, 0, true},
        {"non-UTF-8 SQL", [](E e) { return ZQC_Execute_no_query(&e.conn, non_utf8.c_str()); }, 0, true},
        {"non-UTF-8 SQL classified", [](E) { return fun_sql_type(non_utf8.c_str()); }, 2, false},
        {"non-UTF-8 cursor name", [](E e) { return ZQC_CloseCursor(e.h(), "c\xff"); }, -3, false},
        {"connection string of 100 KB", [](E) { Conn_Attrs* c = nullptr; int st = ZQC_OpenConn(long_conn.c_str(), &c); ZQC_CloseConn(&c); return st; }, -8, false},
        {"non-UTF-8 connection string", [](E) { Conn_Attrs* c = nullptr; int st = ZQC_OpenConn("SERVER=127.0.0.1;PORT=1;DB=\xff\xfe;USER=\xc3", &c); ZQC_CloseConn(&c); return st; }, -8, false},
    };
}

// Runs each case on an Env of its own, so an error text, binding or moved row left by one call
// cannot change the answer of the next.
TEST(CallerInput, EveryFunctionAnswersAClearStatus) {
    // The lines the library prints are no part of what is checked here.
    FILE* quiet = fopen("/dev/null", "w");
    // The stream is switched once, ahead of the loop, so the setup and teardown of each Env are
    // silent too.
    out_set_stream(quiet);
    for (const Input_Case& c : input_cases()) {
        SCOPED_TRACE(c.what);
        Env env;
        // Taken after the constructor has run its query, so that only bytes sent by the case
        // itself count.
        const size_t sent_before = env.peer.sent().size();
        // The buffer is shared, so text left by an earlier case is wiped before it can be taken
        // for input or output of this one.
        memset(g_buf, 0, sizeof g_buf);
        EXPECT_EQ(c.status, c.call(env));
        // Compares in both directions: a refused call that sends something fails here, and so does
        // a long text that never reaches the peer.
        EXPECT_EQ(c.sends, env.peer.sent().size() != sent_before);
        // A refusal must leave the connection usable; only a conversation cut off midway may mark
        // the stream as broken.
        EXPECT_FALSE(env.conn->stream_broken);
    }
    // The library has to let go of the stream before it is closed, or its next line would go to a
    // closed file.
    out_set_stream(nullptr);
    fclose(quiet);
}

// A value request with a buffer too small for the value's fixed width
// writes nothing and says how much room it needs.
TEST(CallerInput, FixedWidthValuesNeedTheirRoom) {
    Env env;
    unsigned char buf[8];
    // A known filler makes even a partial copy visible: all eight bytes must still be 0xAB after
    // the refusal, including the four the call was allowed to use.
    memset(buf, 0xAB, sizeof buf);
    int len = -1;
    // Column 2 is the BIGINT, 8 bytes wide. With room for 4 the call answers -12 and puts 8 in
    // len, so the caller learns the size to come back with.
    EXPECT_EQ(-12, ZQC_GetData(&env.result, 2, ZQC_C_BIGINT, buf, 4, &len));
    EXPECT_EQ(8, len);
    for (unsigned char b : buf) EXPECT_EQ(0xAB, b);
    // The same value can be asked for again after a refusal, which did not use it up.
    EXPECT_EQ(0, ZQC_GetData(&env.result, 2, ZQC_C_BIGINT, buf, 8, &len));
    int64_t v;
    // Copied because a byte array need not be aligned for a 64-bit integer. The value is the 9
    // from the row in Env.
    memcpy(&v, buf, 8);
    EXPECT_EQ(9, v);
}

// An IN value bound with a buffer size takes no more than it; without one
// (0) the length says how many bytes there are.
TEST(CallerInput, InValuesStayInsideTheirBuffer) {
    Env env;
    // Four characters and no terminator, so a call that looked for a zero instead of using the
    // length would run past the array.
    char text[4] = {'a', 'b', 'c', 'd'};
    int len = 4;
    // A length equal to the buffer size is the largest one accepted.
    EXPECT_EQ(0, ZQC_BindParamByPos(env.h(), 1, 1, ZQC_C_VARCHAR, text, 4, &len));
    // A size of 0 means the size was not stated, not that there is no room; the length of 4 is
    // then taken as it is.
    EXPECT_EQ(0, ZQC_BindParamByPos(env.h(), 2, 1, ZQC_C_VARCHAR, text, 0, &len));
    // One more than the stated size is enough for -54, whether the value is bound by position or
    // by name.
    len = 5;
    EXPECT_EQ(-54, ZQC_BindParamByPos(env.h(), 3, 1, ZQC_C_VARCHAR, text, 4, &len));
    EXPECT_EQ(-54, ZQC_BindParamByName(env.h(), "p", 1, ZQC_C_VARCHAR, text, 4, nullptr, &len));
    // The refusals also leave a text on the connection, so the caller gets more than a number.
    EXPECT_NE(nullptr, env.conn->Error_Text);
}

}  // namespace
