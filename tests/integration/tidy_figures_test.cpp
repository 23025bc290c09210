// SPDX-License-Identifier: MIT
// The whole program on a big machine: 128 made-up cores and load averages over
// 100, the popup's columns and load line, and the dock face at 64 and 96
// pixels with such loads, as read back from the server.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/picture.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "drawing/text.hpp"
#include "fontfind/find_font.hpp"
#include "frame/face_input.hpp"
#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;
using namespace interaction;

namespace {

constexpr std::size_t CORES = 128;
constexpr const char* LOADAVG = "128.50 120.33 110.12 3/412 21877\n";
constexpr std::array<double, 3> LOADS{128.50, 120.33, 110.12};
constexpr Rgb BLACK{0, 0, 0};

// Busy share of core k between the two /proc/stat texts: every count of digits.
std::uint64_t busy(std::size_t k) {
    return k % 101;
}

// /proc/stat after every core ran 100 ticks more, busy(k) of them busy.
std::string later_stat_text() {
    std::uint64_t busy_total = 0;
    std::string cores;
    for (std::size_t k = 0; k < CORES; ++k) {
        busy_total += busy(k);
        cores += "cpu" + std::to_string(k) + " " + std::to_string(1000 + busy(k)) + " 0 500 " +
                 std::to_string(22500 + 100 - busy(k)) + " 125 0 25 0 0 0\n";
    }
    return "cpu  " + std::to_string(4000 + busy_total) + " 0 2000 " +
           std::to_string(90000 + 100 * CORES - busy_total) + " 500 0 100 0 0 0\n" + cores +
           "intr 0\nctxt 0\nbtime 0\nprocesses 1\nprocs_running 1\nprocs_blocked 0\n";
}

// The usage the sampler computes from those two texts.
double usage_of(double busy_ticks, double ticks) {
    return (1.0 - (ticks - busy_ticks) / ticks) * 100.0;
}

Figures expected_figures() {
    Figures f;
    double busy_total = 0;
    f.cores.resize(CORES);
    for (std::size_t k = 0; k < CORES; ++k) {
        f.cores[k] = usage_of(double(busy(k)), 100.0);
        busy_total += double(busy(k));
    }
    f.usage = usage_of(busy_total, 100.0 * CORES);
    f.load = LOADS;
    return f;
}

// The pixels that differ between what the server shows and `expected`.
std::size_t differences(const Image& shown, const PixelBuffer& expected) {
    if (shown.width != expected.width || shown.height != expected.height)
        return std::size_t{shown.width} * shown.height + 1;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < shown.height; ++y)
        for (std::uint32_t x = 0; x < shown.width; ++x)
            count += shown.at(x, y) != picture::read_pixel(expected, x, y) ? 1 : 0;
    return count;
}

// The inked columns between x0 and x1 (exclusive) in rows y0 to y1 (exclusive).
std::vector<std::int32_t> inked_columns(const Image& image, std::int32_t x0, std::int32_t x1,
                                        std::int32_t y0, std::int32_t y1) {
    std::vector<std::int32_t> columns;
    for (std::int32_t x = x0; x < x1; ++x)
        for (std::int32_t y = y0; y < y1; ++y)
            if (image.at(std::uint32_t(x), std::uint32_t(y)) != BLACK) {
                columns.push_back(x);
                break;
            }
    return columns;
}

// The widest run of blank columns between two inked ones.
std::int32_t widest_blank(const std::vector<std::int32_t>& columns) {
    std::int32_t widest = 0;
    for (std::size_t i = 1; i < columns.size(); ++i)
        widest = std::max(widest, columns[i] - columns[i - 1] - 1);
    return widest;
}

// The load line drawn whole at its full size, inside the popup's right margin.
void expect_load_line_whole(const Image& popup) {
    const auto ink = inked_columns(popup, 0, std::int32_t(popup.width), 40, 68);
    ASSERT_FALSE(ink.empty());
    const float extent = text_extent(program_font(), format_load_line(LOADS), 24.0f);
    EXPECT_EQ(ink.back() + 1, 12 + std::int32_t(extent));
    EXPECT_LT(ink.back(), std::int32_t(popup.width) - 12);
}

