// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "base/text.hpp"

TEST(Text, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(trim_white_space("\u00a0 \t x y \u3000\n"), "x y");
    // A byte that is not valid UTF-8 counts as text, so only the space after it goes.
    EXPECT_EQ(trim_white_space("\xff "), "\xff");
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Text, SplitsAtRunsOfWhiteSpace) {
    // U+2003 separates fields like a space, and the outer runs yield no empty fields.
    auto fields = split_white_space("  cpu  1\u20032 ");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "cpu");
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[2], "2");
}

TEST(Text, ParsesDecimalNumbers) {
    EXPECT_EQ(parse_decimal_u64("+128"), 128u);
    EXPECT_EQ(parse_decimal_u64("007"), 7u);
    // The largest value that fits; one more, in the list below, must fail rather than wrap to 0.
    EXPECT_EQ(parse_decimal_u64("18446744073709551615"), UINT64_MAX);
    for (const char* bad : {"", "+", "-1", "1 2", "18446744073709551616", "0x10", "++1"})
        EXPECT_FALSE(parse_decimal_u64(bad)) << bad;
}

TEST(Text, ValidatesUtf8) {
    EXPECT_TRUE(is_valid_utf8("h\u00e9llo"));
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a surrogate
    // EF BF BD is U+FFFD, put in place of the one bad byte.
    EXPECT_EQ(to_valid_utf8("a\xffz"), "a\xEF\xBF\xBDz");
}
