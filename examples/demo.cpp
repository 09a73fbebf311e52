// Opens a connection from the connection string in argv[1], creates a small
// table, inserts three rows, reads them back through a server cursor and
// prints them, then closes.
#include <stdio.h>

#include "conn_attrs.h"
#include "zqc.h"

static const char* error_text(Conn_Attrs* conn) {
    return conn && conn->Error_Text ? conn->Error_Text : "(none)";
}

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
    if (status < 0) {
        printf("error: %s\n", error_text(conn));
        ZQC_CloseConn(&conn);
        return 1;
    }
    printf("protocol version: %s\n", conn->version);

    int failed = 0;
    failed |= run(&conn, "create table demo(id INTEGER, name VARCHAR(20))") < 0;
    failed |= run(&conn, "insert into demo values(1,'one')") < 0;
    failed |= run(&conn, "insert into demo values(2,'two')") < 0;
    failed |= run(&conn, "insert into demo values(3,'three')") < 0;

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
        while (ZQC_ReadNext(&rows) == 0) {
            int id = 0, len = 0;
            char name[64] = {0};
            ZQC_GetData(&rows, 1, SQL_C_INTEGER, &id, sizeof id, &len);
            ZQC_GetData(&rows, 2, SQL_C_VARCHAR, name, sizeof name, &len);
            printf("  row: id=%d name=%s\n", id, name);
        }
        ZQC_FreeRowset(&rows);
    }
    printf("close: status %d\n", ZQC_CloseConn(&conn));
    return failed ? 1 : 0;
}