// Quarlet on a machine of `cores` made-up cores (their counters in
// dir/stat, which a test may rewrite) with the load averages LOADAVG.
Quarlet start_with_high_loads(Session& session, const TempDir& dir, std::size_t cores,
                              const std::vector<std::string>& args) {
    std::ofstream(dir.path() / "stat") << proc_stat_text(cores);
    std::ofstream(dir.path() / "loadavg") << LOADAVG;
    return start_with_proc_files(
        session, {.stat = dir.path() / "stat", .loadavg = dir.path() / "loadavg"}, args);
}

} // namespace

// Eight cores with loads over 100: the one-column popup, as wide as its load
// line needs (each digit counted as a 9), shows that line whole.
TEST(TidyFigures, PopupAsWideAsItsLoadLine) {
    Session session;
    XClient& x = session.client();
    TempDir dir;
    auto quarlet = start_with_high_loads(session, dir, 8, {});
    const xcb_window_t dock = wait_docked(session, quarlet);
    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto geometry = x.geometry(*popup);
    ASSERT_TRUE(geometry);
    const std::uint16_t want =
        popup_width(text_extent(program_font(), "Load Avg:    999.99 999.99 999.99", 24.0f));
    EXPECT_GT(want, 472);
    EXPECT_EQ(geometry->width, want);
    std::optional<Image> shown;
    ASSERT_TRUE(wait_until([&] {
        shown = x.get_image(*popup);
        return shows(*shown, DEFAULT_COLOR);
    }));
    expect_load_line_whole(*shown);
}

// 128 cores in columns on 1920x1080 with loads over 100: the load line is
// drawn whole; in every column each line's ink starts at the same pixel (the
// "C"), its label ends at the same pixel (the ":") and its value at the same
// pixel (the "%"); the columns stand further apart than a label from its
// value; and the picture is the one the popup's paint gives for these figures.
TEST(TidyFigures, PopupOfAHundredAndTwentyEightCoresWithLoadsOverAHundred) {
    Session session(SessionOptions{.screen = "1920x1080x24"});
    XClient& x = session.client();
    TempDir dir;
    auto quarlet = start_with_high_loads(session, dir, CORES, {"--interval", "1"});
    const xcb_window_t dock = wait_docked(session, quarlet);
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }))
        << quarlet.stderr_text();

    // The second sample (rewritten in place, the bound file keeps its inode)
    // gives every core its own share; the bar shows the total once it is taken.
    std::ofstream(dir.path() / "stat", std::ios::in | std::ios::out) << later_stat_text();
    const DockGeometry g = dock_geometry(96, 96);
    ASSERT_TRUE(wait_until(
        [&] {
            const Image bar = x.get_image(dock, g.bar_left + 1, (g.bar_top + g.bar_bottom) / 2,
                                          std::uint32_t(g.bar_inner_width), 1);
            return std::ranges::count(bar.pixels, DEFAULT_COLOR) > 0;
        },
        10000ms))
        << quarlet.stderr_text();

    const PopupLayout layout = expected_popup_layout(x, CORES, true, LOADS);
    ASSERT_GT(layout.columns, 1u);
    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto geometry = x.geometry(*popup);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, layout.width);
    EXPECT_EQ(geometry->height, layout.height);

    const auto expected = popup_face_image(layout, program_font(), palette_of(Settings::defaults()),
                                           expected_figures());
    ASSERT_TRUE(expected);
    std::optional<Image> shown;
    EXPECT_TRUE(wait_until([&] {
        shown = x.get_image(*popup);
        return differences(*shown, *expected) == 0;
    })) << differences(*shown, *expected)
        << " pixels differ from the expected popup";

    expect_load_line_whole(*shown);

    // Left of the percentage field only the label is drawn; its colon ends
    // on the same pixel column in every row (the labels padded to "Core 127:").
    const std::int32_t field =
        std::int32_t(std::ceil(text_extent(program_font(), "100%", float(layout.core_px))));
    std::int32_t widest_in_cell = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> column_ink; // leftmost, rightmost
    for (std::uint32_t c = 0; c < layout.columns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const std::int32_t x0 = layout.column_x[c] - 12;
        const std::int32_t x1 =
            c + 1 < layout.columns ? layout.column_x[c + 1] - 12 : std::int32_t(layout.width);
        const std::int32_t label_x1 = layout.column_x[c] + layout.value_right - field -
                                      std::int32_t(POPUP_CELL_GAP_EM * float(layout.core_px) / 2);
        std::optional<std::pair<std::int32_t, std::int32_t>> ends;
        std::optional<std::int32_t> colon;
        for (std::uint32_t r = 0; r < layout.rows && c * layout.rows + r < CORES; ++r) {
            const std::int32_t y = 76 + std::int32_t(r) * layout.core_advance;
            const auto ink = inked_columns(*shown, x0, x1, y, y + layout.core_advance);
            ASSERT_FALSE(ink.empty()) << "row " << r;
            const std::pair row_ends{ink.front(), ink.back()};
            if (!ends)
                ends = row_ends;
            EXPECT_EQ(row_ends, *ends) << "core " << c * layout.rows + r;
            const auto label = inked_columns(*shown, x0, label_x1, y, y + layout.core_advance);
            ASSERT_FALSE(label.empty()) << "row " << r;
            if (!colon)
                colon = label.back();
            EXPECT_EQ(label.back(), *colon) << "the colon of core " << c * layout.rows + r;
            widest_in_cell = std::max(widest_in_cell, widest_blank(ink));
        }
        column_ink.push_back(*ends);
    }
    // Between two columns a wider blank than between any label and its value.
    for (std::size_t c = 1; c < column_ink.size(); ++c)
        EXPECT_GT(column_ink[c].first - column_ink[c - 1].second - 1, widest_in_cell)
            << "between columns " << c - 1 << " and " << c;
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
}

