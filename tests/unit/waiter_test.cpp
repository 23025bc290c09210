// SPDX-License-Identifier: MIT
// The loop's one sleep: what wakes it, and that a signal that comes before it
// sleeps is not lost. The connection is one end of a socket pair; the
// deadlines are far away, so a wait that returns with a reason returned for
// that reason and not because time ran out.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/temp_dir.hpp"
#include "base/unique_fd.hpp"
#include "frame/click_command.hpp"
#include "frame/waiter.hpp"

using namespace std::chrono_literals;

namespace {

// A socket pair standing in for the X connection: the waiter watches `ours`,
// the test writes to `theirs` as the server would.
struct PairConnection final : WaitedConnection {
    UniqueFd ours;
    UniqueFd theirs;
    bool holds = false;       // what holds_events answers
    bool flush_fails = false; // the connection is broken
    int flushes = 0;

    PairConnection() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ours = UniqueFd(ends[0]);
        theirs = UniqueFd(ends[1]);
    }
    int descriptor() const override { return ours.get(); }
    std::expected<void, Error> flush() override {
        ++flushes;
        if (flush_fails)
            return std::unexpected(system_error("X connection lost"));
        return {};
    }
    bool holds_events() override { return holds; }
};

// Far enough that no wait here ends by it unless the test says so.
LoopClock::time_point far_off() {
    return LoopClock::now() + 60s;
}

bool pending(int signal) {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, signal) == 1;
}

bool blocked(int signal) {
    sigset_t set;
    ::sigprocmask(SIG_BLOCK, nullptr, &set);
    return sigismember(&set, signal) == 1;
}

// Each test leaves SIGHUP with its default action, as the test process had it.
class WaiterTest : public ::testing::Test {
  protected:
    void TearDown() override { std::signal(SIGHUP, SIG_DFL); }
};

TEST_F(WaiterTest, ASighupRaisedJustBeforeTheWaitEndsItAtOnce) {
    PairConnection connection;
    Waiter waiter(connection);
    // Blocked while the loop works: the signal waits for the sleep.
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(pending(SIGHUP));
    auto wake = waiter.wait_until(far_off());
    ASSERT_TRUE(wake);
    EXPECT_TRUE(wake->hang_up);
    EXPECT_FALSE(wake->x_input);
    EXPECT_FALSE(wake->child_exited);
    EXPECT_FALSE(pending(SIGHUP));
    // Several are one wake, and taken once.
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(waiter.wait_until(far_off())->hang_up);
    EXPECT_FALSE(waiter.wait_until(LoopClock::now())->hang_up);
}

// Signals the process inherited blocked are still what wakes the sleep.
TEST_F(WaiterTest, TheSleepUnblocksItsSignalsWhateverTheProcessInherited) {
    sigset_t owned = waiter_signals();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &owned, &before);
    {
        PairConnection connection;
        Waiter waiter(connection);
        ASSERT_EQ(::raise(SIGHUP), 0);
        auto wake = waiter.wait_until(far_off());
        ASSERT_TRUE(wake);
        EXPECT_TRUE(wake->hang_up);
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

TEST_F(WaiterTest, TheSignalsAreBlockedOnlyWhileTheWaiterLives) {
    const bool hup_before = blocked(SIGHUP);
    {
        PairConnection connection;
        Waiter waiter(connection);
        EXPECT_TRUE(blocked(SIGHUP));
        EXPECT_TRUE(blocked(SIGIO));
        EXPECT_TRUE(blocked(SIGCHLD));
    }
    EXPECT_EQ(blocked(SIGHUP), hup_before);
    EXPECT_FALSE(blocked(SIGCHLD));
}

} // namespace

// The way by its name, not its bytes, in GoogleTest's output.
static void PrintTo(InputNotice notice, std::ostream* os) {
    *os << (notice == InputNotice::Signal ? "InputNotice::Signal" : "InputNotice::Poll");
}

