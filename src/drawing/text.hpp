#pragma once
// Laying out, measuring and drawing one line of text with the run's font.

#include <cstdint>
#include <string_view>
#include <vector>

#include "config/settings.hpp"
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

std::vector<GlyphPlacement> layout_text(const Font& font, std::string_view text, float px,
                                        float x, float y);
float text_extent(const Font& font, std::string_view text, float px);
void draw_text(PixelBuffer& buffer, const Font& font, std::string_view text,
               Rgb color, float px, float x, float y);
void draw_text_right(PixelBuffer& buffer, const Font& font, std::string_view text,
                     Rgb color, float px, float right_x, float y);
