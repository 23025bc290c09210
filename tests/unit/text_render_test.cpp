// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "../support/blown_font.hpp"
#include "../support/busy_figures.hpp"
#include "../support/child_process.hpp"
#include "../support/temp_dir.hpp"
#include "../support/test_font.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/text.hpp"
#include "fontfind/find_font.hpp"
#include "frame/face_input.hpp"

#include FT_BBOX_H
#include FT_OUTLINE_H

namespace {

constexpr Rgb WHITE{255, 255, 255};
constexpr Rgb RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 255};

Font& font() {
    std::string why;
    Font* font = test_support::test_font(&why);
    if (font == nullptr) {
        ADD_FAILURE() << "test font: " << why;
        std::abort();
    }
    return *font;
}

// The tests of these suites draw with the test font; the others skip without
// it one by one.
class WithTestFont : public ::testing::Test {
  protected:
    void SetUp() override { QUARLET_SKIP_WITHOUT_TEST_FONT(); }
};
class TextLayout : public WithTestFont {};
class TextDrawing : public WithTestFont {};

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
double ascent(float px) {
    return std::ceil(1901.0 * px / 2048.0);
}

} // namespace

TEST_F(TextLayout, PlacesGlyphsByTheRules) {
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

TEST_F(TextLayout, ControlAndMissingCharacters) {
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

    auto invalid = layout_text(font(),
                               "A\xff"
                               "B",
                               18, 0, 0);
    ASSERT_EQ(invalid.size(), 3u);
    EXPECT_EQ(invalid[1].glyph, FT_Get_Char_Index(font().face.get(), 0xFFFD));
}

TEST_F(TextLayout, ExtentEndsAtTheLastBitmap) {
    EXPECT_EQ(text_extent(font(), "", 18), 0.0f);
    auto placements = layout_text(font(), "42%", 18, 0, 0);
    EXPECT_EQ(text_extent(font(), "42%", 18), placements.back().x + placements.back().width);
    // A trailing space has no bitmap; it ends the extent at the pen position.
    EXPECT_EQ(text_extent(font(), "42% ", 18), 3 * std::ceil(1233 * 18.0f / 2048.0f));
    EXPECT_EQ(text_extent(font(), "42%", 0), 0.0f);
}

TEST_F(TextDrawing, InkSitsOnThePlacements) {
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

TEST_F(TextDrawing, RightAlignedTextEndsAtRightX) {
    for (float px : {18.0f, 13.5f, 40.0f}) {
        PixelBuffer buffer(128, 64);
        draw_text_right(buffer, font(), "100%", WHITE, px, 118, 3);
        EXPECT_EQ(ink(buffer).right, 117) << px;
    }
}

TEST_F(TextDrawing, FractionalOriginIsTruncatedTowardZero) {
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

TEST_F(TextDrawing, NoPixelSizeDrawsNothing) {
    for (float px : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
        PixelBuffer buffer(32, 32);
        draw_text(buffer, font(), "CPU", WHITE, px, 2, 2);
        draw_text_right(buffer, font(), "CPU", WHITE, px, 30, 2);
        EXPECT_TRUE(all_black(buffer)) << px;
    }
}

TEST_F(TextDrawing, LaterTextWinsWhereInkOverlaps) {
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

TEST_F(TextDrawing, ClipsAtEveryEdge) {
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

TEST_F(TextDrawing, OriginsFarOutsideDrawNothing) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    for (auto [x, y] : {std::pair{3e9f, 0.0f},
                        {-3e9f, 0.0f},
                        {0.0f, 3e9f},
                        {0.0f, -inf},
                        {inf, inf},
                        {2147483520.0f, -2147483648.0f}}) {
        PixelBuffer buffer(16, 16);
        draw_text(buffer, font(), "CPU", WHITE, 18, x, y);
        draw_text_right(buffer, font(), "CPU", WHITE, 18, x, y);
        EXPECT_TRUE(all_black(buffer)) << x << "," << y;
    }
}

TEST_F(TextDrawing, OnlyTheVisiblePartOfAGlyphIsRasterized) {
    struct Case {
        std::int64_t x0, y0;
        std::uint32_t width, height;
        GlyphClip window;
    };
    const Case cases[] = {
        {2, 3, 10, 12, {0, 0, 10, 12}},                     // inside
        {-4, -5, 10, 12, {4, 5, 6, 7}},                     // cut at the left and the top
        {90, 88, 10, 12, {0, 0, 6, 8}},                     // cut at the right and the bottom
        {-1000, -2000, 60000, 90000, {1000, 2000, 96, 96}}, // larger than the buffer
        {96, 0, 10, 12, {0, 0, 0, 0}},                      // just right of it
        {-10, 0, 10, 12, {0, 0, 0, 0}},                     // just left of it
        {0, -12, 10, 12, {0, 0, 0, 0}},                     // just above it
        {0, 96, 10, 12, {0, 0, 0, 0}},                      // just below it
        {-2147483648, -2147483648, 4294967295u, 4294967295u, {2147483648u, 2147483648u, 96, 96}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(visible_glyph_clip(c.x0, c.y0, c.width, c.height, 96, 96), c.window)
            << c.x0 << "," << c.y0 << " " << c.width << "x" << c.height;
}

TEST_F(TextDrawing, ClippedGlyphsKeepEveryPixelOfTheWholeOnes) {
    // Text drawn into a buffer that holds it whole and, shifted, into a small
    // one that cuts its glyphs at every side and at every offset: the pixels
    // that land are the same. Whole-number origins: truncation toward zero
    // would move a fractional one that turns negative. The cut text is drawn
    // with the glyph cache off, so that only the part of each glyph that
    // lands is rasterized (a cached glyph is drawn from its whole bitmap).
    auto bytes = test_support::read_font_file(test_support::TEST_FONT_PATH);
    ASSERT_TRUE(bytes);
    auto uncached = parse_font(std::move(*bytes));
    ASSERT_TRUE(uncached) << uncached.error().text;
    uncached->glyphs.enabled = false;
    for (float px : {7.5f, 18.0f, 31.25f, 57.0f, 131.0f}) {
        PixelBuffer large(600, 240);
        draw_text(large, font(), "CPU 9%@g", WHITE, px, 20, 20);
        for (std::int64_t dx : {-3, -17, -60, -150})
            for (std::int64_t dy : {-1, -9, -40}) {
                PixelBuffer small(static_cast<std::uint32_t>(px) + 3,
                                  static_cast<std::uint32_t>(px / 2) + 2);
                draw_text(small, *uncached, "CPU 9%@g", WHITE, px, float(20 + dx), float(20 + dy));
                for (std::int64_t y = 0; y < small.height; ++y)
                    for (std::int64_t x = 0; x < small.width; ++x)
                        ASSERT_EQ(pixel(small, x, y), pixel(large, x - dx, y - dy))
                            << px << " px, shift " << dx << "," << dy << ", pixel " << x << ","
                            << y;
            }
    }
    EXPECT_TRUE(uncached->glyphs.glyphs.empty());
}

TEST_F(TextDrawing, SizesThatAreNotUsableDrawAndMeasureNothing) {
    auto end = test_support::run_in_child(
        [] {
            bool ok = true;
            for (float px : {std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 1e30f, MAX_PIXEL_SIZE * 2}) {
                PixelBuffer buffer(32, 32);
                draw_text(buffer, font(), "CPU", WHITE, px, 0, 0);
                draw_text_right(buffer, font(), "CPU", WHITE, px, 32, 0);
                EXPECT_TRUE(all_black(buffer)) << px;
                EXPECT_EQ(text_extent(font(), "CPU", px), 0.0f) << px;
                for (const GlyphPlacement& p : layout_text(font(), "CPU", px, 0, 0))
                    ok = ok && p.width == 0 && p.height == 0;
                ok = ok && all_black(buffer) && text_extent(font(), "CPU", px) == 0.0f;
            }
            return ok;
        },
        test_support::ADDRESS_LIMIT_WORKS ? std::size_t{64} << 20 : 0);
    EXPECT_TRUE(end.ok()) << end.describe();
}

// A font with 16 units per em and a "C" reaching 12000 units out: that one
// glyph is 20000 pixels square at the dock's 96-pixel size and 200000 at 1024,
// yet a dock frame must take memory in proportion to the window only. The
// frame is painted in a child whose address space may grow by 32 MiB.
TEST_F(TextDrawing, AHugeGlyphCostsNoMoreMemoryThanTheWindow) {
    auto bytes = test_support::hostile_font_bytes(16, U'C', 12000);
    ASSERT_TRUE(bytes);
    auto blown = parse_font(std::move(*bytes));
    ASSERT_TRUE(blown) << blown.error().text;
    ASSERT_EQ(blown->face->units_per_EM, 16);
    for (std::uint32_t size : {96u, 1024u}) {
        float px = dock_geometry(size, size).large_px;
        auto placements = layout_text(*blown, "C", px, 0, 0);
        ASSERT_EQ(placements.size(), 1u);
        // The whole bitmap of the "C" alone would be far larger than the limit.
        EXPECT_GT(std::uint64_t{placements[0].width} * placements[0].height,
                  std::uint64_t{256} << 20);

        auto end = test_support::run_in_child(
            [&] {
                PixelBuffer buffer(size, size);
                paint_dock_face(buffer, *blown, palette_of(Settings::defaults()), Figures{});
                // The square reaches every corner inside the bevel.
                std::int64_t inner = 4, outer = size - 5;
                for (auto [x, y] :
                     {std::pair{inner, inner}, {outer, inner}, {inner, outer}, {outer, outer}})
                    if (pixel(buffer, x, y) == 0)
                        return false;
                return true;
            },
            test_support::ADDRESS_LIMIT_WORKS ? std::size_t{32} << 20 : 0);
        EXPECT_TRUE(end.ok()) << size << " px: " << end.describe();
    }
}

TEST_F(TextDrawing, GlyphsWiderThanOneRasterStripHaveNoSeams) {
    // The blown "C" at 24 px is a square of 36000 pixels; drawn into a buffer
    // 40000 pixels wide it is rasterized in several strips, which must join
    // without a gap or a stray column.
    auto bytes = test_support::hostile_font_bytes(16, U'C', 12000);
    ASSERT_TRUE(bytes);
    auto blown = parse_font(std::move(*bytes));
    ASSERT_TRUE(blown) << blown.error().text;
    auto placement = layout_text(*blown, "C", 24, 0, 0).at(0);
    ASSERT_EQ(placement.width, 36000u);
    float x = 1000 - placement.x; // the square's left edge at column 1000
    PixelBuffer buffer(40000, 2);
    draw_text(buffer, *blown, "C", WHITE, 24, x, -1000);
    for (std::int64_t column = 0; column < buffer.width; ++column) {
        bool inside = column >= 1000 && column < 37000;
        ASSERT_EQ(pixel(buffer, column, 1), inside ? pixel(buffer, 1000, 1) : 0u) << column;
    }
    EXPECT_NE(pixel(buffer, 1000, 1), 0u);
}

// ---------------------------------------------------------------------------
// The font's glyph cache: frames painted from it are the very frames painted
// without it, and it stays within its bounds whatever it is asked to draw.

namespace {

struct FontCase {
    const char* name;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// The test font as it is; scaled up four times, so that the dock's texts run
// out of the window and glyphs at the larger sizes are too big to keep; and
// with a "C" far larger than any window.
std::vector<FontCase> font_cases() {
    std::vector<FontCase> cases;
    auto plain = test_support::read_font_file(test_support::TEST_FONT_PATH);
    cases.push_back({"plain", plain ? std::optional(std::move(*plain)) : std::nullopt});
    cases.push_back({"scaled up", test_support::hostile_font_bytes(512)});
    cases.push_back({"blown C", test_support::hostile_font_bytes(16, U'C', 12000)});
    return cases;
}

// Every glyph the cache holds agrees with its byte count, and the bounds hold.
void expect_within_bounds(const GlyphCache& cache) {
    std::size_t bytes = 0;
    for (const auto& [key, glyph] : cache.glyphs) {
        bytes += GLYPH_CACHE_ENTRY_COST + glyph.bitmap.size();
        EXPECT_LE(glyph.bitmap.size(), GLYPH_CACHE_MAX_BITMAP);
        if (glyph.has_bitmap) {
            EXPECT_EQ(glyph.bitmap.size(), std::size_t{glyph.shape.width} * glyph.shape.height);
        }
    }
    EXPECT_EQ(bytes, cache.bytes);
    EXPECT_LE(cache.glyphs.size(), GLYPH_CACHE_MAX_ENTRIES);
    EXPECT_LE(cache.bytes, GLYPH_CACHE_MAX_BYTES);
}

} // namespace

// Each frame is painted by a font without the cache, then twice by one with
// it (the first paint fills the cache, the second draws from it): the three
// sets of bytes are equal, for both faces, both themes and every dock size.
TEST(GlyphCache, FramesAreTheSameWithAndWithoutIt) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    for (FontCase& c : font_cases()) {
        ASSERT_TRUE(c.bytes) << c.name;
        auto uncached = parse_font(*c.bytes);
        auto cached = parse_font(*c.bytes);
        ASSERT_TRUE(uncached && cached) << c.name;
        uncached->glyphs.enabled = false;
        for (std::optional<std::string> theme : {std::optional<std::string>{}, {"zenburn"}}) {
            Settings settings = Settings::defaults();
            settings.theme = theme;
            const Palette palette = palette_of(settings);
            auto compare = [&](const std::string& what, auto paint) {
                cached->glyphs = GlyphCache{};
                PixelBuffer reference = paint(*uncached);
                PixelBuffer fresh = paint(*cached);
                EXPECT_FALSE(cached->glyphs.glyphs.empty()) << what;
                PixelBuffer again = paint(*cached);
                EXPECT_TRUE(uncached->glyphs.glyphs.empty()) << what;
                EXPECT_TRUE(fresh.bytes == reference.bytes) << what << ", cache being filled";
                EXPECT_TRUE(again.bytes == reference.bytes) << what << ", from the cache";
                expect_within_bounds(cached->glyphs);
            };
            std::string name = std::string(c.name) + (theme ? ", zenburn" : ", default theme");
            const Figures figures = test_support::busy_figures(8);
            for (std::uint32_t size : {64u, 96u, 128u, 1024u})
                compare(name + ", dock " + std::to_string(size), [&](Font& font) {
                    PixelBuffer buffer(size, size);
                    paint_dock_face(buffer, font, palette, figures);
                    return buffer;
                });
            compare(name + ", popup", [&](Font& font) {
                const PopupSize popup = one_column_size(font, figures.cores.size());
                PixelBuffer buffer(popup.width, popup.height);
                paint_popup_face(
                    buffer, font, palette, figures,
                    single_column_layout(popup.width, popup.height, figures.cores.size()));
                return buffer;
            });
            // Texts cut by every edge of a small buffer, and measured. The
            // pixels that land are those of whole glyphs: the reference is
            // drawn whole into a larger buffer and cut out of it.
            auto texts = [&](Font& font, std::int32_t dx, std::int32_t dy, PixelBuffer& to) {
                for (float px : {9.0f, 24.0f, 40.0f})
                    for (std::int32_t shift : {-31, -7, -6, -3, 3, 22})
                        draw_text(to, font, "CPU 9%@g", Rgb{200, 100, 50}, px,
                                  static_cast<float>(dx + shift),
                                  static_cast<float>(dy + shift / 2));
                draw_text_right(to, font, "Load", Rgb{9, 99, 199}, 17.0f,
                                static_cast<float>(dx + 38), static_cast<float>(dy - 4));
                EXPECT_EQ(text_extent(font, "LOAD 5.00", 13.0f),
                          text_extent(*uncached, "LOAD 5.00", 13.0f));
            };
            compare(name + ", clipped", [&](Font& font) {
                PixelBuffer buffer(40, 30);
                if (&font != &*uncached) {
                    texts(font, 0, 0, buffer);
                    return buffer;
                }
                PixelBuffer whole(600, 400);
                texts(font, 200, 150, whole);
                for (std::int64_t y = 0; y < buffer.height; ++y)
                    std::memcpy(&buffer.bytes[std::size_t(y) * buffer.width * 4],
                                &whole.bytes[(std::size_t(y + 150) * whole.width + 200) * 4],
                                std::size_t{buffer.width} * 4);
                return buffer;
            });
        }
    }
}

// However many glyphs and sizes are asked for, the cache keeps to its bounds
// in entries and in bytes, and never keeps a bitmap above its size limit.
TEST(GlyphCache, StaysWithinItsBounds) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    // The test font four times larger: glyphs from a few pixels to several
    // hundred, so that both the count and the bytes run up against the bounds.
    auto bytes = test_support::hostile_font_bytes(512);
    ASSERT_TRUE(bytes);
    auto font = parse_font(std::move(*bytes));
    ASSERT_TRUE(font);
    PixelBuffer buffer(200, 200);
    std::size_t most_entries = 0, most_bytes = 0;
    for (int step = 0; step < 400; ++step) {
        float px = 1.0f + static_cast<float>(step) * 0.37f;
        draw_text(buffer, *font, "ABC0123456789%.:xyzg", Rgb{255, 255, 255}, px, -3, -2);
        most_entries = std::max(most_entries, font->glyphs.glyphs.size());
        most_bytes = std::max(most_bytes, font->glyphs.bytes);
        if (step % 50 == 0)
            expect_within_bounds(font->glyphs);
    }
    expect_within_bounds(font->glyphs);
    // Both bounds were reached on the way, and the cache started afresh.
    EXPECT_GT(most_entries, GLYPH_CACHE_MAX_ENTRIES / 2);
    EXPECT_GT(most_bytes, GLYPH_CACHE_MAX_BYTES / 2);
}

// A font whose cache was filled for a dock size paints every figure that size
// can show (each digit at both text sizes, the point and the percent sign)
// without adding a glyph, and paints it as a font without the cache does.
TEST(GlyphCache, AFaceFilledInAdvanceNeedsNoFurtherGlyphs) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    auto bytes = test_support::read_font_file(test_support::TEST_FONT_PATH);
    ASSERT_TRUE(bytes);
    auto filled = parse_font(*bytes);
    auto uncached = parse_font(std::move(*bytes));
    ASSERT_TRUE(filled && uncached);
    uncached->glyphs.enabled = false;
    struct Sample {
        double usage;
        std::array<double, 3> load;
    };
    // Between them, every digit in the usage or the first load, and in the
    // other two. (Figures too wide for their row, which are drawn smaller, take
    // glyphs of other sizes.)
    const Sample samples[] = {{0.0, {0.0, 0.01, 0.1}},
                              {12.3, {1.23, 45.67, 23.12}},
                              {45.6, {3.45, 6.78, 9.01}},
                              {78.9, {67.89, 56.78, 98.76}},
                              {100.0, {12.34, 78.90, 0.5}}};
    // (Not 48 pixels, below the smallest face: there two-digit loads are too
    // wide for their row beside "LOAD".)
    for (std::uint32_t size : {64u, 80u, 96u, 128u}) {
        filled->glyphs = GlyphCache{};
        cache_dock_face_glyphs(*filled, size, size);
        const std::size_t entries = filled->glyphs.glyphs.size();
        const std::size_t cached_bytes = filled->glyphs.bytes;
        EXPECT_GT(entries, 0u) << size;
        for (const Sample& f : samples) {
            Figures figures = test_support::busy_figures(2);
            figures.usage = f.usage;
            figures.load = f.load;
            PixelBuffer a(size, size), b(size, size);
            paint_dock_face(a, *filled, palette_of(Settings::defaults()), figures);
            paint_dock_face(b, *uncached, palette_of(Settings::defaults()), figures);
            EXPECT_TRUE(a.bytes == b.bytes) << size << ", usage " << f.usage;
        }
        EXPECT_EQ(filled->glyphs.glyphs.size(), entries) << size;
        EXPECT_EQ(filled->glyphs.bytes, cached_bytes) << size;
        for (const auto& [key, glyph] : filled->glyphs.glyphs)
            EXPECT_TRUE(glyph.has_bitmap) << size << ", glyph " << (key >> 32);
        expect_within_bounds(filled->glyphs);
    }
}

// A font read from its file as glyphs are needed draws what the same font held
// in memory draws, glyph by glyph (no cache: every glyph is read each time).
TEST(FontStream, FramesAreTheSameAsFromMemory) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    auto opened = open_font_file(test_support::TEST_FONT_PATH);
    auto bytes = test_support::read_font_file(test_support::TEST_FONT_PATH);
    ASSERT_TRUE(opened && opened->file && bytes);
    auto streamed = parse_font(std::move(*opened));
    auto in_memory = parse_font(std::move(*bytes));
    ASSERT_TRUE(streamed && in_memory);
    streamed->glyphs.enabled = false;
    in_memory->glyphs.enabled = false;
    const Figures figures = test_support::busy_figures(8);
    for (std::uint32_t size : {64u, 96u, 1024u}) {
        PixelBuffer a(size, size), b(size, size);
        paint_dock_face(a, *streamed, palette_of(Settings::defaults()), figures);
        paint_dock_face(b, *in_memory, palette_of(Settings::defaults()), figures);
        EXPECT_TRUE(a.bytes == b.bytes) << size;
    }
    PixelBuffer a(480, 400), b(480, 400);
    const std::string all = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`"
                            "abcdefghijklmnopqrstuvwxyz{|}~\u00e9\u00df\u2588";
    for (float px : {7.0f, 24.0f, 61.5f}) {
        draw_text(a, *streamed, all, Rgb{255, 255, 255}, px, -px, px * 2);
        draw_text(b, *in_memory, all, Rgb{255, 255, 255}, px, -px, px * 2);
        EXPECT_EQ(text_extent(*streamed, all, px), text_extent(*in_memory, all, px)) << px;
    }
    EXPECT_TRUE(a.bytes == b.bytes);
}

// A font moved over another, both with their faces open: the moved one draws
// as before, its face reading the data it was parsed from (the bytes' buffer
// and the stream on the heap travel with it).
TEST(FontStream, AFontMovedOverAnotherDrawsAsBefore) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    auto bytes = test_support::read_font_file(test_support::TEST_FONT_PATH);
    ASSERT_TRUE(bytes);
    auto reference = parse_font(std::move(*bytes));
    ASSERT_TRUE(reference);
    const auto picture = [](Font& font) {
        PixelBuffer buffer(200, 60);
        draw_text(buffer, font, "CPU 42% Load", Rgb{255, 255, 255}, 31.0f, 2, 4);
        return buffer.bytes;
    };
    const auto parse = [](bool streamed) {
        if (!streamed)
            return parse_font(*test_support::read_font_file(test_support::TEST_FONT_PATH));
        auto data = open_font_file(test_support::TEST_FONT_PATH);
        return parse_font(std::move(*data));
    };
    // The font moved over is read from memory, then from its file; the moved
    // one always from its file.
    for (bool streamed_over : {false, true}) {
        auto kept = parse(streamed_over);
        auto moved = parse(true);
        ASSERT_TRUE(kept && moved);
        ASSERT_TRUE(moved->stream);
        kept->glyphs.enabled = false;
        moved->glyphs.enabled = false;
        EXPECT_EQ(picture(*kept), picture(*reference));
        EXPECT_EQ(picture(*moved), picture(*reference));
        *kept = std::move(*moved);
        ASSERT_NE(kept->face, nullptr);
        EXPECT_EQ(picture(*kept), picture(*reference)) << streamed_over;
    }
}

// Once a pass has drawn only cached glyphs the face is closed, and it is
// opened again for the first glyph that is missing (the popup's). Frames are
// the same as from a face that was never closed, for a font read from its
// file and one held in memory; a closed face is not opened for cached glyphs.
TEST(FontFace, ClosedBetweenFramesDrawsTheSameFrames) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    auto opened = open_font_file(test_support::TEST_FONT_PATH);
    auto bytes = test_support::read_font_file(test_support::TEST_FONT_PATH);
    auto reference = parse_font(*bytes);
    ASSERT_TRUE(opened && opened->file && bytes && reference);
    reference->glyphs.enabled = false;
    auto streamed = parse_font(std::move(*opened));
    auto in_memory = parse_font(std::move(*bytes));
    ASSERT_TRUE(streamed && in_memory);
    const Palette palette = palette_of(Settings::defaults());
    const Figures figures = test_support::busy_figures(8);
    auto dock = [&](Font& font) {
        PixelBuffer buffer(96, 96);
        paint_dock_face(buffer, font, palette, figures);
        return buffer.bytes;
    };
    auto popup = [&](Font& font) {
        const PopupSize size = one_column_size(font, figures.cores.size());
        PixelBuffer buffer(size.width, size.height);
        paint_popup_face(buffer, font, palette, figures,
                         single_column_layout(size.width, size.height, figures.cores.size()));
        return buffer.bytes;
    };
    for (Font* font : {&*streamed, &*in_memory}) {
        cache_dock_face_glyphs(*font, 96, 96);
        EXPECT_FALSE(close_idle_face(*font)); // used since the last look
        EXPECT_TRUE(close_idle_face(*font));
        EXPECT_EQ(font->face, nullptr);
        EXPECT_TRUE(dock(*font) == dock(*reference));
        EXPECT_EQ(font->face, nullptr); // every glyph came from the cache
        EXPECT_TRUE(popup(*font) == popup(*reference));
        EXPECT_NE(font->face, nullptr);
        EXPECT_FALSE(close_idle_face(*font));
        EXPECT_TRUE(close_idle_face(*font));
        EXPECT_TRUE(popup(*font) == popup(*reference));
        EXPECT_FALSE(close_idle_face(*font)); // nothing to close
    }
}

// A font file cut short or overwritten while its face is closed is not opened
// again as another face: the cached glyphs are still drawn, the missing ones
// are left out, and nothing is read past the file's end. Put back, the file
// is opened again in a later pass.
TEST(FontFace, AFileChangedWhileClosedIsNotOpenedAgain) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    test_support::TempDir dir;
    const auto path = dir.path() / "font.ttf";
    std::filesystem::copy_file(test_support::TEST_FONT_PATH, path);
    auto bytes = test_support::read_font_file(test_support::TEST_FONT_PATH);
    auto reference = parse_font(std::move(*bytes));
    ASSERT_TRUE(reference);
    const Figures figures = test_support::busy_figures(8);
    const auto size = std::filesystem::file_size(path);
    const std::function<void()> changes[] = {
        [&] { std::filesystem::resize_file(path, 4096); },
        [&] { std::filesystem::resize_file(path, 0); },
        [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, 'Z'); },
    };
    for (const auto& change : changes) {
        std::filesystem::copy_file(test_support::TEST_FONT_PATH, path,
                                   std::filesystem::copy_options::overwrite_existing);
        auto opened = open_font_file(path.string());
        ASSERT_TRUE(opened && opened->file);
        auto font = parse_font(std::move(*opened));
        ASSERT_TRUE(font);
        cache_dock_face_glyphs(*font, 96, 96);
        close_idle_face(*font);
        ASSERT_TRUE(close_idle_face(*font));
        change();
        PixelBuffer a(96, 96), b(96, 96);
        paint_dock_face(a, *font, palette_of(Settings::defaults()), figures);
        paint_dock_face(b, *reference, palette_of(Settings::defaults()), figures);
        EXPECT_TRUE(a.bytes == b.bytes);
        auto popup = [&](Font& from) {
            const PopupSize size = one_column_size(from, figures.cores.size());
            PixelBuffer shown(size.width, size.height);
            paint_popup_face(shown, from, palette_of(Settings::defaults()), figures,
                             single_column_layout(size.width, size.height, figures.cores.size()));
            return shown.bytes;
        };
        EXPECT_FALSE(popup(*font) == popup(*reference));
        EXPECT_EQ(font->face, nullptr);
        std::filesystem::copy_file(test_support::TEST_FONT_PATH, path,
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_FALSE(popup(*font) == popup(*reference)) << "not tried again in the same pass";
        EXPECT_FALSE(close_idle_face(*font)); // the end of the pass
        EXPECT_TRUE(popup(*font) == popup(*reference));
        EXPECT_NE(font->face, nullptr);
    }
}
