// SPDX-License-Identifier: MIT
#pragma once
// Laying out, measuring and drawing one line of text with the run's font.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/rgb.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"

struct GlyphPlacement {
    std::uint16_t glyph = 0;
    float px = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Pixel sizes above this (and sizes that are not numbers) are not drawn and
// measure 0, like sizes of 0 or less; the program's own sizes stay far below.
inline constexpr float MAX_PIXEL_SIZE = 65536.0f;

// The rows row..row+height-1 and columns column..column+width-1 of a glyph's
// coverage bitmap that land in the buffer; width and height are both 0 when
// none does.
struct GlyphClip {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const GlyphClip&) const = default;
};

// The part of a width × height bitmap whose top-left pixel lies at (x0, y0)
// that falls inside a buffer_width × buffer_height buffer. Only this part of
// a glyph is rasterized.
GlyphClip visible_glyph_clip(std::int64_t x0, std::int64_t y0, std::uint32_t width,
                             std::uint32_t height, std::int64_t buffer_width,
                             std::int64_t buffer_height);

std::vector<GlyphPlacement> layout_text(Font& font, std::string_view text, float px, float x,
                                        float y);
float text_extent(Font& font, std::string_view text, float px);
void draw_text(PixelBuffer& buffer, Font& font, std::string_view text, Rgb color, float px, float x,
               float y);
void draw_text_right(PixelBuffer& buffer, Font& font, std::string_view text, Rgb color, float px,
                     float right_x, float y);
// The pixels the glyph bitmaps of `text` cover when it is drawn from (x, y):
// the smallest rectangle holding them all, edges included. Every pixel the
// text can ink lies inside it (anti-aliased edges too). `empty` when no glyph
// has a bitmap (an empty text, spaces only, an unusable size).
struct TextBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = -1;
    std::int32_t bottom = -1;
    bool empty = true;
    friend bool operator==(const TextBox&, const TextBox&) = default;
};
TextBox text_box(Font& font, std::string_view text, float px, float x, float y);
// A text drawn from y at pixel size px has its baseline at y + text_ascent.
float text_ascent(const Font& font, float px);
// Measures and rasterizes the glyphs of `text` at pixel size px into the
// font's glyph cache without drawing them, so that a later draw_text of
// them needs no FreeType work.
void cache_text_glyphs(Font& font, std::string_view text, float px);
