// SPDX-License-Identifier: MIT
// How the popup arranges its lines for many cores on small and large screens.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/picture.hpp"
#include "../support/test_font.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "drawing/text.hpp"

namespace {

class PopupLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        font_ = test_support::test_font(&why);
        ASSERT_NE(font_, nullptr) << why;
    }
    const Font* font_ = nullptr;
};

CpuSampler busy_sampler(std::size_t cores) {
    CpuSampler s("/nonexistent/stat", "/nonexistent/loadavg");
    s.usage = 100.0;
    s.load = {99.99, 99.99, 99.99};
    s.cores.resize(cores);
    for (auto& core : s.cores)
        core.usage = 100.0;
    return s;
}

struct Area {
    std::int32_t width;
    std::int32_t height;
};

} // namespace

TEST_F(PopupLayoutTest, EveryCoreCountFitsEveryScreen) {
    const Settings settings = Settings::defaults();
    for (Area area : {Area{1280, 800}, Area{1920, 1080}, Area{3840, 2160}, Area{800, 600}}) {
        for (std::size_t cores : {1u, 8u, 33u, 34u, 64u, 128u, 256u, 1024u, 5000u}) {
            SCOPED_TRACE(std::to_string(cores) + " cores on " + std::to_string(area.width) + "x" +
                         std::to_string(area.height));
            const PopupLayout layout = layout_popup(*font_, cores, area.width, area.height);
            const PopupSize today = popup_size(*font_, cores);
            const bool today_fits = today.width + 2 <= area.width &&
                                    today.height + 2 + POPUP_TITLE_ALLOWANCE <= area.height;
            // The border and a title bar fit on the area.
            EXPECT_LE(layout.width + 2, area.width);
            EXPECT_LE(layout.height + 2 + POPUP_TITLE_ALLOWANCE, area.height);
            if (today_fits) {
                EXPECT_EQ(layout, single_column_layout(today.width, today.height, cores));
            } else {
                EXPECT_GT(layout.columns, 1u);
                EXPECT_GE(layout.width, today.width); // the header still fits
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
            const auto entries = popup_entries(settings, busy_sampler(cores), layout);
            ASSERT_EQ(entries.size(), 3 + layout.shown + (layout.hidden > 0 ? 1 : 0));
            for (std::size_t i = 3; i < entries.size(); ++i) {
                const PopupEntry& e = entries[i];
                const float right = static_cast<float>(e.x) + text_extent(*font_, e.text, e.px);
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

TEST_F(PopupLayoutTest, ExactLayouts) {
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
             Row{1024, {1920, 1080}, 11, 58, 12, 387}, // 11 x 58 - 1 shown
             Row{128, {800, 600}, 4, 28, 12, 17},
         }) {
        SCOPED_TRACE(std::to_string(r.cores) + " cores on " + std::to_string(r.area.width));
        const PopupLayout l = layout_popup(*font_, r.cores, r.area.width, r.area.height);
        EXPECT_EQ(l.columns, r.columns);
        EXPECT_EQ(l.rows, r.rows);
        EXPECT_EQ(l.core_px, r.px);
        EXPECT_EQ(l.hidden, r.hidden);
        EXPECT_EQ(l.core_advance, r.px + 4);
        EXPECT_EQ(l.height, 76 + l.rows * l.core_advance + 36);
        EXPECT_EQ(l.column_x.front(), 12);
    }
    // A column is as wide as its widest line plus the margins: 64 cores on
    // 1920x1080 give two columns, the second from "Core 63:     100%".
    const PopupLayout l = layout_popup(*font_, 64, 1920, 1080);
    const auto extent = [&](const char* text) {
        return static_cast<std::int32_t>(std::ceil(text_extent(*font_, text, 24.0f)));
    };
    ASSERT_EQ(l.column_x.size(), 2u);
    EXPECT_EQ(l.column_x[1], 12 + extent("Core 31:     100%") + 24);
    EXPECT_EQ(l.width, l.column_x[1] + extent("Core 63:     100%") + 12);
    // No cores: the header alone, as always.
    EXPECT_EQ(layout_popup(*font_, 0, 800, 100), single_column_layout(472, 112, 0));
}

TEST_F(PopupLayoutTest, PaintFollowsTheLayout) {
    const Settings settings = Settings::defaults();
    // Eight cores: the very picture of the one-column popup.
    const PopupLayout eight = layout_popup(*font_, 8, 1920, 1080);
    const PopupSize size = popup_size(*font_, 8);
    const auto laid_out = popup_face_image(eight, *font_, settings, busy_sampler(8));
    const auto usual = popup_face_image(size.width, size.height, *font_, settings, busy_sampler(8));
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
        const PopupLayout l = layout_popup(*font_, cores, 1920, 1080);
        const auto face = popup_face_image(l, *font_, settings, busy_sampler(cores));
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
