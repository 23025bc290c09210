// SPDX-License-Identifier: MIT
#pragma once
// The normal run: detach, font, dock window, sampler, loop.

#include "base/args.hpp"
#include "config/settings.hpp"

// Returns the exit status.
int run_monitor(const Args& args, const Settings& settings);
