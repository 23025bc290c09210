// SPDX-License-Identifier: MIT
#include "frame/process_control.hpp"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/io_signal.hpp"
#include "base/output.hpp"
#include "base/spawn.hpp"
#include "frame/waiter.hpp"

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

void open_closed_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lower ones are open by now, so the lowest free number is this one.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            (void)::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void unblock_program_signals() {
    sigset_t used;
    sigemptyset(&used);
    for (int signal : {SIGHUP, SIGIO, SIGCHLD, SIGINT, SIGTERM, SIGQUIT})
        sigaddset(&used, signal);
    // A SIGIO left pending by the launcher means nothing here, and its
    // default action would end the process: it is dropped, not delivered.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction previous {};
    const bool dropped = ::sigaction(SIGIO, &ignore, &previous) == 0;
    ::sigprocmask(SIG_UNBLOCK, &used, nullptr);
    if (dropped)
        ::sigaction(SIGIO, &previous, nullptr);
}

bool run_click_command(const std::optional<std::string>& command) {
    if (!command || command->empty())
        return false;
    const std::string argv[] = {"sh", "-c", *command};
    // Not waited for here; reap_children collects it once it has ended. A shell
    // that cannot be started is not reported. In a session of its own, a
    // command that signals its whole group ("kill 0") cannot end the monitor or
    // the other commands, and Ctrl-C in the starting terminal does not reach it.
    // The loop keeps its own signals blocked while it works; the command
    // gets them unblocked.
    const sigset_t loop_signals = waiter_signals();
    return spawn_child(argv, {.new_session = true, .unblocked = &loop_signals}).has_value();
}
