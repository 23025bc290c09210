// SPDX-License-Identifier: MIT
// The pixel-format check on the server's list of pixmap formats, and the
// dock size a screen can show.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x11/dock_window.hpp"

namespace {

xcb_format_t format(std::uint8_t depth, std::uint8_t bits_per_pixel) {
    // Zeroes the whole struct first, so that the padding bytes xcb declares in it hold no leftover
    // values.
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
        // A refusal comes only from the first entry whose depth matches. In "packed depth 24" that
        // entry has 24 bits, so the 32-bit one behind it does not help; when no entry has the
        // depth, the check passes.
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
            // ASSERT rather than EXPECT, since the lines below read error(), which is there only
            // when the check failed. It leaves the whole test, so later cases do not run.
            ASSERT_FALSE(checked.has_value());
            EXPECT_EQ(checked.error().kind, Error::Kind::Message);
            EXPECT_EQ(checked.error().text, c.refusal);
        }
    }
}

// The face never larger than the screen's smaller side can show, nor smaller
// than the smallest face.
TEST(DockSizeForScreen, HeldToTheScreensSmallerSide) {
    struct Case {
        // `want` is the smallest of size, width and height, but at least 64, and that floor wins
        // over the screen: 601 on 800x600 gives 600, while 128 on 40x30 would come down to 30 and
        // is held at 64.
        std::uint32_t size, width, height, want;
    };
    // Turning the screen from 800x600 to 600x800 must give the same 600, which shows that neither
    // width nor height is preferred.
    for (const Case& c : {
             Case{1024, 800, 600, 600},
             Case{1024, 600, 800, 600},
             Case{96, 800, 600, 96},
             Case{600, 800, 600, 600},
             Case{601, 800, 600, 600},
             Case{1024, 1920, 1080, 1024},
             Case{128, 40, 30, 64},
             Case{64, 40, 30, 64},
         }) {
        SCOPED_TRACE(std::to_string(c.size) + " on " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_EQ(dock_size_for_screen(c.size, c.width, c.height), c.want);
    }
}
