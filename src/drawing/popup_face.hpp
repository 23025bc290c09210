// SPDX-License-Identifier: MIT
#pragma once
// The picture inside the popup window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drawing/face_input.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "drawing/popup_layout.hpp"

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
// H for a number of cores.
std::uint16_t popup_height(std::size_t cores);

struct PopupSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
// The size of the popup for this font and this many cores.
PopupSize popup_size(const Font& font, std::size_t cores);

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

// The total, the loads, the separator and one line per core, in drawing order,
// the cores in one column.
std::vector<PopupEntry> popup_entries(const Palette& palette, const Figures& figures);
// The same placed by `layout`: the cores it shows in its columns, and its
// "+N more" cell when it leaves cores out.
std::vector<PopupEntry> popup_entries(const Palette& palette, const Figures& figures,
                                      const PopupLayout& layout);

// Draws the whole face into a buffer of the popup's size (no X involved), the
// cores in one column, or placed by `layout`.
void paint_popup_face(PixelBuffer& buffer, const Font& font, const Palette& palette,
                      const Figures& figures);
void paint_popup_face(PixelBuffer& buffer, const Font& font, const Palette& palette,
                      const Figures& figures, const PopupLayout& layout);

// A fresh buffer of width x height with the face painted into it, or nothing
// when there is not enough memory for it (a popup for thousands of cores under
// a tight memory limit).
std::optional<PixelBuffer> popup_face_image(std::uint16_t width, std::uint16_t height,
                                            const Font& font, const Palette& palette,
                                            const Figures& figures);
// The same at the layout's size, placed by it.
std::optional<PixelBuffer> popup_face_image(const PopupLayout& layout, const Font& font,
                                            const Palette& palette, const Figures& figures);
