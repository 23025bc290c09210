// SPDX-License-Identifier: MIT
#include "drawing/popup_face.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "drawing/text.hpp"

namespace {

// The pixel size and origin y for an entry's text to end inside the popup's
// right margin (with the room the popup's width leaves after its widest
// line): its own size where it does, else the largest of 31/32, 30/32, ...
// of it that does, on the same baseline.
std::pair<float, float> size_to_fit(Font& font, const PopupEntry& entry, std::uint32_t width,
                                    double scale) {
    const std::int64_t margin =
        popup_scaled(static_cast<std::int32_t>(POPUP_WIDTH_MARGIN) - POPUP_FACE_TEXT_X, scale);
    const auto fits = [&](float px) {
        const float extent = text_extent(font, entry.text, px);
        return std::int64_t{entry.x} + static_cast<std::int64_t>(extent) + margin <=
               std::int64_t{width};
    };
    const float y = static_cast<float>(entry.y);
    if (fits(entry.px))
        return {entry.px, y};
    const float baseline = y + text_ascent(font, entry.px);
    float px = entry.px;
    for (int k = 31; k >= 1; --k) {
        px = entry.px * static_cast<float>(k) / 32.0f;
        if (fits(px))
            break;
    }
    return {px, baseline - text_ascent(font, px)};
}

} // namespace

void paint_popup_face(PixelBuffer& buffer, Font& font, const Palette& palette,
                      const Figures& figures, const PopupLayout& layout) {
    clear_buffer(buffer);
    const std::int32_t right =
        static_cast<std::int32_t>(buffer.width) - popup_scaled(13, layout.scale);
    for (const PopupEntry& entry : popup_entries(palette, figures, layout)) {
        if (entry.separator) {
            draw_hline(buffer, entry.x, right, entry.y, entry.color);
            continue;
        }
        const auto [px, y] = entry.shrink_to_fit
                                 ? size_to_fit(font, entry, buffer.width, layout.scale)
                                 : std::pair{entry.px, static_cast<float>(entry.y)};
        draw_text(buffer, font, entry.text, entry.color, px, static_cast<float>(entry.x), y);
        if (!entry.value.empty())
            draw_text_right(buffer, font, entry.value, entry.color, entry.px,
                            static_cast<float>(entry.value_right), static_cast<float>(entry.y));
    }
}

std::optional<PixelBuffer> popup_face_image(const PopupLayout& layout, Font& font,
                                            const Palette& palette, const Figures& figures) {
    try {
        PixelBuffer buffer(layout.width, layout.height);
        paint_popup_face(buffer, font, palette, figures, layout);
        return buffer;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
