// SPDX-License-Identifier: MIT
#pragma once
// A shell command line run to its end, with what it wrote.

#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace test_support {

struct ShellRun {
    int status = -1; // the exit status; -1 when it did not exit
    std::string output;
};

// Runs `command` with sh; its standard output is kept (add 2>&1 for the errors).
inline ShellRun shell_run(const std::string& command) {
    ShellRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        run.output.append(chunk, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace test_support
