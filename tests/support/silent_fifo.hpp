// SPDX-License-Identifier: MIT
#pragma once
// A named pipe whose writer stays open and says nothing (or only what it is
// told to), held by the test process for as long as the object lives.

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

struct SilentFifo {
    std::string path;
    int fd = -1; // opened for reading and writing: a writer that never closes

    explicit SilentFifo(std::string where, const std::string& text = "") : path(std::move(where)) {
        if (::mkfifo(path.c_str(), 0600) != 0)
            std::abort();
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
    }
    ~SilentFifo() { ::close(fd); }
    SilentFifo(const SilentFifo&) = delete;
    SilentFifo& operator=(const SilentFifo&) = delete;
};

} // namespace test_support
