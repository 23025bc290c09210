#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../support/test_font.hpp"
#include "drawing/text.hpp"

#include FT_BBOX_H
#include FT_OUTLINE_H

namespace {

constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};

const Font& font() {
    std::string why;
    const Font* font = test_support::test_font(&why);
    if (font == nullptr) {
        ADD_FAILURE() << "test font: " << why;
        std::abort();
    }
    return *font;
}

// The bytes of one pixel, or nothing where the buffer ends.
std::uint32_t pixel(const PixelBuffer& buffer, std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= buffer.width || y >= buffer.height)
        return 0;
    const std::uint8_t* p = &buffer.bytes[(std::size_t(y) * buffer.width + std::size_t(x)) * 4];
    return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

struct Box {
    std::int64_t left = std::numeric_limits<std::int64_t>::max(), top = left;
    std::int64_t right = std::numeric_limits<std::int64_t>::min(), bottom = right; // inclusive
    bool empty() const { return right < left; }
};

// The smallest box around the non-black pixels inside the given columns.
Box ink(const PixelBuffer& buffer, std::int64_t from_x = 0,
        std::int64_t to_x = std::numeric_limits<std::int64_t>::max()) {
    Box box;
    for (std::int64_t y = 0; y < buffer.height; ++y)
        for (std::int64_t x = std::max<std::int64_t>(from_x, 0);
             x < std::min<std::int64_t>(to_x, buffer.width); ++x)
            if (pixel(buffer, x, y) != 0) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

bool all_black(const PixelBuffer& buffer) {
    return std::all_of(buffer.bytes.begin(), buffer.bytes.end(), [](auto b) { return b == 0; });
}

// Glyph bounds and advance measured another way: FreeType scaling the outline
// itself (26.6 precision), independent of the layout code.
struct Reference {
    double xmin, ymin, xmax, ymax, advance;
};

Reference reference(char32_t c, float px) {
    FT_Library library;
    FT_Face face;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    EXPECT_EQ(FT_New_Face(library, test_support::TEST_FONT_PATH, 0, &face), 0);
    EXPECT_EQ(FT_Set_Char_Size(face, 0, std::lround(px * 64), 72, 72), 0);
    EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    FT_BBox box;
    FT_Outline_Get_BBox(&face->glyph->outline, &box);
    Reference r{box.xMin / 64.0, box.yMin / 64.0, box.xMax / 64.0, box.yMax / 64.0,
                face->glyph->linearHoriAdvance / 65536.0};
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return r;
}

// DejaVu Sans Mono's hhea ascender over its units per em.
double ascent(float px) { return std::ceil(1901.0 * px / 2048.0); }

} // namespace

TEST(TextLayout, PlacesGlyphsByTheRules) {
    ASSERT_EQ(font().face->units_per_EM, 2048);
    struct Case {
        const char* text;
        float px, x, y;
    } cases[] = {
        {"CPU", 18, 10, 6},
        {"Load 0.42", 13.5f, 7.5f, 4.5f},
        {"99%", 10.5f, 0, 0},
        {"gj", 96, -3, 2},
    };
    for (const Case& c : cases) {
        auto placements = layout_text(font(), c.text, c.px, c.x, c.y);
        ASSERT_EQ(placements.size(), std::strlen(c.text));
        double pen = 0;
        for (std::size_t i = 0; i < placements.size(); ++i) {
            SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.px) + " px, glyph " +
                         std::to_string(i));
            const GlyphPlacement& p = placements[i];
            Reference r = reference(static_cast<unsigned char>(c.text[i]), c.px);
            EXPECT_EQ(p.px, c.px);
            EXPECT_EQ(p.glyph, FT_Get_Char_Index(font().face.get(), c.text[i]));
            if (c.text[i] == ' ') {
                EXPECT_EQ(p.width, 0u);
                EXPECT_EQ(p.height, 0u);
            } else {
                EXPECT_EQ(p.x, c.x + pen + std::floor(r.xmin));
                EXPECT_EQ(p.y, c.y + ascent(c.px) - std::ceil(r.ymax));
                EXPECT_EQ(p.width, std::ceil(r.xmax) - std::floor(r.xmin));
                EXPECT_EQ(p.height, std::ceil(r.ymax) - std::floor(r.ymin));
            }
            pen += std::ceil(r.advance);
        }
    }
}

