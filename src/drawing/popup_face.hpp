// SPDX-License-Identifier: MIT
#pragma once
// The picture inside the popup window.

#include <cstdint>
#include <optional>

#include "drawing/face_input.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "drawing/popup_layout.hpp"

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
