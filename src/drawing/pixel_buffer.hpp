#pragma once
// A window's client-side 32-bit image and its upload with PutImage.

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

// How many whole rows of `width` 32-bit pixels one PutImage may carry: all
// `height` rows when the image fits one request, fewer otherwise, at least one.
// `short_max_units` is the longest request in the ordinary length form (the
// connection setup's maximum), `max_units` the longest the server takes at all
// (larger with BIG-REQUESTS, whose length form costs one more four-byte unit).
std::uint32_t put_image_rows(std::uint32_t width, std::uint32_t height,
                             std::uint32_t short_max_units, std::uint32_t max_units);

// The buffer at (0, 0) in one PutImage, or, when it does not fit one request,
// in several of whole rows from the top down; then a flush.
std::expected<void, Error> upload_image(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_gcontext_t gc, std::uint8_t depth,
                                        const PixelBuffer& buffer);
