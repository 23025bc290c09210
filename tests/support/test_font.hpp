// SPDX-License-Identifier: MIT
#pragma once
// The font the drawing tests and benchmarks use, parsed once per process
// (test_font_path.hpp tells where it is).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/file_read.hpp"
#include "drawing/font.hpp"
#include "test_font_path.hpp"

namespace test_support {

// Larger than any font file the tests read.
inline constexpr std::size_t FONT_FILE_LIMIT = 64 * 1024 * 1024;

// The whole font file's bytes.
inline std::expected<std::vector<std::uint8_t>, Error> read_font_file(const std::string& path) {
    return read_file<std::vector<std::uint8_t>>(path, FONT_FILE_LIMIT);
}

// The parsed font, or nullptr with the reason in *why.
inline Font* test_font(std::string* why = nullptr) {
    static std::string reason;
    static std::optional<Font> font = []() -> std::optional<Font> {
        auto bytes = read_font_file(TEST_FONT_PATH);
        if (!bytes) {
            reason = bytes.error().text;
            return std::nullopt;
        }
        auto parsed = parse_font(std::move(*bytes));
        if (!parsed) {
            reason = parsed.error().text;
            return std::nullopt;
        }
        return std::move(*parsed);
    }();
    if (why != nullptr)
        *why = reason;
    return font ? &*font : nullptr;
}

} // namespace test_support
