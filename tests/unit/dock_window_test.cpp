// SPDX-License-Identifier: MIT
// The pixel-format check on the server's list of pixmap formats.

#include <gtest/gtest.h>

#include <vector>

#include "x11/dock_window.hpp"

namespace {

xcb_format_t format(std::uint8_t depth, std::uint8_t bits_per_pixel) {
    xcb_format_t f{};
    f.depth = depth;
    f.bits_per_pixel = bits_per_pixel;
    f.scanline_pad = 32;
    return f;
}

} // namespace

TEST(PixelFormat, OnlyTheFirstFormatOfTheRootDepthCounts) {
    struct Case {
        const char* name;
        std::vector<xcb_format_t> formats;
        std::uint8_t depth;
        const char* refusal; // nullptr when the format passes
    };
    const Case cases[] = {
        {"usual depth 24", {format(1, 1), format(24, 32), format(32, 32)}, 24, nullptr},
        {"depth 16",
         {format(1, 1), format(16, 16), format(24, 32)},
         16,
         "Unsupported pixel format: 16bpp at depth 16. Expected 32bpp."},
        {"packed depth 24",
         {format(24, 24), format(24, 32)},
         24,
         "Unsupported pixel format: 24bpp at depth 24. Expected 32bpp."},
        {"first one wins", {format(24, 32), format(24, 24)}, 24, nullptr},
        {"no format for the depth", {format(1, 1), format(8, 8)}, 24, nullptr},
        {"no formats at all", {}, 24, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = check_pixel_format(c.formats, c.depth);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(checked.has_value());
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().kind, Error::Kind::Message);
            EXPECT_EQ(checked.error().text, c.refusal);
        }
    }
}
