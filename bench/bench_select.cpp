// Reads 1 000 000 rows x 10 columns (INTEGER, BIGINT, DOUBLE, VARCHAR(20),
// DATETIME in turn) from the test server's synthetic source: once through a
// server cursor (batches of 20000) and once as one plain result, each value
// read with ZQC_GetData. Prints rows/s, ns per row and per value, and the
// peak RSS after each run.
//
//   bench_select [rows]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bench_server.h"
#include "exec/server_cursor.h"
#include "records/result.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_value.h"

namespace {

long peak_rss_kib() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

Result* current_batch(void* h) {
    if (*static_cast<int32_t*>(h) == ZQC_HK_CURSOR_READER) return static_cast<Cursor_Reader*>(h)->batch;
    return static_cast<Result*>(h);
}

bool run(const Server& srv, const char* label, bool server_cursor, long rows) {
    std::string cs = "SERVER=127.0.0.1;PORT=" + std::to_string(srv.port) + ";DB=bench;USER=u;PWD=p";
    if (!server_cursor) cs += ";USE_SRVCURSOR=off";
    Conn_Attrs* conn = nullptr;
    if (ZQC_OpenConn(cs.c_str(), &conn) != 2) {
        fprintf(stderr, "%s: cannot connect\n", label);
        return false;
    }
    std::string sql = "select * from synth(" + std::to_string(rows) + ", 10)";
    auto t0 = std::chrono::steady_clock::now();
    void* h = nullptr;
    int ncols = 0, naffected = 0;
    long long nrows = 0;
    int st = ZQC_ExecwithDataReader(&conn, sql.c_str(), &h, &ncols, &nrows, &naffected);
    if (st < 0 || !h) {
        fprintf(stderr, "%s: execute failed (%d)\n", label, st);
        ZQC_CloseConn(&conn);
        return false;
    }
    long got = 0;
    long long values = 0;
    char buf[128];
    while (ZQC_ReadNext(&h) == 0) {
        const Result* b = current_batch(h);
        for (int c = 0; c < b->col_count; ++c) {
            int len = 0;
            ZQC_GetData(&h, c + 1, b->fields[c].c_type, buf, (int)sizeof buf, &len);
        }
        values += b->col_count;
        ++got;
    }
    auto t1 = std::chrono::steady_clock::now();
    ZQC_FreeRowset(&h);
    ZQC_CloseConn(&conn);
    double secs = std::chrono::duration<double>(t1 - t0).count();
    printf("%-22s rows %ld  %.0f rows/s  %.1f ns/row  %.2f ns/value  peak RSS %ld KiB\n", label, got,
           got / secs, secs * 1e9 / (got ? got : 1), secs * 1e9 / (values ? values : 1), peak_rss_kib());
    return got == rows;
}

}  // namespace

int main(int argc, char** argv) {
    long rows = argc > 1 ? atol(argv[1]) : 1000000;
    Server srv;
    if (!start_server(&srv)) {
        fprintf(stderr, "test server did not start\n");
        stop_server(&srv);
        return 1;
    }
    printf("baseline               peak RSS %ld KiB\n", peak_rss_kib());
    // The server cursor first: the peak RSS only grows.
    bool ok = run(srv, "server cursor", true, rows) && run(srv, "plain (srvcursor off)", false, rows);
    stop_server(&srv);
    return ok ? 0 : 1;
}
