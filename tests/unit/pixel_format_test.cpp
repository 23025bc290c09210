// SPDX-License-Identifier: MIT
// From host-order pictures to the screen's pixel values: channel masks, byte
// orders, rounding, and which root visuals the program accepts.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../support/picture.hpp"
#include "../support/server_pixels.hpp"
#include "../support/test_font.hpp"
#include "drawing/dock_face.hpp"
#include "frame/face_input.hpp"
#include "x11/pixel_format.hpp"

namespace {

constexpr bool LSB = true;
constexpr bool MSB = false;

// The name labels failures; the masks say which bits of a pixel value hold each channel. At depth
// 30 a channel has ten bits, so its full value is 1023.
struct Masks {
    const char* name;
    std::uint32_t red, green, blue;
};
constexpr Masks USUAL{"depth 24", 0xff0000, 0xff00, 0xff};
constexpr Masks REVERSED{"depth 24, blue high", 0xff, 0xff00, 0xff0000};
constexpr Masks TEN_BITS{"depth 30", 0x3ff00000, 0xffc00, 0x3ff};
constexpr Masks TEN_BITS_REVERSED{"depth 30, blue high", 0x3ff, 0xffc00, 0x3ff00000};
constexpr Masks NARROW{"5-6-5 at 32 bits per pixel", 0xf800, 0x7e0, 0x1f};

PixelFormat format(const Masks& m, bool lsb_first) {
    return {m.red, m.green, m.blue, lsb_first};
}

// A pixel value from its channels as the screen holds them.
constexpr std::uint32_t at(std::uint32_t r, int r_shift, std::uint32_t g, int g_shift,
                           std::uint32_t b, int b_shift) {
    return r << r_shift | g << g_shift | b << b_shift;
}

// The four image bytes of one pixel after packing.
std::array<std::uint8_t, 4> packed_bytes(const PixelPacking& packing, Rgb color) {
    // A buffer of one pixel at full coverage holds the colour unchanged in host order, and
    // pack_pixels then rewrites those bytes in place for the screen.
    PixelBuffer b(1, 1);
    put_pixel(b, 0, 0, color, 1.0f);
    pack_pixels(packing, b.bytes);
    return {b.bytes[0], b.bytes[1], b.bytes[2], b.bytes[3]};
}

std::array<std::uint8_t, 4> image_bytes(std::uint32_t value, bool lsb_first) {
    std::array<std::uint8_t, 4> out{};
    // Byte i counts from the lowest, so it goes to index i for LSBFirst and 3 - i for MSBFirst.
    // The value 0xff8000 becomes 00 80 ff 00 or 00 ff 80 00, whatever the host's own order is.
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(lsb_first ? i : 3 - i)] =
            static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

} // namespace

