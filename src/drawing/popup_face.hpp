#pragma once
// The picture inside the popup window.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "config/settings.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "frame/error.hpp"
#include "sampling/cpu_sampler.hpp"

// Fixed layout of the popup: every text at 24 px from x 12, the first at y 12.
inline constexpr float POPUP_FACE_TEXT_PX = 24.0f;
inline constexpr std::int32_t POPUP_FACE_TEXT_X = 12;
inline constexpr std::int32_t POPUP_FACE_FIRST_Y = 12;
inline constexpr std::int32_t POPUP_FACE_TEXT_ADVANCE = 28;
inline constexpr std::int32_t POPUP_FACE_SEPARATOR_OFFSET = 4;
inline constexpr std::int32_t POPUP_FACE_SEPARATOR_ADVANCE = 8;

// One line of the popup: a text with its layout origin's y, or the separator with its row.
struct PopupEntry {
    bool separator = false;
    std::string text;
    Rgb color;
    std::int32_t y = 0;
    friend bool operator==(const PopupEntry&, const PopupEntry&) = default;
};

// "Core {index}:     {percent}%", the index right-aligned in two columns.
std::string format_core_line(std::size_t index, double usage);

// The total, the loads, the separator and one line per core, in drawing order.
std::vector<PopupEntry> popup_entries(const Settings& settings, const CpuSampler& sampler);

// Draws the whole face into a buffer of the popup's size (no X involved).
void paint_popup_face(PixelBuffer& buffer, const Font& font, bool lsb_first,
                      const Settings& settings, const CpuSampler& sampler);

// A fresh buffer of width x height, paint_popup_face, upload_image.
std::expected<void, Error> draw_popup_face(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_gcontext_t gc, std::uint16_t width,
                                           std::uint16_t height, std::uint8_t root_depth,
                                           bool lsb_first, const Font& font,
                                           const Settings& settings, const CpuSampler& sampler);
