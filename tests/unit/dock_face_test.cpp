// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../support/picture.hpp"
#include "../support/test_font.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/text.hpp"
#include "frame/face_input.hpp"

namespace {

const Rgb MAIN{250, 10, 20};
const Rgb DIM{10, 20, 250};

// The face's colours for settings with this theme (and MAIN and DIM).
Palette face_palette(std::optional<std::string> theme = std::nullopt) {
    Settings s = Settings::defaults();
    s.color = MAIN;
    s.dim_color = DIM;
    s.theme = std::move(theme);
    return palette_of(s);
}

Figures figures_with(double usage, std::array<double, 3> load = {0.5, 1.0, 12.0}) {
    return {.usage = usage, .load = load, .cores = {}};
}

class DockFace : public ::testing::Test {
  protected:
    void SetUp() override {
        QUARLET_SKIP_WITHOUT_TEST_FONT();
        std::string why;
        font_ = test_support::test_font(&why);
        ASSERT_NE(font_, nullptr) << why;
    }
    PixelBuffer paint(std::uint32_t size, double usage, std::optional<std::string> theme = {}) {
        PixelBuffer b(size, size);
        paint_dock_face(b, *font_, face_palette(std::move(theme)), figures_with(usage));
        return b;
    }
    Font* font_ = nullptr;
};

Rgb at(const PixelBuffer& b, std::int32_t x, std::int32_t y) {
    return picture::read_pixel(b, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

const Rgb BLACK{0, 0, 0};

// Ring colours (dark, light) per ring, written out as the face should show them.
struct RingTable {
    Rgb dark[4];
    Rgb light[4];
};
const RingTable DEFAULT_RINGS{{{30, 30, 30}, {38, 38, 38}, {46, 46, 46}, {55, 55, 55}},
                              {{160, 160, 160}, {146, 146, 146}, {133, 133, 133}, {120, 120, 120}}};
const RingTable ZENBURN_RINGS{{{35, 32, 28}, {43, 39, 34}, {51, 47, 41}, {60, 55, 48}},
                              {{160, 145, 125}, {150, 136, 116}, {140, 127, 108}, {130, 118, 100}}};

} // namespace

TEST(DockGeometry, MatchesTheDesignGridAtEverySize) {
    struct Case {
        std::uint32_t size;
        float scale, large, small, label_x, right_x, row1, row2, row3, row4;
        std::int32_t margin, separator, bar_top, bar_bottom, bar_left, bar_right, inner;
    };
    const Case cases[] = {
        {64, 0.5f, 9, 7, 5, 59, 3, 34, 46, 55, 4, 13, 19, 29, 5, 58, 52},
        {96, 0.75f, 13.5f, 10.5f, 7.5f, 88.5f, 4.5f, 51, 69, 82.5f, 6, 19, 28, 43, 7, 88, 80},
        {128, 1, 18, 14, 10, 118, 6, 68, 92, 110, 8, 26, 38, 58, 9, 118, 108},
        {1024, 8, 144, 112, 80, 944, 48, 544, 736, 880, 64, 208, 304, 464, 65, 958, 892},
        // Not a multiple of 16: the integer quantities truncate.
        {100, 0.78125f, 14.0625f, 10.9375f, 7.5625f, 92.4375f, 4.6875f, 53.125f, 71.875f, 85.9375f,
         6, 20, 29, 45, 7, 92, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const DockGeometry g = dock_geometry(c.size, c.size);
        EXPECT_EQ(g.scale, c.scale);
        EXPECT_EQ(g.margin, c.margin);
        EXPECT_EQ(g.large_px, c.large);
        EXPECT_EQ(g.small_px, c.small);
        EXPECT_EQ(g.label_x, c.label_x);
        EXPECT_EQ(g.value_right_x, c.right_x);
        EXPECT_EQ(g.row1_y, c.row1);
        EXPECT_EQ(g.row2_y, c.row2);
        EXPECT_EQ(g.row3_y, c.row3);
        EXPECT_EQ(g.row4_y, c.row4);
        EXPECT_EQ(g.separator_y, c.separator);
        EXPECT_EQ(g.bar_top, c.bar_top);
        EXPECT_EQ(g.bar_bottom, c.bar_bottom);
        EXPECT_EQ(g.bar_left, c.bar_left);
        EXPECT_EQ(g.bar_right, c.bar_right);
        EXPECT_EQ(g.bar_inner_width, c.inner);
    }
}

TEST(DockFormat, PercentRoundsHalfAwayAndSaturates) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0%"},           {0.4, "0%"},
        {0.5, "1%"},           {7.0, "7%"},
        {12.5, "13%"},         {42.49, "42%"},
        {99.5, "100%"},        {100.0, "100%"},
        {-0.4, "0%"},          {-3.0, "0%"},
        {std::nan(""), "0%"},  {4294967295.4, "4294967295%"},
        {1e12, "4294967295%"}, {std::numeric_limits<double>::infinity(), "4294967295%"},
    };
    for (auto [usage, text] : cases)
        EXPECT_EQ(format_percent(usage), text) << usage;
}

TEST(DockFormat, LoadsHaveTwoDecimals) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.00"},  {0.5, "0.50"},      {1.0, "1.00"},       {12.0, "12.00"},
        {0.52, "0.52"}, {99.999, "100.00"}, {1234.5, "1234.50"},
    };
    for (auto [load, text] : cases)
        EXPECT_EQ(format_load(load), text) << load;
    EXPECT_EQ(format_load(1e40).substr(0, 5), "10000");
    EXPECT_EQ(format_load(1e40).substr(format_load(1e40).size() - 3), ".00");
}

