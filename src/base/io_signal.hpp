// SPDX-License-Identifier: MIT
#pragma once
// Input noticed through a signal instead of a wait on the descriptor.

#include <expected>

#include "base/error.hpp"

// From here on the kernel sends SIGIO to this process whenever input (or a
// hang-up) arrives on `fd`, a socket or a pipe; other kinds of descriptor are
// refused with ENOTSOCK, since they would never signal. The caller installs
// the handler first: SIGIO's default action ends the process. Fails with the
// errno of the call that failed; nothing is left switched on then.
std::expected<void, Error> signal_on_input(int fd);

// Stops the signals signal_on_input asked for.
void stop_signal_on_input(int fd);
