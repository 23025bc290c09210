// SPDX-License-Identifier: MIT
#pragma once
// A window's client-side 32-bit image.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rgb.hpp"

struct PixelBuffer {
    std::vector<std::uint8_t> bytes; // width * height * 4, row-major, no padding
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    PixelBuffer() = default;
    PixelBuffer(std::uint32_t width, std::uint32_t height);
};

// Every pixel is the 32-bit value 0x00RRGGBB in the host's byte order; what
// the screen makes of it is the display's business.
inline constexpr std::uint32_t pixel_value(Rgb color) {
    return std::uint32_t{color.r} << 16 | std::uint32_t{color.g} << 8 | color.b;
}

void clear_buffer(PixelBuffer& buffer);
void put_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, Rgb color, float coverage);
// One row of a glyph: `count` pixels from (x, y) on, each put as put_pixel puts
// `color` at coverage[i] / 255; a coverage of 0 leaves its pixel as it is.
// The part of the run outside the buffer is left out.
void put_coverage_run(PixelBuffer& buffer, std::int64_t x, std::int64_t y, Rgb color,
                      const std::uint8_t* coverage, std::size_t count);
void draw_hline(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y, Rgb color);
void draw_vline(PixelBuffer& buffer, std::int32_t x, std::int32_t y0, std::int32_t y1, Rgb color);
void fill_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y0,
               std::int32_t y1, Rgb color);
