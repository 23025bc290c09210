#pragma once
// The command line: the help text, the unknown-option check, the mode and the slit number.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.hpp"

inline constexpr std::array<std::string_view, 12> KNOWN_OPTIONS = {
    "--size",   "--font",  "--interval",     "--theme",     "--background", "--dock",
    "--verbose", "--quiet", "--write-config", "--configure", "--config",     "--help",
};

// The 25 lines of the help text, each ended by a line feed.
std::string usage_text();

// Writes the help text to standard error.
void print_usage();

// The first argument from index 1 on that looks like an option ("--" and at
// least two bytes) but is not one of KNOWN_OPTIONS.
std::optional<std::string> find_unknown_option(const Args& args);

// Returns true when every option is known; otherwise writes the two
// unknown-option lines and returns false (the entry then ends with status 1).
bool check_options(const Args& args);

enum class Mode { Help, Configure, WriteConfig, Run };

// --help before --configure before --write-config before the normal run.
Mode choose_mode(const Args& args);

// True when some argument, the program name included, is exactly `option`.
bool has_argument(const Args& args, std::string_view option);

// The value after the first "--dock" when it is an unsigned 32-bit decimal
// number (an optional "+" then digits); nothing otherwise.
std::optional<std::uint32_t> find_dock_slit(const Args& args);
