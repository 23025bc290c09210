// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "../support/picture.hpp"
#include "../support/test_font.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "drawing/text.hpp"
#include "frame/face_input.hpp"

namespace {

const Rgb MAIN{250, 10, 20};
const Rgb DIM{10, 20, 250};
const Rgb BLACK{0, 0, 0};
// The load averages of figures_with_cores.
const std::array<double, 3> LOADS{0.0, 1.5, 10.0};

Palette popup_palette() {
    return {.main = MAIN, .dim = DIM};
}

Figures figures_with_cores(std::size_t cores, double usage = 12.5) {
    Figures f{.usage = usage, .load = {0.0, 1.5, 10.0}, .cores = {}};
    f.cores.resize(cores);
    for (std::size_t k = 0; k < cores; ++k)
        f.cores[k] = static_cast<double>(k % 101);
    return f;
}

// The one-column popup's lines for these figures.
std::vector<PopupEntry> one_column_entries(const Palette& palette, const Figures& figures) {
    return popup_entries(palette, figures, single_column_layout(0, 0, figures.cores.size()));
}

// The one-column popup painted into `buffer`.
void paint_one_column(PixelBuffer& buffer, Font& font, const Palette& palette,
                      const Figures& figures) {
    paint_popup_face(buffer, font, palette, figures,
                     single_column_layout(static_cast<std::uint16_t>(buffer.width),
                                          static_cast<std::uint16_t>(buffer.height),
                                          figures.cores.size()));
}

std::uint32_t face_height(std::size_t cores) {
    return 112 + 28 * static_cast<std::uint32_t>(cores);
}

} // namespace

TEST(PopupEntries, TextsOfTheSummaryAndCoreLines) {
    const auto entries = one_column_entries(popup_palette(), figures_with_cores(0, 12.5));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].text, "CPU Usage:   13%");
    EXPECT_EQ(entries[1].text, "Load Avg:    0.00 1.50 10.00");
    EXPECT_TRUE(entries[2].separator);
    EXPECT_EQ(entries[2].text, "");

    const std::tuple<std::size_t, double, const char*> cores[] = {
        {0, 0.0, "Core  0:     0%"},      {3, 7.4, "Core  3:     7%"},
        {9, -0.4, "Core  9:     0%"},     {10, 99.5, "Core 10:     100%"},
        {12, 100.0, "Core 12:     100%"}, {100, 50.0, "Core 100:     50%"},
    };
    for (auto [index, usage, text] : cores)
        EXPECT_EQ(format_core_line(index, usage), text);

    for (auto [usage, text] : {std::pair{99.5, "CPU Usage:   100%"},
                               {0.0, "CPU Usage:   0%"},
                               {-0.4, "CPU Usage:   0%"}})
        EXPECT_EQ(one_column_entries(popup_palette(), figures_with_cores(0, usage))[0].text, text);
}

TEST(PopupEntries, RowsColoursAndOrderForAnyCoreCount) {
    for (std::size_t n : {0u, 8u, 100u}) {
        SCOPED_TRACE(n);
        const Figures figures = figures_with_cores(n);
        const auto entries = one_column_entries(popup_palette(), figures);
        ASSERT_EQ(entries.size(), 3 + n);
        EXPECT_EQ(entries[0].y, 12);
        EXPECT_EQ(entries[1].y, 40);
        EXPECT_EQ(entries[2].y, 72); // the separator's row
        EXPECT_EQ(entries[2].color, DIM);
        for (std::size_t k = 0; k < n; ++k) {
            const PopupEntry& e = entries[3 + k];
            EXPECT_FALSE(e.separator);
            EXPECT_EQ(e.y, 76 + 28 * static_cast<std::int32_t>(k));
            EXPECT_EQ(e.color, MAIN);
            EXPECT_EQ(e.text, format_core_line(k, figures.cores[k]));
        }
        EXPECT_EQ(entries[0].color, MAIN);
        EXPECT_EQ(entries[1].color, MAIN);
    }
}

class PopupFace : public ::testing::Test {
  protected:
    void SetUp() override {
        QUARLET_SKIP_WITHOUT_TEST_FONT();
        std::string why;
        font_ = test_support::test_font(&why);
        ASSERT_NE(font_, nullptr) << why;
    }
    Font* font_ = nullptr;
};

