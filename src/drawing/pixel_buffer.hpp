#pragma once
// A window's client-side 32-bit image and its upload with one PutImage.

#include <cstdint>
#include <expected>
#include <vector>

#include <xcb/xcb.h>

#include "config/settings.hpp"
#include "frame/error.hpp"

struct PixelBuffer {
    std::vector<std::uint8_t> bytes; // width * height * 4, row-major, no padding
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    PixelBuffer() = default;
    PixelBuffer(std::uint32_t width, std::uint32_t height);
};

void clear_buffer(PixelBuffer& buffer);
void put_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, Rgb color, bool lsb_first,
               float coverage);
void draw_hline(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y, Rgb color,
                bool lsb_first);
void draw_vline(PixelBuffer& buffer, std::int32_t x, std::int32_t y0, std::int32_t y1, Rgb color,
                bool lsb_first);
void fill_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y0,
               std::int32_t y1, Rgb color, bool lsb_first);

// One PutImage of the whole buffer at (0, 0), then a flush.
std::expected<void, Error> upload_image(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_gcontext_t gc, std::uint8_t depth,
                                        const PixelBuffer& buffer);
