// SPDX-License-Identifier: MIT
// Arbitrary UTF-8 laid out and drawn with the system's monospace font at
// fractional positions and sizes: every pixel written lies inside the box of
// one of the glyphs the layout placed. Input: pixel size, x and y (two bytes
// each, in 1/256 pixels), then the text.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/file_read.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "drawing/text.hpp"
#include "fontfind/find_font.hpp"
#include "fuzz_input.hpp"

namespace {

Font& system_font() {
    static Font font = [] {
        for (const char* path : FALLBACK_FONT_PATHS) {
            auto bytes = read_file<std::vector<std::uint8_t>>(path, MAX_FONT_FILE_SIZE);
            if (!bytes)
                continue;
            if (auto parsed = parse_font(std::move(*bytes)))
                return std::move(*parsed);
        }
        std::fputs("text_fuzz: no monospace font found in the fixed list\n", stderr);
        std::abort();
    }();
    return font;
}

constexpr std::uint32_t WIDTH = 256;
constexpr std::uint32_t HEIGHT = 128;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Font& font = system_font();
    std::string_view input = fuzz::as_text(data, size);
    float px = 7.0f + static_cast<float>(fuzz::take(input, 2) % (137 * 256)) / 256.0f;
    float x = -64.0f + static_cast<float>(fuzz::take(input, 2) % (384 * 256)) / 256.0f;
    float y = -64.0f + static_cast<float>(fuzz::take(input, 2) % (256 * 256)) / 256.0f;
    // A line of a face is short; longer texts only slow the search down.
    std::string_view text = input.substr(0, 256);

    PixelBuffer buffer(WIDTH, HEIGHT);
    draw_text(buffer, font, text, {255, 255, 255}, px, x, y);

    std::vector<bool> inside(std::size_t{WIDTH} * HEIGHT, false);
    for (const GlyphPlacement& glyph : layout_text(font, text, px, x, y)) {
        auto left = static_cast<std::int64_t>(std::trunc(glyph.x));
        auto top = static_cast<std::int64_t>(std::trunc(glyph.y));
        for (std::int64_t row = std::max<std::int64_t>(top, 0);
             row < std::min<std::int64_t>(top + glyph.height, HEIGHT); ++row)
            for (std::int64_t col = std::max<std::int64_t>(left, 0);
                 col < std::min<std::int64_t>(left + glyph.width, WIDTH); ++col)
                inside[static_cast<std::size_t>(row * WIDTH + col)] = true;
    }
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const std::uint8_t* pixel = &buffer.bytes[i * 4];
        bool written = pixel[0] != 0 || pixel[1] != 0 || pixel[2] != 0 || pixel[3] != 0;
        if (written && !inside[i]) {
            std::fprintf(stderr, "pixel (%zu, %zu) written outside every glyph box\n", i % WIDTH,
                         i / WIDTH);
            std::abort();
        }
    }
    return 0;
}