TEST_F(PopupFace, SeparatorSpansTheWidthLessMargins) {
    for (std::uint32_t width : {220u, 480u}) {
        PixelBuffer b(width, face_height(0));
        paint_one_column(b, *font_, popup_palette(), figures_with_cores(0));
        for (std::uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(picture::read_pixel(b, x, 72), x >= 12 && x <= width - 13 ? DIM : BLACK)
                << width << " x " << x;
        for (std::uint32_t y : {71u, 73u})
            for (std::uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(picture::read_pixel(b, x, y), BLACK) << x << "," << y;
    }
    // Too narrow for a separator: nothing on its row.
    PixelBuffer narrow(24, face_height(0));
    paint_one_column(narrow, *font_, popup_palette(), figures_with_cores(0));
    for (std::uint32_t x = 0; x < 24; ++x)
        EXPECT_EQ(picture::read_pixel(narrow, x, 72), BLACK);
}

// Every line that begins with "C" has its ink start the same distance below its layout origin and
// near x 12, so the lines sit at 12, 40 and 76 + 28 k.
TEST_F(PopupFace, LinesSitAtTheirRows) {
    for (std::size_t n : {0u, 8u, 100u}) {
        SCOPED_TRACE(n);
        const std::uint32_t w = 480, h = face_height(n);
        PixelBuffer b(w, h);
        paint_one_column(b, *font_, popup_palette(), figures_with_cores(n));
        // Top ink row and leftmost ink column of the line's first letter: the main-coloured
        // ink in rows [y0, y0 + 28) and columns [0, 26) (the "g" of the line above may
        // reach into the band further right).
        const auto band = [&](std::uint32_t y0) {
            std::uint32_t top = h, left = w;
            for (std::uint32_t y = y0; y < y0 + 28 && y < h; ++y)
                for (std::uint32_t x = 0; x < 26; ++x) {
                    const Rgb p = picture::read_pixel(b, x, y);
                    if (p != BLACK && p.r > p.b)
                        top = std::min(top, y), left = std::min(left, x);
                }
            return std::pair{top, left};
        };
        const auto [first_top, first_left] = band(12);
        ASSERT_LT(first_top, 12u + 28u);
        EXPECT_GE(first_left, 12u);
        EXPECT_LE(first_left, 16u);
        const std::uint32_t lead = first_top - 12; // origin to the top of "C"
        // "L" lacks the round overshoot of "C": at most a pixel lower.
        EXPECT_GE(band(40).first, 40 + lead);
        EXPECT_LE(band(40).first, 40 + lead + 1);
        for (std::uint32_t k = 0; k < n; ++k) {
            const auto [top, left] = band(76 + 28 * k);
            ASSERT_EQ(top, 76 + 28 * k + lead) << "core " << k;
            ASSERT_EQ(left, first_left) << "core " << k;
        }
        // Below the last line's box nothing is drawn.
        for (std::uint32_t y = 76 + 28 * static_cast<std::uint32_t>(n); y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(picture::read_pixel(b, x, y), BLACK) << x << "," << y;
        if (n == 8)
            picture::save_if_asked(b, "popup-8-cores");
    }
}

TEST_F(PopupFace, LinesBeyondTheBufferAreClipped) {
    PixelBuffer b(200, 90);
    paint_one_column(b, *font_, popup_palette(), figures_with_cores(64));
    EXPECT_EQ(picture::read_pixel(b, 20, 72), DIM);
}

// ---- Columns when one column does not fit the work area --------------------

namespace {

// Every core at 100 %: each line at its widest.
Figures busy_figures(std::size_t cores) {
    Figures f = figures_with_cores(cores, 100.0);
    for (double& core : f.cores)
        core = 100.0;
    return f;
}

struct Area {
    std::int32_t width;
    std::int32_t height;
};

} // namespace

TEST_F(PopupFace, EveryCoreCountFitsEveryScreen) {
    const Palette palette = palette_of(Settings::defaults());
    for (Area area : {Area{1280, 800}, Area{1920, 1080}, Area{3840, 2160}, Area{800, 600}}) {
        for (std::size_t cores : {1u, 8u, 33u, 34u, 64u, 128u, 256u, 1024u, 5000u}) {
            SCOPED_TRACE(std::to_string(cores) + " cores on " + std::to_string(area.width) + "x" +
                         std::to_string(area.height));
            const PopupLayout layout = layout_popup(*font_, cores, LOADS, area.width, area.height);
            const PopupSize one_column = one_column_size(*font_, cores);
            const bool one_column_fits =
                one_column.width + 2 <= area.width &&
                one_column.height + 2 + POPUP_TITLE_ALLOWANCE <= area.height;
            // The border and a title bar fit on the area.
            EXPECT_LE(layout.width + 2, area.width);
            EXPECT_LE(layout.height + 2 + POPUP_TITLE_ALLOWANCE, area.height);
            if (one_column_fits) {
                EXPECT_EQ(layout, single_column_layout(one_column.width, one_column.height, cores));
            } else {
                EXPECT_GT(layout.columns, 1u);
                EXPECT_GE(layout.width, one_column.width); // the header still fits
            }
            EXPECT_GE(layout.core_px, POPUP_MIN_CORE_PX);
            EXPECT_LE(layout.core_px, 24);
            EXPECT_EQ(layout.shown + layout.hidden, cores);
            EXPECT_EQ(layout.columns, layout.column_x.size());
            // Shrinking or leaving cores out only once the columns at full
            // size, or all of them at the smallest size, are too wide.
            if (layout.hidden > 0) {
                EXPECT_EQ(layout.core_px, POPUP_MIN_CORE_PX);
            }

            // Every cell's text, at its widest, lies inside the window and
            // clear of the next column.
            const auto entries = popup_entries(palette, busy_figures(cores), layout);
            ASSERT_EQ(entries.size(), 3 + layout.shown + (layout.hidden > 0 ? 1 : 0));
            for (std::size_t i = 3; i < entries.size(); ++i) {
                const PopupEntry& e = entries[i];
                const float label_right =
                    static_cast<float>(e.x) + text_extent(*font_, e.text, e.px);
                const float right =
                    e.value.empty() ? label_right : static_cast<float>(e.value_right);
                if (!e.value.empty()) {
                    // The value's field begins clear of the widest label.
                    ASSERT_LE(label_right + std::ceil(POPUP_CELL_GAP_EM * e.px) +
                                  text_extent(*font_, "100%", e.px),
                              right)
                        << e.text;
                }
                ASSERT_GE(e.x, 12);
                ASSERT_LE(right + 12, static_cast<float>(layout.width)) << e.text;
                ASSERT_LE(e.y + e.px + 4 + 36, layout.height) << e.text;
                const std::size_t column = (i - 3) / layout.rows;
                if (column + 1 < layout.columns) {
                    ASSERT_LE(right + 24, static_cast<float>(layout.column_x[column + 1]))
                        << e.text;
                }
            }
            if (layout.hidden > 0) {
                EXPECT_EQ(entries.back().text, "+" + std::to_string(layout.hidden) + " more");
            }
        }
    }
}

TEST_F(PopupFace, ExactLayouts) {
    struct Row {
        std::size_t cores;
        Area area;
        std::uint32_t columns, rows;
        std::int32_t px;
        std::size_t hidden;
    };
    for (const Row& r : {
             Row{33, {1920, 1080}, 1, 33, 24, 0}, // the last count in one column
             Row{34, {1920, 1080}, 2, 17, 24, 0}, // two columns, balanced
             Row{64, {1920, 1080}, 2, 32, 24, 0},
             Row{64, {3840, 2160}, 1, 64, 24, 0},      // a tall screen keeps one column
             Row{256, {1920, 1080}, 7, 37, 21, 0},     // shrunk to fit the width
             Row{1024, {1920, 1080}, 13, 58, 12, 271}, // 13 x 58 - 1 shown
             Row{128, {800, 600}, 5, 26, 13, 0},
         }) {
        SCOPED_TRACE(std::to_string(r.cores) + " cores on " + std::to_string(r.area.width));
        const PopupLayout l = layout_popup(*font_, r.cores, LOADS, r.area.width, r.area.height);
        EXPECT_EQ(l.columns, r.columns);
        EXPECT_EQ(l.rows, r.rows);
        EXPECT_EQ(l.core_px, r.px);
        EXPECT_EQ(l.hidden, r.hidden);
        EXPECT_EQ(l.core_advance, r.px + 4);
        EXPECT_EQ(l.height, 76 + l.rows * l.core_advance + 36);
        EXPECT_EQ(l.column_x.front(), 12);
    }
    // A column is a cell wide: the widest label, 3/4 em, the field of "100%";
    // the next one begins 3 em further on. 64 cores on 1920x1080 give two.
    const PopupLayout l = layout_popup(*font_, 64, LOADS, 1920, 1080);
    const auto extent = [&](const char* text) {
        return static_cast<std::int32_t>(std::ceil(text_extent(*font_, text, 24.0f)));
    };
    ASSERT_EQ(l.column_x.size(), 2u);
    EXPECT_EQ(l.index_digits, 2u);
    EXPECT_EQ(l.value_right, extent("Core 63:") + 18 + extent("100%"));
    EXPECT_EQ(l.column_x[1], 12 + l.value_right + 72);
    EXPECT_EQ(l.width, l.column_x[1] + l.value_right + 12);
    // No cores: the header alone, as always.
    EXPECT_EQ(layout_popup(*font_, 0, LOADS, 800, 100), single_column_layout(472, 112, 0));
}

TEST_F(PopupFace, PaintFollowsTheLayout) {
    const Palette palette = palette_of(Settings::defaults());
    // Eight cores: the very picture of the one-column popup.
    const PopupLayout eight = layout_popup(*font_, 8, LOADS, 1920, 1080);
    const PopupSize size = one_column_size(*font_, 8);
    const auto laid_out = popup_face_image(eight, *font_, palette, busy_figures(8));
    const auto usual = popup_face_image(single_column_layout(size.width, size.height, 8), *font_,
                                        palette, busy_figures(8));
    ASSERT_TRUE(laid_out && usual);
    EXPECT_EQ(laid_out->width, usual->width);
    EXPECT_EQ(laid_out->height, usual->height);
    EXPECT_EQ(laid_out->bytes, usual->bytes);

    // Ink in every column's band and nowhere right of the last text's end;
    // the "+N more" cell is drawn where the next core would be.
    const auto ink_in = [](const PixelBuffer& b, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                           std::int32_t y1) {
        for (std::int32_t y = y0; y < y1; ++y)
            for (std::int32_t x = x0; x < x1; ++x)
                if (picture::read_pixel(b, std::uint32_t(x), std::uint32_t(y)) != Rgb{0, 0, 0})
                    return true;
        return false;
    };
    for (std::size_t cores : {64u, 1024u}) {
        SCOPED_TRACE(cores);
        const PopupLayout l = layout_popup(*font_, cores, LOADS, 1920, 1080);
        const auto face = popup_face_image(l, *font_, palette, busy_figures(cores));
        ASSERT_TRUE(face);
        const std::int32_t last_row_y = 76 + std::int32_t(l.rows - 1) * l.core_advance;
        for (std::size_t c = 0; c < l.columns; ++c) {
            const std::int32_t x1 = c + 1 < l.columns ? l.column_x[c + 1] - 12 : l.width;
            EXPECT_TRUE(ink_in(*face, l.column_x[c], x1, 76, 76 + l.core_advance)) << c;
        }
        const std::size_t last_cell = l.shown + (l.hidden > 0 ? 1 : 0) - 1;
        const std::int32_t cell_y = 76 + std::int32_t(last_cell % l.rows) * l.core_advance;
        const float cell_right = float(l.column_x.back()) +
                                 text_extent(*font_,
                                             l.hidden > 0 ? more_cores_text(l.hidden)
                                                          : format_core_line(cores - 1, 100.0),
                                             float(l.core_px));
        EXPECT_TRUE(ink_in(*face, l.column_x.back(), std::int32_t(cell_right), cell_y,
                           cell_y + l.core_advance));
        // Below the last row's box nothing is drawn.
        EXPECT_FALSE(ink_in(*face, 0, l.width, last_row_y + l.core_advance, l.height));
    }
}

// ---- Tidy columns from core 100 on, loads of 100 and more -------------------------

namespace {

const std::array<double, 3> HIGH_LOADS{128.50, 120.33, 110.12};

// Every count of digits in the percentages: core k at k % 101 %.
Figures varied_figures(std::size_t cores, std::array<double, 3> loads = HIGH_LOADS) {
    Figures f = figures_with_cores(cores, 63.0);
    f.load = loads;
    return f;
}

bool inked(const PixelBuffer& b, std::int32_t x, std::int32_t y) {
    return picture::read_pixel(b, std::uint32_t(x), std::uint32_t(y)) != Rgb{0, 0, 0};
}

// The inked columns of one row of cells between x0 and x1 (exclusive).
std::vector<std::int32_t> inked_columns(const PixelBuffer& b, std::int32_t x0, std::int32_t x1,
                                        std::int32_t y0, std::int32_t y1) {
    std::vector<std::int32_t> columns;
    for (std::int32_t x = x0; x < x1; ++x)
        for (std::int32_t y = y0; y < y1; ++y)
            if (inked(b, x, y)) {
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

} // namespace

// 128 cores on 1920x1080: labels padded to three digits, every "%" of a column
// on the same pixel column, every "C" too, and the blank between two columns
// wider than any blank inside a cell (between a label and its value).
TEST_F(PopupFace, CoreCellsLineUpInTheirColumns) {
    const Palette palette = popup_palette();
    const Figures figures = varied_figures(128);
    const PopupLayout l = layout_popup(*font_, 128, HIGH_LOADS, 1920, 1080);
    ASSERT_GT(l.columns, 1u);
    EXPECT_EQ(l.index_digits, 3u);
    EXPECT_EQ(l.shown, 128u);
    const auto entries = popup_entries(palette, figures, l);
    ASSERT_EQ(entries.size(), 3 + 128u);
    for (const auto& [k, label] :
         {std::pair{0, "Core   0:"}, {9, "Core   9:"}, {42, "Core  42:"}, {127, "Core 127:"}}) {
        EXPECT_EQ(entries[3 + k].text, label);
        EXPECT_EQ(entries[3 + k].value, format_percent(figures.cores[std::size_t(k)]));
    }

    const auto face = popup_face_image(l, *font_, palette, figures);
    ASSERT_TRUE(face);
    picture::save_if_asked(*face, "popup-128-cores");
    std::int32_t widest_in_cell = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> column_ink; // leftmost, rightmost
    for (std::uint32_t c = 0; c < l.columns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        const std::int32_t x0 = l.column_x[c] - 12;
        const std::int32_t x1 = c + 1 < l.columns ? l.column_x[c + 1] - 12 : l.width;
        std::optional<std::pair<std::int32_t, std::int32_t>> ends;
        for (std::uint32_t r = 0; r < l.rows && c * l.rows + r < l.shown; ++r) {
            const std::int32_t y = 76 + std::int32_t(r) * l.core_advance;
            const auto inked_at = inked_columns(*face, x0, x1, y, y + l.core_advance);
            ASSERT_FALSE(inked_at.empty()) << "row " << r;
            const std::pair row_ends{inked_at.front(), inked_at.back()};
            if (!ends)
                ends = row_ends;
            ASSERT_EQ(row_ends, *ends) << "row " << r << ", core " << c * l.rows + r;
            widest_in_cell = std::max(widest_in_cell, widest_blank(inked_at));
        }
        EXPECT_EQ(ends->second, l.column_x[c] + l.value_right - 1); // the "%" ends the field
        column_ink.push_back(*ends);
    }
    for (std::size_t c = 1; c < column_ink.size(); ++c)
        EXPECT_GT(column_ink[c].first - column_ink[c - 1].second - 1, widest_in_cell) << c;
}

// From core 100 on a popup of one column (a screen tall enough) has cells
// too, with three-digit labels, at the one-column popup's size.
TEST_F(PopupFace, OneColumnOfMoreThanAHundredCoresHasCells) {
    const PopupLayout l = layout_popup(*font_, 101, LOADS, 1920, 4000);
    EXPECT_EQ(l.columns, 1u);
    EXPECT_EQ(l.index_digits, 3u);
    EXPECT_GT(l.value_right, 0);
    EXPECT_EQ(l.width, one_column_size(*font_, 101).width);
    EXPECT_EQ(l.height, one_column_size(*font_, 101).height);
    const auto entries = popup_entries(popup_palette(), varied_figures(101), l);
    EXPECT_EQ(entries[3 + 7].text, "Core   7:");
    EXPECT_EQ(entries[3 + 100].text, "Core 100:");
    EXPECT_EQ(entries[3 + 100].value_right, 12 + l.value_right);
    // A hundred cores are still the lines of the one-column popup.
    EXPECT_EQ(layout_popup(*font_, 100, LOADS, 1920, 4000),
              single_column_layout(one_column_size(*font_, 100).width,
                                   one_column_size(*font_, 100).height, 100));
}

// Loads of 100 and more: the popup is as wide as its load line needs, and the
// line is drawn whole, with the margin of the one-column popup on its right.
// A popup opened with smaller loads, repainted with larger ones, draws the
// line smaller so that it stays whole; so does a popup that could not be as
// wide as absurd loads would need.
TEST_F(PopupFace, LoadsOfAHundredAndMoreAreShownWhole) {
    const Palette palette = popup_palette();
    const auto load_ink = [&](const PixelBuffer& b) {
        return inked_columns(b, 0, std::int32_t(b.width), 40, 40 + 28);
    };
    const auto extent = [&](const std::string& text) { return text_extent(*font_, text, 24.0f); };
    struct Case {
        std::array<double, 3> loads;
        std::string sample; // the load line, each digit a 9
    };
    for (const Case& c : {Case{HIGH_LOADS, "Load Avg:    999.99 999.99 999.99"},
                          Case{{999.99, 1000.0, 5.0}, "Load Avg:    999.99 9999.99 9.99"},
                          Case{{2.96, 100.0, 1.87}, ""}}) {
        SCOPED_TRACE(format_load_line(c.loads));
        const PopupLayout l = layout_popup(*font_, 8, c.loads, 1920, 1080);
        EXPECT_FALSE(l.reflowed);
        const std::uint16_t want =
            c.sample.empty() ? one_column_size(*font_, 8).width : popup_width(extent(c.sample));
        EXPECT_EQ(l.width, want);
        const auto face = popup_face_image(l, *font_, palette, varied_figures(8, c.loads));
        ASSERT_TRUE(face);
        // Drawn at its full size: its ink ends where its extent does.
        const auto ink = load_ink(*face);
        ASSERT_FALSE(ink.empty());
        EXPECT_EQ(ink.back() + 1, 12 + std::int32_t(extent(format_load_line(c.loads))));
        EXPECT_LT(ink.back(), std::int32_t(l.width) - 12);
    }

    // Opened at 99.99, repainted at 128.50: the same width, the line smaller.
    const PopupLayout opened = layout_popup(*font_, 8, {99.99, 99.99, 99.99}, 1920, 1080);
    const auto grown = popup_face_image(opened, *font_, palette, varied_figures(8));
    ASSERT_TRUE(grown);
    EXPECT_LT(load_ink(*grown).back(), std::int32_t(opened.width) - 12);
    EXPECT_GT(load_ink(*grown).back(), std::int32_t(opened.width) - 48);
    picture::save_if_asked(*grown, "popup-loads-grown");

    // Absurd loads on an 800-pixel area: the popup fills the area's width, the
    // line drawn smaller inside it.
    const std::array<double, 3> absurd{1e30, 1e30, 1e30};
    const PopupLayout wide = layout_popup(*font_, 8, absurd, 800, 1080);
    EXPECT_EQ(wide.width, 800 - 2);
    const auto squeezed = popup_face_image(wide, *font_, palette, varied_figures(8, absurd));
    ASSERT_TRUE(squeezed);
    EXPECT_LT(load_ink(*squeezed).back(), std::int32_t(wide.width) - 12);
}
