// Every entry point checks the handle it is given before it touches a
// record: a variable that holds NULL, and a record of another kind, get
// the entry point's own answer and leave the records alone.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/conn_record.h"
#include "records/lob_buffer.h"
#include "zqc.h"

namespace {

// Tabulates entry points with the answers they must give to a bad handle, then drives every row
// through one test. Each row wraps its call in a function taking the address of a handle variable,
// so connection, result, parameter and LOB calls can share one loop. The test makes one connection
// record, one LOB buffer and one parameter set, and calls each row twice: with a variable holding
// NULL, then with a record of the wrong kind. The three records are shared by all rows, so a call
// that freed or altered one would disturb the rows after it.
struct Entry {
    // More than a label: the test looks for "Lob" and "Error" in it to choose the wrong-kind
    // record, so a new row's name must fit its group.
    const char* name;
    // Takes the variable's address, not the record, so that the test can also see whether the call
    // changed the variable.
    std::function<int(void**)> call;
    int on_null;        // the variable holds NULL
    int on_other;       // the variable holds a record of another kind
};

// Scratch outputs shared by the rows. Some rows pass the same one for several arguments, which is
// fine because nothing asserts what is left in them.
char g_buf[256];
int g_int;
long long g_ll;

std::vector<Entry> entries() {
    // These only change the pointer type of the variable's address; no record is read. The rows
    // capture them by value because the returned functions outlive this call, and a capture by
    // reference would dangle.
    auto C = [](void** h) { return reinterpret_cast<Conn_Attrs**>(h); };
    auto L = [](void** h) { return reinterpret_cast<ZelqaLob_**>(h); };
    return {
        // Connections, given a LOB buffer as the other kind.
        {"Execute_no_query", [=](void** h) { return ZQC_Execute_no_query(C(h), "x"); }, -3, -3},
        {"GetLastInsertId", [=](void** h) { return ZQC_GetLastInsertId(C(h), g_buf); }, -3, -3},
        {"ExecwithDataReader", [=](void** h) { void* o = nullptr; return ZQC_ExecwithDataReader(C(h), "select 1", &o, &g_int, &g_ll, &g_int); }, -3, -3},
        {"CloseCursor", [=](void** h) { return ZQC_CloseCursor(h, "c"); }, -3, -3},
        {"FetchServerCursorRowset", [=](void** h) { Result* r = nullptr; return ZQC_FetchServerCursorRowset(C(h), "c", &r); }, -3, -3},
        {"FetchServerCursorRowset_V2", [=](void** h) { Result* r = nullptr; return ZQC_FetchServerCursorRowset_V2(C(h), "FETCH 1 FROM c", &r); }, -3, -3},
        {"FetchRefCursorHead", [=](void** h) { Result* r = nullptr; const int n = 1; return ZQC_FetchRefCursorHead(C(h), "c", &r, &g_int, &g_ll, &n); }, -3, -3},
        {"ExecwithServerCursorReader", [=](void** h) { Result* r = nullptr; return ZQC_ExecwithServerCursorReader(C(h), "select 1", "c", &r, &g_int); }, -3, -3},
        {"Execute_procesure", [=](void** h) { return ZQC_Execute_procesure(C(h), "exec p", nullptr); }, -3, -3},
        {"Execute_query_with_one", [=](void** h) { return ZQC_Execute_query_with_one(C(h), "select 1", g_buf, &g_int); }, -3, -3},
        {"Prepare", [=](void** h) { return ZQC_Prepare(h, "select 1"); }, -3, -3},
        {"Prepare2", [=](void** h) { return ZQC_Prepare2(h, "select 1", g_buf); }, -3, -3},
        {"Execute", [=](void** h) { return ZQC_Execute(h, nullptr); }, -3, -3},
        {"Execute2", [=](void** h) { return ZQC_Execute2(C(h), "STC1", nullptr, nullptr); }, -3, -3},
        {"UnPrepare", [=](void** h) { return ZQC_UnPrepare(C(h), "STC1"); }, -3, -3},
        {"ExecBatch", [=](void** h) { return ZQC_ExecBatch(C(h), "insert", 1); }, -3, -3},
        {"ReconnectConn", [=](void** h) { return ZQC_ReconnectConn(C(h)); }, -3, -3},
        {"CloseConn", [=](void** h) { return ZQC_CloseConn(C(h)); }, -1, -1},
        {"SetAttr", [=](void** h) { const int32_t v = 1; return ZQC_SetAttr(h, 12, (void*)&v, 4); }, -3, 0},
        // Results and readers, given a LOB buffer.
        {"ReadNext", [=](void** h) { return ZQC_ReadNext(h); }, -1, -1},
        {"NextResult", [=](void** h) { return ZQC_NextResult(h); }, 100, 0},
        {"FreeRowset", [=](void** h) { return ZQC_FreeRowset(h); }, -1, -3},
        {"FreeRowset_Local", [=](void** h) { return ZQC_FreeRowset_Local(h); }, -3, -3},
        {"GetData", [=](void** h) { return ZQC_GetData(h, 1, 2, g_buf, 8, &g_int); }, -3, -3},
        {"getResultColumnsnum", [=](void** h) { return ZQC_getResultColumnsnum(h, &g_int); }, -3, -3},
        {"getResultRecordnum", [=](void** h) { return ZQC_getResultRecordnum(h, &g_int); }, -3, -3},
        {"getResultRet", [=](void** h) { return ZQC_getResultRet(h, &g_int, &g_int, &g_int, &g_int, g_buf); }, -3, -3},
        {"getResultcolType", [=](void** h) { return ZQC_getResultcolType(h, 1, &g_int); }, -3, -3},
        {"getResultcolmodi", [=](void** h) { return ZQC_getResultcolmodi(h, 1, &g_int); }, -3, -3},
        {"getResultcolname", [=](void** h) { return ZQC_getResultcolname(h, 1, g_buf); }, -3, -3},
        {"getResultcolname2", [=](void** h) { return ZQC_getResultcolname2(h, 1, g_buf, 8, &g_int); }, -3, -3},
        {"getResultcolseq", [=](void** h) { return ZQC_getResultcolseq(h, "a"); }, -3, -3},
        {"getResultColInfo", [=](void** h) { return ZQC_getResultColInfo(h, 1, g_buf, g_buf, g_buf, &g_int, &g_int, &g_int); }, -3, -3},
        // Parameter sets and connections, given a LOB buffer.
        {"BindParamByPos", [=](void** h) { int l = 4; return ZQC_BindParamByPos(h, 1, 1, 5, &g_int, 4, &l); }, -3, -3},
        {"BindParamByName", [=](void** h) { int l = 4; return ZQC_BindParamByName(h, "a", 1, 5, &g_int, 4, nullptr, &l); }, -3, -3},
        {"BindParamArrayByPos", [=](void** h) { int l = 4; return ZQC_BindParamArrayByPos(h, 1, 1, 1, 5, 1, g_buf, 4, &l); }, -3, -3},
        {"BindParamArrayByName", [=](void** h) { int l = 4; return ZQC_BindParamArrayByName(h, "a", 1, 1, 5, 1, g_buf, 4, &l); }, -3, -3},
        {"ResetParams", [=](void** h) { return ZQC_ResetParams(h); }, -3, -3},
        // LOB buffers, given a connection.
        {"Put_Lob_data", [=](void** h) { return ZQC_Put_Lob_data(L(h), "abc", 3); }, 0, 0},
        {"Get_Lob_data", [=](void** h) { return ZQC_Get_Lob_data(L(h), g_buf, 3); }, 0, 0},
        {"LobRead_SetPos", [=](void** h) { return ZQC_LobRead_SetPos(L(h), 0); }, -3, -3},
        {"Reset_Lob", [=](void** h) { return ZQC_Reset_Lob(L(h)); }, 0, 0},
        {"Distroy_Lob", [=](void** h) { return ZQC_Distroy_Lob(L(h)); }, 0, 0},
        // Texts: only the text holders answer, a parameter set has none.
        {"GetErrorLen", [=](void** h) { return ZQC_GetErrorLen(h); }, 0, 0},
        {"GetError", [=](void** h) { return ZQC_GetError(h, g_buf, &g_int); }, 0, 0},
        {"GetErrorText", [=](void** h) { return ZQC_GetErrorText(h, g_buf, 8); }, -3, 0},
        {"GetErrorInfo", [=](void** h) { return ZQC_GetErrorInfo(h, g_buf, g_buf + 8); }, -3, 0},
    };
}

// The return code alone proves little, since some rows expect 0 for a wrong handle, which is also
// what success returns. The handle variable and the records' own fields are therefore checked as
// well.
TEST(HandleChecks, NullAndForeignHandles) {
    // The record is never opened with ZQC_OpenConn, so the test needs no server.
    Conn_Attrs* conn = conn_new_record();
    ZelqaLob_* lob = nullptr;
    ASSERT_EQ(0, ZQC_Create_Lob(&lob));
    void* set = nullptr;
    ASSERT_EQ(0, ZQC_CreateParams(&set));
    for (const Entry& e : entries()) {
        SCOPED_TRACE(e.name);
        // Fresh for each row; the check after the call shows that no record was put into an empty
        // variable.
        void* none = nullptr;
        EXPECT_EQ(e.on_null, e.call(&none));
        EXPECT_EQ(nullptr, none);
        // The search is case-sensitive and tries "Lob" first. FreeRowset_Local matches neither
        // word and so gets the LOB buffer, as the other result calls do.
        const std::string n = e.name;
        // LOB calls get a connection; the text getters a parameter set;
        // everything else a LOB buffer.
        void* other = n.find("Lob") != std::string::npos ? static_cast<void*>(conn)
                      : n.find("Error") != std::string::npos ? set
                      : static_cast<void*>(lob);
        // Compared after the call to show that the variable was not cleared. Distroy_Lob, for
        // example, is handed the connection, must return 0, and must leave the variable pointing
        // at that connection.
        void* const before = other;
        EXPECT_EQ(e.on_other, e.call(&other));
        EXPECT_EQ(before, other);
    }
    // The kind is the int32 at the start of the record, which is why it can be read through a
    // cast. Together with the zero length it shows that no call wrote over the LOB buffer as if it
    // were its own kind.
    EXPECT_EQ(ZQC_HK_LOB, *reinterpret_cast<int32_t*>(lob));
    EXPECT_EQ(0, lob->total_length);
    // The connection was the wrong-kind record for the LOB rows; none of them may leave an error
    // text in it.
    EXPECT_EQ(nullptr, conn->Error_Text);
    ZQC_Distroy_Lob(&lob);
    ZQC_Drop(&set);
    // 0 here, against -1 for a NULL or foreign handle, shows that the connection is still
    // recognised after all the rows.
    EXPECT_EQ(0, ZQC_CloseConn(&conn));
}

}  // namespace
