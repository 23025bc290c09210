// SPDX-License-Identifier: MIT
#include "drawing/popup_face.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>
#include <utility>

#include "drawing/dock_face.hpp"
#include "drawing/text.hpp"

namespace {
constexpr auto HEADER_TEXT_PX = static_cast<std::int32_t>(POPUP_FACE_TEXT_PX);
} // namespace

std::string format_core_label(std::size_t index, std::uint32_t digits) {
    char text[24];
    auto [end, ec] = std::to_chars(text, text + sizeof text, index);
    (void)ec;
    std::string label = "Core ";
    const auto length = static_cast<std::uint32_t>(end - text);
    if (length < digits)
        label.append(digits - length, ' ');
    label.append(text, end);
    label += ':';
    return label;
}

std::string format_core_line(std::size_t index, double usage) {
    return format_core_label(index, 2) + "     " + format_percent(usage);
}

std::string format_load_line(const std::array<double, 3>& loads) {
    return "Load Avg:    " + format_load(loads[0]) + " " + format_load(loads[1]) + " " +
           format_load(loads[2]);
}

std::vector<PopupEntry> popup_entries(const Palette& palette, const Figures& figures) {
    return popup_entries(palette, figures, single_column_layout(0, 0, figures.cores.size()));
}

std::vector<PopupEntry> popup_entries(const Palette& palette, const Figures& figures,
                                      const PopupLayout& layout) {
    const std::size_t cores = figures.cores.size();
    const std::size_t shown = std::min(cores, layout.shown);
    const bool more = layout.hidden > 0 && cores > shown;
    std::vector<PopupEntry> entries;
    entries.reserve(3 + shown + (more ? 1 : 0));
    // The header's lengths at the layout's scale (the design's at 1).
    const auto scaled = [&](std::int32_t length) { return popup_scaled(length, layout.scale); };
    std::int32_t y = scaled(POPUP_FACE_FIRST_Y);
    const auto add_text = [&](std::string text) {
        entries.push_back({false, std::move(text), palette.main, y, scaled(POPUP_FACE_TEXT_X),
                           static_cast<float>(popup_scaled(HEADER_TEXT_PX, layout.scale))});
        y += scaled(POPUP_FACE_TEXT_ADVANCE);
    };

    add_text("CPU Usage:   " + format_percent(figures.usage));
    add_text(format_load_line(figures.load));
    entries.back().shrink_to_fit = true;
    entries.push_back({true,
                       {},
                       palette.dim,
                       y + scaled(POPUP_FACE_SEPARATOR_OFFSET),
                       scaled(POPUP_FACE_TEXT_X)});
    y += scaled(POPUP_FACE_SEPARATOR_ADVANCE);

    // Cell k: down the column first, then on to the next one.
    const std::int32_t top = y;
    const auto add_cell = [&](std::size_t k, std::string text, std::string value) {
        const std::size_t rows = std::max<std::size_t>(layout.rows, 1);
        const std::size_t column = k / rows;
        if (column >= layout.column_x.size())
            return;
        const std::int32_t x = layout.column_x[column];
        const std::int32_t value_right = value.empty() ? 0 : x + layout.value_right;
        entries.push_back({false, std::move(text), palette.main,
                           top + static_cast<std::int32_t>(k % rows) * layout.core_advance, x,
                           static_cast<float>(layout.core_px), std::move(value), value_right});
    };
    for (std::size_t k = 0; k < shown; ++k) {
        const double usage = figures.cores[k];
        if (layout.value_right > 0)
            add_cell(k, format_core_label(k, layout.index_digits), format_percent(usage));
        else
            add_cell(k, format_core_line(k, usage), {});
    }
    if (more)
        add_cell(shown, more_cores_text(cores - shown), {});
    return entries;
}

namespace {

// The pixel size and origin y for an entry's text to end inside the popup's
// right margin (with the room the popup's width leaves after its widest
// line): its own size where it does, else the largest of 31/32, 30/32, ...
// of it that does, on the same baseline.
std::pair<float, float> size_to_fit(const Font& font, const PopupEntry& entry, std::uint32_t width,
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

void paint_popup_face(PixelBuffer& buffer, const Font& font, const Palette& palette,
                      const Figures& figures) {
    paint_popup_face(buffer, font, palette, figures,
                     single_column_layout(0, 0, figures.cores.size()));
}

void paint_popup_face(PixelBuffer& buffer, const Font& font, const Palette& palette,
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

std::optional<PixelBuffer> popup_face_image(std::uint16_t width, std::uint16_t height,
                                            const Font& font, const Palette& palette,
                                            const Figures& figures) {
    return popup_face_image(single_column_layout(width, height, figures.cores.size()), font,
                            palette, figures);
}

std::optional<PixelBuffer> popup_face_image(const PopupLayout& layout, const Font& font,
                                            const Palette& palette, const Figures& figures) {
    try {
        PixelBuffer buffer(layout.width, layout.height);
        paint_popup_face(buffer, font, palette, figures, layout);
        return buffer;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::uint16_t popup_width(float sample_extent) {
    // Truncation toward zero; negative and not-a-number give 0.
    std::uint32_t extent = 0;
    if (sample_extent >= 1.0f) {
        extent = sample_extent >= 4294967296.0f ? std::numeric_limits<std::uint32_t>::max()
                                                : static_cast<std::uint32_t>(sample_extent);
    }
    std::uint64_t width = std::uint64_t{extent} + POPUP_WIDTH_MARGIN;
    if (width < POPUP_MIN_WIDTH)
        width = POPUP_MIN_WIDTH;
    if (width > std::numeric_limits<std::uint16_t>::max())
        width = std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(width);
}

std::uint16_t popup_height(std::size_t cores) {
    std::uint64_t height = POPUP_BASE_HEIGHT + std::uint64_t{POPUP_CORE_HEIGHT} * cores;
    if (height > std::numeric_limits<std::uint16_t>::max())
        height = std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(height);
}

PopupSize popup_size(const Font& font, std::size_t cores) {
    return {popup_width(text_extent(font, POPUP_WIDTH_SAMPLE, POPUP_FACE_TEXT_PX)),
            popup_height(cores)};
}
