// SPDX-License-Identifier: MIT
#include "frame/process_setup.hpp"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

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
