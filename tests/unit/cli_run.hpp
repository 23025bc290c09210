// SPDX-License-Identifier: MIT
#pragma once
// Runs the quarlet executable as a child process with a chosen environment,
// standard input and working directory, and collects what it wrote.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../support/temp_dir.hpp"

namespace cli {

namespace fs = std::filesystem;

// A fresh directory, removed with everything in it at the end of the test.
using TempDir = test_support::TempDir;

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// An executable shell script running `body`.
inline void write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
}

struct Run {
    std::vector<std::string> args;        // after the program name
    std::vector<std::string> env;         // the child's whole environment
    std::optional<std::string> input;     // standard input; unset means /dev/null
    std::string cwd;                      // working directory; empty means inherited
    long file_size_limit = -1;            // RLIMIT_FSIZE in bytes
    bool file_size_signal_ignored = true; // SIGXFSZ ignored along with the limit
    long address_space_limit = -1;        // RLIMIT_AS in bytes
    long descriptor_limit = -1;           // RLIMIT_NOFILE
};

struct Result {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Starts the executable as `r` says without waiting for it, with standard
// input, output and error on the given files. Returns its process id.
inline pid_t start(const Run& r, const std::string& in_path, const std::string& out_path,
                   const std::string& err_path) {
    std::vector<std::string> argv_text{QUARLET_EXE};
    argv_text.insert(argv_text.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = r.env;
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid == 0) {
        // Close-on-exec: only the copies on 0, 1 and 2 reach the program.
        int in = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            ::_exit(126);
        ::close_range(3, ~0U, 0); // nor anything the test runner left open
        if (!r.cwd.empty() && ::chdir(r.cwd.c_str()) != 0)
            ::_exit(126);
        if (r.file_size_limit >= 0) {
            if (r.file_size_signal_ignored)
                std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(r.file_size_limit),
                         static_cast<rlim_t>(r.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (r.address_space_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(r.address_space_limit),
                         static_cast<rlim_t>(r.address_space_limit)};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (r.descriptor_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(r.descriptor_limit),
                         static_cast<rlim_t>(r.descriptor_limit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

inline Result run(const Run& r) {
    TempDir io;
    std::string in_path = io / "stdin";
    std::string out_path = io / "stdout";
    std::string err_path = io / "stderr";
    write_file(in_path, r.input.value_or(""));

    pid_t pid = start(r, r.input ? in_path : "/dev/null", out_path, err_path);

    Result result;
    int wstatus = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

inline Result run(std::vector<std::string> args, std::vector<std::string> env,
                  std::optional<std::string> input = std::nullopt) {
    Run r;
    r.args = std::move(args);
    r.env = std::move(env);
    r.input = std::move(input);
    return run(r);
}

// An environment with HOME in `home`, no XDG_CONFIG_HOME and the given PATH.
inline std::vector<std::string> home_env(const TempDir& home,
                                         const std::string& path = "/usr/bin:/bin") {
    return {"HOME=" + home.path().string(), "PATH=" + path};
}

inline std::string default_config_path(const TempDir& home) {
    return home / ".config/Quarlet/config";
}

// The annotated file for the default settings.
inline const std::string DEFAULT_CONFIG_TEXT =
    "# Quarlet configuration\n"
    "# See: Quarlet --help\n"
    "\n"
    "# Update interval in seconds (minimum 1)\n"
    "# interval = 2\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Font file path (leave commented for auto-detect via fontconfig)\n"
    "# font = /path/to/font.ttf\n"
    "\n"
    "# Color theme: zenburn\n"
    "# theme =\n"
    "\n"
    "# Main color (R, G, B)\n"
    "# color = 0, 255, 0\n"
    "\n"
    "# Dim color (R, G, B)\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# Click commands\n"
    "# Suggestions: htop, btop, top, gnome-system-monitor\n"
    "# left_click =\n"
    "# Middle click command (default: reload config)\n"
    "# middle_click =\n"
    "# right_click =\n"
    "\n"
    "# Run in the background\n"
    "# background = false\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress all non-error output\n"
    "# quiet = false\n";

} // namespace cli
