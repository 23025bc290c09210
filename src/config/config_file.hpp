// SPDX-License-Identifier: MIT
#pragma once
// Where the configuration file lives, how it is read, and the command-line overrides.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/command_line.hpp"
#include "config/settings.hpp"

// A configuration file larger than this is treated as unreadable (the
// defaults apply), so a stray huge file or a device can never stall start-up.
inline constexpr std::uint64_t MAX_CONFIG_FILE_SIZE = 1024 * 1024;

// `first` and `second` with one "/" between them, unless `first` is empty or
// already ends with "/".
std::string join_path(std::string_view first, std::string_view second);

// The command line's --config path, else $XDG_CONFIG_HOME/Quarlet/config,
// else $HOME/.config/Quarlet/config; nothing when none of them is usable. The
// environment is read on every call.
std::optional<std::string> resolve_config_path(const CommandLine& command_line);

// Applies the lines of a configuration text to `settings` and then the theme
// rule. A line that is not valid UTF-8 is skipped like a line without "=".
void apply_config_text(Settings& settings, std::string_view text);

// The defaults with the configuration file applied. Never fails: a missing,
// unreadable or oversized file gives the defaults.
Settings load_settings(const CommandLine& command_line);

// Sets what the command line sets; a --theme naming zenburn also sets both colours.
void apply_command_line(Settings& settings, const SettingsOverrides& overrides);

// The settings in force: the defaults, the configuration file, then the
// command line. `size_chosen`: the file or the command line set the size.
struct EffectiveSettings {
    Settings settings;
    bool size_chosen = false;
};
EffectiveSettings effective_settings(const CommandLine& command_line);

// What only the start of the monitor reads. A reload may bring new values for
// these into the running settings (and a missing file is written with them);
// they take effect at the next start.
struct StartupSettings {
    std::uint64_t size = 96;  // the window's edge
    bool size_chosen = false; // else a window manager's dock may choose the size
    std::optional<std::string> font;
    std::uint64_t interval = 2; // seconds between samples
    bool background = false;
};
StartupSettings startup_settings(const EffectiveSettings& effective);
