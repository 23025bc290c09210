// SPDX-License-Identifier: MIT
// Where the popup goes and how big it is, without a server.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "drawing/popup_face.hpp"
#include "x11/popup.hpp"

namespace {

struct PlacementCase {
    const char* name;
    std::int32_t dock_x, dock_y, dock_width;
    std::int32_t width, height;
    std::int32_t screen_width, screen_height;
    std::int32_t want_x, want_y;
    std::uint32_t want_gravity = NORTH_WEST_GRAVITY;
};

class PlacePopup : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacePopup, PutsThePopupBesideTheDockOnScreen) {
    const auto& c = GetParam();
    PopupPlacement got = place_popup(c.dock_x, c.dock_y, c.dock_width, c.width, c.height,
                                     c.screen_width, c.screen_height);
    EXPECT_EQ(got.x, c.want_x);
    EXPECT_EQ(got.y, c.want_y);
    EXPECT_EQ(got.gravity, c.want_gravity);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacePopup,
    testing::Values(
        // 8 cores: H = 336, right of the dock with the 4-pixel gap.
        PlacementCase{"RightOfDock", 0, 0, 96, 480, 336, 1920, 1080, 100, 0},
        // Exactly touching the right screen edge still fits.
        PlacementCase{"RightEdgeExactFit", 1340, 10, 96, 480, 336, 1920, 1080, 1440, 10},
        PlacementCase{"FlippedLeft", 1824, 0, 96, 480, 336, 1920, 1080, 1340, 0},
        // A window manager puts the frame's bottom, not its title bar, there.
        PlacementCase{"BottomClamped", 0, 900, 96, 480, 336, 1920, 1080, 100, 744,
                      SOUTH_WEST_GRAVITY},
        // Bottom edge exactly on the screen's bottom keeps the top edges aligned.
        PlacementCase{"BottomExactFit", 0, 744, 96, 480, 336, 1920, 1080, 100, 744},
        // Too narrow for either side: the left candidate is negative.
        PlacementCase{"NegativeXBecomesZero", 100, 0, 96, 480, 336, 500, 1080, 0, 0},
        // 64 cores: H = 1904 is taller than the screen; its top stays on it.
        PlacementCase{"SixtyFourCores", 0, 300, 96, 480, 1904, 1920, 1080, 100, 0},
        // A slit on the top edge: the frame's top, title bar included, goes
        // to the dock's top rather than above the screen.
        PlacementCase{"TopRightSlit", 1182, 2, 96, 480, 252, 1280, 1024, 698, 2},
        PlacementCase{"TopLeftSlit", 2, 2, 96, 480, 252, 1280, 1024, 102, 2},
        // A dock partly off screen to the left (negative root position).
        PlacementCase{"DockOffScreenLeft", -50, -20, 96, 220, 112, 1024, 768, 50, 0}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return info.param.name; });

TEST(PopupSize, HeightGrowsByTwentyEightPerCore) {
    EXPECT_EQ(popup_height(0), 112);
    EXPECT_EQ(popup_height(8), 336);
    EXPECT_EQ(popup_height(64), 1904);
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
