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

// Draws the whole face into a buffer of the popup's size (no X involved).
void paint_popup_face(PixelBuffer& buffer, const Font& font, bool lsb_first,
                      const Settings& settings, const CpuSampler& sampler);

// A fresh buffer of width x height, paint_popup_face, upload_image.
std::expected<void, Error> draw_popup_face(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_gcontext_t gc, std::uint16_t width,
                                           std::uint16_t height, std::uint8_t root_depth,
                                           bool lsb_first, const Font& font,
                                           const Settings& settings, const CpuSampler& sampler);
