// SPDX-License-Identifier: MIT
#pragma once
// Where the configuration file lives, how it is read, and the command-line overrides.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"

// A configuration file larger than this is treated as unreadable (the
// defaults apply), so a stray huge file or a device can never stall start-up.
inline constexpr std::uint64_t MAX_CONFIG_FILE_SIZE = 1024 * 1024;

// `first` and `second` with one "/" between them, unless `first` is empty or
// already ends with "/".
std::string join_path(std::string_view first, std::string_view second);

// The first "--config" with a non-empty value, else $XDG_CONFIG_HOME/Quarlet/config,
// else $HOME/.config/Quarlet/config; nothing when none of them is usable.
std::optional<std::string> resolve_config_path(const Args& args);

// Applies the lines of a configuration text to `settings` and then the theme
// rule. A line that is not valid UTF-8 is skipped like a line without "=".
void apply_config_text(Settings& settings, std::string_view text);

// The defaults with the configuration file applied. Never fails: a missing,
// unreadable or oversized file gives the defaults.
Settings load_settings(const Args& args);

// --background, --verbose, --quiet, --interval, --size, --font and --theme.
void apply_command_line(Settings& settings, const Args& args);

// The settings a start works with: load_settings, then apply_command_line,
// and whether either of them set the size.
struct StartSettings {
    Settings settings;
    bool size_chosen = false;
};
StartSettings load_start_settings(const Args& args);
