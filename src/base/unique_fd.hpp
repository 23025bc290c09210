#pragma once
// Owns one file descriptor and closes it when it goes.

#include <cerrno>
#include <cstddef>
#include <utility>

#include <unistd.h>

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

// Reads fd to its end, appending to `out`, and retries reads that a signal
// interrupted. Returns 0, the errno of a failed read, or EFBIG as soon as `out`
// has grown past `limit` (the last chunk is kept, so out.size() tells how far
// the read got).
template <typename Bytes>
int read_to_end(int fd, Bytes& out, std::size_t limit) {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        out.insert(out.end(), chunk, chunk + n);
        if (out.size() > limit)
            return EFBIG;
    }
}
