// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../support/processes.hpp"
#include "../support/temp_dir.hpp"
#include "base/file_read.hpp"
#include "base/spawn.hpp"
#include "frame/background.hpp"
#include "frame/click_command.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private directory for the files the commands write.
class ClickCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch.emplace("quarlet-process");
        dir = scratch->path();
    }
    void TearDown() override {
        scratch.reset();
        while (::waitpid(-1, nullptr, 0) > 0) {
        }
    }

    std::string path(const char* name) const { return (dir / name).string(); }

    // The file's text once its writer has finished it (a line ending in "\n").
    static std::string wait_for_file(const std::string& path) {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            if (!text.str().empty() && text.str().back() == '\n')
                return text.str();
            std::this_thread::sleep_for(10ms);
        }
        return {};
    }

    std::optional<test_support::TempDir> scratch;
    fs::path dir;
};

// Our children that have ended but not been collected.
int zombie_children() {
    return static_cast<int>(test_support::zombie_children(::getpid()).size());
}

} // namespace

TEST_F(ClickCommand, ShellSyntaxIsInterpreted) {
    std::string out = path("out");
    run_click_command("printf 'b\\na\\n' | sort > '" + out + ".tmp' && echo done >> '" + out +
                      ".tmp' && mv '" + out + ".tmp' '" + out + "'");
    EXPECT_EQ(wait_for_file(out), "a\nb\ndone\n");
}

TEST_F(ClickCommand, ReturnsWhileTheCommandStillRuns) {
    std::string pid_file = path("pid");
    run_click_command("echo $$ > '" + pid_file + "'; exec sleep 30");
    std::string text = wait_for_file(pid_file);
    ASSERT_FALSE(text.empty());
    pid_t pid = std::stoi(text);
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0); // our child, not yet ended
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(ClickCommand, LeadsASessionOfItsOwnAndGetsDefaultSigpipe) {
    // The program ignores SIGPIPE; its commands must not inherit that.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    std::string out = path("out");
    run_click_command("{ grep SigIgn /proc/$$/status; echo $$; cut -d')' -f2 /proc/$$/stat; } > '" +
                      out + ".tmp'; mv '" + out + ".tmp' '" + out + "'");
    std::string text = wait_for_file(out);
    std::signal(SIGPIPE, previous);

    std::istringstream lines(text);
    std::string label, mask_hex, state;
    long pid = 0, ppid = 0, pgrp = 0, session = 0;
    ASSERT_TRUE(lines >> label >> mask_hex >> pid >> state >> ppid >> pgrp >> session) << text;
    unsigned long long mask = std::stoull(mask_hex, nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << text;
    // Still our child, but what it signals to its group or session stays there.
    EXPECT_EQ(ppid, ::getpid());
    EXPECT_EQ(pgrp, pid);
    EXPECT_EQ(session, pid);
    EXPECT_NE(session, ::getsid(0));
}

TEST_F(ClickCommand, ReapingLeavesNoZombies) {
    for (int i = 0; i < 40; ++i)
        run_click_command("exit 3");
    int left = -1;
    for (int attempt = 0; attempt < 300 && left != 0; ++attempt) {
        std::this_thread::sleep_for(10ms);
        reap_children();
        // Everything reaped and nothing still running: no children remain.
        left = ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? 0 : 1;
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(zombie_children(), 0);
}

TEST_F(ClickCommand, NothingHappensWithoutCommandOrShell) {
    testing::internal::CaptureStderr();
    run_click_command(std::nullopt);
    run_click_command(std::string{});

    // A PATH without sh: no process, no message.
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir.c_str(), 1);
    run_click_command("touch '" + path("made") + "'");
    ::setenv("PATH", old_path.c_str(), 1);

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(fs::exists(path("made")));
}

TEST(Detach, ParentReportsTheChildAndEndsWithWhatTheChildSaid) {
    enum class Child { Confirms, EndsWithoutConfirming, KeepsStarting };
    struct Case {
        const char* name;
        Child child;
        int wait_ms;
        int want_status;
    };
    const Case cases[] = {
        {"running", Child::Confirms, BACKGROUND_START_WAIT_MS, 0},
        {"failed before running", Child::EndsWithoutConfirming, BACKGROUND_START_WAIT_MS, 1},
        // Held until the starting process has given up waiting.
        {"still starting", Child::KeepsStarting, 100, 0},
    };
    auto read_all = [](int fd) {
        std::string text;
        char buf[256];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run the detach in a throw-away process so the test process stays whole.
        int err_pipe[2], info_pipe[2], hold_pipe[2];
        ASSERT_EQ(::pipe(err_pipe), 0);
        ASSERT_EQ(::pipe(info_pipe), 0);
        ASSERT_EQ(::pipe(hold_pipe), 0);
        pid_t starter = ::fork();
        ASSERT_GE(starter, 0);
        if (starter == 0) {
            ::dup2(err_pipe[1], STDERR_FILENO);
            ::close(err_pipe[0]);
            ::close(info_pipe[0]);
            ::close(hold_pipe[1]);
            auto to_starter = detach_to_background(false, c.wait_ms);
            if (!to_starter)
                ::_exit(3);
            // The detached child: report its pid and session, then do as the case says.
            std::string info =
                std::to_string(::getpid()) + " " + std::to_string(::getsid(0)) + "\n";
            (void)!::write(info_pipe[1], info.data(), info.size());
            if (c.child == Child::Confirms)
                confirm_started(std::move(*to_starter));
            if (c.child == Child::KeepsStarting) {
                char byte;
                (void)!::read(hold_pipe[0], &byte, 1);
            }
            ::_exit(0);
        }
        ::close(err_pipe[1]);
        ::close(info_pipe[1]);
        ::close(hold_pipe[0]);
        int status = -1;
        ASSERT_EQ(::waitpid(starter, &status, 0), starter);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.want_status);
        ::close(hold_pipe[1]); // lets a held child go on

        std::string info = read_all(info_pipe[0]); // ends when the detached child exits
        std::string err = read_all(err_pipe[0]);
        long child = 0, session = 0;
        std::istringstream(info) >> child >> session;
        ASSERT_GT(child, 0) << info;
        EXPECT_EQ(err, "Quarlet: backgrounded (pid " + std::to_string(child) + ")\n");
        EXPECT_EQ(session, child); // the child leads a new session
    }
}

