// SPDX-License-Identifier: MIT
// The popup planned from its site without a server: the layout for the room
// the site leaves, and the window's place for that layout.

#include <gtest/gtest.h>

#include <array>

#include "../support/test_font.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "frame/popup_plan.hpp"

namespace {

constexpr std::array<double, 3> PLANNED_LOADS{0.5, 0.25, 0.125};

// A 96-pixel dock at the right edge of a 1280 x 1024 screen, nothing around it.
PopupSite site_at_the_right_edge() {
    return {.dock = {1184, 100, 96, 96},
            .holder = {1184, 100, 96, 96},
            .screen = {0, 0, 1280, 1024},
            .monitors = {},
            .work_area = {0, 0, 1280, 1024},
            .dpi = std::nullopt};
}

TEST(PlanPopup, TheLayoutForTheSiteAndThePlaceForThatLayout) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    Font& font = *test_support::test_font();
    PopupSite site = site_at_the_right_edge();
    const PopupSize size = one_column_size(font, 8);

    // One column, left of the dock, top edges aligned.
    const PopupPlan plan = plan_popup(font, 8, PLANNED_LOADS, site);
    EXPECT_EQ(plan.layout, single_column_layout(size.width, size.height, 8));
    EXPECT_EQ(plan.placement.x, 1184 - size.width - 4);
    EXPECT_EQ(plan.placement.y, 100);

    // At twice the dpi everything is twice as large, and placed for that size.
    site.dpi = 192.0;
    const PopupPlan large = plan_popup(font, 8, PLANNED_LOADS, site);
    EXPECT_EQ(large.layout.scale, 2.0);
    EXPECT_EQ(large.layout.width, 2 * size.width);
    EXPECT_EQ(large.layout.height, 2 * size.height);
    EXPECT_EQ(large.placement.x, 1184 - 2 * size.width - 4);
    EXPECT_EQ(large.placement.y, 100);
}

// More cores than one column holds on the screen: columns that fit with
// the border, and the window wholly on the screen.
TEST(PlanPopup, ManyCoresFitTheScreenWithTheirBorder) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    Font& font = *test_support::test_font();
    const PopupPlan plan = plan_popup(font, 128, PLANNED_LOADS, site_at_the_right_edge());
    EXPECT_GT(plan.layout.columns, 1u);
    EXPECT_GE(plan.placement.x, 0);
    EXPECT_GE(plan.placement.y, 0);
    EXPECT_LE(plan.placement.x + plan.layout.width + 2 * POPUP_LAYOUT_BORDER, 1280);
    EXPECT_LE(plan.placement.y + plan.layout.height + 2 * POPUP_LAYOUT_BORDER, 1024);
}

TEST(PlanPopup, TheWindowGetsTheBorderTheLayoutCounts) {
    const PopupPlan plan{.layout = {}, .placement = {.x = 10, .y = 20, .gravity = 7}};
    const PopupWindowPlan window = popup_window_plan(plan, Rgb{180, 158, 125}, 0x400001);
    EXPECT_EQ(window.border_width, POPUP_LAYOUT_BORDER);
    EXPECT_EQ(window.place.x, 10);
    EXPECT_EQ(window.place.y, 20);
    EXPECT_EQ(window.place.gravity, 7u);
    EXPECT_EQ(window.border, (Rgb{180, 158, 125}));
    EXPECT_EQ(window.transient_for, 0x400001u);
}

} // namespace
