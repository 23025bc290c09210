// SPDX-License-Identifier: MIT
// A signal that ends the program while --write-config has its temporary file:
// the real executable runs under ptrace and gets the signal at the first
// system-call stop after that file has appeared.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli_run.hpp"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> temporary_files(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().starts_with(".quarlet-"))
            names.push_back(entry.path().filename().string());
    return names;
}

struct SignalledWrite {
    bool skipped = false;     // ptrace is not allowed here
    bool signal_sent = false; // the temporary file appeared while traced
    int killed_by = 0;        // the signal that ended the program, 0 if none
    int exit_status = -1;     // its exit status when it exited
};

// Runs `quarlet --write-config {target}` and sends `signal` once a temporary
// file exists beside the target, while the program is stopped in or right
// after the system call that created it; then lets it run on untraced.
SignalledWrite write_config_signalled_at_temporary_file(const fs::path& target, int signal,
                                                        const fs::path& stderr_path) {
    std::string exe = QUARLET_EXE;
    std::string option = "--write-config";
    std::string path = target.string();
    std::vector<char*> argv{exe.data(), option.data(), path.data(), nullptr};
    std::string home = "HOME=" + target.parent_path().string();
    std::vector<char*> envp{home.data(), nullptr};

    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(err, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        const rlimit no_core{0, 0}; // SIGQUIT would dump one
        ::setrlimit(RLIMIT_CORE, &no_core);
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(125);
        ::raise(SIGSTOP);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    SignalledWrite outcome;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return outcome;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) {
        outcome.skipped = true;
        return outcome;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    int inject = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, inject) != 0 ||
            ::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
            break;
        const int stop = WSTOPSIG(status);
        const bool syscall_stop = stop == (SIGTRAP | 0x80);
        // Our own stops (the exec event) are not signals for the program.
        inject = syscall_stop || stop == SIGTRAP ? 0 : stop;
        if (syscall_stop && !temporary_files(target.parent_path()).empty()) {
            ::kill(pid, signal);
            outcome.signal_sent = true;
            ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
            break;
        }
    }
    while (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        if (::waitpid(pid, &status, 0) != pid)
            return outcome;
    }
    if (WIFSIGNALED(status))
        outcome.killed_by = WTERMSIG(status);
    else
        outcome.exit_status = WEXITSTATUS(status);
    return outcome;
}

} // namespace

TEST(WriteConfig, ATerminatingSignalWaitsUntilTheTemporaryFileIsRenamed) {
    for (int signal : {SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        cli::TempDir dir;
        const fs::path target = dir.path() / "config";
        const fs::path stderr_path = dir.path() / "stderr";
        const SignalledWrite outcome =
            write_config_signalled_at_temporary_file(target, signal, stderr_path);
        if (outcome.skipped)
            GTEST_SKIP() << "ptrace is not allowed here";
        ASSERT_TRUE(outcome.signal_sent)
            << "no temporary file appeared; exit status " << outcome.exit_status << "\n"
            << cli::read_file(stderr_path);
        // The signal still ends the program, but only once the file is in place.
        EXPECT_EQ(outcome.killed_by, signal);
        EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(cli::read_file(target), cli::DEFAULT_CONFIG_TEXT);
    }
}
