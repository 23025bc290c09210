// SPDX-License-Identifier: MIT
#pragma once
// The normal run: detach, font, dock window, sampler, loop.

#include "config/command_line.hpp"
#include "config/config_file.hpp"
#include "config/settings.hpp"

// Returns the exit status. `startup` is read only here; `settings` are the
// running settings the loop starts with and a reload replaces.
int run_monitor(const CommandLine& command_line, const StartupSettings& startup,
                const Settings& settings);
