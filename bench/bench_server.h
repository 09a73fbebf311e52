// The test server as a child process for the benchmarks: started on a free
// loopback port with a fresh data directory, stopped and cleaned up after.
#ifndef ZQ_BENCH_SERVER_H
#define ZQ_BENCH_SERVER_H

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string data_dir;
};

// The source tree, where the test server package lives.
inline std::string source_dir() {
    std::string f = __FILE__;
    size_t p = f.rfind("/bench/");
    return p == std::string::npos ? std::string(".") : f.substr(0, p);
}

inline bool start_server(Server* s) {
    char dir[] = "/tmp/zq_bench_XXXXXX";
    if (!mkdtemp(dir)) return false;
    s->data_dir = dir;
    int out[2];
    if (pipe(out) != 0) return false;
    s->pid = fork();
    if (s->pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        if (chdir(source_dir().c_str()) != 0) _exit(127);
        execl(ZQ_PYTHON, "python3", "-m", "testserver", "--listen", "127.0.0.1:0", "--data", dir,
              "--user", "u:p", (char*)nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    // READY 127.0.0.1:<port> ...
    size_t colon = line.find(':');
    if (line.compare(0, 5, "READY") != 0 || colon == std::string::npos) return false;
    s->port = atoi(line.c_str() + colon + 1);
    return s->port > 0;
}

inline void stop_server(Server* s) {
    if (s->pid > 0) {
        kill(s->pid, SIGTERM);
        waitpid(s->pid, nullptr, 0);
    }
    std::string rm = "rm -rf '" + s->data_dir + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "could not remove %s\n", s->data_dir.c_str());
}

#endif
