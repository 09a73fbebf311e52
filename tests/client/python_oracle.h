// Expected values computed by Python, the independent oracle of several
// suites: a program run with the project's interpreter (ZQ_PYTHON), its
// printed lines handed back.
#ifndef ZQ_PYTHON_ORACLE_H
#define ZQ_PYTHON_ORACLE_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct Python_Output {
    bool ok = false;                 // ran and exited with status 0
    std::vector<std::string> lines;  // without their line feeds
};

// Runs the Python file at path with args after it (sys.argv[1:]); the
// args are passed in single quotes and must not hold one.
inline Python_Output run_python_file(const std::string& path, const std::vector<std::string>& args = {}) {
    Python_Output out;
    std::string cmd = std::string(ZQ_PYTHON) + " " + path;
    for (const std::string& a : args) cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    std::string line;
    char buf[8192];
    while (fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() != '\n') continue;
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) out.lines.push_back(line);
    const int status = pclose(p);
    out.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

// The same for a program given as its source, through a temporary file.
inline Python_Output run_python(const std::string& program, const std::vector<std::string>& args = {}) {
    char path[] = "/tmp/zq_oracle_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return Python_Output();
    FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        close(fd);
        unlink(path);
        return Python_Output();
    }
    fputs(program.c_str(), f);
    fclose(f);
    Python_Output out = run_python_file(path, args);
    unlink(path);
    return out;
}

#endif
