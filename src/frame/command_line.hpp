// SPDX-License-Identifier: MIT
#pragma once
// The command line: the help text, the unknown-option check, the mode and the slit number.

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

// The help text, every line ended by a line feed.
std::string usage_text();

// Writes the help text to standard error.
void print_usage();

// The first argument from index 1 on that looks like an option ("--" and at
// least two bytes) but is not one of KNOWN_OPTIONS.
std::optional<std::string> find_unknown_option(const Args& args);

// Success when every option is known; otherwise the two unknown-option lines
// as an error of their own (the entry reports it and ends with status 1).
std::expected<void, Error> check_options(const Args& args);

enum class Mode { Help, Configure, WriteConfig, Run };

// --help before --configure before --write-config before the normal run.
Mode choose_mode(const Args& args);

// The value after the first "--dock" when it is an unsigned 32-bit decimal
// number (an optional "+" then digits); nothing otherwise.
std::optional<std::uint32_t> find_dock_slit(const Args& args);
