// SPDX-License-Identifier: MIT
#pragma once
// Pixels read back from the X server, decoded with the root visual's channel
// masks and the image byte order, so a picture means the same colours at any
// depth with 32 bits per pixel.

#include <bit>
#include <cstdint>
#include <stdexcept>

#include <xcb/xcb.h>

#include "base/rgb.hpp"
#include "x11/pixel_format.hpp"

namespace server_pixels {

// The root visual's masks and the image byte order, whatever they are (the
// program refuses some; a picture of the server is read all the same).
inline PixelFormat format_of(const xcb_setup_t& setup, const xcb_screen_t& screen) {
    const xcb_visualtype_t* visual = find_root_visual(screen);
    if (visual == nullptr)
        throw std::runtime_error("the root visual is not among the screen's visuals");
    return {visual->red_mask, visual->green_mask, visual->blue_mask,
            setup.image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST};
}

// The channel under `mask` scaled to 0..255, rounded.
inline std::uint8_t channel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t full = mask >> shift;
    const std::uint64_t v = (value & mask) >> shift;
    return static_cast<std::uint8_t>((2 * v * 255 + full) / (2 * full));
}

// The colour of a pixel value.
inline Rgb decode_value(const PixelFormat& format, std::uint32_t value) {
    return {channel(value, format.red_mask), channel(value, format.green_mask),
            channel(value, format.blue_mask)};
}

// The colour of the four image bytes at `p`.
inline Rgb decode(const PixelFormat& format, const std::uint8_t* p) {
    const std::uint32_t value = format.lsb_first
                                    ? std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24
                                    : std::uint32_t{p[3]} | std::uint32_t{p[2]} << 8 |
                                          std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 24;
    return decode_value(format, value);
}

} // namespace server_pixels
