// SPDX-License-Identifier: MIT
#pragma once
// A hostile font made on the fly from the test font: units per em down to 16,
// the smallest the font check admits (every glyph 128 times larger than with
// the font's own 2048), and one glyph's outline blown up to a huge square.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drawing/font.hpp"
#include "test_font.hpp"

namespace test_support {

// The bytes of TEST_FONT_PATH with the units per em of its head table set to
// `units` and, when `blown` is a character, that character's glyph replaced by
// a square from -extent to +extent font units on both axes. Nothing when the
// file does not have the expected shape.
inline std::optional<std::vector<std::uint8_t>>
hostile_font_bytes(std::uint16_t units, char32_t blown = 0, std::int16_t extent = 12000) {
    auto read = read_font_file(TEST_FONT_PATH);
    if (!read || read->size() < 12)
        return std::nullopt;
    std::vector<std::uint8_t> b = std::move(*read);
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>((b[at] << 8) | b[at + 1]); };
    auto u32 = [&](std::size_t at) {
        return (static_cast<std::size_t>(b[at]) << 24) |
               (static_cast<std::size_t>(b[at + 1]) << 16) |
               (static_cast<std::size_t>(b[at + 2]) << 8) | b[at + 3];
    };
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        b[at] = static_cast<std::uint8_t>(v >> 8);
        b[at + 1] = static_cast<std::uint8_t>(v & 0xff);
    };
    auto table = [&](const char* name) -> std::optional<std::size_t> {
        for (std::size_t i = 0, tables = u16(4); i < tables && 12 + 16 * i + 16 <= b.size(); ++i) {
            std::size_t record = 12 + 16 * i;
            if (std::string(b.begin() + record, b.begin() + record + 4) == name)
                return u32(record + 8);
        }
        return std::nullopt;
    };
    auto head = table("head");
    if (!head || *head + 54 > b.size())
        return std::nullopt;
    if (blown != 0) {
        // The glyph's index from the untouched font, its data through loca.
        auto font = parse_font(std::vector<std::uint8_t>(b));
        auto loca = table("loca");
        auto glyf = table("glyf");
        if (!font || !loca || !glyf)
            return std::nullopt;
        std::size_t glyph = FT_Get_Char_Index(font->face.get(), blown);
        bool long_offsets = u16(*head + 50) == 1;
        std::size_t start = long_offsets ? u32(*loca + 4 * glyph) : 2 * u16(*loca + 2 * glyph);
        std::size_t end =
            long_offsets ? u32(*loca + 4 * glyph + 4) : 2 * u16(*loca + 2 * glyph + 2);
        // One contour of four on-curve points with 16-bit coordinates: 34 bytes.
        const std::int16_t lo = static_cast<std::int16_t>(-extent), hi = extent;
        const std::int16_t xs[] = {lo, 0, static_cast<std::int16_t>(2 * hi), 0};
        const std::int16_t ys[] = {lo, static_cast<std::int16_t>(2 * hi), 0,
                                   static_cast<std::int16_t>(2 * lo)}; // deltas
        std::size_t at = *glyf + start;
        if (glyph == 0 || end - start < 34 || at + 34 > b.size())
            return std::nullopt;
        for (std::int16_t v : {std::int16_t{1}, lo, lo, hi, hi})
            put16(at, static_cast<std::uint16_t>(v)), at += 2; // contours, bounding box
        put16(at, 3), at += 2;                                 // last point of the contour
        put16(at, 0), at += 2;                                 // no instructions
        for (int i = 0; i < 4; ++i)
            b[at++] = 0x01; // on curve, 16-bit x and y deltas
        for (std::int16_t v : xs)
            put16(at, static_cast<std::uint16_t>(v)), at += 2;
        for (std::int16_t v : ys)
            put16(at, static_cast<std::uint16_t>(v)), at += 2;
        // The left side bearing, which places the outline, goes along with it.
        auto hhea = table("hhea");
        auto hmtx = table("hmtx");
        if (!hhea || !hmtx)
            return std::nullopt;
        std::size_t metrics = u16(*hhea + 34);
        std::size_t bearing =
            glyph < metrics ? *hmtx + 4 * glyph + 2 : *hmtx + 4 * metrics + 2 * (glyph - metrics);
        if (bearing + 2 > b.size())
            return std::nullopt;
        put16(bearing, static_cast<std::uint16_t>(lo));
    }
    put16(*head + 18, units);
    return b;
}

} // namespace test_support
