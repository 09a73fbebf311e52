// Batch insert of 100 000 rows x 5 columns (INTEGER, BIGINT, DOUBLE,
// VARCHAR, BINARY) in batches of 50 000 rows, the count word's row field
// holding at most 65535. Measures the client's part alone (binding and the
// batch block into a socket drained by a thread) and the whole exchange
// against the test server. Prints ns per value.
//
//   bench_batch_insert [rows]
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_server.h"
#include "frames/param_encoding.h"
#include "records/conn_record.h"
#include "records/param_set.h"
#include "wire/transport.h"
#include "zqc_conn.h"
#include "zqc_exec.h"
#include "zqc_params.h"
#include "zqc_prepared.h"

namespace {

// Two timed runs use the same generated data and the same binding step, so their figures differ by
// what the real exchange adds. make_batches builds the column arrays through make_columns, and
// bind_columns attaches one batch to a connection record. client_only then encodes each batch into
// a local socket pair, while against_server runs the insert over a real connection. Both build
// their data before the timer starts.
const int kCols = 5;
const int kBatch = 50000;

// One batch by column: the values, and beside them the byte length of each row's value. Row r is
// element r of the vectors, but text and bin pack their rows end to end and can't be indexed by
// row.
struct Columns {
    std::vector<int32_t> ints, int_lens;
    std::vector<int64_t> bigs;
    std::vector<int32_t> big_lens;
    std::vector<double> dbls;
    std::vector<int32_t> dbl_lens;
    std::string text, bin;
    std::vector<int32_t> text_lens, bin_lens;
};

// Values depend only on the absolute row number first + r, so a later batch continues where the
// one before it stopped.
Columns make_columns(int rows, int first) {
    Columns c;
    for (int r = 0; r < rows; ++r) {
        const int v = first + r;
        c.ints.push_back(v);
        c.int_lens.push_back(4);
        // Widened before the multiplication, because the product passes the 32-bit range from v =
        // 2148 on.
        c.bigs.push_back((int64_t)v * 1000003);
        c.big_lens.push_back(8);
        c.dbls.push_back(v * 0.25);
        c.dbl_lens.push_back(8);
        std::string t = "row " + std::to_string(v) + " text";
        int32_t n = (int32_t)t.size();
        // A text goes in as a 4-byte length in host byte order, then its bytes without a
        // terminator. For v = 7 the text "row 7 text" has 10 characters, so the buffer grows by 14
        // bytes.
        c.text.append((const char*)&n, 4);
        c.text += t;
        c.text_lens.push_back(n);
        int32_t m = 8;
        c.bin.append((const char*)&m, 4);
        // Copies the raw bytes of the BIGINT pushed earlier in this pass, so that push has to come
        // first.
        c.bin.append((const char*)&c.bigs.back(), 8);
        c.bin_lens.push_back(m);
    }
    return c;
}

// The rows in batches of at most kBatch, made before any timing starts.
std::vector<Columns> make_batches(int rows) {
    std::vector<Columns> data;
    // 120000 rows give batches starting at 0, 50000 and 100000, the last with 20000 rows; zero or
    // fewer rows give none.
    for (int first = 0; first < rows; first += kBatch)
        data.push_back(make_columns(std::min(kBatch, rows - first), first));
    return data;
}

// The fixed-width columns pass the size of one element, the two packed ones their total byte
// count. The chain stops at the first nonzero result, so columns after a failing one are not
// bound.
bool bind_columns(void** h, Columns& c, int rows) {
    return ZQC_BindParamArrayByPos(h, 1, kCols, 1, 5, rows, (char*)c.ints.data(), 4, c.int_lens.data()) == 0 &&
           ZQC_BindParamArrayByPos(h, 2, kCols, 1, 6, rows, (char*)c.bigs.data(), 8, c.big_lens.data()) == 0 &&
           ZQC_BindParamArrayByPos(h, 3, kCols, 1, 8, rows, (char*)c.dbls.data(), 8, c.dbl_lens.data()) == 0 &&
           ZQC_BindParamArrayByPos(h, 4, kCols, 1, 2, rows, c.text.data(), (int64_t)c.text.size(),
                                   c.text_lens.data()) == 0 &&
           ZQC_BindParamArrayByPos(h, 5, kCols, 1, 15, rows, c.bin.data(), (int64_t)c.bin.size(),
                                   c.bin_lens.data()) == 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Binding and encoding only, into a socketpair whose other end a thread drains.
void client_only(int rows) {
    Init();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    Conn_Attrs* conn = conn_new_record();
    conn->sock_fd = sv[0];
    long long bytes = 0;
    // The socket buffer is finite: without a reader the sending side would block once it filled.
    // The main thread reads bytes only after the join.
    std::thread drain([&] {
        std::vector<char> buf(1 << 20);
        ssize_t r;
        while ((r = ::recv(sv[1], buf.data(), buf.size(), 0)) > 0) bytes += r;
    });
    std::vector<Columns> data = make_batches(rows);
    void* h = conn;
    auto t0 = std::chrono::steady_clock::now();
    for (Columns& c : data) {
        const int n = (int)c.ints.size();
        if (!bind_columns(&h, c, n)) {
            fprintf(stderr, "bind failed\n");
            break;
        }
        zqc_sendparamS(conn, conn->bound_params);
        rh_flush(conn);
    }
    // Taken before the shutdown and the join, so the reader's last work on the socket is not
    // counted.
    const double s = seconds_since(t0);
    // Ends the stream, so recv returns 0 once the buffered data is read; without it the join would
    // not return.
    shutdown(sv[0], SHUT_WR);
    drain.join();
    printf("client only:  %d rows x %d: %.3f s, %.1f ns per value, %lld bytes\n", rows, kCols, s,
           s * 1e9 / ((double)rows * kCols), bytes);
    params_drop_bound(conn);
    close(sv[0]);
    close(sv[1]);
    free(conn);
}

void against_server(int rows) {
    Server srv;
    if (!start_server(&srv)) {
        fprintf(stderr, "cannot start the test server\n");
        // A failed start needs the cleanup too, since the child or its data directory may already
        // exist.
        stop_server(&srv);
        return;
    }
    std::string cs = "SERVER=127.0.0.1;PORT=" + std::to_string(srv.port) + ";DB=bench;USER=u;PWD=p";
    Conn_Attrs* conn = nullptr;
    if (ZQC_OpenConn(cs.c_str(), &conn) != 2) {
        fprintf(stderr, "cannot connect\n");
        stop_server(&srv);
        return;
    }
    ZQC_Execute_no_query(&conn, "create table b(i INTEGER, g BIGINT, d DOUBLE, v VARCHAR(40), x BLOB)");
    std::vector<Columns> data = make_batches(rows);
    void* h = conn;
    auto t0 = std::chrono::steady_clock::now();
    for (Columns& c : data) {
        const int n = (int)c.ints.size();
        if (!bind_columns(&h, c, n) ||
            ZQC_ExecBatch(&conn, "insert into b values(?,?,?,?,?)", n) < 0) {
            fprintf(stderr, "batch failed: %s\n", conn->Error_Text ? conn->Error_Text : "");
            break;
        }
    }
    const double s = seconds_since(t0);
    printf("with server:  %d rows x %d: %.3f s, %.1f ns per value (server time included)\n", rows, kCols, s,
           s * 1e9 / ((double)rows * kCols));
    ZQC_CloseConn(&conn);
    stop_server(&srv);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? atoi(argv[1]) : 100000;
    // Makes a write to a closed socket fail with an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    client_only(rows);
    against_server(rows);
    return 0;
}
