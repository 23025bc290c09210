// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/picture.hpp"
#include "../support/test_font.hpp"
#include "drawing/popup_face.hpp"

namespace {

const Rgb MAIN{250, 10, 20};
const Rgb DIM{10, 20, 250};
const Rgb BLACK{0, 0, 0};

Settings popup_settings() {
    Settings s = Settings::defaults();
    s.color = MAIN;
    s.dim_color = DIM;
    return s;
}

CpuSampler sampler_with_cores(std::size_t cores, double usage = 12.5) {
    CpuSampler s("/nonexistent/stat", "/nonexistent/loadavg");
    s.usage = usage;
    s.load = {0.0, 1.5, 10.0};
    s.cores.resize(cores);
    for (std::size_t k = 0; k < cores; ++k)
        s.cores[k].usage = static_cast<double>(k % 101);
    return s;
}

std::uint32_t face_height(std::size_t cores) {
    return 112 + 28 * static_cast<std::uint32_t>(cores);
}

} // namespace

TEST(PopupEntries, TextsOfTheSummaryAndCoreLines) {
    const auto entries = popup_entries(popup_settings(), sampler_with_cores(0, 12.5));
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
        EXPECT_EQ(popup_entries(popup_settings(), sampler_with_cores(0, usage))[0].text, text);
}

TEST(PopupEntries, RowsColoursAndOrderForAnyCoreCount) {
    for (std::size_t n : {0u, 8u, 100u}) {
        SCOPED_TRACE(n);
        const CpuSampler sampler = sampler_with_cores(n);
        const auto entries = popup_entries(popup_settings(), sampler);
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
            EXPECT_EQ(e.text, format_core_line(k, sampler.cores[k].usage));
        }
        EXPECT_EQ(entries[0].color, MAIN);
        EXPECT_EQ(entries[1].color, MAIN);
    }
}

class PopupFace : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        font_ = test_support::test_font(&why);
        ASSERT_NE(font_, nullptr) << why;
    }
    const Font* font_ = nullptr;
};

TEST_F(PopupFace, SeparatorSpansTheWidthLessMargins) {
    for (std::uint32_t width : {220u, 480u}) {
        PixelBuffer b(width, face_height(0));
        paint_popup_face(b, *font_, popup_settings(), sampler_with_cores(0));
        for (std::uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(picture::read_pixel(b, x, 72), x >= 12 && x <= width - 13 ? DIM : BLACK)
                << width << " x " << x;
        for (std::uint32_t y : {71u, 73u})
            for (std::uint32_t x = 0; x < width; ++x)
                ASSERT_EQ(picture::read_pixel(b, x, y), BLACK) << x << "," << y;
    }
    // Too narrow for a separator: nothing on its row.
    PixelBuffer narrow(24, face_height(0));
    paint_popup_face(narrow, *font_, popup_settings(), sampler_with_cores(0));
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
        paint_popup_face(b, *font_, popup_settings(), sampler_with_cores(n));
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
    paint_popup_face(b, *font_, popup_settings(), sampler_with_cores(64));
    EXPECT_EQ(picture::read_pixel(b, 20, 72), DIM);
}
