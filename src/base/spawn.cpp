// SPDX-License-Identifier: MIT
#include "base/spawn.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace {

// posix_spawn's two attribute records, destroyed however the call ends.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    bool have_attributes = posix_spawnattr_init(&attributes) == 0;
    bool have_actions = posix_spawn_file_actions_init(&actions) == 0;

    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (have_actions)
            posix_spawn_file_actions_destroy(&actions);
        if (have_attributes)
            posix_spawnattr_destroy(&attributes);
    }
};

bool redirect(posix_spawn_file_actions_t& actions, int from, int to) {
    return from < 0 || posix_spawn_file_actions_adddup2(&actions, from, to) == 0;
}

using Clock = std::chrono::steady_clock;

// The child's wait status once it has ended, or nothing if it still runs at
// `deadline`. It is looked at every millisecond: by the time its output has
// ended it is normally gone or about to be.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR)
            return std::nullopt;
        Clock::time_point now = Clock::now();
        if (now >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(1)));
    }
}

// Kills a child that leads its own process group together with everything it
// started, then reaps it. The group goes first, while the unreaped child still
// holds its pid, so the id cannot name anybody else's group.
void kill_and_reap(pid_t pid) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

std::expected<pid_t, Error> spawn_child(std::span<const std::string> argv,
                                        const ChildStdio& stdio) {
    if (argv.empty())
        return std::unexpected(os_error(EINVAL, "cannot start a child"));
    SpawnSetup setup;
    if (!setup.have_attributes || !setup.have_actions)
        return std::unexpected(os_error(ENOMEM, "cannot start " + argv[0]));

    // An ignored signal stays ignored across exec; the child's pipelines
    // must see SIGPIPE as usual.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (stdio.new_session)
        flags = static_cast<short>(flags | POSIX_SPAWN_SETSID);
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    if (stdio.unblocked) {
        for (int signal = 1; signal < NSIG; ++signal) {
            if (sigismember(stdio.unblocked, signal) == 1)
                sigdelset(&mask, signal);
        }
        flags = static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK);
    }
    if (posix_spawnattr_setsigdefault(&setup.attributes, &defaults) != 0 ||
        posix_spawnattr_setsigmask(&setup.attributes, &mask) != 0 ||
        posix_spawnattr_setflags(&setup.attributes, flags) != 0 ||
        !redirect(setup.actions, stdio.in, STDIN_FILENO) ||
        !redirect(setup.actions, stdio.out, STDOUT_FILENO) ||
        !redirect(setup.actions, stdio.err, STDERR_FILENO))
        return std::unexpected(os_error(ENOMEM, "cannot start " + argv[0]));

    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    std::vector<std::string> copies(argv.begin(), argv.end());
    for (std::string& arg : copies)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    pid_t pid = -1;
    if (int error = posix_spawnp(&pid, copies[0].c_str(), &setup.actions, &setup.attributes,
                                 pointers.data(), environ);
        error != 0)
        return std::unexpected(os_error(error, "cannot start " + argv[0]));
    return pid;
}

std::expected<OutputCapture, Error> start_capture(std::span<const std::string> argv) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(READ_WAIT_MS);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(os_error(errno, "cannot start " + argv[0]));
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    // Only our end waits without blocking; the child writes as usual.
    if (::fcntl(read_end.get(), F_SETFL, O_NONBLOCK) != 0)
        return std::unexpected(os_error(errno, "cannot start " + argv[0]));
    UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null)
        return std::unexpected(os_error(errno, "/dev/null"));

    // A group of its own, so that a background child it leaves holding the
    // output is killed with it.
    auto pid = spawn_child(
        argv, {.in = null.get(), .out = write_end.get(), .err = null.get(), .new_session = true});
    if (!pid)
        return pass_error(pid);
    // Only the child keeps the write end now, so the read ends when it does.
    return OutputCapture(argv[0], *pid, std::move(read_end), deadline);
}

OutputCapture::OutputCapture(std::string program, pid_t pid, UniqueFd output,
                             std::chrono::steady_clock::time_point deadline)
    : program_(std::move(program)), pid_(pid), output_(std::move(output)), deadline_(deadline) {}

OutputCapture::OutputCapture(OutputCapture&& other) noexcept
    : program_(std::move(other.program_)), pid_(std::exchange(other.pid_, -1)),
      output_(std::move(other.output_)), deadline_(other.deadline_) {}

OutputCapture::~OutputCapture() {
    if (pid_ > 0)
        kill_and_reap(pid_);
}

std::expected<std::string, Error> OutputCapture::finish(std::size_t limit) && {
    const pid_t pid = std::exchange(pid_, -1);
    const auto left_ms = [&] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    };
    // When all the child may write fits the pipe, it never waits for us: one
    // wait for its end, after which its output and the pipe's end are there
    // to read and it is there to reap, where reading as it writes would wake
    // for the output, its end and its exit in turn.
    const int capacity = ::fcntl(output_.get(), F_GETPIPE_SZ);
    if (capacity > 0 && limit < static_cast<std::size_t>(capacity)) {
        if (UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); ended) {
            pollfd watch{ended.get(), POLLIN, 0};
            while (::poll(&watch, 1, left_ms()) < 0 && errno == EINTR) {
            }
        }
    }
    std::string output;
    auto read = read_to_end(output_.get(), output, limit, left_ms());
    // Closed before the wait, so a child that is still writing cannot block it.
    output_.reset();
    std::optional<int> status = read ? wait_until(pid, deadline_) : std::nullopt;
    if (!status) {
        // Past its time, or writing more than is taken: it goes, and with it
        // everything it started.
        kill_and_reap(pid);
        if (read || read.error().os_code == EAGAIN)
            return std::unexpected(system_error(program_ + " did not finish in time"));
        return std::unexpected(os_error(read.error().os_code, "reading from " + program_));
    }
    if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return std::unexpected(system_error(program_ + " failed"));
    return output;
}

std::expected<std::string, Error> capture_output(std::span<const std::string> argv,
                                                 std::size_t limit) {
    auto capture = start_capture(argv);
    if (!capture)
        return pass_error(capture);
    return std::move(*capture).finish(limit);
}

std::size_t reap_children() {
    std::size_t reaped = 0;
    int status;
    while (::waitpid(-1, &status, WNOHANG) > 0)
        ++reaped;
    return reaped;
}
