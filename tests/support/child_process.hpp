// SPDX-License-Identifier: MIT
#pragma once
// Runs a piece of a test in a forked child, under a lowered address-space limit
// or with a watchdog, so that a runaway allocation or a hang fails that test
// instead of taking the whole test process (or the machine) with it.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// AddressSanitizer reserves terabytes of address space up front, so an
// address-space limit cannot be used under it. (g++ announces it with
// __SANITIZE_ADDRESS__, clang through __has_feature.)
#if defined(__SANITIZE_ADDRESS__)
#define QUARLET_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARLET_TEST_UNDER_ASAN 1
#endif
#endif
#ifdef QUARLET_TEST_UNDER_ASAN
inline constexpr bool ADDRESS_LIMIT_WORKS = false;
#else
inline constexpr bool ADDRESS_LIMIT_WORKS = true;
#endif

// How the child ended: its exit status, or 128 + the signal that killed it.
struct ChildEnd {
    int status = -1;
    bool ok() const { return status == 0; }
    std::string describe() const {
        if (status > 128)
            return "killed by signal " + std::to_string(status - 128);
        return "exit status " + std::to_string(status);
    }
};

// Runs `body` in a child process. The child may grow its address space by at
// most `extra_bytes` beyond what it had at the fork (0: no limit) and is killed
// after `watchdog_seconds` (a hang detector, far above any honest run time).
// It exits 0 when `body` returns true, 1 when it returns false or throws.
template <typename Body>
ChildEnd run_in_child(Body body, std::size_t extra_bytes = 0, unsigned watchdog_seconds = 60) {
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(watchdog_seconds);
        std::signal(SIGALRM, SIG_DFL);
        if (extra_bytes != 0) {
            // /proc/self/statm: the first field is the address-space size in pages.
            std::size_t pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlim_t limit =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                extra_bytes;
            rlimit r{limit, limit};
            if (pages == 0 || ::setrlimit(RLIMIT_AS, &r) != 0)
                ::_exit(125);
        }
        bool passed = false;
        try {
            passed = body();
        } catch (...) {
            passed = false;
        }
        std::fflush(nullptr);
        ::_exit(passed ? 0 : 1);
    }
    ChildEnd end;
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) != pid)
        return end;
    if (WIFEXITED(wstatus))
        end.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        end.status = 128 + WTERMSIG(wstatus);
    return end;
}

} // namespace test_support