TEST_F(DockFace, BevelRingsAndCornersInBothSchemes) {
    struct Scheme {
        std::optional<std::string> theme;
        const RingTable* rings;
    };
    const Scheme schemes[] = {
        {std::nullopt, &DEFAULT_RINGS}, {"zenburn", &ZENBURN_RINGS}, {"ZENBURN", &ZENBURN_RINGS},
        {"ZenBurn", &ZENBURN_RINGS},    {"zenbur", &DEFAULT_RINGS},  {"zenburnn", &DEFAULT_RINGS},
        {"default", &DEFAULT_RINGS},
    };
    for (std::uint32_t size : {64u, 96u, 128u, 1024u}) {
        for (const Scheme& scheme : schemes) {
            SCOPED_TRACE(std::to_string(size) + " " + scheme.theme.value_or("(none)"));
            const PixelBuffer b = paint(size, 100.0, scheme.theme);
            const std::int32_t n = static_cast<std::int32_t>(size);
            // Every pixel of the outer four rings, all the way round.
            for (std::int32_t y = 0; y < n; ++y)
                for (std::int32_t x = 0; x < n; ++x) {
                    const std::int32_t ring = std::min({x, y, n - 1 - x, n - 1 - y});
                    if (ring >= 4) {
                        x = std::max(x, n - 5); // jump over the interior
                        continue;
                    }
                    const bool light = x == n - 1 - ring || y == n - 1 - ring;
                    const Rgb want = light ? scheme.rings->light[ring] : scheme.rings->dark[ring];
                    ASSERT_EQ(at(b, x, y), want) << "pixel " << x << "," << y;
                }
            EXPECT_EQ(at(b, 0, 0), scheme.rings->dark[0]);
            EXPECT_EQ(at(b, n - 1, 0), scheme.rings->light[0]);
            EXPECT_EQ(at(b, 0, n - 1), scheme.rings->light[0]);
            EXPECT_EQ(at(b, n - 1, n - 1), scheme.rings->light[0]);
            EXPECT_EQ(at(b, 3, 3), scheme.rings->dark[3]);
            EXPECT_EQ(at(b, 4, 4), BLACK);
        }
    }
}