// The dock face at 64 and 96 pixels with loads over 100: the picture the
// face's paint gives; "LOAD" with blank columns between it and its figure; and at 64 pixels every
// line above the bevel with the row just above it clear of text (only the separator's ends reach
// it), the fourth line ("15m") drawn in the rows above that.
class TidyDockFace : public testing::TestWithParam<std::uint32_t> {};

TEST_P(TidyDockFace, FiguresBesideTheirLabelsAndLinesAboveTheBevel) {
    const std::uint32_t size = GetParam();
    const auto n = std::int32_t(size);
    Session session;
    XClient& x = session.client();
    TempDir dir;
    auto quarlet = start_with_high_loads(session, dir, 2, {"--size", std::to_string(size)});
    const xcb_window_t dock = wait_docked(session, quarlet);

    const Figures figures{.usage = 0.0, .load = LOADS, .cores = {}};
    PixelBuffer expected(size, size);
    paint_dock_face(expected, program_font(), palette_of(Settings::defaults()), figures);
    std::optional<Image> shown;
    ASSERT_TRUE(wait_until([&] {
        shown = x.get_image(dock);
        return differences(*shown, expected) == 0;
    })) << (shown ? differences(*shown, expected) : 0)
        << " pixels differ from the expected face; " << quarlet.stderr_text();

    // Right of the label's glyphs "LOAD" lie figure_gap columns without ink
    // before the figure's.
    const DockGeometry g = fitted_dock_geometry(program_font(), size, size);
    const TextBox label = text_box(program_font(), "LOAD", g.large_px, g.label_x, g.row2_y);
    const auto ink = inked_columns(*shown, label.right + 1, label.right + 1 + figure_gap(g),
                                   label.top, label.bottom + 1);
    EXPECT_TRUE(ink.empty()) << "ink right of the label, at column " << ink.front();
    EXPECT_FALSE(
        inked_columns(*shown, label.right + 1, n - 4, label.top, label.bottom + 1).empty());

    if (size == 64) {
        for (std::int32_t px = 4; px < n - 4; ++px)
            EXPECT_EQ(shown->at(std::uint32_t(px), std::uint32_t(n - 5)), BLACK) << "x " << px;
        EXPECT_FALSE(inked_columns(*shown, 4, n / 2, std::int32_t(g.row4_y), n - 5).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TidyDockFace, testing::Values(64u, 96u),
                         [](const auto& info) { return std::to_string(info.param) + "px"; });
