// SPDX-License-Identifier: MIT
#pragma once
// How the popup's lines are arranged for a given number of cores and the room
// the screen leaves: one column as long as that fits, otherwise columns of
// cores under the header, smaller core text if need be, and at the very end a
// cell that counts the cores left out.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/font.hpp"

// Room kept free above the popup for a title bar (and frame edges) that a
// window manager may add around it; 32 pixels covers the usual themes.
inline constexpr std::int32_t POPUP_TITLE_ALLOWANCE = 32;
// The popup window's border on each side, counted when checking the fit.
inline constexpr std::int32_t POPUP_LAYOUT_BORDER = 1;
// The core text never gets smaller than this.
inline constexpr std::int32_t POPUP_MIN_CORE_PX = 12;
// Core lines follow each other at the text size plus this gap (24 + 4 = 28).
inline constexpr std::int32_t POPUP_CORE_LINE_GAP = 4;
// The popup's margin left of the first column and right of the last one.
inline constexpr std::int32_t POPUP_COLUMN_MARGIN = 12;
// In columns of core cells, the room between a cell's label and the end of its
// percentage field, and between one column and the next, in ems of the core
// text (18 and 72 pixels at 24): a column reads clearly apart from its
// neighbour, a label clearly with its value.
inline constexpr float POPUP_CELL_GAP_EM = 0.75f;
inline constexpr float POPUP_COLUMN_GAP_EM = 3.0f;

struct PopupLayout {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t columns = 1;
    std::uint32_t rows = 0;    // core lines per column (the first columns are full)
    std::int32_t core_px = 24; // pixel size of the core lines
    std::int32_t core_advance = 28;
    std::size_t shown = 0;              // cores that get a line of their own
    std::size_t hidden = 0;             // cores counted by the last cell's "+N more"
    std::vector<std::int32_t> column_x; // each column's text x
    bool reflowed = false;              // not the one-column popup of lines: laid out for the area
    // Core cells: 0 in the one-column popup, whose core lines are
    // "Core {index}:     {percent}%"; otherwise each core is a cell with the
    // label "Core {index}:" from its column's x, the index right-aligned in
    // index_digits characters (those of the highest core number, two at
    // least), and the percentage right-aligned to end value_right pixels
    // right of the column's x.
    std::int32_t value_right = 0;
    std::uint32_t index_digits = 2;
    double scale = 1.0; // every length above is this many times the design's
    friend bool operator==(const PopupLayout&, const PopupLayout&) = default;
};

// The one-column layout of a popup of `width` × `height` for `cores` cores,
// the way the popup has always looked.
PopupLayout single_column_layout(std::uint16_t width, std::uint16_t height, std::size_t cores);

// The layout for `cores` cores and these load averages in a work area of
// area_width × area_height: the one-column popup whenever it fits there with
// its border and POPUP_TITLE_ALLOWANCE above it, else as few columns as make
// the height fit, with the core text shrunk in whole pixels down to
// POPUP_MIN_CORE_PX while the columns are too wide, and at that size as many
// columns as fit, the last cell saying how many cores are not shown. The
// popup is as wide as its load line needs (popup_header_width), and from core
// 100 on its cores are cells as in columns, one column when that fits.
PopupLayout layout_popup(const Font& font, std::size_t cores, const std::array<double, 3>& loads,
                         std::int32_t area_width, std::int32_t area_height);

// The width the header needs: that of the one-column popup (from its sample
// line), or more for loads whose figures are longer than "99.99" (each digit
// counted as a 9), but never more than max_width unless the sample line
// itself needs it.
std::uint16_t popup_header_width(const Font& font, const std::array<double, 3>& loads,
                                 std::int64_t max_width);

// The same layout drawn `scale` times as large (a screen of more than 96 dpi):
// its sizes, positions and text sizes multiplied and rounded; scale 1 leaves
// it as it is.
PopupLayout scale_popup_layout(PopupLayout layout, double scale);

// A length of the popup's design at `scale`, rounded to whole pixels.
std::int32_t popup_scaled(std::int32_t length, double scale);

// "+N more".
std::string more_cores_text(std::size_t hidden);