TEST_F(DockFace, SeparatorAndBarFrame) {
    struct Case {
        std::uint32_t size;
        std::int32_t margin, separator, left, right, top, bottom;
    };
    const Case cases[] = {
        {64, 4, 13, 5, 58, 19, 29},
        {96, 6, 19, 7, 88, 28, 43},
        {128, 8, 26, 9, 118, 38, 58},
        {1024, 64, 208, 65, 958, 304, 464},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::int32_t n = static_cast<std::int32_t>(c.size);
        const PixelBuffer b = paint(c.size, 0.0);
        for (std::int32_t x = 4; x < n - 4; ++x) {
            const bool on = x >= c.margin && x <= n - c.margin - 1;
            ASSERT_EQ(at(b, x, c.separator), on ? DIM : BLACK) << "separator x " << x;
        }
        for (std::int32_t y = c.top - 1; y <= c.bottom + 1; ++y)
            for (std::int32_t x = c.left - 1; x <= c.right + 1; ++x) {
                const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                const bool edge =
                    inside && (x == c.left || x == c.right || y == c.top || y == c.bottom);
                // usage 0: the interior stays black, no fill pixel at all.
                ASSERT_EQ(at(b, x, y), edge ? DIM : BLACK) << "bar " << x << "," << y;
            }
    }
}

TEST_F(DockFace, BarFillFollowsUsage) {
    struct Case {
        std::uint32_t size;
        double usage;
        std::int32_t filled; // columns of the interior in the main colour
    };
    const Case cases[] = {
        {64, 0.0, 0},   {64, 50.0, 26},    {64, 99.5, 52},    {64, 100.0, 52},
        {96, 0.0, 0},   {96, 50.0, 40},    {96, 99.5, 80},    {96, 100.0, 80},
        {128, 0.0, 0},  {128, 50.0, 54},   {128, 99.5, 107},  {128, 100.0, 108},
        {1024, 0.0, 0}, {1024, 50.0, 446}, {1024, 99.5, 888}, {1024, 100.0, 892},
        {96, -5.0, 0},  {96, 0.6, 0},      {96, 0.7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.usage));
        const DockGeometry g = dock_geometry(c.size, c.size);
        const PixelBuffer b = paint(c.size, c.usage);
        const std::int32_t first = g.bar_left + 1;
        for (std::int32_t y = g.bar_top + 1; y < g.bar_bottom; ++y)
            for (std::int32_t x = first; x < g.bar_right; ++x)
                ASSERT_EQ(at(b, x, y), x < first + c.filled ? MAIN : BLACK) << x << "," << y;
    }
}

TEST_F(DockFace, HugeUsageFillsToTheBevelWithoutOverflow) {
    const PixelBuffer b = paint(96, 1e300);
    EXPECT_EQ(at(b, 8, 30), MAIN);
    EXPECT_EQ(at(b, 91, 30), MAIN); // past the frame, up to the bevel
    EXPECT_EQ(at(b, 92, 30), DEFAULT_RINGS.light[3]);
}

// A buffer painted only when the figures change holds, after every step, the
// very face a full paint gives: figures that look the same (usage 40.2 and
// 40.4 both show "40%" and the same bar) skip the paint, anything shown that
// differs (a digit, a bar column, a load's second decimal, a colour, the
// theme) paints anew, and an emptied record always paints.
TEST_F(DockFace, PaintingOnlyChangedFiguresGivesTheSameFrames) {
    struct Step {
        double usage;
        std::array<double, 3> load;
        std::optional<std::string> theme;
        Rgb color;
        bool forget = false; // the buffer's bytes were changed by someone else
        bool paints;
    };
    const std::array<double, 3> loads{0.5, 1.0, 12.0};
    const Step steps[] = {
        {40.2, loads, {}, MAIN, false, true},
        {40.4, loads, {}, MAIN, false, false},
        {41.0, loads, {}, MAIN, false, true},
        {41.0, {0.5, 1.0, 12.01}, {}, MAIN, false, true},
        {41.0, {0.501, 1.0, 12.01}, {}, MAIN, false, false},
        {41.0, {0.501, 1.0, 12.01}, "zenburn", MAIN, false, true},
        {41.0, {0.501, 1.0, 12.01}, "zenburn", Rgb{1, 2, 3}, false, true},
        {41.0, {0.501, 1.0, 12.01}, "zenburn", Rgb{1, 2, 3}, true, true},
        {41.0, {0.501, 1.0, 12.01}, "zenburn", Rgb{1, 2, 3}, false, false},
    };
    for (std::uint32_t size : {64u, 96u}) {
        PixelBuffer kept(size, size);
        std::optional<DockFaceShown> last;
        int step_number = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::to_string(size) + " px, step " + std::to_string(step_number++));
            Palette palette = face_palette(step.theme);
            palette.main = step.color;
            const Figures figures = figures_with(step.usage, step.load);
            if (step.forget) {
                std::memset(kept.bytes.data(), 0x5a, kept.bytes.size());
                last.reset();
            }
            const std::vector<std::uint8_t> before = kept.bytes;
            paint_dock_face_if_changed(kept, *font_, palette, figures, last);
            PixelBuffer fresh(size, size);
            paint_dock_face(fresh, *font_, palette, figures);
            ASSERT_EQ(kept.bytes, fresh.bytes);
            if (!step.paints) {
                EXPECT_EQ(before, kept.bytes);
            }
            ASSERT_TRUE(last);
            EXPECT_EQ(*last, dock_face_shown(size, size, palette, figures));
        }
    }
}

