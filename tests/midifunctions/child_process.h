#pragma once
// Runs a reference program (mido through python3, csvmidi, midicsv) as a child process from an
// argument vector and collects its standard output.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace smftest {

struct ChildResult {
    int status = -1; // exit status, -1 when it could not run
    std::string out;
};

inline ChildResult RunChild(const std::vector<std::string>& argv) {
    ChildResult r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return r;
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The Python that has the Debian packages (python3-mido) installed.
inline std::string SystemPython() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

} // namespace smftest
