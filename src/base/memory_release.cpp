// SPDX-License-Identifier: MIT
#include "base/memory_release.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

void StackLineFinder::feed(std::string_view piece) {
    for (char c : piece) {
        if (c == '\n') {
            finish_line();
        } else if (length_ < sizeof line_) {
            line_[length_++] = c;
        } else {
            overlong_ = true; // a long path: not the stack's line
        }
    }
}

void StackLineFinder::finish_line() {
    const std::string_view line(line_, length_);
    const bool whole = !overlong_;
    length_ = 0;
    overlong_ = false;
    if (start_ != 0 || !whole)
        return;
    // "START-END PERMS OFFSET DEVICE INODE [stack]": six fields, the last the
    // kernel's name for the stack (a file's path would start with '/').
    std::string_view rest = line;
    std::string_view fields[7];
    std::size_t count = 0;
    while (count < 7) {
        const std::size_t from = rest.find_first_not_of(' ');
        if (from == std::string_view::npos)
            break;
        rest.remove_prefix(from);
        const std::size_t to = std::min(rest.find(' '), rest.size());
        fields[count++] = rest.substr(0, to);
        rest.remove_prefix(to);
    }
    if (count != 6 || fields[5] != "[stack]")
        return;
    std::uintptr_t start = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), start, 16);
    if (ec == std::errc{} && end != line.data() + line.size() && *end == '-')
        start_ = start;
}

namespace {

// The lowest address of the main thread's stack mapping, 0 when not known.
// Read through a buffer on the stack: the heap is not to grow for this.
[[gnu::noinline]] std::uintptr_t stack_start() {
    UniqueFd maps(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
    if (!maps)
        return 0;
    StackLineFinder finder;
    char chunk[1024];
    while (finder.start() == 0) {
        const ssize_t n = ::read(maps.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        finder.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
    }
    return finder.start();
}

} // namespace

[[gnu::noinline]] void release_stack_below_caller() {
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(page_size);
    const std::uintptr_t start = stack_start();
    // This frame's page and the whole page below it stay: the call to
    // madvise itself runs there.
    const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t end = (frame & ~(page - 1)) - page;
    if (start == 0 || start >= end)
        return;
    ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

void release_free_heap() {
    ::malloc_trim(0);
}
