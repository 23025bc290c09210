// SPDX-License-Identifier: MIT
#include "frame/process.hpp"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "base/output.hpp"
#include "base/process.hpp"

std::atomic<bool> reload_requested{false};

std::expected<void, Error> detach_to_background(bool quiet) {
    pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(line_error("Quarlet: fork failed"));
    if (pid > 0) {
        write_info(quiet, "Quarlet: backgrounded (pid " + std::to_string(pid) + ")\n");
        // The child owns the run from here; the parent leaves without running
        // any exit-time cleanup that belongs to the shared program state.
        ::_exit(0);
    }
    (void)::setsid(); // a failure leaves us in the old session, which still works
    return {};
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

void on_sighup(int) {
    reload_requested.store(true);
}

void install_sighup_handler() {
    std::signal(SIGHUP, on_sighup);
}

void restore_default_sighup() {
    std::signal(SIGHUP, SIG_DFL);
    if (reload_requested.exchange(false))
        std::raise(SIGHUP);
}

bool run_click_command(const std::optional<std::string>& command) {
    if (!command || command->empty())
        return false;
    const std::string argv[] = {"sh", "-c", *command};
    // Not waited for here; reap_children collects it once it has ended. A shell
    // that cannot be started is not reported. In a session of its own, a
    // command that signals its whole group ("kill 0") cannot end the monitor or
    // the other commands, and Ctrl-C in the starting terminal does not reach it.
    return spawn_child(argv, {.new_session = true}).has_value();
}
