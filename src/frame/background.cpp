// SPDX-License-Identifier: MIT
#include "frame/background.hpp"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/output.hpp"

std::expected<UniqueFd, Error> detach_to_background(bool quiet, int wait_ms) {
    // The child writes one byte once it runs; an end of file without it means
    // the child has ended before. Close-on-exec, so no click command or
    // fc-match holds the write end open.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::unexpected(os_error(errno, "cannot create a pipe for the background start"));
    UniqueFd from_child(fds[0]);
    UniqueFd to_starter(fds[1]);

    pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(line_error("Quarlet: fork failed"));
    if (pid > 0) {
        to_starter.reset();
        write_info(quiet, "Quarlet: backgrounded (pid " + std::to_string(pid) + ")\n");
        std::string started;
        auto read = read_to_end(from_child.get(), started, 1, wait_ms);
        // Only a child that ended without confirming has failed: one still
        // starting after the wait is given the benefit of the doubt. Its own
        // "Error: " line, already written, tells the user what went wrong.
        const bool failed = read && started.empty();
        // The child owns the run from here; the parent leaves without running
        // any exit-time cleanup that belongs to the shared program state.
        ::_exit(failed ? 1 : 0);
    }
    from_child.reset();
    (void)::setsid(); // a failure leaves us in the old session, which still works
    return to_starter;
}

void confirm_started(UniqueFd to_starter) {
    if (!to_starter)
        return;
    const char running = 1;
    // The starting process may be gone already; then nobody needs the byte.
    [[maybe_unused]] ssize_t ignored = ::write(to_starter.get(), &running, 1);
}