TEST(TextLayout, ControlAndMissingCharacters) {
    // A tab takes no room; a character the font lacks is glyph 0 with glyph 0's advance,
    // like an invalid byte, which reads as U+FFFD.
    auto plain = layout_text(font(), "AB", 18, 0, 0);
    auto tab = layout_text(font(), "A\tB", 18, 0, 0);
    ASSERT_EQ(tab.size(), 3u);
    EXPECT_EQ(tab[1].width, 0u);
    EXPECT_EQ(tab[2].x, plain[1].x);

    auto missing = layout_text(font(), "A\u4e00B", 18, 0, 0);
    ASSERT_EQ(missing.size(), 3u);
    EXPECT_EQ(missing[1].glyph, 0);
    EXPECT_GT(missing[1].width, 0u);
    FT_Load_Glyph(font().face.get(), 0, FT_LOAD_NO_SCALE);
    float notdef_advance = std::ceil(font().face->glyph->metrics.horiAdvance * 18.0f / 2048.0f);
    auto three = layout_text(font(), "AAB", 18, 0, 0);
    EXPECT_EQ(missing[2].x, three[2].x - std::ceil(1233 * 18.0f / 2048.0f) + notdef_advance);

    auto invalid = layout_text(font(), "A\xff" "B", 18, 0, 0);
    ASSERT_EQ(invalid.size(), 3u);
    EXPECT_EQ(invalid[1].glyph, FT_Get_Char_Index(font().face.get(), 0xFFFD));
}

TEST(TextLayout, ExtentEndsAtTheLastBitmap) {
    EXPECT_EQ(text_extent(font(), "", 18), 0.0f);
    auto placements = layout_text(font(), "42%", 18, 0, 0);
    EXPECT_EQ(text_extent(font(), "42%", 18), placements.back().x + placements.back().width);
    // A trailing space has no bitmap; it ends the extent at the pen position.
    EXPECT_EQ(text_extent(font(), "42% ", 18), 3 * std::ceil(1233 * 18.0f / 2048.0f));
    EXPECT_EQ(text_extent(font(), "42%", 0), 0.0f);
}

TEST(TextDrawing, InkSitsOnThePlacements) {
    PixelBuffer buffer(64, 40);
    draw_text(buffer, font(), "CPU", WHITE, 18, 10, 6);
    auto placements = layout_text(font(), "CPU", 18, 10, 6);
    // Each glyph's ink fills its bitmap box: the rasterized bitmap is aligned
    // with the placement, not shifted or flipped.
    for (const GlyphPlacement& p : placements) {
        Box box = ink(buffer, std::int64_t(p.x), std::int64_t(p.x) + p.width);
        EXPECT_EQ(box.left, std::int64_t(p.x));
        EXPECT_EQ(box.right, std::int64_t(p.x) + p.width - 1);
        EXPECT_EQ(box.top, std::int64_t(p.y));
        EXPECT_EQ(box.bottom, std::int64_t(p.y) + p.height - 1);
    }
    // "P" stands on the baseline: its lowest ink is the row above it.
    Box p_ink = ink(buffer, std::int64_t(placements[1].x),
                    std::int64_t(placements[1].x) + placements[1].width);
    EXPECT_EQ(p_ink.bottom, 6 + ascent(18) - 1);
    EXPECT_EQ(ink(buffer).left, 10 + std::floor(reference('C', 18).xmin));
}

TEST(TextDrawing, RightAlignedTextEndsAtRightX) {
    for (float px : {18.0f, 13.5f, 40.0f}) {
        PixelBuffer buffer(128, 64, false);
        draw_text_right(buffer, font(), "100%", WHITE, px, 118, 3);
        EXPECT_EQ(ink(buffer).right, 117) << px;
    }
}

