// SPDX-License-Identifier: MIT
#pragma once
// From the pictures' host-order 0x00RRGGBB pixels to the screen's own pixel
// values: the root visual's channel masks and the server's image byte order.

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "base/rgb.hpp"

// The channel masks of a TrueColor visual and the image byte order.
struct PixelFormat {
    std::uint32_t red_mask = 0xff0000;
    std::uint32_t green_mask = 0xff00;
    std::uint32_t blue_mask = 0xff;
    bool lsb_first = true;
};

// The root visual's format, or the message error for a visual the program
// cannot draw for: a class other than TrueColor, or masks that are empty,
// overlap or are not one run of bits each.
std::expected<PixelFormat, Error> visual_pixel_format(const xcb_visualtype_t& visual,
                                                      bool lsb_first);

// The screen's root visual among its depths' visuals, or nothing.
const xcb_visualtype_t* find_root_visual(const xcb_screen_t& screen);

// A PixelFormat made ready for packing: each 8-bit channel value already
// scaled to its mask's width (rounded, 255 filling the mask) and shifted into
// place, plus whether the image bytes must be swapped.
struct PixelPacking {
    std::array<std::uint32_t, 256> red{};
    std::array<std::uint32_t, 256> green{};
    std::array<std::uint32_t, 256> blue{};
    bool swap_bytes = false;
    // The usual masks in the host's byte order: a picture's bytes are already
    // the server's image and go out as they are.
    bool as_is = true;
};

PixelPacking pixel_packing(const PixelFormat& format);

// The screen's pixel value for a colour (for window attributes such as the
// border pixel; a number, so no byte order applies).
std::uint32_t server_pixel(const PixelPacking& packing, Rgb color);

// Rewrites host-order 0x00RRGGBB pixels, 4 bytes each, as the server's image
// bytes. Nothing to do when `packing.as_is`.
void pack_pixels(const PixelPacking& packing, std::span<std::uint8_t> bytes);

// The same from `pixels` into `packed`, which is as long (and may be the
// very same bytes); copied as they are when `packing.as_is`.
void pack_pixels(const PixelPacking& packing, std::span<const std::uint8_t> pixels,
                 std::span<std::uint8_t> packed);
