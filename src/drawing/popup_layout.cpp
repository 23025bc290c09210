// SPDX-License-Identifier: MIT
#include "drawing/popup_layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "drawing/dock_face.hpp"
#include "drawing/text.hpp"

namespace {

// The first core line's y and the room left under the last one, as in the
// one-column popup (76 and 112 - 76).
constexpr std::int32_t CORES_TOP =
    POPUP_FACE_FIRST_Y + 2 * POPUP_FACE_TEXT_ADVANCE + POPUP_FACE_SEPARATOR_ADVANCE;
constexpr std::int32_t BOTTOM_ROOM = static_cast<std::int32_t>(POPUP_BASE_HEIGHT) - CORES_TOP;
constexpr std::int32_t HEADER_PX = static_cast<std::int32_t>(POPUP_FACE_TEXT_PX);

// The one-column popup keeps its core lines up to this many cores (indices
// of two digits); from core 100 on the cores are cells.
constexpr std::size_t LINES_MAX_CORES = 100;

std::int64_t whole_extent(Font& font, const std::string& text, std::int32_t px) {
    const float extent = text_extent(font, text, static_cast<float>(px));
    if (!(extent > 0.0f))
        return 0;
    return static_cast<std::int64_t>(std::ceil(extent));
}

std::uint16_t clamp_u16(std::int64_t value) {
    return static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint16_t>::max()));
}

// A part of an em of the core text, in whole pixels.
std::int64_t em_part(float em, std::int32_t px) {
    return static_cast<std::int64_t>(std::ceil(em * static_cast<float>(px)));
}

std::uint32_t decimal_digits(std::size_t value) {
    std::uint32_t digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// Puts the columns of cells side by side, every column as wide as a cell:
// the widest label (of every column's first and last core), the gap, and the
// percentage field of "100%"; the last column wider if its "+N more" cell
// needs it. Digits are taken to be equally wide, as they are in the fonts
// made for figures. Returns the popup's width for the columns (margins
// included), or as soon as that passes `limit` some width beyond it.
std::int64_t place_columns(Font& font, PopupLayout& layout, std::int64_t limit) {
    layout.column_x.clear();
    const std::size_t rows = std::max<std::size_t>(layout.rows, 1);
    const std::size_t cells = layout.shown + (layout.hidden > 0 ? 1 : 0);
    const std::int32_t px = layout.core_px;

    std::int64_t label = 0;
    for (std::size_t first = 0; first < layout.shown; first += rows) {
        const std::size_t last = std::min(layout.shown, first + rows) - 1;
        for (std::size_t k : {first, last})
            label =
                std::max(label, whole_extent(font, format_core_label(k, layout.index_digits), px));
    }
    const std::int64_t cell =
        label + em_part(POPUP_CELL_GAP_EM, px) + whole_extent(font, format_percent(100.0), px);
    layout.value_right = static_cast<std::int32_t>(
        std::min<std::int64_t>(cell, std::numeric_limits<std::int32_t>::max()));

    std::int64_t left = POPUP_COLUMN_MARGIN;
    std::int64_t right = left;
    for (std::size_t first = 0; first < cells; first += rows) {
        const std::size_t last = std::min(cells, first + rows) - 1;
        std::int64_t width = first < layout.shown ? cell : 0;
        if (last >= layout.shown)
            width = std::max(width, whole_extent(font, more_cores_text(layout.hidden), px));
        layout.column_x.push_back(static_cast<std::int32_t>(
            std::min<std::int64_t>(left, std::numeric_limits<std::int32_t>::max())));
        right = left + width;
        left = right + em_part(POPUP_COLUMN_GAP_EM, px);
        if (right + POPUP_COLUMN_MARGIN > limit)
            break;
    }
    layout.columns = static_cast<std::uint32_t>(layout.column_x.size());
    return right + POPUP_COLUMN_MARGIN;
}

PopupLayout grid(std::int32_t px, std::size_t rows, std::size_t shown, std::size_t hidden) {
    PopupLayout layout;
    layout.core_px = px;
    layout.core_advance = px + POPUP_CORE_LINE_GAP;
    layout.rows = static_cast<std::uint32_t>(rows);
    layout.shown = shown;
    layout.hidden = hidden;
    layout.index_digits = std::max(2u, decimal_digits(shown > 0 ? shown - 1 : 0));
    return layout;
}

// Sizes the popup: the columns' width, never narrower than the one-column
// popup (whose width is the header's).
void finish(PopupLayout& layout, std::int64_t columns_width, PopupSize one_column) {
    layout.width = clamp_u16(std::max<std::int64_t>(columns_width, one_column.width));
    layout.height = clamp_u16(std::int64_t{CORES_TOP} +
                              std::int64_t{layout.rows} * layout.core_advance + BOTTOM_ROOM);
    layout.reflowed = true;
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
    layout.value_right = popup_scaled(layout.value_right, scale);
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

std::uint16_t popup_header_width(Font& font, const std::array<double, 3>& loads,
                                 std::int64_t max_width) {
    const std::uint16_t usual =
        popup_width(text_extent(font, POPUP_WIDTH_SAMPLE, POPUP_FACE_TEXT_PX));
    std::string sample = format_load_line(loads);
    std::ranges::replace_if(
        sample, [](char c) { return c >= '0' && c <= '8'; }, '9');
    const std::uint16_t needed = popup_width(text_extent(font, sample, POPUP_FACE_TEXT_PX));
    if (needed <= usual)
        return usual;
    return clamp_u16(std::min<std::int64_t>(needed, std::max<std::int64_t>(usual, max_width)));
}

PopupLayout layout_popup(Font& font, std::size_t cores, const std::array<double, 3>& loads,
                         std::int32_t area_width, std::int32_t area_height) {
    const std::int64_t room_width = std::int64_t{area_width} - 2 * POPUP_LAYOUT_BORDER;
    const std::int64_t room_height =
        std::int64_t{area_height} - 2 * POPUP_LAYOUT_BORDER - POPUP_TITLE_ALLOWANCE;
    const PopupSize one_column{popup_header_width(font, loads, room_width),
                               one_column_height(cores)};
    if (cores == 0 || (one_column.width <= room_width && one_column.height <= room_height)) {
        if (cores <= LINES_MAX_CORES)
            return single_column_layout(one_column.width, one_column.height, cores);
        PopupLayout layout = grid(HEADER_PX, cores, cores, 0);
        finish(layout, place_columns(font, layout, std::numeric_limits<std::int64_t>::max()),
               one_column);
        return layout;
    }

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
            // (One column at full size that fits the height but not the
            // width, on an area narrower than the header, is the one-column
            // popup itself. A single column too wide at the smallest text: a
            // screen narrower than any popup; the window manager moves it.)
            if (columns == 1 && px == HEADER_PX && cores <= LINES_MAX_CORES)
                return single_column_layout(one_column.width, one_column.height, cores);
            finish(layout, width, one_column);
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
    finish(best, best_width, one_column);
    return best;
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

std::uint16_t one_column_height(std::size_t cores) {
    std::uint64_t height = POPUP_BASE_HEIGHT + std::uint64_t{POPUP_CORE_HEIGHT} * cores;
    if (height > std::numeric_limits<std::uint16_t>::max())
        height = std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(height);
}

PopupSize one_column_size(Font& font, std::size_t cores) {
    return {popup_width(text_extent(font, POPUP_WIDTH_SAMPLE, POPUP_FACE_TEXT_PX)),
            one_column_height(cores)};
}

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
                           static_cast<float>(popup_scaled(HEADER_PX, layout.scale))});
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
