// SPDX-License-Identifier: MIT
// The popup's room and place from the dock's surroundings (monitors, the
// window that holds the dock, the work area) and its scale from the dpi,
// without a server.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drawing/popup_layout.hpp"
#include "x11/popup.hpp"
#include "x11/popup_site.hpp"

namespace {

constexpr ScreenArea SCREEN{0, 0, 1280, 1024};

// A dock of 96 pixels at (x, y) in a one-dock slit as Fluxbox frames it: one
// pixel of border round it and one more row above it.
PopupSite in_slit(std::int32_t x, std::int32_t y, ScreenArea screen = SCREEN) {
    return {.dock = {x, y, 96, 96},
            .holder = {x - 1, y - 2, 99, 101},
            .screen = screen,
            .monitors = {},
            .work_area = screen,
            .dpi = std::nullopt};
}

PopupPlacement place(const PopupSite& site, std::int32_t width, std::int32_t height) {
    return place_popup_at(site, popup_space(site), width, height, POPUP_LAYOUT_BORDER, 32);
}

// The popup's first placement rule, on the whole screen with nothing around
// the dock: right of the dock if it fits on the screen, else left of it; top
// edges aligned unless that runs off the bottom; never negative; the border
// not counted.
PopupPlacement first_rule(std::int32_t dock_x, std::int32_t dock_y, std::int32_t dock_width,
                          std::int32_t width, std::int32_t height, std::int32_t screen_width,
                          std::int32_t screen_height) {
    PopupPlacement place;
    const std::int32_t right = dock_x + dock_width + 4;
    place.x = right + width <= screen_width ? right : dock_x - width - 4;
    if (dock_y + height <= screen_height) {
        place.y = dock_y;
    } else {
        place.y = screen_height - height;
        place.gravity = SOUTH_WEST_GRAVITY;
    }
    if (place.x < 0)
        place.x = 0;
    if (place.y < 0) {
        place.y = 0;
        place.gravity = NORTH_WEST_GRAVITY;
    }
    return place;
}

TEST(DockMonitor, TheSmallestMonitorHoldingTheDocksCentreElseTheScreen) {
    const ScreenArea wide{0, 0, 3286, 1080};
    const ScreenArea laptop{0, 0, 1366, 768};
    const ScreenArea desk{1366, 0, 1920, 1080};
    const ScreenArea dock{1269, 300, 96, 96};
    struct Case {
        const char* name;
        std::vector<ScreenArea> monitors;
        ScreenArea screen, dock, want;
    };
    for (const Case& c : {
             Case{"TwoSideBySide", {laptop, desk}, wide, dock, laptop},
             Case{"OnTheSecond", {laptop, desk}, wide, {2000, 10, 96, 96}, desk},
             // Xvfb keeps its output's monitor over the whole screen beside
             // the ones set by hand: the smaller one is the dock's.
             Case{"OverlappingTheWholeScreen", {wide, laptop, desk}, wide, dock, laptop},
             Case{"Mirrored", {laptop, laptop}, wide, dock, laptop},
             Case{"None", {}, wide, dock, wide},
             // The dock's centre on no monitor: the whole screen.
             Case{"DockBetweenMonitors", {{0, 0, 600, 768}, desk}, wide, dock, wide},
             Case{"DockBelowTheMonitors", {laptop, desk}, wide, {10, 900, 96, 96}, wide},
             // A monitor that a smaller screen cut: only what is on the screen.
             Case{"CutByTheScreen", {{0, 0, 1920, 1080}}, SCREEN, {10, 10, 96, 96}, SCREEN},
             Case{"OffTheScreen", {{2000, 0, 800, 600}}, SCREEN, {10, 10, 96, 96}, SCREEN},
             Case{"Empty", {{0, 0, 0, 0}}, SCREEN, {0, 0, 96, 96}, SCREEN},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dock_monitor(c.monitors, c.screen, c.dock), c.want);
    }
}

// One dock in a vertical slit, whatever the screen: the place the popup has
// always had, as long as it fits the screen with its border and a title bar.
TEST(PlacePopupAt, OneDockInAVerticalSlitIsPlacedAsEver) {
    struct Case {
        const char* name;
        std::int32_t dock_x, dock_y;
    };
    for (const Case& c : {
             Case{"RightCenter", 1182, 464},
             Case{"LeftCenter", 1, 464},
             Case{"TopRight", 1182, 2},
             Case{"TopLeft", 1, 2},
             Case{"RightBottomTallPopup", 1182, 900},
         }) {
        SCOPED_TRACE(c.name);
        const PopupSite site = in_slit(c.dock_x, c.dock_y);
        EXPECT_EQ(popup_space(site).side, PopupSide::Beside);
        const PopupPlacement got = place(site, 480, 252);
        const PopupPlacement today = first_rule(c.dock_x, c.dock_y, 96, 480, 252, 1280, 1024);
        EXPECT_EQ(got.x, today.x);
        if (c.dock_y + 254 + 32 <= 1024) {
            EXPECT_EQ(got.y, today.y);
            EXPECT_EQ(got.gravity, today.gravity);
        } else {
            // Today's bottom sat one border below the screen.
            EXPECT_EQ(got.y, 1024 - 254);
            EXPECT_EQ(got.gravity, SOUTH_WEST_GRAVITY);
        }
    }
}

struct SiteCase {
    const char* name;
    PopupSite site;
    std::int32_t width, height;
    std::int32_t want_x, want_y;
    std::uint32_t want_gravity;
    ScreenArea inside; // where the popup, border included, must lie
};

// A case by its name and what it expects, not its bytes, in GoogleTest's output.
void PrintTo(const SiteCase& c, std::ostream* os) {
    *os << c.name << ": " << c.width << "x" << c.height << " popup at (" << c.want_x << ", "
        << c.want_y << "), gravity " << c.want_gravity;
}

class PlacePopupAtSite : public testing::TestWithParam<SiteCase> {};

TEST_P(PlacePopupAtSite, PutsItBesideTheDockAndClearOfTheSlit) {
    const SiteCase& c = GetParam();
    const PopupPlacement got = place(c.site, c.width, c.height);
    EXPECT_EQ(got.x, c.want_x);
    EXPECT_EQ(got.y, c.want_y);
    EXPECT_EQ(got.gravity, c.want_gravity);
    // Wholly inside, border included; a frame's title bar above a north-west
    // corner and the frame's bottom at a south-west one.
    EXPECT_GE(got.x, c.inside.x);
    EXPECT_LE(got.x + c.width + 2, c.inside.x + c.inside.width);
    EXPECT_GE(got.y, c.inside.y);
    EXPECT_LE(got.y + c.height + 2, c.inside.y + c.inside.height);
    // Never over the slit.
    const ScreenArea popup{got.x, got.y, c.width + 2, c.height + 2};
    EXPECT_FALSE(intersection(popup, c.site.holder));
}

// A laptop of 1366x768 left of a 1920x1080 monitor.
const std::vector<ScreenArea> TWO_HEADS{{0, 0, 1366, 768}, {1366, 0, 1920, 1080}};
constexpr ScreenArea TWO_HEADS_SCREEN{0, 0, 3286, 1080};

PopupSite on_two_heads(std::int32_t x, std::int32_t y) {
    PopupSite site = in_slit(x, y, TWO_HEADS_SCREEN);
    site.monitors = TWO_HEADS;
    return site;
}

// Two dockapps in a horizontal slit: ours the second, the other 64 wide.
PopupSite in_row(std::int32_t slit_x, std::int32_t slit_y, ScreenArea work_area = SCREEN) {
    return {.dock = {slit_x + 1 + 64, slit_y + 1, 96, 96},
            .holder = {slit_x, slit_y, 64 + 96 + 2, 98},
            .screen = SCREEN,
            .monitors = {},
            .work_area = work_area,
            .dpi = std::nullopt};
}

INSTANTIATE_TEST_SUITE_P(
    Sites, PlacePopupAtSite,
    testing::Values(
        // 8 cores (480x336) beside a slit at the laptop's bottom left: the
        // bottom on the laptop's bottom, not the wider monitor's.
        SiteCase{"LaptopLeftBottom",
                 on_two_heads(1, 670),
                 480,
                 336,
                 101,
                 768 - 338,
                 SOUTH_WEST_GRAVITY,
                 {0, 0, 1366, 768}},
        // A slit at the laptop's right centre: left of it, on the laptop,
        // though the other monitor has room on the right.
        SiteCase{"LaptopRightCenter",
                 on_two_heads(1269, 336),
                 480,
                 336,
                 1269 - 4 - 480,
                 336,
                 NORTH_WEST_GRAVITY,
                 {0, 0, 1366, 768}},
        // On the second monitor its own edges count.
        SiteCase{"SecondHeadLeftCenter",
                 on_two_heads(1367, 492),
                 480,
                 336,
                 1367 + 96 + 4,
                 492,
                 NORTH_WEST_GRAVITY,
                 {1366, 0, 1920, 1080}},
        // A horizontal slit along the top: below it, left edges aligned.
        SiteCase{"RowAtTheTop", in_row(0, 0), 480, 252, 65, 98 + 4, NORTH_WEST_GRAVITY, SCREEN},
        // Along the bottom: above it, the frame's bottom there.
        SiteCase{"RowAtTheBottom",
                 in_row(559, 926),
                 480,
                 252,
                 624,
                 926 - 4 - 254,
                 SOUTH_WEST_GRAVITY,
                 {0, 0, 1280, 926}},
        // A row at the top right: below it, pulled in from the right edge.
        SiteCase{"RowAtTheTopRight", in_row(1118, 0), 480, 252, 1280 - 482, 102, NORTH_WEST_GRAVITY,
                 SCREEN},
        // The toolbar takes the bottom 24 rows: above it.
        SiteCase{"RightBottomAboveTheToolbar",
                 [] {
                     PopupSite site = in_slit(1182, 880);
                     site.work_area = {0, 0, 1280, 1000};
                     return site;
                 }(),
                 480,
                 252,
                 698,
                 1000 - 254,
                 SOUTH_WEST_GRAVITY,
                 {0, 0, 1280, 1000}},
        // A toolbar at the bottom below a bottom row: above the row all the same.
        SiteCase{"RowAboveTheToolbar",
                 in_row(559, 900, {0, 0, 1280, 1000}),
                 480,
                 252,
                 624,
                 900 - 4 - 254,
                 SOUTH_WEST_GRAVITY,
                 {0, 0, 1280, 900}},
        // No room below a top row for a popup this tall: below it all the
        // same, its top on the room's top.
        SiteCase{"TallPopupBelowATopRow",
                 in_row(0, 0),
                 480,
                 1904,
                 65,
                 102,
                 NORTH_WEST_GRAVITY,
                 {0, 102, 1280, 1904 + 2}},
        // The slit's own strut takes the top 101 rows from the work area;
        // beside it the popup keeps its top at the dock's all the same.
        SiteCase{"TopRightBesideTheSlitsStrut",
                 [] {
                     PopupSite site = in_slit(1182, 2);
                     site.work_area = {0, 101, 1280, 923};
                     return site;
                 }(),
                 480, 252, 698, 2, NORTH_WEST_GRAVITY, SCREEN},
        // At the bottom the same; a toolbar's band below the slit is not the slit's.
        SiteCase{"BottomRightBesideTheSlitsStrut",
                 [] {
                     PopupSite site = in_slit(1182, 925);
                     site.work_area = {0, 0, 1280, 923};
                     return site;
                 }(),
                 480, 252, 698, 1024 - 254, SOUTH_WEST_GRAVITY, SCREEN},
        SiteCase{"RightBottomBesideTheToolbar",
                 [] {
                     PopupSite site = in_slit(1182, 925);
                     site.work_area = {0, 0, 1181, 1004};
                     return site;
                 }(),
                 480,
                 252,
                 698,
                 1004 - 254,
                 SOUTH_WEST_GRAVITY,
                 {0, 0, 1181, 1004}},
        // Without a window manager the dock is its own holder.
        SiteCase{"Unmanaged",
                 [] {
                     PopupSite site = in_slit(0, 0);
                     site.holder = site.dock;
                     return site;
                 }(),
                 480, 168, 100, 0, NORTH_WEST_GRAVITY, SCREEN}),
    [](const testing::TestParamInfo<SiteCase>& info) { return info.param.name; });

TEST(PopupSpace, AVerticalSlitWiderThanTheDockKeepsThePopupClearOfIt) {
    // A 64-pixel dock centred in a slit as wide as a 96-pixel neighbour.
    PopupSite site = in_slit(1182, 464);
    site.dock = {1198, 464, 64, 64};
    const PopupPlacement got = place(site, 480, 252);
    EXPECT_EQ(got.x + 480 + 2, 1181) << "the right border just left of the slit";
    site.holder.x = 0;
    site.dock.x = 17;
    EXPECT_EQ(place(site, 480, 252).x, 99) << "just right of a slit on the left edge";
}

TEST(PopupSpace, TheSlitsStrutBandIsRoomForThePlaceButNotForTheLayout) {
    PopupSite site = in_slit(1182, 2);
    site.work_area = {0, 101, 1280, 923};
    EXPECT_EQ(popup_space(site).area, SCREEN);
    EXPECT_EQ(popup_space(site).layout, site.work_area);
}

TEST(PopupSpace, ARowLeavesTheSideWithTheDockOrTheWholeAreaWhenNothingIsLeft) {
    EXPECT_EQ(popup_space(in_row(0, 0)).area, (ScreenArea{0, 102, 1280, 1024 - 102}));
    EXPECT_EQ(popup_space(in_row(0, 0)).layout, (ScreenArea{0, 102, 1280, 1024 - 102}));
    EXPECT_EQ(popup_space(in_row(559, 926)).area, (ScreenArea{0, 0, 1280, 922}));
    // A row filling the screen's height leaves nothing: beside it.
    PopupSite full = in_row(0, 0);
    full.holder = {0, 0, 1280, 1024};
    EXPECT_EQ(popup_space(full).side, PopupSide::Beside);
    EXPECT_EQ(popup_space(full).area, SCREEN);
    // A work area off the dock's monitor: the monitor.
    PopupSite off = in_slit(1182, 464);
    off.monitors = {{0, 0, 1280, 512}, {0, 512, 1280, 512}};
    off.work_area = {0, 0, 1280, 400};
    EXPECT_EQ(popup_space(off).area, (ScreenArea{0, 512, 1280, 512}));
}

TEST(XftDpi, TheNumberOfTheLastXftDpiLine) {
    struct Case {
        const char* name;
        std::string resources;
        std::optional<double> want;
    };
    for (const Case& c : {
             Case{"Plain", "Xft.dpi:\t192\n", 192.0},
             Case{"AmongOthers", "Xft.antialias:\t1\nXft.dpi: 144.5 \nXft.hinting:\t1\n", 144.5},
             Case{"NoFinalLineFeed", "Xft.dpi:96", 96.0},
             Case{"LastWins", "Xft.dpi: 120\nXft.dpi: 192\n", 192.0},
             Case{"Missing", "Xft.antialias: 1\n", std::nullopt},
             Case{"Empty", "", std::nullopt},
             Case{"OtherDpi", "*dpi: 120\nXft.dpix: 120\n", std::nullopt},
             Case{"Text", "Xft.dpi: big\n", std::nullopt},
             Case{"TrailingText", "Xft.dpi: 96dpi\n", std::nullopt},
             Case{"NoValue", "Xft.dpi:\n", std::nullopt},
             Case{"NotANumber", "Xft.dpi: nan\n", std::nullopt},
             Case{"Infinite", "Xft.dpi: inf\n", std::nullopt},
             Case{"TooLarge", "Xft.dpi: 1e999\n", std::nullopt},
             Case{"Zero", "Xft.dpi: 0\n", 0.0},
             Case{"Negative", "Xft.dpi: -96\n", -96.0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(xft_dpi(c.resources), c.want);
    }
}

TEST(PopupScale, DpiOverNinetySixHeldBetweenOneAndFour) {
    EXPECT_EQ(popup_scale(std::nullopt), 1.0);
    EXPECT_EQ(popup_scale(96.0), 1.0);
    EXPECT_EQ(popup_scale(192.0), 2.0);
    EXPECT_EQ(popup_scale(144.0), 1.5);
    EXPECT_EQ(popup_scale(72.0), 1.0);
    EXPECT_EQ(popup_scale(0.0), 1.0);
    EXPECT_EQ(popup_scale(-96.0), 1.0);
    EXPECT_EQ(popup_scale(10000.0), 4.0);
}

TEST(ScalePopupLayout, OneLeavesItAndTwoDoublesEveryLength) {
    const PopupLayout one = single_column_layout(480, 336, 8);
    EXPECT_EQ(scale_popup_layout(one, 1.0), one);
    const PopupLayout two = scale_popup_layout(one, 2.0);
    EXPECT_EQ(two.width, 960);
    EXPECT_EQ(two.height, 672);
    EXPECT_EQ(two.core_px, 48);
    EXPECT_EQ(two.core_advance, 56);
    EXPECT_EQ(two.column_x, std::vector<std::int32_t>{24});
    EXPECT_EQ(two.rows, one.rows);
    EXPECT_EQ(two.shown, one.shown);
    EXPECT_EQ(popup_scaled(13, 1.5), 20);
    EXPECT_EQ(popup_scaled(13, 1.0), 13);
}

} // namespace
