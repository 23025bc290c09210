// SPDX-License-Identifier: MIT
#include "sampling/cpu_sampler.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "base/file_read.hpp"
#include "base/text.hpp"

namespace {

// Calls visit for each line: lines end at "\n" or "\r\n"; a last line without
// terminator counts, and a final terminator yields no empty line after it.
template <typename Visit> void for_each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
        }
        visit(line);
    }
}

// Applies one (idle, total) pair to a usage record.
void advance(std::uint64_t idle, std::uint64_t total, std::uint64_t& prev_idle,
             std::uint64_t& prev_total, double& usage) {
    if (total > prev_total) {
        double d_total = static_cast<double>(total - prev_total);
        double d_idle = idle >= prev_idle ? static_cast<double>(idle - prev_idle) : 0.0;
        usage = (1.0 - d_idle / d_total) * 100.0;
    }
    prev_idle = idle;
    prev_total = total;
}

// user, nice, system, idle, iowait, irq, softirq, steal: the columns whose
// sum is the time that passed.
constexpr std::size_t COUNTED_VALUES = 8;

} // namespace

void parse_proc_stat_into(std::string_view text, StatSnapshot& snapshot) {
    snapshot.idle = 0;
    snapshot.total = 0;
    snapshot.cores.clear(); // keeps its room for the next sample
    for_each_line(text, [&](std::string_view line) {
        if (!line.starts_with("cpu"))
            return;
        // A field that is not a number is passed over; the first
        // COUNTED_VALUES numbers are kept.
        std::size_t pos = 0;
        const std::string_view name = next_white_space_field(line, pos);
        std::size_t fields = 1;
        std::size_t numbers = 0;
        std::array<std::uint64_t, COUNTED_VALUES> values{};
        for (std::string_view field; !(field = next_white_space_field(line, pos)).empty();
             ++fields) {
            if (auto value = parse_decimal_u64(field)) {
                if (numbers < values.size())
                    values[numbers] = *value;
                ++numbers;
            }
        }
        if (fields < 5 || numbers < 4)
            return;
        std::uint64_t idle = values[3] + (numbers > 4 ? values[4] : 0);
        // The kernel counts guest time (values 9 and 10) inside user and nice
        // already: adding them again would count time spent in a virtual
        // machine twice.
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < numbers && i < COUNTED_VALUES; ++i)
            total += values[i]; // wraps like the kernel's counters would
        if (name == "cpu") {
            snapshot.idle = idle;
            snapshot.total = total;
        } else {
            snapshot.cores.emplace_back(idle, total);
        }
    });
}

StatSnapshot parse_proc_stat(std::string_view text) {
    StatSnapshot snapshot;
    parse_proc_stat_into(text, snapshot);
    return snapshot;
}

namespace {

// Whether `fd`, opened from `path`, is a file of the kernel's /proc file
// system reached by a name under /proc: nothing can be renamed over such a
// name, so it leads to this file for as long as the file system stays mounted.
bool is_kernel_file(std::string_view path, int fd) {
    struct statfs info {};
    return path.starts_with("/proc/") && ::fstatfs(fd, &info) == 0 &&
           info.f_type == PROC_SUPER_MAGIC;
}

} // namespace

std::optional<std::string_view> read_kept_file(KeptFile& file, std::string& buffer) {
    // The descriptor is kept while the name still leads to its file: one
    // removed, replaced by a rename or behind a link turned elsewhere is let
    // go, and the name's current file (or none) read, as a fresh open would.
    struct stat info {};
    if (!file.fd || !file.kernel_file) {
        if (::stat(file.path.c_str(), &info) != 0) {
            file.fd.reset();
            return std::nullopt;
        }
        if (file.fd && (info.st_dev != file.device || info.st_ino != file.inode))
            file.fd.reset();
    }
    if (!file.fd) {
        UniqueFd opened(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!opened || ::fstat(opened.get(), &info) != 0)
            return std::nullopt;
        if (!S_ISREG(info.st_mode)) {
            // Read as a stream, within the wait, and not kept.
            buffer.clear();
            if (!read_to_end(opened.get(), buffer, MAX_PROC_FILE_SIZE, READ_WAIT_MS) ||
                !is_valid_utf8(buffer))
                return std::nullopt;
            return buffer;
        }
        file.fd = std::move(opened);
        file.device = info.st_dev;
        file.inode = info.st_ino;
        file.kernel_file = is_kernel_file(file.path, file.fd.get());
        // Room for the whole of a file that tells its size (a read that fills
        // the buffer is made again with twice the room).
        if (static_cast<std::uint64_t>(info.st_size) <= MAX_PROC_FILE_SIZE)
            buffer.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
    // Files under /proc report a size of 0; a regular file that says it is too
    // big is refused unread.
    if (static_cast<std::uint64_t>(info.st_size) > MAX_PROC_FILE_SIZE ||
        !read_from_start(file.fd.get(), buffer, MAX_PROC_FILE_SIZE)) {
        file.fd.reset();
        buffer = std::string(); // a runaway file's room is not kept
        return std::nullopt;
    }
    if (!is_valid_utf8(buffer))
        return std::nullopt;
    return buffer;
}

namespace {

void sample_stat(KeptFile& file, std::string& buffer, StatSnapshot& snapshot) {
    std::optional<std::string_view> text = read_kept_file(file, buffer);
    parse_proc_stat_into(text.value_or(std::string_view{}), snapshot);
}

std::array<double, 3> sample_load(KeptFile& file, std::string& buffer) {
    std::optional<std::string_view> text = read_kept_file(file, buffer);
    return text ? parse_load_averages(*text) : std::array<double, 3>{0.0, 0.0, 0.0};
}

} // namespace

StatSnapshot read_proc_stat(const std::string& path) {
    KeptFile file(path);
    std::string buffer;
    StatSnapshot snapshot;
    sample_stat(file, buffer, snapshot);
    return snapshot;
}

std::array<double, 3> parse_load_averages(std::string_view text) {
    std::array<double, 3> load{0.0, 0.0, 0.0};
    std::size_t pos = 0;
    for (double& value : load) {
        const std::string_view field = next_white_space_field(text, pos);
        if (field.empty())
            break;
        value = parse_decimal_f64(field).value_or(0.0);
    }
    return load;
}

std::array<double, 3> read_load_averages(const std::string& path) {
    KeptFile file(path);
    std::string buffer;
    return sample_load(file, buffer);
}

CpuSampler::CpuSampler() : CpuSampler(PROC_STAT_PATH, PROC_LOADAVG_PATH) {}

CpuSampler::CpuSampler(std::string stat, std::string loadavg)
    : stat_file(std::move(stat)), loadavg_file(std::move(loadavg)) {
    sample_stat(stat_file, text, snapshot);
    prev_idle = snapshot.idle;
    prev_total = snapshot.total;
    cores.reserve(snapshot.cores.size());
    for (auto [idle, total] : snapshot.cores)
        cores.push_back(CoreUsage{idle, total, 0.0});
    load = sample_load(loadavg_file, text);
}

void CpuSampler::update() {
    sample_stat(stat_file, text, snapshot);
    advance(snapshot.idle, snapshot.total, prev_idle, prev_total, usage);
    for (std::size_t i = 0; i < snapshot.cores.size(); ++i) {
        auto [idle, total] = snapshot.cores[i];
        if (i < cores.size())
            advance(idle, total, cores[i].prev_idle, cores[i].prev_total, cores[i].usage);
        else
            cores.push_back(CoreUsage{idle, total, 0.0});
    }
    load = sample_load(loadavg_file, text);
}
