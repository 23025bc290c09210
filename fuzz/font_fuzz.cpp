// SPDX-License-Identifier: MIT
// A font file as a user could configure it: the structure check and the
// parse, then a text at a pixel size from 7 to 144 and the dock face drawn
// with it. Input: the font file; its last byte also picks the pixel size.
#include "drawing/dock_face.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "drawing/text.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    auto font = parse_font(std::vector<std::uint8_t>(data, data + size));
    if (!font)
        return 0;

    float px = 7.0f + static_cast<float>(data[size - 1] % 138);
    PixelBuffer text_buffer(320, 160);
    draw_text(text_buffer, *font, "CPU 100% 0.52 \xc3\xa9\xe2\x82\xac", {0, 255, 0}, px, 3.5f,
              2.25f);
    (void)text_extent(*font, "0123456789%.", px);

    const std::uint32_t side = 64 + 32 * std::uint32_t{data[size - 1] % 3u};
    PixelBuffer face(side, side);
    paint_dock_face(face, *font, Palette{.main = {0, 255, 0}, .dim = {0, 200, 0}}, Figures{});
    return 0;
}
