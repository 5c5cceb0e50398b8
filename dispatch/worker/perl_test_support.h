// Tests only: a Perl plugin run by perl itself, the reference for runs in the interpreter.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <utility>

// (exit status, standard output) of "perl <command>".
inline std::pair<int, std::string> plain_perl_run(const std::string &command) {
    FILE *p = popen(("/usr/bin/perl " + command + " 2>/dev/null").c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = p != nullptr ? pclose(p) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
