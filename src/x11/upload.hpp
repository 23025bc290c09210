// SPDX-License-Identifier: MIT
#pragma once
// Pictures computed in memory, sent to their windows.

#include <cstdint>
#include <expected>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "drawing/pixel_buffer.hpp"
#include "x11/display.hpp"

// A window that shows pictures, with the graphics context its images use.
struct ImageTarget {
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
};

// How many whole rows of `width` 32-bit pixels one PutImage may carry: all
// `height` rows when the image fits one request, fewer otherwise, at least one.
// `short_max_units` is the longest request in the ordinary length form (the
// connection setup's maximum), `max_units` the longest the server takes at all
// (larger with BIG-REQUESTS, whose length form costs one more four-byte unit).
std::uint32_t put_image_rows(std::uint32_t width, std::uint32_t height,
                             std::uint32_t short_max_units, std::uint32_t max_units);

// The buffer at (0, 0) in one PutImage, or, when it does not fit one request,
// in several of whole rows from the top down; then a flush. A screen that
// does not take the picture's bytes as they are gets them converted in the
// display's scratch buffer; the picture itself is left as it is.
std::expected<void, Error> upload(XDisplay& display, ImageTarget target, const PixelBuffer& buffer);
