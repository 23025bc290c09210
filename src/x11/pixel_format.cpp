// SPDX-License-Identifier: MIT
#include "x11/pixel_format.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Turns a visual's channel masks and the server's image byte order into lookup tables, then
// converts 0x00RRGGBB colours through them. visual_pixel_format accepts or rejects a visual such
// as the one find_root_visual returns, pixel_packing expands the accepted format into three tables
// and two flags, and server_pixel and pack_pixels only read those. The mask checks belong before
// the tables: scaling relies on each mask being one run of bits, and joining three entries with OR
// relies on masks that do not overlap.
const char* visual_class_name(std::uint8_t visual_class) {
    switch (visual_class) {
    case XCB_VISUAL_CLASS_STATIC_GRAY:
        return "StaticGray";
    case XCB_VISUAL_CLASS_GRAY_SCALE:
        return "GrayScale";
    case XCB_VISUAL_CLASS_STATIC_COLOR:
        return "StaticColor";
    case XCB_VISUAL_CLASS_PSEUDO_COLOR:
        return "PseudoColor";
    case XCB_VISUAL_CLASS_TRUE_COLOR:
        return "TrueColor";
    case XCB_VISUAL_CLASS_DIRECT_COLOR:
        return "DirectColor";
    default:
        return nullptr;
    }
}

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// One unbroken run of set bits.
bool contiguous(std::uint32_t mask) {
    // With the run moved down to bit 0, adding one carries through all of it: 0xff00 gives 0xff,
    // and 0xff & 0x100 is 0, while 0x5 & 0x6 leaves 0x4. The mask must not be zero, as the shift
    // would then be 32.
    const std::uint32_t low = mask >> std::countr_zero(mask);
    return (low & (low + 1)) == 0;
}

// round(v * full / 255), shifted into the mask's place.
std::array<std::uint32_t, 256> channel_table(std::uint32_t mask) {
    std::array<std::uint32_t, 256> table{};
    if (mask == 0)
        return table;
    const int shift = std::countr_zero(mask);
    const std::uint64_t full = mask >> shift;
    // Adding 255 before dividing by 510 rounds to nearest in integers: for mask 0xf800, full is 31
    // and v = 128 gives 8191 / 510 = 16, stored as 0x8000. 64 bits keep the product of a wide mask
    // from overflowing.
    for (std::uint64_t v = 0; v < 256; ++v)
        table[v] = static_cast<std::uint32_t>((2 * v * full + 255) / 510) << shift;
    return table;
}

} // namespace

std::expected<PixelFormat, Error> visual_pixel_format(const xcb_visualtype_t& visual,
                                                      bool lsb_first) {
    if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR) {
        const char* name = visual_class_name(visual._class);
        const std::string shown =
            name != nullptr ? name : "number " + std::to_string(visual._class);
        return std::unexpected(
            message_error("Unsupported visual class: " + shown + ". Expected TrueColor."));
    }
    const PixelFormat format{visual.red_mask, visual.green_mask, visual.blue_mask, lsb_first};
    const std::uint32_t masks[] = {format.red_mask, format.green_mask, format.blue_mask};
    const char* fault = nullptr;
    // Empty masks are ruled out first because contiguous() cannot take zero.
    if (masks[0] == 0 || masks[1] == 0 || masks[2] == 0)
        fault = "one is empty";
    else if ((masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 || (masks[1] & masks[2]) != 0)
        fault = "they overlap";
    else if (!contiguous(masks[0]) || !contiguous(masks[1]) || !contiguous(masks[2]))
        fault = "one is not a single run of bits";
    if (fault != nullptr)
        return std::unexpected(message_error("Unsupported colour masks: red " + hex(masks[0]) +
                                             ", green " + hex(masks[1]) + ", blue " +
                                             hex(masks[2]) + " (" + fault + ")."));
    return format;
}

const xcb_visualtype_t* find_root_visual(const xcb_screen_t& screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem > 0;
         xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0;
             xcb_visualtype_next(&visuals)) {
            // The result points into the connection's own setup data, so the caller must not free
            // it or use it after disconnecting.
            if (visuals.data->visual_id == screen.root_visual)
                return visuals.data;
        }
    }
    return nullptr;
}

PixelPacking pixel_packing(const PixelFormat& format) {
    PixelPacking packing;
    packing.red = channel_table(format.red_mask);
    packing.green = channel_table(format.green_mask);
    packing.blue = channel_table(format.blue_mask);
    packing.swap_bytes = format.lsb_first != (std::endian::native == std::endian::little);
    // With these masks each table entry is just its value in place, so packing would change
    // nothing but the unused top byte.
    packing.as_is = !packing.swap_bytes && format.red_mask == 0xff0000 &&
                    format.green_mask == 0xff00 && format.blue_mask == 0xff;
    return packing;
}

std::uint32_t server_pixel(const PixelPacking& packing, Rgb color) {
    return packing.red[color.r] | packing.green[color.g] | packing.blue[color.b];
}

void pack_pixels(const PixelPacking& packing, std::span<std::uint8_t> bytes) {
    if (!packing.as_is)
        pack_pixels(packing, bytes, bytes);
}

void pack_pixels(const PixelPacking& packing, std::span<const std::uint8_t> pixels,
                 std::span<std::uint8_t> packed) {
    // The shorter span sets the limit, and a trailing partial pixel is left untouched.
    const std::size_t count = std::min(pixels.size(), packed.size()) / 4;
    if (packing.as_is) {
        // memcpy must not be given overlapping ranges, so identical buffers are skipped.
        if (pixels.data() != packed.data())
            std::memcpy(packed.data(), pixels.data(), count * 4);
        return;
    }
    const std::uint8_t* from = pixels.data();
    std::uint8_t* to = packed.data();
    for (std::size_t i = 0; i < count; ++i, from += 4, to += 4) {
        std::uint32_t value;
        // Each pixel is read whole before it is written, which lets both spans be the same bytes;
        // memcpy also needs no alignment.
        std::memcpy(&value, from, 4);
        value = packing.red[(value >> 16) & 0xff] | packing.green[(value >> 8) & 0xff] |
                packing.blue[value & 0xff];
        // The masks describe the pixel's numeric value, so swapping comes after the lookups.
        if (packing.swap_bytes)
            value = std::byteswap(value);
        std::memcpy(to, &value, 4);
    }
}
