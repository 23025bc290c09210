// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drawing/pixel_buffer.hpp"

namespace {

// The pixel value stored at (x, y) in the host's byte order.
std::uint32_t value_at(const PixelBuffer& b, std::uint32_t x, std::uint32_t y) {
    std::uint32_t value = 0;
    // The row offset is computed in size_t so that y * width can't wrap at 32 bits, and at()
    // throws if the pixel starts outside the buffer. Copying with memcpy reads the four bytes
    // without alignment or aliasing trouble.
    std::memcpy(&value, &b.bytes.at((std::size_t{y} * b.width + x) * 4), 4);
    return value;
}

// That value's bytes from the lowest up: blue, green, red, then the top byte.
std::array<std::uint8_t, 4> bytes_at(const PixelBuffer& b, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t v = value_at(b, x, y);
    // Shifting the value, not reading memory in order, gives the same sequence on hosts of either
    // byte order.
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

bool all_zero(const PixelBuffer& b) {
    for (std::uint8_t v : b.bytes)
        if (v != 0)
            return false;
    return true;
}

// Reference: which pixels an inclusive rectangle should touch, decided per pixel.
std::vector<bool> expected_mask(std::uint32_t w, std::uint32_t h, std::int64_t x0, std::int64_t x1,
                                std::int64_t y0, std::int64_t y1) {
    std::vector<bool> mask(std::size_t{w} * h, false);
    // The bounds are 64-bit signed, so the unsigned x and y are widened before comparing: x0 = -5
    // admits x = 0 instead of turning into a huge number. A reversed range matches no pixel, which
    // is the expected result for it.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            mask[std::size_t{y} * w + x] = x >= x0 && x <= x1 && y >= y0 && y <= y1;
    return mask;
}

void expect_mask(const PixelBuffer& b, const std::vector<bool>& mask,
                 std::array<std::uint8_t, 4> on) {
    for (std::uint32_t y = 0; y < b.height; ++y)
        for (std::uint32_t x = 0; x < b.width; ++x) {
            // Pixels outside the mask must be zero in all four bytes, so a stray write fails as
            // surely as a missing one. The buffer therefore has to be untouched before the one
            // drawing call under test.
            const auto want =
                mask[std::size_t{y} * b.width + x] ? on : std::array<std::uint8_t, 4>{0, 0, 0, 0};
            ASSERT_EQ(bytes_at(b, x, y), want) << "pixel " << x << "," << y;
        }
}

} // namespace

TEST(PixelBuffer, StartsAndClearsToZero) {
    PixelBuffer b(7, 5);
    EXPECT_EQ(b.bytes.size(), 7u * 5u * 4u);
    EXPECT_TRUE(all_zero(b));
    // The bounds are inclusive, so 0 to 6 and 0 to 4 cover all 35 pixels, and the clear has
    // something to erase everywhere.
    fill_rect(b, 0, 6, 0, 4, Rgb{1, 2, 3});
    clear_buffer(b);
    EXPECT_TRUE(all_zero(b));
}

// Pixels are 0x00RRGGBB in the host's byte order, whatever the server wants.
TEST(PixelBuffer, PutPixelStoresTheHostOrderValue) {
    PixelBuffer b(2, 2);
    put_pixel(b, 0, 1, Rgb{255, 128, 0}, 1.0f);
    put_pixel(b, 1, 1, Rgb{1, 2, 3}, 1.0f);
    EXPECT_EQ(value_at(b, 0, 1), 0x00ff8000u);
    EXPECT_EQ(value_at(b, 1, 1), 0x00010203u);
    EXPECT_EQ(pixel_value(Rgb{255, 128, 0}), 0x00ff8000u);
    // The pixel lands at (y * width + x) * 4 and nowhere else.
    EXPECT_EQ(bytes_at(b, 0, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(bytes_at(b, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(PixelBuffer, CoverageScalesTruncatesAndReplaces) {
    struct Case {
        Rgb color;
        float coverage;
        std::array<std::uint8_t, 4> lsb_bytes;
    };
    // Expected bytes run from blue up to red, the reverse of the Rgb order. For {200, 100, 50} at
    // 2.0 the products are 400, 200 and 100; only red is clamped, giving {100, 200, 255, 0}.
    const Case cases[] = {
        {{255, 255, 255}, 128.0f / 255.0f, {128, 128, 128, 0}},
        {{1, 1, 1}, 0.5f, {0, 0, 0, 0}},            // 0.5 truncates to 0
        {{200, 100, 3}, 0.5f, {1, 50, 100, 0}},     // 1.5 -> 1
        {{200, 100, 50}, 2.0f, {100, 200, 255, 0}}, // clamped at 255
        {{200, 100, 50}, -1.0f, {0, 0, 0, 0}},      // clamped at 0
        {{10, 20, 30}, 0.0f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PixelBuffer b(1, 1);
        // Starting from white makes any blending visible: with a coverage of 0 the pixel must end
        // up black, not stay white.
        put_pixel(b, 0, 0, Rgb{255, 255, 255}, 1.0f);
        put_pixel(b, 0, 0, c.color, c.coverage); // replaces, never blends
        EXPECT_EQ(bytes_at(b, 0, 0), c.lsb_bytes) << "coverage " << c.coverage;
    }
}

TEST(PixelBuffer, PutPixelClipsAtEveryEdge) {
    PixelBuffer b(4, 3);
    put_pixel(b, 3, 2, Rgb{9, 8, 7}, 1.0f);
    // In a 4 by 3 buffer the pixel (3, 2) starts at byte (2 * 4 + 3) * 4 = 44, the last four of
    // 48, so the corner just inside the limits is proved to be drawn before the points outside are
    // tried.
    std::uint32_t last = 0;
    std::memcpy(&last, b.bytes.data() + b.bytes.size() - 4, 4);
    EXPECT_EQ(last, 0x00090807u);
    clear_buffer(b);
    // The first four points miss by a single pixel on each side. The extreme ones would overflow
    // or wrap if an offset were computed before the range check.
    const std::pair<std::int32_t, std::int32_t> outside[] = {
        {4, 0}, {0, 3}, {-1, 0}, {0, -1}, {INT32_MIN, INT32_MIN}, {INT32_MAX, 1}, {1, INT32_MAX}};
    for (auto [x, y] : outside)
        put_pixel(b, x, y, Rgb{255, 255, 255}, 1.0f);
    EXPECT_TRUE(all_zero(b));
}

TEST(PixelBuffer, ACoverageRunPutsWhatPutPixelPutsAndClipsTheSame) {
    // Every coverage byte, with a colour whose channels round differently.
    std::array<std::uint8_t, 256> coverage{};
    // Because 7 and 256 share no factor, i * 7 % 256 takes each byte value exactly once, in a
    // jumping order that would expose a run reading the wrong index.
    for (std::size_t i = 0; i < coverage.size(); ++i)
        coverage[i] = static_cast<std::uint8_t>(i * 7 % 256);
    const Rgb color{201, 99, 3};
    const std::uint32_t w = 300, h = 3;
    struct Case {
        const char* what;
        std::int64_t x, y;
        std::size_t count;
    };
    // Halving INT64_MIN keeps the start far outside while leaving x + i well within 64 bits. The
    // run from -100 must skip its first 100 coverage bytes and put byte 100 at x = 0.
    const Case runs[] = {
        {"inside", 10, 1, 256},
        {"past the right edge", 200, 0, 256},
        {"from left of the buffer", -100, 2, 256},
        {"wider than the row", -5, 1, 256},
        {"above", 0, -1, 256},
        {"below", 0, 3, 256},
        {"far away", INT64_MIN / 2, 0, 256},
        {"empty", 0, 0, 0},
    };
    for (const Case& c : runs) {
        PixelBuffer by_run(w, h);
        PixelBuffer by_pixel(w, h);
        // The grey background shows that a coverage of 0 inside a run leaves the pixel alone,
        // unlike put_pixel, which would write black. That is why the reference loop below skips
        // zero bytes.
        fill_rect(by_run, 0, w - 1, 0, h - 1, Rgb{17, 17, 17});
        fill_rect(by_pixel, 0, w - 1, 0, h - 1, Rgb{17, 17, 17});
        put_coverage_run(by_run, c.x, c.y, color, coverage.data(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            const std::int64_t x = c.x + static_cast<std::int64_t>(i);
            // The range is checked in 64 bits before the casts to 32, since the far away start
            // doesn't fit in an int32_t.
            if (coverage[i] != 0 && x >= 0 && x < w && c.y >= 0 && c.y < h)
                put_pixel(by_pixel, static_cast<std::int32_t>(x), static_cast<std::int32_t>(c.y),
                          color, static_cast<float>(coverage[i]) / 255.0f);
        }
        EXPECT_EQ(by_run.bytes, by_pixel.bytes) << c.what;
    }
}

TEST(PixelBuffer, LinesAndRectanglesClipPerPixel) {
    const std::uint32_t w = 8, h = 6;
    struct Case {
        const char* what;
        std::int32_t x0, x1, y0, y1;
    };
    // Both ends are inclusive, so the negative corner leaves x 0 to 2 and y 0 to 1, six pixels.
    // The whole plane ends at INT32_MAX, where a loop counting to its end without clipping first
    // would overflow.
    const Case rects[] = {
        {"inside", 2, 5, 1, 3},
        {"negative corner", -5, 2, -3, 1},
        {"past the far edges", 6, 100, 4, 100},
        {"whole plane", INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
        {"reversed x", 5, 2, 0, 3},
        {"reversed y", 0, 3, 4, 1},
        {"entirely left", -10, -1, 0, 5},
        {"entirely below", 0, 7, 6, 9},
    };
    const Rgb color{10, 20, 30};
    const std::array<std::uint8_t, 4> on{30, 20, 10, 0};
    for (const Case& r : rects) {
        SCOPED_TRACE(r.what);
        PixelBuffer b(w, h);
        fill_rect(b, r.x0, r.x1, r.y0, r.y1, color);
        expect_mask(b, expected_mask(w, h, r.x0, r.x1, r.y0, r.y1), on);

        PixelBuffer hline(w, h);
        // A horizontal line uses y0 alone, so "reversed y" still expects a line on row 4, from x 0
        // to 3, though the rectangle is empty. Likewise the vertical line of "reversed x" is drawn
        // in column 5.
        draw_hline(hline, r.x0, r.x1, r.y0, color);
        expect_mask(hline, expected_mask(w, h, r.x0, r.x1, r.y0, r.y0), on);

        PixelBuffer vline(w, h);
        draw_vline(vline, r.x0, r.y0, r.y1, color);
        expect_mask(vline, expected_mask(w, h, r.x0, r.x0, r.y0, r.y1), on);
    }
}