// Each channel is scaled to its mask's width, v * full / 255 rounded to the
// nearest, and put under its mask; the image bytes follow the byte order.
TEST(PixelPacking, ChannelsFollowTheMasksRoundedAndTheByteOrder) {
    struct Case {
        Masks masks;
        Rgb color;
        std::uint32_t value;
    };
    // The third ten-bit colour has channels that round both ways: 180 gives 722.12 -> 722, 158
    // gives 633.86 -> 634 and 125 gives 501.47 -> 501. Truncating would turn the 634 into 633.
    const Case cases[] = {
        {USUAL, {0, 0, 0}, 0},
        {USUAL, {255, 255, 255}, 0xffffff},
        {USUAL, {255, 128, 0}, 0xff8000},
        {USUAL, {1, 127, 128}, 0x017f80},
        {REVERSED, {255, 128, 0}, 0x0080ff},
        {REVERSED, {1, 127, 128}, 0x807f01},
        {TEN_BITS, {0, 0, 0}, 0},
        {TEN_BITS, {255, 255, 255}, 0x3fffffff},
        // 128 * 1023 / 255 = 513.51 -> 514; 127 -> 509.49 -> 509; 1 -> 4.01 -> 4.
        {TEN_BITS, {255, 128, 0}, at(1023, 20, 514, 10, 0, 0)},
        {TEN_BITS, {1, 127, 128}, at(4, 20, 509, 10, 514, 0)},
        {TEN_BITS, {180, 158, 125}, at(722, 20, 634, 10, 501, 0)},
        {TEN_BITS_REVERSED, {255, 128, 0}, at(1023, 0, 514, 10, 0, 20)},
        {TEN_BITS_REVERSED, {1, 127, 128}, at(4, 0, 509, 10, 514, 20)},
        // Narrower channels: 128 * 31 / 255 = 15.56 -> 16, 127 -> 15.44 -> 15;
        // 127 * 63 / 255 = 31.38 -> 31.
        {NARROW, {255, 255, 255}, 0xffff},
        {NARROW, {128, 127, 127}, at(16, 11, 31, 5, 15, 0)},
        {NARROW, {0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // Trying both orders means that one of them differs from the host's on any machine, so the
        // swapped path is run everywhere.
        for (bool lsb_first : {LSB, MSB}) {
            SCOPED_TRACE(std::string(c.masks.name) + (lsb_first ? ", LSBFirst" : ", MSBFirst") +
                         ", colour " + std::to_string(c.color.r) + "," + std::to_string(c.color.g) +
                         "," + std::to_string(c.color.b));
            const PixelPacking packing = pixel_packing(format(c.masks, lsb_first));
            // The pixel value is the same for both byte orders; only the packed image bytes below
            // depend on lsb_first.
            EXPECT_EQ(server_pixel(packing, c.color), c.value);
            EXPECT_EQ(packed_bytes(packing, c.color), image_bytes(c.value, lsb_first));
        }
    }
}

// The usual server takes the picture's bytes as they are; anything else is packed.
TEST(PixelPacking, OnlyTheUsualMasksInTheHostsByteOrderGoAsTheyAre) {
    // The expectation is derived from the host, because the same server order matches a
    // little-endian machine and not a big-endian one. Each of the three refusals changes just one
    // thing from the accepted format: the byte order or the masks.
    const bool host_lsb = std::endian::native == std::endian::little;
    EXPECT_TRUE(pixel_packing(format(USUAL, host_lsb)).as_is);
    EXPECT_FALSE(pixel_packing(format(USUAL, !host_lsb)).as_is);
    EXPECT_FALSE(pixel_packing(format(REVERSED, host_lsb)).as_is);
    EXPECT_FALSE(pixel_packing(format(TEN_BITS, host_lsb)).as_is);
}

// A whole dock face, packed for each screen and read back as the screen would
// show it, is the picture that was painted, in every pixel.
TEST(PixelPacking, APackedFaceShowsThePaintedColoursOnEveryScreen) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    std::string why;
    Font* font = test_support::test_font(&why);
    // The assertion has to come before the font is dereferenced for painting; on failure it ends
    // the test and prints the reason.
    ASSERT_NE(font, nullptr) << why;
    Settings settings = Settings::defaults();
    settings.theme = "zenburn";
    settings.color = {220, 163, 163};
    settings.dim_color = {180, 158, 125};
    const Figures figures{.usage = 37.0, .load = {0.52, 1.5, 12.0}, .cores = {}};
    PixelBuffer painted(96, 96);
    paint_dock_face(painted, *font, palette_of(settings), figures);

    // The 5-6-5 masks are left out because 32 or 64 levels can't tell 256 apart, so the colours
    // couldn't be read back exactly. Ten bits can: neighbouring 8-bit values lie about four steps
    // apart.
    for (const Masks& masks : {USUAL, REVERSED, TEN_BITS, TEN_BITS_REVERSED}) {
        for (bool lsb_first : {LSB, MSB}) {
            SCOPED_TRACE(std::string(masks.name) + (lsb_first ? ", LSBFirst" : ", MSBFirst"));
            const PixelFormat f = format(masks, lsb_first);
            // Packing works in place, so each screen gets a fresh copy of the painted face.
            // Packing the same buffer again would scramble bytes already in a screen's format, and
            // the comparison needs the original picture.
            PixelBuffer packed = painted;
            pack_pixels(pixel_packing(f), packed.bytes);
            // Each pixel is decoded with the same format it was packed for, and must equal the
            // painted colour exactly, with no tolerance for rounding.
            for (std::uint32_t y = 0; y < 96; ++y)
                for (std::uint32_t x = 0; x < 96; ++x)
                    ASSERT_EQ(server_pixels::decode(f, &packed.bytes[(y * 96 + x) * 4]),
                              picture::read_pixel(painted, x, y))
                        << x << "," << y;
        }
    }
}

TEST(VisualPixelFormat, TrueColorWithThreeSeparateRunsOnly) {
    struct Case {
        const char* name;
        std::uint8_t visual_class;
        std::uint32_t red, green, blue;
        const char* error; // nullptr: accepted
    };
    // The classes with empty masks expect the class error, so the class is judged before the
    // masks. Each bad mask set breaks one rule: 0xff80 and 0xff share bit 7, while 0xf000000f
    // overlaps nothing but has a gap. The "top bit" row uses all 32 bits; adding the lowest set
    // bit of 0xffc00000 to it wraps to zero, an edge for any test of a single run.
    const Case cases[] = {
        {"depth 24", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff00, 0xff, nullptr},
        {"depth 24, blue high", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff, 0xff00, 0xff0000, nullptr},
        {"depth 30", XCB_VISUAL_CLASS_TRUE_COLOR, 0x3ff00000, 0xffc00, 0x3ff, nullptr},
        {"top bit", XCB_VISUAL_CLASS_TRUE_COLOR, 0xffc00000, 0x3ff800, 0x7ff, nullptr},
        {"DirectColor", XCB_VISUAL_CLASS_DIRECT_COLOR, 0xff0000, 0xff00, 0xff,
         "Unsupported visual class: DirectColor. Expected TrueColor."},
        {"PseudoColor", XCB_VISUAL_CLASS_PSEUDO_COLOR, 0, 0, 0,
         "Unsupported visual class: PseudoColor. Expected TrueColor."},
        {"GrayScale", XCB_VISUAL_CLASS_GRAY_SCALE, 0, 0, 0,
         "Unsupported visual class: GrayScale. Expected TrueColor."},
        {"StaticGray", XCB_VISUAL_CLASS_STATIC_GRAY, 0, 0, 0,
         "Unsupported visual class: StaticGray. Expected TrueColor."},
        {"StaticColor", XCB_VISUAL_CLASS_STATIC_COLOR, 0xff0000, 0xff00, 0xff,
         "Unsupported visual class: StaticColor. Expected TrueColor."},
        {"unknown class", 9, 0xff0000, 0xff00, 0xff,
         "Unsupported visual class: number 9. Expected TrueColor."},
        {"empty green", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0, 0xff,
         "Unsupported colour masks: red 0xff0000, green 0x0, blue 0xff (one is empty)."},
        {"overlap", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff80, 0xff,
         "Unsupported colour masks: red 0xff0000, green 0xff80, blue 0xff (they overlap)."},
        {"same mask twice", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff0000, 0xff,
         "Unsupported colour masks: red 0xff0000, green 0xff0000, blue 0xff (they overlap)."},
        {"gap in blue", XCB_VISUAL_CLASS_TRUE_COLOR, 0xff0000, 0xff00, 0xf000000f,
         "Unsupported colour masks: red 0xff0000, green 0xff00, blue 0xf000000f (one is not a "
         "single run of bits)."},
        {"split red", XCB_VISUAL_CLASS_TRUE_COLOR, 0xf00f0000, 0xff00, 0xff,
         "Unsupported colour masks: red 0xf00f0000, green 0xff00, blue 0xff (one is not a "
         "single run of bits)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xcb_visualtype_t visual{};
        visual.visual_id = 0x21;
        visual._class = c.visual_class;
        visual.red_mask = c.red;
        visual.green_mask = c.green;
        visual.blue_mask = c.blue;
        // MSB is passed for each visual, so an accepted format must report lsb_first as false; the
        // order comes from the argument, as the visual has no byte order of its own.
        const auto result = visual_pixel_format(visual, MSB);
        if (c.error == nullptr) {
            // A failed result has no format to read, so the test stops here with the error's text
            // before the masks are compared.
            ASSERT_TRUE(result) << result.error().text;
            EXPECT_EQ(result->red_mask, c.red);
            EXPECT_EQ(result->green_mask, c.green);
            EXPECT_EQ(result->blue_mask, c.blue);
            EXPECT_FALSE(result->lsb_first);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, Error::Kind::Message);
            // The whole text is compared, which fixes the wording and the unpadded hexadecimal
            // masks, such as 0x0 for an empty one. Changing a message means changing its row
            // above.
            EXPECT_EQ(result.error().text, c.error);
        }
    }
}