// The face is host-order 0x00RRGGBB values: the byte above red is never used.
TEST_F(DockFace, PixelsAreHostOrderValuesWithAnEmptyTopByte) {
    const PixelBuffer b = paint(96, 37.0);
    for (std::size_t i = 0; i < b.bytes.size(); i += 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, b.bytes.data() + i, 4);
        ASSERT_EQ(value >> 24, 0u) << "pixel " << i / 4;
    }
}

// Texts: where their ink lands relative to the layout, in which colour.
TEST_F(DockFace, TextsSitInTheirRowsAndColumns) {
    for (std::uint32_t size : {64u, 96u, 128u, 1024u}) {
        SCOPED_TRACE(size);
        const DockGeometry g = dock_geometry(size, size);
        const PixelBuffer b = paint(size, 100.0);
        const std::int32_t n = static_cast<std::int32_t>(size);
        // Ink bounds of one colour within a band of rows, left or right half.
        const auto ink = [&](Rgb color, std::int32_t y0, std::int32_t y1, bool right_half) {
            std::int32_t lo = n, hi = -1;
            for (std::int32_t y = y0; y < y1; ++y)
                for (std::int32_t x = right_half ? n / 2 : 4; x < (right_half ? n - 4 : n / 2);
                     ++x) {
                    const Rgb p = at(b, x, y);
                    // Anti-aliased ink is the colour scaled toward black.
                    const bool hit = p != BLACK && (color == MAIN ? p.r > p.b : p.b > p.r);
                    if (hit)
                        lo = std::min(lo, x), hi = std::max(hi, x);
                }
            return std::pair{lo, hi};
        };
        const auto right_end = static_cast<std::int32_t>(g.value_right_x) - 1;
        const auto row = [&](float y) { return static_cast<std::int32_t>(y); };

        auto [title_lo, title_hi] = ink(MAIN, row(g.row1_y), g.separator_y, false);
        EXPECT_GE(title_lo, static_cast<std::int32_t>(g.label_x));
        EXPECT_LE(title_lo, static_cast<std::int32_t>(g.label_x + g.large_px / 4));
        EXPECT_GT(title_hi, title_lo);
        EXPECT_EQ(ink(MAIN, row(g.row1_y), g.separator_y, true).second, right_end);

        EXPECT_GE(ink(DIM, row(g.row2_y), row(g.row3_y), false).first, 4);
        EXPECT_EQ(ink(MAIN, row(g.row2_y), row(g.row3_y), true).second, right_end);
        EXPECT_EQ(ink(DIM, row(g.row3_y), row(g.row4_y), true).second, right_end);
        EXPECT_EQ(ink(DIM, row(g.row4_y), n - 4, true).second, right_end);
        // The 5- and 15-minute rows are dim only.
        EXPECT_EQ(ink(MAIN, row(g.row3_y), n - 4, true).second, -1);
    }
}

