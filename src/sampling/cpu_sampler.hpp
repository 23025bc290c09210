// SPDX-License-Identifier: MIT
#pragma once
// CPU time counters and load averages from the kernel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr const char* PROC_STAT_PATH = "/proc/stat";
inline constexpr const char* PROC_LOADAVG_PATH = "/proc/loadavg";

// A /proc file longer than this counts as unreadable. Real ones are a few
// kilobytes even on machines with thousands of cores; the bound keeps a device
// or a runaway file put in their place from filling the memory.
inline constexpr std::size_t MAX_PROC_FILE_SIZE = 16 * 1024 * 1024;

struct StatSnapshot {
    std::uint64_t idle = 0;  // idle + iowait
    std::uint64_t total = 0; // the first eight values: guest time is inside user and nice
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cores; // (idle, total)
};

struct CoreUsage {
    std::uint64_t prev_idle = 0;
    std::uint64_t prev_total = 0;
    double usage = 0.0;
};

// Parsers of the two files' text, and readers that read a whole file and never fail:
// an unreadable file gives zeros.
StatSnapshot parse_proc_stat(std::string_view text);
StatSnapshot read_proc_stat(const std::string& path = PROC_STAT_PATH);
std::array<double, 3> parse_load_averages(std::string_view text);
std::array<double, 3> read_load_averages(const std::string& path = PROC_LOADAVG_PATH);

struct CpuSampler {
    std::vector<CoreUsage> cores;
    std::uint64_t prev_idle = 0;
    std::uint64_t prev_total = 0;
    double usage = 0.0;
    std::array<double, 3> load{0.0, 0.0, 0.0};
    // Where the counters are read from; the kernel's files unless a test says otherwise.
    std::string stat_path = PROC_STAT_PATH;
    std::string loadavg_path = PROC_LOADAVG_PATH;

    // Takes the first sample: every usage 0.0.
    CpuSampler();
    CpuSampler(std::string stat_path, std::string loadavg_path);

    void update();
};
