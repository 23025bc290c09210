// SPDX-License-Identifier: MIT
#include "drawing/popup_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "drawing/popup_face.hpp"
#include "drawing/text.hpp"

namespace {

// The first core line's y and the room left under the last one, as in the
// one-column popup (76 and 112 - 76).
constexpr std::int32_t CORES_TOP =
    POPUP_FACE_FIRST_Y + 2 * POPUP_FACE_TEXT_ADVANCE + POPUP_FACE_SEPARATOR_ADVANCE;
constexpr std::int32_t BOTTOM_ROOM = static_cast<std::int32_t>(POPUP_BASE_HEIGHT) - CORES_TOP;
constexpr std::int32_t HEADER_PX = static_cast<std::int32_t>(POPUP_FACE_TEXT_PX);

std::int64_t whole_extent(const Font& font, const std::string& text, std::int32_t px) {
    const float extent = text_extent(font, text, static_cast<float>(px));
    if (!(extent > 0.0f))
        return 0;
    return static_cast<std::int64_t>(std::ceil(extent));
}

std::uint16_t clamp_u16(std::int64_t value) {
    return static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint16_t>::max()));
}

// Puts the columns side by side: each as wide as its widest cell (the core
// lines with the column's first and last index at 100 %, the "+N more" cell if
// it lands there) plus the margins. Digits are taken to be equally wide, as
// they are in the fonts made for figures. Returns the columns' total width,
// or as soon as it passes `limit` some width beyond it.
std::int64_t place_columns(const Font& font, PopupLayout& layout, std::int64_t limit) {
    layout.column_x.clear();
    const std::size_t cells = layout.shown + (layout.hidden > 0 ? 1 : 0);
    std::int64_t left = 0;
    for (std::size_t first = 0; first < cells; first += layout.rows) {
        const std::size_t last = std::min(cells, first + layout.rows) - 1;
        std::int64_t widest = 0;
        if (first < layout.shown) {
            const std::size_t last_core = std::min(last, layout.shown - 1);
            for (std::size_t k : {first, last_core})
                widest = std::max(widest,
                                  whole_extent(font, format_core_line(k, 100.0), layout.core_px));
        }
        if (last >= layout.shown)
            widest = std::max(widest,
                              whole_extent(font, more_cores_text(layout.hidden), layout.core_px));
        layout.column_x.push_back(static_cast<std::int32_t>(left + POPUP_COLUMN_MARGIN));
        left += widest + 2 * POPUP_COLUMN_MARGIN;
        if (left > limit)
            break;
    }
    layout.columns = static_cast<std::uint32_t>(layout.column_x.size());
    return left;
}

PopupLayout grid(std::int32_t px, std::size_t rows, std::size_t shown, std::size_t hidden) {
    PopupLayout layout;
    layout.core_px = px;
    layout.core_advance = px + POPUP_CORE_LINE_GAP;
    layout.rows = static_cast<std::uint32_t>(rows);
    layout.shown = shown;
    layout.hidden = hidden;
    return layout;
}

// Sizes the popup: the columns' width, never narrower than the one-column
// popup (`today`, whose width is the header's).
void finish(PopupLayout& layout, std::int64_t columns_width, PopupSize today) {
    layout.width = clamp_u16(std::max<std::int64_t>(columns_width, today.width));
    layout.height = clamp_u16(std::int64_t{CORES_TOP} +
                              std::int64_t{layout.rows} * layout.core_advance + BOTTOM_ROOM);
    // (Columns of one at full size on an area narrower than the header come
    // out as the one-column popup itself.)
    layout.reflowed =
        layout != single_column_layout(today.width, today.height, layout.shown + layout.hidden);
}

} // namespace

std::int32_t popup_scaled(std::int32_t length, double scale) {
    if (scale == 1.0)
        return length;
    return static_cast<std::int32_t>(std::lround(length * scale));
}

PopupLayout scale_popup_layout(PopupLayout layout, double scale) {
    if (scale == 1.0)
        return layout;
    layout.scale = scale;
    layout.width = clamp_u16(popup_scaled(layout.width, scale));
    layout.height = clamp_u16(popup_scaled(layout.height, scale));
    layout.core_px = popup_scaled(layout.core_px, scale);
    layout.core_advance = popup_scaled(layout.core_advance, scale);
    for (std::int32_t& x : layout.column_x)
        x = popup_scaled(x, scale);
    return layout;
}

std::string more_cores_text(std::size_t hidden) {
    std::string text = "+";
    text += std::to_string(hidden);
    text += " more";
    return text;
}

PopupLayout single_column_layout(std::uint16_t width, std::uint16_t height, std::size_t cores) {
    PopupLayout layout = grid(HEADER_PX, cores, cores, 0);
    layout.width = width;
    layout.height = height;
    layout.columns = 1;
    layout.column_x = {POPUP_FACE_TEXT_X};
    return layout;
}

PopupLayout layout_popup(const Font& font, std::size_t cores, std::int32_t area_width,
                         std::int32_t area_height) {
    const PopupSize today = popup_size(font, cores);
    const std::int64_t room_width = std::int64_t{area_width} - 2 * POPUP_LAYOUT_BORDER;
    const std::int64_t room_height =
        std::int64_t{area_height} - 2 * POPUP_LAYOUT_BORDER - POPUP_TITLE_ALLOWANCE;
    if (cores == 0 || (today.width <= room_width && today.height <= room_height))
        return single_column_layout(today.width, today.height, cores);

    const auto rows_that_fit = [&](std::int32_t px) {
        const std::int64_t rows =
            (room_height - CORES_TOP - BOTTOM_ROOM) / (px + POPUP_CORE_LINE_GAP);
        return static_cast<std::size_t>(std::max<std::int64_t>(rows, 1));
    };

    // Every core on its own line: as few columns as the height allows, the
    // text shrinking while they are too wide.
    for (std::int32_t px = HEADER_PX; px >= POPUP_MIN_CORE_PX; --px) {
        const std::size_t columns = (cores + rows_that_fit(px) - 1) / rows_that_fit(px);
        PopupLayout layout = grid(px, (cores + columns - 1) / columns, cores, 0);
        const std::int64_t width = place_columns(font, layout, room_width);
        if (width <= room_width || (px == POPUP_MIN_CORE_PX && columns == 1)) {
            // (A single column too wide at the smallest text: a screen
            // narrower than any popup; the window manager moves it.)
            finish(layout, width, today);
            return layout;
        }
    }

    // At the smallest text: as many full columns as fit, the last cell
    // counting the cores left out (one column at least, on any screen).
    const std::size_t rows = rows_that_fit(POPUP_MIN_CORE_PX);
    PopupLayout best;
    std::int64_t best_width = 0;
    for (std::size_t columns = 1; columns * rows < cores; ++columns) {
        const std::size_t shown = columns * rows - 1;
        PopupLayout layout = grid(POPUP_MIN_CORE_PX, rows, shown, cores - shown);
        const std::int64_t width = place_columns(font, layout, room_width);
        if (columns > 1 && width > room_width)
            break;
        best = std::move(layout);
        best_width = width;
    }
    finish(best, best_width, today);
    return best;
}
