// SPDX-License-Identifier: MIT
#pragma once
// The font the drawing tests and benchmarks use, parsed once per process.

#include <optional>
#include <string>

#include "drawing/font.hpp"
#include "fontfind/find_font.hpp"

namespace test_support {

inline constexpr const char* TEST_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The parsed font, or nullptr with the reason in *why.
inline const Font* test_font(std::string* why = nullptr) {
    static std::string reason;
    static const std::optional<Font> font = []() -> std::optional<Font> {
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
