// SPDX-License-Identifier: MIT
#pragma once
// A window's client-side 32-bit image.

#include <cstdint>
#include <vector>

#include "config/settings.hpp"

struct PixelBuffer {
    std::vector<std::uint8_t> bytes; // width * height * 4, row-major, no padding
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The pixel value 0x00RRGGBB is stored in the X server's image byte order:
    // blue first when true, the high byte first otherwise.
    bool lsb_first = true;

    PixelBuffer() = default;
    PixelBuffer(std::uint32_t width, std::uint32_t height, bool lsb_first = true);
};

void clear_buffer(PixelBuffer& buffer);
void put_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, Rgb color, float coverage);
void draw_hline(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y, Rgb color);
void draw_vline(PixelBuffer& buffer, std::int32_t x, std::int32_t y0, std::int32_t y1, Rgb color);
void fill_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y0,
               std::int32_t y1, Rgb color);
