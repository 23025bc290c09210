// SPDX-License-Identifier: MIT
#pragma once
// Owns one file descriptor and closes it when it goes.

#include <cerrno>
#include <cstddef>
#include <expected>
#include <utility>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "base/error.hpp"

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now and returns what close() said; the descriptor is gone either way.
    int reset() {
        int result = 0;
        if (fd_ >= 0)
            result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_ = -1;
};

// How long a read of the configuration file or a font file may wait for data
// in all: a pipe or device that has given no end of file by then counts as
// unreadable. Regular files never wait.
inline constexpr int READ_WAIT_MS = 1000;

// Reads fd to its end, appending to `out`, and retries reads that a signal
// interrupted. Fails with the errno of a failed read, or with EFBIG as soon as
// `out` has grown past `limit` (the last chunk is kept, so out.size() tells how
// far the read got); the error's os_code holds the number. On a descriptor opened with O_NONBLOCK
// it waits for more data in poll(), but gives up with EAGAIN once `wait_ms` milliseconds have
// passed since the call began; a negative `wait_ms` waits without end.
template <typename Bytes>
std::expected<void, Error> read_to_end(int fd, Bytes& out, std::size_t limit, int wait_ms = -1) {
    auto now_ms = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    const long long deadline = wait_ms < 0 ? 0 : now_ms() + wait_ms;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(os_error(errno));
            int timeout = -1;
            if (wait_ms >= 0) {
                long long left = deadline - now_ms();
                if (left <= 0)
                    return std::unexpected(os_error(EAGAIN));
                timeout = static_cast<int>(left);
            }
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, timeout) < 0 && errno != EINTR)
                return std::unexpected(os_error(errno));
            continue;
        }
        if (n == 0)
            return {};
        out.insert(out.end(), chunk, chunk + n);
        if (out.size() > limit)
            return std::unexpected(os_error(EFBIG));
    }
}
