// SPDX-License-Identifier: MIT
#pragma once
// CPU time counters and load averages from the kernel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "base/unique_fd.hpp"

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
// The same into a snapshot whose room for the cores is kept from call to call.
void parse_proc_stat_into(std::string_view text, StatSnapshot& snapshot);
StatSnapshot read_proc_stat(const std::string& path = PROC_STAT_PATH);
std::array<double, 3> parse_load_averages(std::string_view text);
std::array<double, 3> read_load_averages(const std::string& path = PROC_LOADAVG_PATH);

// A counter file kept open between samples and read again from its start, so
// that a sample costs no open and close. A descriptor whose read fails is
// closed and the path opened again at the next read; one whose file is no
// longer the one the path leads to (removed, replaced by a rename, a link
// turned elsewhere) is let go for the path's current file at once. Anything
// but a regular file (a FIFO, a device) is opened and read to its end each
// time instead. A name under /proc that leads into the kernel's own file
// system always leads to the same file, so the name is not looked up again
// while its descriptor reads well.
struct KeptFile {
    std::string path;
    UniqueFd fd;
    dev_t device = 0; // which file fd holds
    ino_t inode = 0;
    bool kernel_file = false; // fd holds the kernel's file under a /proc name

    explicit KeptFile(std::string file_path) : path(std::move(file_path)) {}
};

// The file's whole text, read into `buffer` (which keeps its capacity for the
// next read); nothing when it cannot be read, is longer than MAX_PROC_FILE_SIZE
// or is not UTF-8 (as read_proc_stat).
std::optional<std::string_view> read_kept_file(KeptFile& file, std::string& buffer);

struct CpuSampler {
    std::vector<CoreUsage> cores;
    std::uint64_t prev_idle = 0;
    std::uint64_t prev_total = 0;
    double usage = 0.0;
    std::array<double, 3> load{0.0, 0.0, 0.0};
    // Where the counters are read from; the kernel's files unless a test says otherwise.
    KeptFile stat_file{PROC_STAT_PATH};
    KeptFile loadavg_file{PROC_LOADAVG_PATH};
    std::string text;      // both files are read into this one buffer in turn
    StatSnapshot snapshot; // the last read of the counters, its room kept

    // Takes the first sample: every usage 0.0.
    CpuSampler();
    CpuSampler(std::string stat_path, std::string loadavg_path);

    void update();
};