TEST(TextDrawing, FractionalOriginIsTruncatedTowardZero) {
    // Placements keep the origin's fraction and the pixel is the placement
    // truncated toward zero: 7.5 + n lands where 7 + n does, and the single
    // "L" placed at (-1.5, -2.5) from origin (-2.5, -5.5) lands at (-1, -2),
    // where it lands from origin (-2, -5).
    struct Case {
        const char* text;
        float fraction_x, fraction_y, whole_x, whole_y;
    } cases[] = {{"Load", 7.5f, 4.5f, 7, 4}, {"L", -2.5f, -5.5f, -2, -5}};
    for (const Case& c : cases) {
        auto placements = layout_text(font(), c.text, 13.5f, c.fraction_x, c.fraction_y);
        if (c.fraction_x < 0) {
            ASSERT_EQ(placements[0].x, -1.5f);
            ASSERT_EQ(placements[0].y, -2.5f);
        }
        PixelBuffer at_fraction(64, 40), at_whole(64, 40);
        draw_text(at_fraction, font(), c.text, WHITE, 13.5f, c.fraction_x, c.fraction_y);
        draw_text(at_whole, font(), c.text, WHITE, 13.5f, c.whole_x, c.whole_y);
        EXPECT_FALSE(all_black(at_whole));
        EXPECT_EQ(at_fraction.bytes, at_whole.bytes) << c.text;
    }
}

TEST(TextDrawing, NoPixelSizeDrawsNothing) {
    for (float px : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        PixelBuffer buffer(32, 32);
        draw_text(buffer, font(), "CPU", WHITE, px, 2, 2);
        draw_text_right(buffer, font(), "CPU", WHITE, px, 30, 2);
        EXPECT_TRUE(all_black(buffer)) << px;
    }
}

TEST(TextDrawing, LaterTextWinsWhereInkOverlaps) {
    PixelBuffer first(48, 32), second(48, 32), both(48, 32);
    draw_text(first, font(), "OX", RED, 18, 2, 2);
    draw_text(second, font(), "/I", BLUE, 18, 2, 2);
    draw_text(both, font(), "OX", RED, 18, 2, 2);
    draw_text(both, font(), "/I", BLUE, 18, 2, 2);
    int overlaps = 0;
    for (std::int64_t y = 0; y < 32; ++y)
        for (std::int64_t x = 0; x < 48; ++x) {
            std::uint32_t later = pixel(second, x, y);
            overlaps += later != 0 && pixel(first, x, y) != 0;
            ASSERT_EQ(pixel(both, x, y), later != 0 ? later : pixel(first, x, y)) << x << "," << y;
        }
    EXPECT_GT(overlaps, 0);
}

TEST(TextDrawing, ClipsAtEveryEdge) {
    // The same text drawn into a large buffer and, shifted, into a small one
    // that cuts it on all four sides.
    PixelBuffer large(80, 60), small(20, 12);
    draw_text(large, font(), "CPU", WHITE, 24, 5, 5);
    draw_text(small, font(), "CPU", WHITE, 24, -5, -5);
    EXPECT_FALSE(all_black(small));
    for (std::int64_t y = 0; y < small.height; ++y)
        for (std::int64_t x = 0; x < small.width; ++x)
            ASSERT_EQ(pixel(small, x, y), pixel(large, x + 10, y + 10)) << x << "," << y;
}

TEST(TextDrawing, OriginsFarOutsideDrawNothing) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (auto [x, y] : {std::pair{3e9f, 0.0f}, {-3e9f, 0.0f}, {0.0f, 3e9f}, {0.0f, -inf},
                        {inf, inf}, {2147483520.0f, -2147483648.0f}}) {
        PixelBuffer buffer(16, 16);
        draw_text(buffer, font(), "CPU", WHITE, 18, x, y);
        draw_text_right(buffer, font(), "CPU", WHITE, 18, x, y);
        EXPECT_TRUE(all_black(buffer)) << x << "," << y;
    }
}
