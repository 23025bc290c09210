// SPDX-License-Identifier: MIT
#pragma once
// The normal run: detach, font, dock window, sampler, loop.

#include "base/args.hpp"
#include "config/settings.hpp"

// Returns the exit status. `size_chosen`: the configuration file or the
// command line set the size (else a window manager's dock may choose it).
int run_monitor(const Args& args, const Settings& settings, bool size_chosen);
