// SPDX-License-Identifier: MIT
// /proc/loadavg and two or three successive /proc/stat snapshots, read
// through the sampler as the running program reads them. Input: the loadavg
// text, then each stat text, separated by "\n%%\n".
#include <cmath>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "drawing/dock_face.hpp"
#include "fuzz_input.hpp"
#include "sampling/cpu_sampler.hpp"

namespace {

// A file in memory whose /proc/self/fd path the sampler opens like any file.
class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("fuzz", 0)) {
        if (fd_ < 0)
            std::abort();
    }
    ~MemoryFile() { ::close(fd_); }
    void set(std::string_view text) {
        if (::ftruncate(fd_, 0) != 0)
            std::abort();
        if (!text.empty() &&
            ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            std::abort();
    }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

bool shown_as_number(const std::string& text) {
    return text.find_first_not_of("0123456789.-%") == std::string::npos;
}

// What the face shows: a usage it prints as 0 to 100, never NaN, and every
// finite load average as a number. (The load parser takes the words for
// infinity and not-a-number as well, as the kernel never writes them; they
// are shown as words.)
void check(const CpuSampler& sampler) {
    auto check_usage = [](double usage) {
        if (std::isnan(usage) || usage > 100.0 || percent_value(usage) > 100)
            std::abort();
    };
    check_usage(sampler.usage);
    for (const CoreUsage& core : sampler.cores)
        check_usage(core.usage);
    for (double load : sampler.load)
        if (std::isfinite(load) && !shown_as_number(format_load(load)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile stat_file;
    static MemoryFile loadavg_file;
    std::vector<std::string_view> parts =
        fuzz::split(fuzz::as_text(data, size), std::string_view("\n%%\n"));
    if (parts.size() > 4)
        parts.resize(4);
    parts.resize(std::max<std::size_t>(parts.size(), 3));

    loadavg_file.set(parts[0]);
    stat_file.set(parts[1]);
    CpuSampler sampler(stat_file.path(), loadavg_file.path());
    check(sampler);
    for (std::size_t i = 2; i < parts.size(); ++i) {
        std::size_t cores_before = sampler.cores.size();
        stat_file.set(parts[i]);
        sampler.update();
        if (sampler.cores.size() < cores_before)
            std::abort();
        check(sampler);
    }
    return 0;
}
