// SPDX-License-Identifier: MIT
#include "frame/waiter.hpp"

#include <atomic>
#include <cerrno>

#include <poll.h>

#include "base/io_signal.hpp"

namespace {

// Set by the handlers, taken by wait_until while the signals are blocked.
std::atomic<bool> hang_up_flag{false};
std::atomic<bool> input_flag{false};
std::atomic<bool> child_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_sighup(int) {
    hang_up_flag.store(true);
}

void on_sigio(int) {
    input_flag.store(true);
}

void on_sigchld(int) {
    child_flag.store(true);
}

void install(int signal, void (*handler)(int), int flags, struct sigaction* former) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART | flags;
    sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, former);
}

timespec as_timespec(LoopClock::duration left) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
    return {.tv_sec = static_cast<time_t>(seconds.count()),
            .tv_nsec = static_cast<long>(nanos.count())};
}

} // namespace

sigset_t waiter_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGIO);
    sigaddset(&set, SIGCHLD);
    return set;
}

void install_sighup_handler() {
    install(SIGHUP, on_sighup, 0, nullptr);
}

void restore_default_sighup() {
    std::signal(SIGHUP, SIG_DFL);
    if (hang_up_flag.exchange(false))
        std::raise(SIGHUP);
}

Waiter::Waiter(WaitedConnection& connection, InputNotice notice)
    : connection_(connection), notice_(notice) {
    const sigset_t owned = waiter_signals();
    ::sigprocmask(SIG_BLOCK, &owned, &former_mask_);
    sleep_mask_ = former_mask_;
    sigdelset(&sleep_mask_, SIGHUP);
    sigdelset(&sleep_mask_, SIGIO);
    sigdelset(&sleep_mask_, SIGCHLD);

    install_sighup_handler();
    // Stopped and continued children are none of the loop's business.
    install(SIGCHLD, on_sigchld, SA_NOCLDSTOP, &former_sigchld_);
    install(SIGIO, on_sigio, 0, &former_sigio_);
    if (notice_ == InputNotice::Signal && !signal_on_input(connection_.descriptor()))
        notice_ = InputNotice::Poll;
    // Input that came before the watch began is found by the first look at
    // the connection, whichever way it is noticed.
}

Waiter::~Waiter() {
    if (notice_ == InputNotice::Signal)
        stop_signal_on_input(connection_.descriptor());
    // A SIGIO the watch raised is the waiter's: taken here, not left to the
    // former action (which would end the process).
    sigset_t sigio;
    sigemptyset(&sigio);
    sigaddset(&sigio, SIGIO);
    const timespec no_wait{};
    while (::sigtimedwait(&sigio, nullptr, &no_wait) > 0) {
    }
    ::sigaction(SIGIO, &former_sigio_, nullptr);
    ::sigaction(SIGCHLD, &former_sigchld_, nullptr);
    input_flag.store(false);
    child_flag.store(false);
    ::sigprocmask(SIG_SETMASK, &former_mask_, nullptr);
}

std::expected<Wake, Error> Waiter::wait_until(LoopClock::time_point deadline) {
    if (auto flushed = connection_.flush(); !flushed)
        return pass_error(flushed);
    pollfd socket{connection_.descriptor(), POLLIN, 0};
    const bool watch_socket = notice_ == InputNotice::Poll;
    bool readable = false;
    for (;;) {
        // The signals are blocked here: a flag cannot be set between this look
        // and the sleep, only during the sleep, which it then ends.
        Wake wake{
            .x_input = input_flag.exchange(false),
            .hang_up = hang_up_flag.exchange(false),
            .child_exited = child_flag.exchange(false),
        };
        if (!wake.x_input)
            wake.x_input = readable || connection_.holds_events();
        if (wake.x_input || wake.hang_up || wake.child_exited)
            return wake;
        const LoopClock::time_point now = LoopClock::now();
        if (now >= deadline)
            return wake;
        const timespec left = as_timespec(deadline - now);
        const int ready =
            ::ppoll(watch_socket ? &socket : nullptr, watch_socket ? 1 : 0, &left, &sleep_mask_);
        // Readable, hung up or failed: the pass finds out which.
        readable = ready > 0;
        if (ready < 0 && errno != EINTR)
            return std::unexpected(os_error(errno, "waiting for input"));
        // Otherwise a signal (its flag is looked at next) or the time is up.
    }
}
