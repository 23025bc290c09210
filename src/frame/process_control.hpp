// SPDX-License-Identifier: MIT
#pragma once
// The standard descriptors, background mode and the click commands.

#include <expected>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

// How long the starting process of the background mode waits to learn whether
// the detached one has started.
inline constexpr int BACKGROUND_START_WAIT_MS = 5000;

// Forks; returns only in the child that goes on, with the write end of a pipe
// (close-on-exec) that it hands to confirm_started once the monitor runs. The
// parent prints its line (unless quiet) and waits up to `wait_ms` for the
// child: it exits 1 when the child ended without confirming (the child has
// reported why), otherwise 0 (confirmed, or still starting). A failed fork is
// the error "Quarlet: fork failed", reported as a line of its own.
std::expected<UniqueFd, Error> detach_to_background(bool quiet,
                                                    int wait_ms = BACKGROUND_START_WAIT_MS);

// Tells the starting process that the monitor runs, and closes the pipe;
// nothing for an empty descriptor (not detached).
void confirm_started(UniqueFd to_starter);

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, so
// that no file or connection opened later takes one of their numbers.
void open_closed_standard_descriptors();

// Unblocks the signals the program acts on or keeps the default action of
// (SIGHUP, SIGIO, SIGCHLD, SIGINT, SIGTERM, SIGQUIT): a launcher may leave
// them blocked, and a blocked SIGIO would leave the monitor deaf to its X
// connection. Signals a launcher set to be ignored stay ignored.
void unblock_program_signals();

// Starts "sh" "-c" {command} without waiting, in a session of its own;
// nothing for an unset or empty command. True when a child was started (and
// will need reaping).
bool run_click_command(const std::optional<std::string>& command);
