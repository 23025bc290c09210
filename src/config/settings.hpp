// SPDX-License-Identifier: MIT
#pragma once
// The settings record, colours and the one built-in theme.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/args.hpp"
#include "base/rgb.hpp"

inline constexpr Rgb ZENBURN_COLOR{220, 193, 153};
inline constexpr Rgb ZENBURN_DIM_COLOR{180, 158, 125};

inline constexpr std::uint64_t MIN_INTERVAL = 1;
inline constexpr std::uint64_t MIN_SIZE = 64;
inline constexpr std::uint64_t MAX_SIZE = 1024;

struct Settings {
    std::uint64_t interval = 2;
    std::uint64_t size = 96;
    std::optional<std::string> font;
    std::optional<std::string> theme;
    Rgb color{0, 255, 0};
    Rgb dim_color{0, 200, 0};
    std::optional<std::string> left_click;
    std::optional<std::string> middle_click;
    std::optional<std::string> right_click;
    bool background = false;
    bool verbose = false;
    bool quiet = false;

    static Settings defaults() { return Settings{}; }
    friend bool operator==(const Settings&, const Settings&) = default;
};

// Why a number setting was not taken. The configuration file and the command
// line ignore both alike; the wizard remarks on a number out of range.
enum class NumberFault { NotANumber, OutOfRange };

// The one rule for `interval`, wherever it comes from: a decimal number
// (parse_decimal_u64) of at least MIN_INTERVAL.
std::expected<std::uint64_t, NumberFault> parse_interval(std::string_view text);

// The one rule for `size`: a decimal number from MIN_SIZE to MAX_SIZE.
std::expected<std::uint64_t, NumberFault> parse_size(std::string_view text);

// "R, G, B" with Unicode white space allowed around each of the three numbers.
std::optional<Rgb> parse_rgb(std::string_view text);

// "r, g, b"
std::string format_rgb(Rgb color);

bool is_zenburn_theme(const std::optional<std::string>& theme);