// Started now and collected later, as the font query runs while the display
// opens; with a limit inside the pipe's capacity the child's end is waited
// for first, with a larger one the output is read as it comes. Both give the
// same answers.
TEST(CaptureOutput, StartedThenFinishedGivesTheSameAnswersWhateverTheLimit) {
    struct Case {
        const char* script;
        std::size_t limit;
        std::optional<std::string> output; // nothing: an error
        const char* error;
    } cases[] = {
        {"printf answer", 64, "answer", ""},
        {"printf answer", 1 << 20, "answer", ""},
        {"sleep 0.2; printf late", 64, "late", ""},
        {"head -c 100 /dev/zero", 16, std::nullopt,
         "reading from sh: File too large (os error 27)"},
        {"head -c 100000 /dev/zero", 1 << 20, std::string(100000, '\0'), ""},
        {"printf x; exit 3", 64, std::nullopt, "sh failed"},
        {"sleep 600 & printf x", 64, std::nullopt, "sh did not finish in time"},
    };
    for (const Case& c : cases) {
        const std::string argv[] = {"sh", "-c", c.script};
        auto capture = start_capture(argv);
        ASSERT_TRUE(capture) << c.script;
        auto output = std::move(*capture).finish(c.limit);
        if (c.output) {
            ASSERT_TRUE(output) << c.script << ": " << output.error().text;
            EXPECT_EQ(*output, *c.output) << c.script;
        } else {
            ASSERT_FALSE(output) << c.script;
            EXPECT_EQ(output.error().text, c.error) << c.script;
        }
    }
}

TEST(CaptureOutput, ACaptureNeverFinishedTakesItsChildAlong) {
    test_support::TempDir scratch("quarlet-capture");
    const std::string pid_file = scratch / "child";
    {
        const std::string argv[] = {"sh", "-c", "echo $$ > '" + pid_file + "'; exec sleep 600"};
        auto capture = start_capture(argv);
        ASSERT_TRUE(capture);
        // The shell names itself before it becomes the sleep.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::error_code ec;
        while (fs::file_size(pid_file, ec) == 0 || ec) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child never started";
            std::this_thread::sleep_for(5ms);
        }
    }
    std::ifstream in(pid_file);
    pid_t child = 0;
    ASSERT_TRUE(in >> child);
    // Killed and reaped: not even a zombie is left of it.
    EXPECT_NE(::kill(child, 0), 0);
}

TEST(CaptureOutput, ABackgroundChildHoldingTheOutputCostsOnlyTheBoundedWait) {
    // The shell answers and exits at once, but leaves a sleep holding the
    // output pipe open: the read never sees its end.
    test_support::TempDir scratch("quarlet-capture");
    const std::string pid_file = scratch / "background";
    const std::string argv[] = {"sh", "-c",
                                "sleep 600 & echo $! > '" + pid_file + "'; echo answer"};
    const auto start = std::chrono::steady_clock::now();
    auto output = capture_output(argv);
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_FALSE(output);
    EXPECT_EQ(output.error().text, "sh did not finish in time");
    // A hang guard far above READ_WAIT_MS, and far below the sleep.
    EXPECT_LT(took, std::chrono::milliseconds(20 * READ_WAIT_MS));
    // The background child went with the shell's group.
    std::ifstream in(pid_file);
    pid_t background = 0;
    ASSERT_TRUE(in >> background);
    const bool ended = test_support::ends_in_time(background);
    EXPECT_TRUE(ended);
    if (!ended)
        ::kill(background, SIGKILL);
}
