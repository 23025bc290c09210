#pragma once
// The picture of the dock window.

#include <cstdint>
#include <expected>

#include <xcb/xcb.h>

#include "config/settings.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "frame/error.hpp"
#include "sampling/cpu_sampler.hpp"

// Draws the whole face into the buffer (no X involved).
void paint_dock_face(PixelBuffer& buffer, const Font& font, bool lsb_first,
                     const Settings& settings, const CpuSampler& sampler);

// paint_dock_face, then upload_image to the dock window.
std::expected<void, Error> draw_dock_face(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_gcontext_t gc, std::uint8_t root_depth,
                                          const Font& font, bool lsb_first,
                                          const Settings& settings, const CpuSampler& sampler,
                                          PixelBuffer& buffer);
