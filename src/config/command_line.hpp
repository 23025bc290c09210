// SPDX-License-Identifier: MIT
#pragma once
// The command line, read once: the help text, the unknown-option check, the
// mode, the configuration path, the overrides of the settings, the slit number
// and the path the configuration modes save to.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/args.hpp"
#include "base/error.hpp"

inline constexpr std::array<std::string_view, 12> KNOWN_OPTIONS = {
    "--size",    "--font",  "--interval",     "--theme",     "--background", "--dock",
    "--verbose", "--quiet", "--write-config", "--configure", "--config",     "--help",
};

enum class Mode { Help, Configure, WriteConfig, Run };

// What the command line sets in the settings, applied over the configuration
// file at start-up and after every reload. The three flags can only turn a
// setting on; a number is there only when some occurrence was valid (the
// last valid one counts); a text is the last occurrence's, even when empty.
struct SettingsOverrides {
    bool background = false;
    bool verbose = false;
    bool quiet = false;
    std::optional<std::uint64_t> interval;
    std::optional<std::uint64_t> size;
    std::optional<std::string> font;
    std::optional<std::string> theme;
    // Some --theme named the zenburn theme: both colours are zenburn's, even
    // when a later --theme names another.
    bool zenburn_colors = false;
    friend bool operator==(const SettingsOverrides&, const SettingsOverrides&) = default;
};

// The argument list as the program reads it.
struct CommandLine {
    Mode mode = Mode::Run;
    // The first argument that looks like an option but is none; reported
    // unless the mode is Help.
    std::optional<std::string> unknown_option;
    // The value of the first "--config" when it has one that is not empty.
    std::optional<std::string> config_path;
    SettingsOverrides overrides;
    // The value of the first "--dock" when it is a slit number.
    std::optional<std::uint32_t> slit;
    // The value of the first "--write-config" unless it is missing or begins
    // with "--".
    std::optional<std::string> save_path;
    // The list itself, program name first: the command a window manager runs
    // to start the program again.
    Args arguments;
};

// Reads every option of `args` (the program name at index 0).
CommandLine parse_command_line(const Args& args);

// The help text, every line ended by a line feed.
std::string usage_text();

// Writes the help text to standard error.
void print_usage();

// The first argument from index 1 on that looks like an option ("--" and at
// least two bytes) but is not one of KNOWN_OPTIONS.
std::optional<std::string> find_unknown_option(const Args& args);

// Success when every option is known; otherwise the two unknown-option lines
// as an error of their own (the entry reports it and ends with status 1).
std::expected<void, Error> check_options(const CommandLine& command_line);

// --help before --configure before --write-config before the normal run.
Mode choose_mode(const Args& args);

// The value after the first "--dock" when it is an unsigned 32-bit decimal
// number (an optional "+" then digits); nothing otherwise.
std::optional<std::uint32_t> find_dock_slit(const Args& args);
