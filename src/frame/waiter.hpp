// SPDX-License-Identifier: MIT
#pragma once
// The loop's one sleep: until its next deadline, or until input arrives on the
// X connection, a SIGHUP asks for a reload or a click command ends.
//
// The waiter owns SIGHUP, SIGIO and SIGCHLD. Their handlers only set flags,
// and the three stay blocked except inside the one ppoll that sleeps, which
// unblocks them: a signal that comes while the loop works is delivered when it
// next sleeps, so none is lost between looking at the flags and sleeping.

#include <chrono>
#include <csignal>
#include <expected>

#include "base/error.hpp"

using LoopClock = std::chrono::steady_clock;

// What ended a wait; several at once are all reported. None of the three
// means the deadline came.
struct Wake {
    bool x_input = false;      // input (or a hang-up) on the connection, or events already read
    bool hang_up = false;      // SIGHUP
    bool child_exited = false; // SIGCHLD
};

// The connection as the waiter needs it.
struct WaitedConnection {
    virtual ~WaitedConnection() = default;
    // The socket, watched when SIGIO cannot be had.
    virtual int descriptor() const = 0;
    // Sends the buffered requests before the sleep.
    virtual std::expected<void, Error> flush() = 0;
    // Whether events were read already and wait to be handled.
    virtual bool holds_events() = 0;
};

// How input on the connection wakes the sleep: SIGIO, or (where SIGIO cannot
// be set up for the socket, or when asked) a watch on the socket in the same
// ppoll.
enum class InputNotice { Signal, Poll };

class Waiter {
  public:
    // Installs the handlers and blocks the three signals (whatever mask the
    // process started with, the sleep unblocks them).
    explicit Waiter(WaitedConnection& connection, InputNotice notice = InputNotice::Signal);
    // Gives SIGIO and SIGCHLD back their former actions and the process its
    // former mask; SIGHUP keeps its handler.
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Flushes the connection, then returns at once when a signal came or events
    // were read already, and otherwise sleeps until one of those or `deadline`.
    // Fails only when the flush fails (the connection is broken) or the sleep
    // itself fails.
    std::expected<Wake, Error> wait_until(LoopClock::time_point deadline);

    InputNotice notice() const { return notice_; }

  private:
    WaitedConnection& connection_;
    InputNotice notice_;
    sigset_t former_mask_;
    sigset_t sleep_mask_;
    struct sigaction former_sigio_ {};
    struct sigaction former_sigchld_ {};
};

// The three signals the waiter owns; a child started by the loop gets them
// unblocked.
sigset_t waiter_signals();

// From here on (and before any waiter exists) a SIGHUP only asks the next
// wait for a reload.
void install_sighup_handler();
// Gives SIGHUP back its default action; one that arrived while the handler was
// installed is raised again, so it ends the process as it would have.
void restore_default_sighup();
