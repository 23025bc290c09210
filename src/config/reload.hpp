// SPDX-License-Identifier: MIT
#pragma once
// Reading the configuration again while the monitor runs.

#include "config/command_line.hpp"
#include "config/settings.hpp"

enum class ReloadTrigger { MiddleClick, Sighup };

// Recreates a missing file from the running settings, rebuilds the settings
// from the file and the command line, replaces `settings` whole and confirms.
void reload_settings(Settings& settings, const CommandLine& command_line, ReloadTrigger trigger);
