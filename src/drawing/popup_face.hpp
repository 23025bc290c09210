// SPDX-License-Identifier: MIT
#pragma once
// The picture inside the popup window.

#include <optional>

#include "drawing/face_input.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "drawing/popup_layout.hpp"

// Draws the whole face, its lines placed by `layout`, into a buffer of the
// popup's size (no X involved).
void paint_popup_face(PixelBuffer& buffer, Font& font, const Palette& palette,
                      const Figures& figures, const PopupLayout& layout);

// A fresh buffer of the layout's size with the face painted into it, or
// nothing when there is not enough memory for it (a popup for thousands of
// cores under a tight memory limit).
std::optional<PixelBuffer> popup_face_image(const PopupLayout& layout, Font& font,
                                            const Palette& palette, const Figures& figures);
