// SPDX-License-Identifier: MIT
#include "config/settings.hpp"

#include "base/text.hpp"

namespace {

// Both bounds are inclusive. A number too large for 64 bits fails in parse_decimal_u64 already, so
// it comes back as NotANumber rather than OutOfRange.
std::expected<std::uint64_t, NumberFault> parse_in_range(std::string_view text, std::uint64_t low,
                                                         std::uint64_t high) {
    std::optional<std::uint64_t> value = parse_decimal_u64(text);
    if (!value)
        return std::unexpected(NumberFault::NotANumber);
    if (*value < low || *value > high)
        return std::unexpected(NumberFault::OutOfRange);
    return *value;
}

} // namespace

std::expected<std::uint64_t, NumberFault> parse_interval(std::string_view text) {
    return parse_in_range(text, MIN_INTERVAL, UINT64_MAX);
}

std::expected<std::uint64_t, NumberFault> parse_size(std::string_view text) {
    return parse_in_range(text, MIN_SIZE, MAX_SIZE);
}

// Cuts at commas and parses each piece by itself: "0, 200,0" gives "0", " 200" and "0", trimmed to
// 0, 200 and 0.
std::optional<Rgb> parse_rgb(std::string_view text) {
    std::uint8_t channels[3];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        std::string_view piece = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Must precede the store below, which would otherwise write past the end of `channels`.
        if (count == 3)
            return std::nullopt; // a fourth piece
        // An empty piece is no number, so "1,2,3," fails on its fourth piece and "1,,3" on its
        // second.
        std::optional<std::uint64_t> value = parse_decimal_u64(trim_white_space(piece));
        if (!value || *value > 255)
            return std::nullopt;
        channels[count++] = static_cast<std::uint8_t>(*value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    // Catches too few pieces, such as "1, 2", which leaves the loop with a count of 2.
    if (count != 3)
        return std::nullopt;
    return Rgb{channels[0], channels[1], channels[2]};
}

std::string format_rgb(Rgb c) {
    return std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b);
}

// Ignores case for ASCII letters only and does not trim: "ZenBurn" matches, " zenburn" does not.
// The length test also keeps the indexing below within the string.
bool is_zenburn_theme(const std::optional<std::string>& theme) {
    if (!theme || theme->size() != 7)
        return false;
    constexpr std::string_view zenburn = "zenburn";
    for (std::size_t i = 0; i < 7; ++i) {
        char c = (*theme)[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != zenburn[i])
            return false;
    }
    return true;
}
