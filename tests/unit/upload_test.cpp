// SPDX-License-Identifier: MIT
// How an image is cut into PutImage requests (pure arithmetic, no server).

#include <gtest/gtest.h>

#include <cstdint>

#include "x11/upload.hpp"

// Rows per PutImage: a request is 6 units of header plus one unit per pixel, and
// 7 units of header in the extended length form that larger requests need.
TEST(PutImageRows, WholeImageWhenItFitsWholeRowsWithinTheLimitOtherwise) {
    constexpr std::uint32_t SHORT_MAX = 65535;
    constexpr std::uint32_t DEFAULT_BIG = 4194303; // Xvfb's 16 MiB
    constexpr std::uint32_t ONE_MIB = 262143;
    struct Case {
        const char* name;
        std::uint32_t width, height, short_max, max;
        std::uint32_t rows;
    };
    const Case cases[] = {
        {"ordinary dock", 96, 96, SHORT_MAX, DEFAULT_BIG, 96},
        {"largest dock on the usual server", 1024, 1024, SHORT_MAX, DEFAULT_BIG, 1024},
        {"ordinary form to its last unit", 65529, 1, SHORT_MAX, SHORT_MAX, 1},
        {"ordinary form exactly full", 100, 655, SHORT_MAX, SHORT_MAX, 655},
        {"one unit over, no extension", 100, 656, SHORT_MAX, SHORT_MAX, 655},
        {"extended form exactly full", 100, 1000, SHORT_MAX, 100007, 1000},
        {"extended form one unit short", 100, 1000, SHORT_MAX, 100006, 999},
        {"313 cores still one request", 472, 112 + 28 * 313, SHORT_MAX, DEFAULT_BIG,
         112 + 28 * 313},
        {"400 cores in bands", 472, 112 + 28 * 400, SHORT_MAX, DEFAULT_BIG, 8886},
        {"largest dock on a 1 MiB server", 1024, 1024, SHORT_MAX, ONE_MIB, 255},
        {"widest popup, tallest popup", 65535, 65535, SHORT_MAX, DEFAULT_BIG, 64},
        {"a row longer than any request goes alone", 70000, 3, SHORT_MAX, SHORT_MAX, 1},
        {"a limit below the header", 10, 10, 3, 3, 1},
        {"empty image", 0, 0, SHORT_MAX, SHORT_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t rows = put_image_rows(c.width, c.height, c.short_max, c.max);
        EXPECT_EQ(rows, c.rows);
        // Whatever is sent stays within the limit unless a single row cannot.
        if (rows > 1 && rows < c.height) {
            const std::uint64_t units = 6 + std::uint64_t{c.width} * rows;
            EXPECT_TRUE(units <= c.short_max || units + 1 <= c.max) << units;
            const std::uint64_t one_more = units + c.width;
            EXPECT_FALSE(one_more <= c.short_max || one_more + 1 <= c.max) << one_more;
        }
    }
}
