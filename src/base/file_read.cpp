// SPDX-License-Identifier: MIT
#include "base/file_read.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

template <typename Bytes>
std::expected<Bytes, Error> read_file(const std::string& path, std::size_t limit, int wait_ms) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return std::unexpected(os_error(errno));
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(os_error(errno));
    Bytes bytes;
    if (S_ISREG(info.st_mode)) {
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > limit)
            return std::unexpected(os_error(EFBIG));
        bytes.reserve(static_cast<std::size_t>(size));
    }
    if (auto read = read_to_end(file.get(), bytes, limit, wait_ms); !read)
        return pass_error(read);
    return bytes;
}

template std::expected<std::string, Error> read_file(const std::string&, std::size_t, int);
template std::expected<std::vector<std::uint8_t>, Error> read_file(const std::string&, std::size_t,
                                                                   int);
