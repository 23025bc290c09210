// SPDX-License-Identifier: MIT
#pragma once
// The background mode: the detach, and the word to the starting process that
// the monitor runs.

#include <expected>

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