namespace {

// Either way of noticing input: SIGIO, or the watch on the socket.
class WaiterInput : public ::testing::TestWithParam<InputNotice> {
  protected:
    void TearDown() override { std::signal(SIGHUP, SIG_DFL); }
};

TEST_P(WaiterInput, AByteOnTheSocketWakesItWithXInput) {
    PairConnection connection;
    Waiter waiter(connection, GetParam());
    ASSERT_EQ(waiter.notice(), GetParam());

    // Arrived before the wait.
    ASSERT_EQ(::write(connection.theirs.get(), "x", 1), 1);
    auto wake = waiter.wait_until(far_off());
    ASSERT_TRUE(wake);
    EXPECT_TRUE(wake->x_input);
    EXPECT_FALSE(wake->hang_up);
    char byte;
    ASSERT_EQ(::read(connection.ours.get(), &byte, 1), 1); // the pass reads it

    // Arriving during the sleep.
    std::thread server([&] {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(::write(connection.theirs.get(), "y", 1), 1);
    });
    wake = waiter.wait_until(far_off());
    server.join();
    ASSERT_TRUE(wake);
    EXPECT_TRUE(wake->x_input);
}

TEST_P(WaiterInput, AHangUpOfTheConnectionWakesIt) {
    PairConnection connection;
    Waiter waiter(connection, GetParam());
    connection.theirs.reset();
    auto wake = waiter.wait_until(far_off());
    ASSERT_TRUE(wake);
    EXPECT_TRUE(wake->x_input);
}

INSTANTIATE_TEST_SUITE_P(Waiter, WaiterInput,
                         ::testing::Values(InputNotice::Signal, InputNotice::Poll),
                         [](const auto& info) {
                             return info.param == InputNotice::Signal ? "Sigio" : "SocketWatch";
                         });

TEST_F(WaiterTest, ADescriptorThatCannotSignalIsWatchedInstead) {
    struct PipeConnection final : WaitedConnection {
        UniqueFd file{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
        int descriptor() const override { return file.get(); }
        std::expected<void, Error> flush() override { return {}; }
        bool holds_events() override { return false; }
    } connection;
    Waiter waiter(connection);
    EXPECT_EQ(waiter.notice(), InputNotice::Poll);
}

TEST_F(WaiterTest, APastDeadlineReturnsAtOnceAfterTheFlush) {
    PairConnection connection;
    Waiter waiter(connection);
    auto wake = waiter.wait_until(LoopClock::now() - 1s);
    ASSERT_TRUE(wake);
    EXPECT_FALSE(wake->x_input || wake->hang_up || wake->child_exited);
    EXPECT_EQ(connection.flushes, 1);
}

TEST_F(WaiterTest, AShortDeadlineEndsTheSleep) {
    PairConnection connection;
    Waiter waiter(connection);
    const LoopClock::time_point deadline = LoopClock::now() + 20ms;
    auto wake = waiter.wait_until(deadline);
    ASSERT_TRUE(wake);
    EXPECT_FALSE(wake->x_input || wake->hang_up || wake->child_exited);
    EXPECT_GE(LoopClock::now(), deadline);
}

TEST_F(WaiterTest, EventsAlreadyReadAreNeverSleptOn) {
    PairConnection connection;
    Waiter waiter(connection);
    connection.holds = true;
    auto wake = waiter.wait_until(far_off());
    ASSERT_TRUE(wake);
    EXPECT_TRUE(wake->x_input);
}

TEST_F(WaiterTest, ABrokenConnectionIsAnError) {
    PairConnection connection;
    Waiter waiter(connection);
    connection.flush_fails = true;
    auto wake = waiter.wait_until(far_off());
    ASSERT_FALSE(wake);
    EXPECT_EQ(wake.error().text, "X connection lost");
}

TEST_F(WaiterTest, AChildsExitWakesIt) {
    PairConnection connection;
    Waiter waiter(connection);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    auto wake = waiter.wait_until(far_off());
    ASSERT_TRUE(wake);
    EXPECT_TRUE(wake->child_exited);
    EXPECT_EQ(::waitpid(child, nullptr, 0), child);
}

// A click command does not inherit the signals the loop keeps blocked; any
// other blocked signal it inherits as it is. The shell is bash here: dash
// unblocks every signal itself, which would hide what the program does.
TEST_F(WaiterTest, AClickCommandStartsWithTheLoopsSignalsUnblocked) {
    test_support::TempDir dir("quarlet-waiter");
    std::filesystem::create_symlink("/bin/bash", dir / "sh");
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path().string() + ":" + old_path).c_str(), 1);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &usr1, nullptr);

    const std::string out = dir / "status";
    bool started = false;
    std::optional<Wake> wake;
    {
        PairConnection connection;
        Waiter waiter(connection);
        started = run_click_command("grep SigBlk /proc/$$/status > '" + out + "'");
        if (auto woken = waiter.wait_until(far_off()))
            wake = *woken;
    }
    ::sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
    ::setenv("PATH", old_path.c_str(), 1);
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(wake);
    EXPECT_TRUE(wake->child_exited);

    std::string label, hex;
    std::ifstream(out) >> label >> hex;
    ASSERT_EQ(label, "SigBlk:");
    const unsigned long long mask = std::stoull(hex, nullptr, 16);
    for (int signal : {SIGHUP, SIGIO, SIGUSR1})
        EXPECT_EQ((mask >> (signal - 1)) & 1, signal == SIGUSR1 ? 1u : 0u) << "signal " << signal;
}

} // namespace