// The pictures saved for a person to look at (with QUARLET_PICTURES set) are
// the known ones, each kept as the FNV-1a hash of its bytes (those at 96
// pixels are the faces FacesKept.DockAt96And128 keeps too).
TEST_F(DockFace, SavedPicturesAreTheKnownOnes) {
    Settings zenburn = Settings::defaults();
    zenburn.theme = "zenburn";
    zenburn.color = ZENBURN_COLOR;
    zenburn.dim_color = ZENBURN_DIM_COLOR;
    struct Case {
        const char* name;
        std::uint32_t size;
        Palette palette;
        std::uint64_t hash;
    };
    const Case cases[] = {
        {"dock-96-default", 96, palette_of(Settings::defaults()), 14031141403170876682u},
        {"dock-96-zenburn", 96, palette_of(zenburn), 8605505400938648233u},
        {"dock-1024-default", 1024, palette_of(Settings::defaults()), 95051388720145954u},
    };
    const Figures figures = figures_with(37.0, {0.52, 1.5, 12.0});
    for (const Case& c : cases) {
        PixelBuffer b(c.size, c.size);
        paint_dock_face(b, *font_, c.palette, figures);
        picture::save_if_asked(b, c.name);
        EXPECT_EQ(picture::fnv1a(b.bytes), c.hash) << c.name;
    }
}

// ---- Every size from 64 to 1024: lines whole, clear of the bevel and of each other ----

namespace {

// What the face's four rows draw, where, at the fitted geometry.
struct RowBoxes {
    TextBox label;
    TextBox figure;
};

std::array<RowBoxes, 4> row_boxes(Font& font, std::uint32_t size, const Figures& s) {
    const DockGeometry g = fitted_dock_geometry(font, size, size);
    const std::string figures[4] = {format_percent(s.usage), format_load(s.load[0]),
                                    format_load(s.load[1]), format_load(s.load[2])};
    const char* labels[4] = {"CPU", "LOAD", "5m", "15m"};
    const float px[4] = {g.large_px, g.large_px, g.small_px, g.small_px};
    const float y[4] = {g.row1_y, g.row2_y, g.row3_y, g.row4_y};
    std::array<RowBoxes, 4> rows;
    for (std::size_t i = 0; i < 4; ++i) {
        const FittedFigure f = fit_figure(font, g, labels[i], px[i], figures[i], px[i], y[i]);
        rows[i].label = text_box(font, labels[i], px[i], g.label_x, y[i]);
        rows[i].figure = text_box(font, figures[i], f.px,
                                  g.value_right_x - text_extent(font, figures[i], f.px), f.y);
    }
    return rows;
}

} // namespace

// At every size the texts' glyphs lie inside the bevel, with a clear row below
// the lowest line and a clear column at either side; the lower rows keep a
// clear row between each other and below the bar, and the title stays above
// the separator (the grid puts it right on top of it at some sizes, and at 68
// pixels right under the bevel). In the picture the column just inside the
// bevel on either side, and the row just above it, hold no text ink (only the
// separator's ends touch them). The faces of 96 and 128 pixels keep the
// picture they always had (see FacesKept), whose fourth row reaches the
// bevel; they are checked for everything else.
TEST_F(DockFace, EveryLineWholeAndClearOfTheBevelAtEverySize) {
    // Round digits, which reach below the baseline, in every figure.
    const Figures figures = figures_with(100.0, {90.35, 80.69, 96.08});
    for (std::uint32_t size = 64; size <= 1024; size += size < 200 ? 1 : 8) {
        SCOPED_TRACE(size);
        const std::int32_t n = static_cast<std::int32_t>(size);
        const bool classic = size == 96 || size == 128;
        const DockGeometry g = fitted_dock_geometry(*font_, size, size);
        const auto rows = row_boxes(*font_, size, figures);
        std::int32_t above = g.separator_y; // the last row of what lies above the row
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("row " + std::to_string(i + 1));
            const TextBox& label = rows[i].label;
            const TextBox& figure = rows[i].figure;
            ASSERT_FALSE(label.empty || figure.empty);
            EXPECT_GE(label.left, 5);
            EXPECT_LE(figure.right, n - 6);
            const std::int32_t top = std::min(label.top, figure.top);
            const std::int32_t bottom = std::max(label.bottom, figure.bottom);
            EXPECT_GE(top, i == 0 ? 4 : 5);
            if (!classic) {
                EXPECT_LE(bottom, n - 6);
            }
            if (i == 0) {
                EXPECT_LT(bottom, g.separator_y);
            } else {
                EXPECT_GT(top, above + 1);
            }
            above = i == 0 ? g.bar_bottom : bottom;
        }

        PixelBuffer b(size, size);
        paint_dock_face(b, *font_, face_palette(), figures);
        for (std::int32_t k = 4; k < n - 4; ++k) {
            if (k != g.separator_y) {
                ASSERT_EQ(at(b, 4, k), BLACK) << "left, row " << k;
                ASSERT_EQ(at(b, n - 5, k), BLACK) << "right, row " << k;
            }
            if (!classic) {
                ASSERT_EQ(at(b, k, n - 5), BLACK) << "bottom, column " << k;
            }
        }
    }
}

