// SPDX-License-Identifier: MIT
// Where the popup goes and how big it is, without a server.

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/popup_face.hpp"
#include "x11/popup.hpp"

namespace {

TEST(PopupSize, HeightGrowsByTwentyEightPerCore) {
    EXPECT_EQ(one_column_height(0), 112);
    EXPECT_EQ(one_column_height(8), 336);
    EXPECT_EQ(one_column_height(64), 1904);
}

TEST(PopupSize, WidthIsTruncatedExtentPlusMarginWithAMinimum) {
    EXPECT_EQ(popup_width(456.9f), 480); // truncated, not rounded
    EXPECT_EQ(popup_width(196.0f), 220); // exactly the minimum
    EXPECT_EQ(popup_width(195.9f), 220); // below it
    EXPECT_EQ(popup_width(0.0f), 220);
    EXPECT_EQ(popup_width(-30.0f), 220);
    EXPECT_EQ(popup_width(std::nanf("")), 220);
}

// The position, the size, equal minimum and maximum sizes (so a window
// manager offers no resize or maximize) and the placement's gravity.
TEST(PopupSize, NormalHintsAskForThePlacementAtAFixedSize) {
    for (std::uint32_t gravity : {NORTH_WEST_GRAVITY, SOUTH_WEST_GRAVITY}) {
        const auto hints = popup_size_hints(PopupPlacement{1340, 744, gravity}, 480, 336);
        EXPECT_EQ(hints[0], 4u | 8u | 16u | 32u | 512u);
        EXPECT_EQ(hints[1], 1340u);
        EXPECT_EQ(hints[2], 744u);
        EXPECT_EQ(hints[3], 480u);
        EXPECT_EQ(hints[4], 336u);
        EXPECT_EQ(hints[5], 480u) << "minimum width";
        EXPECT_EQ(hints[6], 336u) << "minimum height";
        EXPECT_EQ(hints[7], 480u) << "maximum width";
        EXPECT_EQ(hints[8], 336u) << "maximum height";
        for (std::size_t i = 9; i < 17; ++i)
            EXPECT_EQ(hints[i], 0u) << "word " << i;
        EXPECT_EQ(hints[17], gravity);
    }
    EXPECT_EQ(NORTH_WEST_GRAVITY, 1u);
    EXPECT_EQ(SOUTH_WEST_GRAVITY, 7u);
}

} // namespace

// A popup laid out to fit the work area: the same rule inside the area, the
// border and a title bar above it counted, and never outside the area.
TEST(PlacePopupInArea, StaysWhollyInsideTheArea) {
    struct Case {
        const char* name;
        std::int32_t dock_x, dock_y;
        ScreenArea area;
        std::int32_t want_x, want_y;
        std::uint32_t want_gravity;
    };
    // 558 x 1008 (64 cores in two columns) beside a 64-pixel dock; 32 for the title.
    const ScreenArea full{0, 0, 1920, 1080};
    for (const Case& c : {
             // Slit at the bottom right: left of the dock, bottom on the screen's bottom.
             Case{"RightBottom", 1856, 1016, full, 1856 - 558 - 4, 1080 - 1010, SOUTH_WEST_GRAVITY},
             // Slit at the top: the top at the dock's top, title bar included.
             Case{"TopRight", 1856, 2, full, 1294, 2, NORTH_WEST_GRAVITY},
             Case{"TopLeft", 0, 2, full, 68, 2, NORTH_WEST_GRAVITY},
             // Lower down the bottom would run off the screen once a title bar
             // is added: the bottom on the screen's bottom.
             Case{"LeftTop", 0, 100, full, 68, 1080 - 1010, SOUTH_WEST_GRAVITY},
             // A toolbar takes the bottom 24 rows: the bottom goes above it.
             Case{"Toolbar", 1856, 900, {0, 0, 1920, 1056}, 1294, 1056 - 1010, SOUTH_WEST_GRAVITY},
             // A work area starting below the dock: the top stays inside it.
             Case{"DockAboveTheArea", 0, 0, {0, 30, 1920, 1050}, 68, 30, NORTH_WEST_GRAVITY},
         }) {
        SCOPED_TRACE(c.name);
        const PopupPlacement got =
            place_popup_in(c.dock_x, c.dock_y, 64, 558, 1008, POPUP_LAYOUT_BORDER, c.area, 32);
        EXPECT_EQ(got.x, c.want_x);
        EXPECT_EQ(got.y, c.want_y);
        EXPECT_EQ(got.gravity, c.want_gravity);
        EXPECT_GE(got.x, c.area.x);
        EXPECT_LE(got.x + 560, c.area.x + c.area.width);
        EXPECT_GE(got.y, c.area.y);
        EXPECT_LE(got.y + 1010, c.area.y + c.area.height);
    }
    // Wider than the room on either side of the dock: pulled onto the area.
    EXPECT_EQ(place_popup_in(1800, 0, 64, 1780, 1037, POPUP_LAYOUT_BORDER, full, 32).x, 16);
    EXPECT_EQ(place_popup_in(900, 0, 64, 1780, 1037, POPUP_LAYOUT_BORDER, full, 32).x, 0);
    // A dock in a strut right of the area: left of it, inside the area.
    EXPECT_EQ(place_popup_in(1900, 0, 20, 558, 1008, POPUP_LAYOUT_BORDER, {0, 0, 1800, 1080}, 32).x,
              1800 - 560);
}

TEST(WorkArea, TheCurrentDesktopsAreaOrTheScreen) {
    const std::uint32_t two_desktops[] = {0, 0, 1920, 1056, 0, 24, 1920, 1056};
    struct Case {
        const char* name;
        std::optional<std::uint32_t> desktop;
        std::vector<std::uint32_t> values;
        ScreenArea want;
    };
    const ScreenArea screen{0, 0, 1920, 1080};
    for (const Case& c : {
             Case{"FirstDesktop", 0, {two_desktops, two_desktops + 8}, {0, 0, 1920, 1056}},
             Case{"SecondDesktop", 1, {two_desktops, two_desktops + 8}, {0, 24, 1920, 1056}},
             Case{"NoCurrentDesktop",
                  std::nullopt,
                  {two_desktops, two_desktops + 8},
                  {0, 0, 1920, 1056}},
             Case{"Missing", 0, {}, screen},
             Case{"TooShort", 0, {0, 0, 1920}, screen},
             Case{"TooShortForTheDesktop", 2, {two_desktops, two_desktops + 8}, screen},
             Case{"HugeDesktop", 0xffffffffu, {two_desktops, two_desktops + 8}, screen},
             Case{"Empty", 0, {0, 0, 0, 1056}, screen},
             Case{"WiderThanTheScreen", 0, {10, 0, 1920, 1080}, screen},
             Case{"BelowTheScreen", 0, {0, 2000, 100, 100}, screen},
             Case{"Overflowing", 0, {0xffffffffu, 0, 2, 1080}, screen},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(work_area_from(c.desktop, c.values, 1920, 1080), c.want);
    }
}
