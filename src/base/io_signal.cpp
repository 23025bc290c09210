// SPDX-License-Identifier: MIT
#include "base/io_signal.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Switches O_ASYNC on and off for a socket or FIFO, naming this process as owner before the flag
// is set, so no early SIGIO lacks a recipient.
std::expected<void, Error> signal_on_input(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::unexpected(os_error(errno));
    if (!S_ISSOCK(info.st_mode) && !S_ISFIFO(info.st_mode))
        return std::unexpected(os_error(ENOTSOCK));
    if (::fcntl(fd, F_SETOWN, ::getpid()) != 0)
        return std::unexpected(os_error(errno));
    // F_SETFL replaces the status flags, so the current ones are read first; otherwise O_NONBLOCK
    // would be lost.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_ASYNC) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

void stop_signal_on_input(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)::fcntl(fd, F_SETFL, flags & ~O_ASYNC);
}