// Loads of 100 and more: each figure is drawn whole, at its row's size while
// it fits beside its label, smaller where it would not, on the label's
// baseline and clear of it by figure_gap columns, at every size.
TEST_F(DockFace, FiguresTooWideForTheirRowAreDrawnSmallerBesideTheLabel) {
    const std::array<double, 3> loads[] = {
        {128.50, 120.33, 110.12}, {999.99, 999.99, 999.99}, {1234.56, 100.0, 5000.0},
        {99.99, 99.99, 99.99},    {0.52, 1.5, 12.0},
    };
    for (std::uint32_t size = 64; size <= 1024; size += size < 200 ? 1 : 8) {
        const DockGeometry g = fitted_dock_geometry(*font_, size, size);
        for (const auto& load : loads) {
            SCOPED_TRACE(std::to_string(size) + " px, loads " + format_load(load[0]) + " " +
                         format_load(load[1]) + " " + format_load(load[2]));
            const Figures figures = figures_with(100.0, load);
            const auto rows = row_boxes(*font_, size, figures);
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_GE(rows[i].figure.left - rows[i].label.right - 1, figure_gap(g))
                    << "row " << i + 1;
                EXPECT_EQ(rows[i].figure.right, static_cast<std::int32_t>(g.value_right_x) - 1)
                    << "row " << i + 1;
            }
            // Drawn smaller on the same baseline: the figure's glyphs rise less
            // high than the label's and end on the same row (digits without
            // round bottoms in "1.11").
            const FittedFigure f =
                fit_figure(*font_, g, "LOAD", g.large_px, "1111.11", g.large_px, g.row2_y);
            EXPECT_LT(f.px, g.large_px);
            EXPECT_EQ(text_box(*font_, "1111.11", f.px, 50, f.y).bottom,
                      text_box(*font_, "L", g.large_px, 10, g.row2_y).bottom);
            // Figures that fit are drawn as they always were.
            if (load[0] < 10.0) {
                const FittedFigure same = fit_figure(*font_, g, "LOAD", g.large_px,
                                                     format_load(load[0]), g.large_px, g.row2_y);
                EXPECT_EQ(same, (FittedFigure{g.large_px, g.row2_y}));
            }
        }
    }

    // In the picture: at 96 px "128.50" (in the main colour) and "LOAD" (dim)
    // have a black column between them on every row of their band.
    PixelBuffer b(96, 96);
    paint_dock_face(b, *font_, face_palette(), figures_with(37.0, {128.50, 120.33, 110.12}));
    const DockGeometry g = fitted_dock_geometry(*font_, 96, 96);
    std::int32_t label_right = -1, figure_left = 96;
    for (std::int32_t y = static_cast<std::int32_t>(g.row2_y); y < g.row3_y; ++y)
        for (std::int32_t x = 4; x < 92; ++x) {
            const Rgb p = at(b, x, y);
            if (p != BLACK && p.b > p.r)
                label_right = std::max(label_right, x);
            if (p != BLACK && p.r > p.b)
                figure_left = std::min(figure_left, x);
        }
    EXPECT_GT(figure_left, label_right + 1);
    picture::save_if_asked(b, "dock-96-load-128");
}
