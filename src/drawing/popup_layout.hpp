// SPDX-License-Identifier: MIT
#pragma once
// The popup's measures, its texts and how its lines are arranged for a given
// number of cores and the room the screen leaves: one column as long as that
// fits, otherwise columns of cores under the header, smaller core text if need
// be, and at the very end a cell that counts the cores left out. Painting the
// lines is popup_face's work.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drawing/face_input.hpp"
#include "drawing/font.hpp"

// Fixed layout of the popup: every text at 24 px from x 12, the first at y 12.
inline constexpr float POPUP_FACE_TEXT_PX = 24.0f;
inline constexpr std::int32_t POPUP_FACE_TEXT_X = 12;
inline constexpr std::int32_t POPUP_FACE_FIRST_Y = 12;
inline constexpr std::int32_t POPUP_FACE_TEXT_ADVANCE = 28;
inline constexpr std::int32_t POPUP_FACE_SEPARATOR_OFFSET = 4;
inline constexpr std::int32_t POPUP_FACE_SEPARATOR_ADVANCE = 8;

// The popup's size: wide enough for the widest line of the sample text at the
// face's text size plus a margin, at least a minimum; a fixed height for the
// totals plus one text line per core.
inline constexpr const char* POPUP_WIDTH_SAMPLE = "Load Avg:    99.99 99.99 99.99";
inline constexpr std::uint32_t POPUP_MIN_WIDTH = 220;
inline constexpr std::uint32_t POPUP_WIDTH_MARGIN = 24;
inline constexpr std::uint32_t POPUP_BASE_HEIGHT = 112;
inline constexpr std::uint32_t POPUP_CORE_HEIGHT = POPUP_FACE_TEXT_ADVANCE;

// W from the sample's extent: truncated, plus the margin, at least the minimum.
std::uint16_t popup_width(float sample_extent);
// The one-column popup's H for a number of cores.
std::uint16_t one_column_height(std::size_t cores);

struct PopupSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
// The size of the one-column popup for this font and this many cores.
PopupSize one_column_size(Font& font, std::size_t cores);

// One line of the popup: a text with its layout origin's y, or the separator
// with its row. A core cell in columns also has a value, drawn right-aligned
// to end at value_right. A text that must be shown whole however wide it
// gets (the load line) is drawn smaller where it would pass the popup's right
// margin.
struct PopupEntry {
    bool separator = false;
    std::string text;
    Rgb color;
    std::int32_t y = 0;
    std::int32_t x = POPUP_FACE_TEXT_X;
    float px = POPUP_FACE_TEXT_PX;
    std::string value{};
    std::int32_t value_right = 0;
    bool shrink_to_fit = false;
    friend bool operator==(const PopupEntry&, const PopupEntry&) = default;
};

// "Core {index}:     {percent}%", the index right-aligned in two columns.
std::string format_core_line(std::size_t index, double usage);
// "Core {index}:", the index right-aligned in `digits` columns.
std::string format_core_label(std::size_t index, std::uint32_t digits);
// "Load Avg:    {load1} {load5} {load15}".
std::string format_load_line(const std::array<double, 3>& loads);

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
PopupLayout layout_popup(Font& font, std::size_t cores, const std::array<double, 3>& loads,
                         std::int32_t area_width, std::int32_t area_height);

// The width the header needs: that of the one-column popup (from its sample
// line), or more for loads whose figures are longer than "99.99" (each digit
// counted as a 9), but never more than max_width unless the sample line
// itself needs it.
std::uint16_t popup_header_width(Font& font, const std::array<double, 3>& loads,
                                 std::int64_t max_width);

// The same layout drawn `scale` times as large (a screen of more than 96 dpi):
// its sizes, positions and text sizes multiplied and rounded; scale 1 leaves
// it as it is.
PopupLayout scale_popup_layout(PopupLayout layout, double scale);

// A length of the popup's design at `scale`, rounded to whole pixels.
std::int32_t popup_scaled(std::int32_t length, double scale);

// "+N more".
std::string more_cores_text(std::size_t hidden);

// The total, the loads, the separator and the cores `layout` shows (one line
// each in the one-column popup, else cells in its columns) and its "+N more"
// cell when it leaves cores out, in drawing order.
std::vector<PopupEntry> popup_entries(const Palette& palette, const Figures& figures,
                                      const PopupLayout& layout);
