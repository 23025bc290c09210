// SPDX-License-Identifier: MIT
#pragma once
// What /proc says about a process: its state and parent, its zombie children
// and its open descriptors.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace test_support {

// The fields of /proc/{pid}/stat after the command name: state, ppid, pgrp,
// session, ...; empty when the process is gone.
inline std::vector<std::string> stat_fields(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return {};
    std::istringstream rest(text.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// Whether `pid` has ended by now: gone, or a zombie nobody has collected yet.
inline bool has_ended(pid_t pid) {
    const auto fields = stat_fields(pid);
    return fields.empty() || fields[0] == "Z";
}

// Waits until `pid` has ended; false if it still runs after `limit`, a bound
// far above any honest wait.
inline bool ends_in_time(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (has_ended(pid))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Children of `parent` that have ended but have not been collected.
inline std::vector<pid_t> zombie_children(pid_t parent) {
    std::vector<pid_t> zombies;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const auto fields = stat_fields(pid);
        if (fields.size() > 1 && fields[0] == "Z" && std::stol(fields[1]) == parent)
            zombies.push_back(pid);
    }
    return zombies;
}

// How many descriptors `pid` has open; nothing when /proc does not say.
inline std::optional<std::size_t> open_descriptors(pid_t pid) {
    std::error_code ec;
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec)
        return std::nullopt;
    std::size_t count = 0;
    for (auto it = fds; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        ++count;
    }
    return count;
}

// A "name: number ..." field of a /proc/{pid} file such as "io" or "status";
// nothing when the process or the field is gone.
inline std::optional<unsigned long long> proc_number(pid_t pid, const std::string& file,
                                                     const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(name + ":"))
            return std::stoull(line.substr(name.size() + 1));
    }
    return std::nullopt;
}

// The bytes `pid` has read so far, through any read call.
inline std::optional<unsigned long long> bytes_read(pid_t pid) {
    return proc_number(pid, "io", "rchar");
}

// The most resident memory `pid` has had so far, in bytes.
inline std::optional<unsigned long long> peak_resident_bytes(pid_t pid) {
    auto kib = proc_number(pid, "status", "VmHWM");
    return kib ? std::optional(*kib * 1024) : std::nullopt;
}

} // namespace test_support
