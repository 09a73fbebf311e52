// Opens a connection from the connection string in argv[1], creates a small
// table, inserts rows with bound parameters, reads them back through a
// server cursor, calls a procedure with an OUT value, and closes.
#include <stdio.h>
#include <string.h>

#include "zqc.h"

// The connection's stored text, through the interface only.
static const char* error_text(Conn_Attrs* conn) {
    // Static, so the returned pointer outlives the call; the next call overwrites the text, so
    // print it before asking again.
    static char text[512];
    // A Conn_Attrs** does not convert to void** in C++, so the pointer is copied into a void*
    // whose address can be passed.
    void* h = conn;
    if (conn == nullptr || ZQC_GetErrorText(&h, text, sizeof text) <= 0) return "(none)";
    return text;
}

// Hands back the raw status, so callers test for < 0: zero and positive values both count as
// success.
static int run(Conn_Attrs** conn, const char* sql) {
    int status = ZQC_Execute_no_query(conn, sql);
    printf("%s -> %d\n", sql, status);
    if (status < 0) printf("  error: %s\n", error_text(*conn));
    return status;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s \"SERVER=127.0.0.1;PORT=...;DB=...;USER=...;PWD=...\"\n", argv[0]);
        return 2;
    }
    Conn_Attrs* conn = nullptr;
    int status = ZQC_OpenConn(argv[1], &conn);
    printf("open: status %d\n", status);
    if (conn == nullptr) return 1;
    // A failed open that still stored a record needs both steps here, the error text first,
    // because closing gives up the record that holds it.
    if (status < 0) {
        printf("error: %s\n", error_text(conn));
        ZQC_CloseConn(&conn);
        return 1;
    }
    char version[128] = {0};
    int type = 0, length = 0;
    void* ch = conn;
    if (ZQC_GetAttr(&ch, ZQC_ATTR_SERVER_VERSION, version, sizeof version - 1, &type, &length) >= 0)
        printf("server version: %s\n", version);

    int failed = 0;
    // The comparison yields 0 or 1, and |= does not short-circuit, so a failed statement is
    // remembered while the later ones still run.
    failed |= run(&conn, "create table demo(id INTEGER, name VARCHAR(20))") < 0;
    // Parameters bind to the connection; the next execution consumes them.
    struct {
        int32_t id;
        const char* name;
    } rows_in[] = {{1, "one"}, {2, "two"}, {3, "three"}};
    void* h = conn;
    for (auto& r : rows_in) {
        // The length variables are bound by address and live for one pass only, which suffices
        // because the insert in the same pass consumes the bindings.
        int id_len = 4;
        int name_len = (int)strlen(r.name);
        if (ZQC_BindParamByPos(&h, 1, 1, ZQC_C_INTEGER, &r.id, 4, &id_len) < 0 ||
            ZQC_BindParamByPos(&h, 2, 1, ZQC_C_VARCHAR, (void*)r.name, name_len, &name_len) < 0) {
            printf("bind failed: %s\n", error_text(conn));
            failed = 1;
            break;
        }
        printf("(%d, '%s') ", r.id, r.name);
        failed |= run(&conn, "insert into demo values(?,?)") < 0;
    }

    const char* select = "select id, name from demo order by id";
    void* rows = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    status = ZQC_ExecwithDataReader(&conn, select, &rows, &ncols, &nrows, &naffected);
    printf("%s -> %d (%d columns)\n", select, status, ncols);
    if (status < 0 || rows == nullptr) {
        printf("  error: %s\n", error_text(conn));
        failed = 1;
    } else {
        // Only 0 means a row is ready; any other status, positive ones included, ends the loop.
        while (ZQC_ReadNext(&rows) == 0) {
            int id = 0, len = 0;
            // Zeroed afresh for each row, so no text from the previous row can show through.
            char name[64] = {0};
            ZQC_GetData(&rows, 1, ZQC_C_INTEGER, &id, sizeof id, &len);
            ZQC_GetData(&rows, 2, ZQC_C_VARCHAR, name, sizeof name, &len);
            printf("  row: id=%d name=%s\n", id, name);
        }
        ZQC_FreeRowset(&rows);
    }

    // A procedure with an IN and an OUT parameter.
    failed |= run(&conn, "CREATE PROCEDURE demo_name(p_id IN INTEGER, p_name OUT VARCHAR(20)) "
                         "AS SELECT name FROM demo WHERE id = :p_id") < 0;
    int32_t wanted = 2;
    int wanted_len = 4;
    char out_name[32] = {0};
    int out_len = 0;
    // The third argument is the direction, 1 for IN and 2 for OUT. The OUT buffer and its length
    // are filled by the execution, so both must stay alive until then.
    if (ZQC_BindParamByPos(&h, 1, 1, ZQC_C_INTEGER, &wanted, 4, &wanted_len) < 0 ||
        ZQC_BindParamByPos(&h, 2, 2, ZQC_C_VARCHAR, out_name, sizeof out_name, &out_len) < 0) {
        printf("bind failed: %s\n", error_text(conn));
        failed = 1;
    } else {
        status = ZQC_Execute_procesure(&conn, "execute demo_name(?,?);", nullptr);
        // The precision out_len limits the print to the reported length, so out_name needs no
        // terminator: a length of 3 prints three bytes.
        printf("execute demo_name(2, ?) -> %d, OUT p_name = '%.*s'\n", status, out_len, out_name);
        if (status < 0) {
            printf("  error: %s\n", error_text(conn));
            failed = 1;
        }
    }
    // If the second bind failed, no execution consumed the first one, so the set is cleared here
    // on both paths.
    ZQC_ResetParams(&h);

    printf("close: status %d\n", ZQC_CloseConn(&conn));
    return failed ? 1 : 0;
}
