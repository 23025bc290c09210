// SPDX-License-Identifier: MIT
#pragma once
// The commands the clicks start.

#include <optional>
#include <string>

// Starts "sh" "-c" {command} without waiting, in a session of its own;
// nothing for an unset or empty command. True when a child was started (and
// will need reaping).
bool run_click_command(const std::optional<std::string>& command);
