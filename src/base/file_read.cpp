// SPDX-License-Identifier: MIT
#include "base/file_read.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

template <typename Bytes>
std::expected<void, Error> read_to_end(int fd, Bytes& out, std::size_t limit, int wait_ms) {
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

template <typename Bytes>
std::expected<Bytes, Error> read_file(const std::string& path, std::size_t limit, int wait_ms,
                                      std::uint64_t* refused_size) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return std::unexpected(os_error(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(os_error(errno));
    Bytes bytes;
    if (S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > limit) {
            if (refused_size != nullptr)
                *refused_size = size;
            return std::unexpected(os_error(EFBIG));
        }
        bytes.reserve(static_cast<std::size_t>(size));
    }
    if (auto read = read_to_end(file.get(), bytes, limit, wait_ms); !read) {
        if (refused_size != nullptr && read.error().os_code == EFBIG)
            *refused_size = bytes.size();
        return pass_error(read);
    }
    return bytes;
}

template std::expected<void, Error> read_to_end(int, std::string&, std::size_t, int);
template std::expected<void, Error> read_to_end(int, std::vector<std::uint8_t>&, std::size_t, int);
template std::expected<std::string, Error> read_file(const std::string&, std::size_t, int,
                                                     std::uint64_t*);
template std::expected<std::vector<std::uint8_t>, Error> read_file(const std::string&, std::size_t,
                                                                   int, std::uint64_t*);
