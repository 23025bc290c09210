// SPDX-License-Identifier: MIT
#pragma once
// Child processes: the click commands and the fontconfig query.

#include <chrono>
#include <expected>
#include <span>
#include <string>

#include <csignal>

#include <sys/types.h>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

// Descriptors the child gets as its standard input, output and error; -1
// leaves the program's own in place. With `new_session` the child leads a
// session (and process group) of its own, so nothing it signals to its group
// reaches the program, and the terminal's signals do not reach it. The
// signals in `unblocked` (if given) are unblocked in the child: the program
// may hold some blocked while it works that a child must not inherit so.
struct ChildStdio {
    int in = -1;
    int out = -1;
    int err = -1;
    bool new_session = false;
    const sigset_t* unblocked = nullptr;
};

// Starts argv[0] (searched in PATH) with the arguments and the program's
// environment, without waiting for it. SIGPIPE, which the program ignores,
// is back at its default action in the child.
std::expected<pid_t, Error> spawn_child(std::span<const std::string> argv,
                                        const ChildStdio& stdio = {});

// Runs argv to its end with standard input and standard error on /dev/null
// and returns what it wrote to standard output (at most `limit` bytes). A
// child that cannot start, writes more or does not exit with status 0 is an
// error. The whole run may take READ_WAIT_MS: a child that has not closed
// its output and exited by then is killed with everything it started (it runs
// in a process group of its own) and reaped, and that is an error too.
std::expected<std::string, Error> capture_output(std::span<const std::string> argv,
                                                 std::size_t limit = 1 << 20);

// capture_output in two halves, so that other work can go on while the child
// runs: the child started, then its output collected. A capture not finished
// kills and reaps its child when it goes.
class OutputCapture {
  public:
    OutputCapture(std::string program, pid_t pid, UniqueFd output,
                  std::chrono::steady_clock::time_point deadline);
    OutputCapture(OutputCapture&& other) noexcept;
    OutputCapture& operator=(OutputCapture&&) = delete;
    ~OutputCapture();

    // What the child wrote, under the same rules and within the same time
    // (counted from its start) as capture_output.
    std::expected<std::string, Error> finish(std::size_t limit = 1 << 20) &&;

  private:
    std::string program_;
    pid_t pid_;
    UniqueFd output_;
    std::chrono::steady_clock::time_point deadline_;
};

std::expected<OutputCapture, Error> start_capture(std::span<const std::string> argv);

// Collects every child that has ended, without blocking; returns how many.
std::size_t reap_children();
