// SPDX-License-Identifier: MIT
#pragma once
// Pictures computed in memory, sent to their windows.

#include <cstdint>
#include <expected>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "drawing/pixel_buffer.hpp"
#include "x11/pixel_format.hpp"

// How many whole rows of `width` 32-bit pixels one PutImage may carry: all
// `height` rows when the image fits one request, fewer otherwise, at least one.
// `short_max_units` is the longest request in the ordinary length form (the
// connection setup's maximum), `max_units` the longest the server takes at all
// (larger with BIG-REQUESTS, whose length form costs one more four-byte unit).
std::uint32_t put_image_rows(std::uint32_t width, std::uint32_t height,
                             std::uint32_t short_max_units, std::uint32_t max_units);

// The buffer at (0, 0) in one PutImage, or, when it does not fit one request,
// in several of whole rows from the top down; then a flush. The pixels are
// first packed in place into the screen's format (see pack_pixels), so the
// buffer is spent afterwards: every picture is painted afresh before its
// upload.
std::expected<void, Error> upload_image(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_gcontext_t gc, std::uint8_t depth,
                                        const PixelPacking& packing, PixelBuffer& buffer);
