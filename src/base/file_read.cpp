// SPDX-License-Identifier: MIT
#include "base/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
    for (;;) {
        // Straight into `out`: into what is reserved already, or a page more
        // (the containers grow geometrically), and never more than one byte
        // past the limit.
        const std::size_t used = out.size();
        const std::size_t left = used > limit ? 0 : limit - used;
        std::size_t room = std::max(out.capacity() - used, MIN_READ_CHUNK);
        if (left < SIZE_MAX)
            room = std::min(room, left + 1);
        out.resize(used + room);
        ssize_t n = ::read(fd, out.data() + used, room);
        out.resize(used + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return std::unexpected(os_error(errno));
            int timeout = -1;
            if (wait_ms >= 0) {
                long long remaining = deadline - now_ms();
                if (remaining <= 0)
                    return std::unexpected(os_error(EAGAIN));
                timeout = static_cast<int>(remaining);
            }
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, timeout) < 0 && errno != EINTR)
                return std::unexpected(os_error(errno));
            continue;
        }
        if (n == 0)
            return {};
        if (out.size() > limit)
            return std::unexpected(os_error(EFBIG));
    }
}

std::expected<void, Error> read_from_start(int fd, std::string& out, std::size_t limit) {
    // The whole text comes from one read: a file under /proc is generated
    // anew for a read at another offset, so pieces could come from two
    // different moments. A buffer that the read fills completely may have been
    // too small: it is doubled and the file read again from its start.
    std::size_t room = std::max(out.capacity(), MIN_READ_CHUNK);
    for (;;) {
        if (limit < SIZE_MAX)
            room = std::min(room, limit + 1);
        // The room is not cleared first: the read writes only what it returns.
        ssize_t n = -1;
        out.resize_and_overwrite(room, [&](char* text, std::size_t) {
            n = ::pread(fd, text, room, 0);
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        });
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(os_error(errno));
        const auto got = static_cast<std::size_t>(n);
        if (got > limit)
            return std::unexpected(os_error(EFBIG));
        if (got < room)
            return {}; // a short read of a regular file is its end
        room = room > SIZE_MAX / 2 ? SIZE_MAX : room * 2;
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
        // One byte more, so the read that finds the end needs no new room.
        bytes.reserve(static_cast<std::size_t>(size) + 1);
    }
    if (auto read = read_to_end(file.get(), bytes, limit, wait_ms); !read) {
        if (refused_size != nullptr && read.error().os_code == EFBIG)
            *refused_size = bytes.size();
        return pass_error(read);
    }
    return bytes;
}

std::size_t read_at(int fd, std::uint64_t offset, std::size_t count, std::uint8_t* out) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t read_cached(BlockCachedFile& file, std::uint64_t offset, std::size_t count,
                        std::uint8_t* out) {
    const std::uint64_t in_block = offset % BlockCachedFile::BLOCK;
    if (in_block + count > BlockCachedFile::BLOCK)
        return read_at(file.fd, offset, count, out);
    const std::uint64_t start = offset - in_block;
    if (file.block_size == 0 || file.block_start != start) {
        file.block_start = start;
        file.block_size = read_at(file.fd, start, BlockCachedFile::BLOCK, file.block);
    }
    const std::size_t have = file.block_size > in_block ? file.block_size - in_block : 0;
    const std::size_t given = std::min<std::size_t>(count, have);
    std::memcpy(out, file.block + in_block, given);
    if (given < count)
        forget_block(file);
    return given;
}

template std::expected<void, Error> read_to_end(int, std::string&, std::size_t, int);
template std::expected<void, Error> read_to_end(int, std::vector<std::uint8_t>&, std::size_t, int);
template std::expected<std::string, Error> read_file(const std::string&, std::size_t, int,
                                                     std::uint64_t*);
template std::expected<std::vector<std::uint8_t>, Error> read_file(const std::string&, std::size_t,
                                                                   int, std::uint64_t*);
