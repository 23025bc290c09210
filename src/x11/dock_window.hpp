// SPDX-License-Identifier: MIT
#pragma once
// The X connection and the dock window in the slit.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "x11/pixel_format.hpp"
#include "x11/xcb_util.hpp"

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;

struct DockWindow {
    XcbConnection connection;
    const xcb_screen_t* screen = nullptr; // points into the connection setup
    std::uint8_t root_depth = 0;
    // The root visual's masks and the image byte order, ready for packing.
    PixelPacking packing;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    xcb_window_t input_window = 0;
    xcb_atom_t wm_delete_window = 0;
};

// The program's connection with the screen the display name chose, before
// any window exists.
struct DisplayConnection {
    XcbConnection connection;
    const xcb_screen_t* screen = nullptr; // points into the connection setup
};

// Connects to the display named by DISPLAY and finds its screen.
std::expected<DisplayConnection, Error> connect_display();

// The dock's size on a screen of width x height: `size`, or when the screen's
// smaller side cannot hold it, that side (never below 64, the smallest face).
std::uint32_t dock_size_for_screen(std::uint32_t size, std::uint32_t width, std::uint32_t height);

// Connects, checks the pixel format and the root visual, creates and decorates the dock window,
// maps it and flushes. `slit` is the slit number to ask for, if any.
std::expected<DockWindow, Error> create_dock_window(std::uint32_t size,
                                                    std::optional<std::uint32_t> slit);

// The same on a connection already open, on its `screen` (which points into
// the connection's setup): everything after connecting and finding the screen.
std::expected<DockWindow, Error> create_dock_window_on(XcbConnection connection,
                                                       const xcb_screen_t& screen,
                                                       std::uint32_t size,
                                                       std::optional<std::uint32_t> slit);

// The pixel-format check over the setup's pixmap formats: the message error
// when the first format of the root depth is not 32 bits per pixel, success
// when it is or when no format has that depth.
std::expected<void, Error> check_pixel_format(std::span<const xcb_format_t> formats,
                                              std::uint8_t root_depth);
