// SPDX-License-Identifier: MIT
#include "sampling/cpu_sampler.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/file_read.hpp"
#include "base/text.hpp"

namespace {

// The whole file as text; nothing when it cannot be read, is longer than
// MAX_PROC_FILE_SIZE, has not ended within READ_WAIT_MS (a FIFO or a hung file
// system in place of /proc) or is not UTF-8. Files under /proc report a size
// of 0, so this reads until end of file.
std::optional<std::string> read_text_file(const std::string& path) {
    std::expected<std::string, Error> text = read_file(path, MAX_PROC_FILE_SIZE, READ_WAIT_MS);
    if (!text || !is_valid_utf8(*text))
        return std::nullopt;
    return std::move(*text);
}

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

StatSnapshot parse_proc_stat(std::string_view text) {
    StatSnapshot snapshot;
    for_each_line(text, [&](std::string_view line) {
        if (!line.starts_with("cpu"))
            return;
        std::vector<std::string_view> fields = split_white_space(line);
        if (fields.size() < 5)
            return;
        std::vector<std::uint64_t> values;
        values.reserve(fields.size() - 1);
        for (std::size_t i = 1; i < fields.size(); ++i)
            if (auto value = parse_decimal_u64(fields[i]))
                values.push_back(*value);
        if (values.size() < 4)
            return;
        std::uint64_t idle = values[3] + (values.size() > 4 ? values[4] : 0);
        // The kernel counts guest time (values 9 and 10) inside user and nice
        // already: adding them again would count time spent in a virtual
        // machine twice.
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < values.size() && i < COUNTED_VALUES; ++i)
            total += values[i]; // wraps like the kernel's counters would
        if (fields[0] == "cpu") {
            snapshot.idle = idle;
            snapshot.total = total;
        } else {
            snapshot.cores.emplace_back(idle, total);
        }
    });
    return snapshot;
}

StatSnapshot read_proc_stat(const std::string& path) {
    std::optional<std::string> text = read_text_file(path);
    return text ? parse_proc_stat(*text) : StatSnapshot{};
}

std::array<double, 3> parse_load_averages(std::string_view text) {
    std::array<double, 3> load{0.0, 0.0, 0.0};
    std::vector<std::string_view> fields = split_white_space(text);
    for (std::size_t i = 0; i < load.size() && i < fields.size(); ++i)
        load[i] = parse_decimal_f64(fields[i]).value_or(0.0);
    return load;
}

std::array<double, 3> read_load_averages(const std::string& path) {
    std::optional<std::string> text = read_text_file(path);
    return text ? parse_load_averages(*text) : std::array<double, 3>{0.0, 0.0, 0.0};
}

CpuSampler::CpuSampler() : CpuSampler(PROC_STAT_PATH, PROC_LOADAVG_PATH) {}

CpuSampler::CpuSampler(std::string stat, std::string loadavg)
    : stat_path(std::move(stat)), loadavg_path(std::move(loadavg)) {
    StatSnapshot snapshot = read_proc_stat(stat_path);
    prev_idle = snapshot.idle;
    prev_total = snapshot.total;
    cores.reserve(snapshot.cores.size());
    for (auto [idle, total] : snapshot.cores)
        cores.push_back(CoreUsage{idle, total, 0.0});
    load = read_load_averages(loadavg_path);
}

void CpuSampler::update() {
    StatSnapshot snapshot = read_proc_stat(stat_path);
    advance(snapshot.idle, snapshot.total, prev_idle, prev_total, usage);
    for (std::size_t i = 0; i < snapshot.cores.size(); ++i) {
        auto [idle, total] = snapshot.cores[i];
        if (i < cores.size())
            advance(idle, total, cores[i].prev_idle, cores[i].prev_total, cores[i].usage);
        else
            cores.push_back(CoreUsage{idle, total, 0.0});
    }
    load = read_load_averages(loadavg_path);
}
