// SPDX-License-Identifier: MIT
#include "drawing/popup_face.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>

#include "drawing/dock_face.hpp"
#include "drawing/text.hpp"

namespace {
constexpr auto HEADER_TEXT_PX = static_cast<std::int32_t>(POPUP_FACE_TEXT_PX);
} // namespace

std::string format_core_line(std::size_t index, double usage) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, index);
    (void)ec;
    std::string line = "Core ";
    if (end - digits < 2)
        line += ' ';
    line.append(digits, end);
    line += ":     ";
    line += format_percent(usage);
    return line;
}

std::vector<PopupEntry> popup_entries(const Settings& settings, const CpuSampler& sampler) {
    return popup_entries(settings, sampler, single_column_layout(0, 0, sampler.cores.size()));
}

std::vector<PopupEntry> popup_entries(const Settings& settings, const CpuSampler& sampler,
                                      const PopupLayout& layout) {
    const std::size_t cores = sampler.cores.size();
    const std::size_t shown = std::min(cores, layout.shown);
    const bool more = layout.hidden > 0 && cores > shown;
    std::vector<PopupEntry> entries;
    entries.reserve(3 + shown + (more ? 1 : 0));
    // The header's lengths at the layout's scale (the design's at 1).
    const auto scaled = [&](std::int32_t length) { return popup_scaled(length, layout.scale); };
    std::int32_t y = scaled(POPUP_FACE_FIRST_Y);
    const auto add_text = [&](std::string text) {
        entries.push_back({false, std::move(text), settings.color, y, scaled(POPUP_FACE_TEXT_X),
                           static_cast<float>(popup_scaled(HEADER_TEXT_PX, layout.scale))});
        y += scaled(POPUP_FACE_TEXT_ADVANCE);
    };

    add_text("CPU Usage:   " + format_percent(sampler.usage));
    add_text("Load Avg:    " + format_load(sampler.load[0]) + " " + format_load(sampler.load[1]) +
             " " + format_load(sampler.load[2]));
    entries.push_back({true,
                       {},
                       settings.dim_color,
                       y + scaled(POPUP_FACE_SEPARATOR_OFFSET),
                       scaled(POPUP_FACE_TEXT_X)});
    y += scaled(POPUP_FACE_SEPARATOR_ADVANCE);

    // Cell k: down the column first, then on to the next one.
    const std::int32_t top = y;
    const auto add_cell = [&](std::size_t k, std::string text) {
        const std::size_t rows = std::max<std::size_t>(layout.rows, 1);
        const std::size_t column = k / rows;
        if (column >= layout.column_x.size())
            return;
        entries.push_back({false, std::move(text), settings.color,
                           top + static_cast<std::int32_t>(k % rows) * layout.core_advance,
                           layout.column_x[column], static_cast<float>(layout.core_px)});
    };
    for (std::size_t k = 0; k < shown; ++k)
        add_cell(k, format_core_line(k, sampler.cores[k].usage));
    if (more)
        add_cell(shown, more_cores_text(cores - shown));
    return entries;
}

void paint_popup_face(PixelBuffer& buffer, const Font& font, const Settings& settings,
                      const CpuSampler& sampler) {
    paint_popup_face(buffer, font, settings, sampler,
                     single_column_layout(0, 0, sampler.cores.size()));
}

void paint_popup_face(PixelBuffer& buffer, const Font& font, const Settings& settings,
                      const CpuSampler& sampler, const PopupLayout& layout) {
    clear_buffer(buffer);
    const std::int32_t right =
        static_cast<std::int32_t>(buffer.width) - popup_scaled(13, layout.scale);
    for (const PopupEntry& entry : popup_entries(settings, sampler, layout)) {
        if (entry.separator)
            draw_hline(buffer, entry.x, right, entry.y, entry.color);
        else
            draw_text(buffer, font, entry.text, entry.color, entry.px, static_cast<float>(entry.x),
                      static_cast<float>(entry.y));
    }
}

std::optional<PixelBuffer> popup_face_image(std::uint16_t width, std::uint16_t height,
                                            const Font& font, const Settings& settings,
                                            const CpuSampler& sampler) {
    return popup_face_image(single_column_layout(width, height, sampler.cores.size()), font,
                            settings, sampler);
}

std::optional<PixelBuffer> popup_face_image(const PopupLayout& layout, const Font& font,
                                            const Settings& settings, const CpuSampler& sampler) {
    try {
        PixelBuffer buffer(layout.width, layout.height);
        paint_popup_face(buffer, font, settings, sampler, layout);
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
