// SPDX-License-Identifier: MIT
#pragma once
// The program's one X session: the connection, the screen it draws on, the
// pixel format of that screen and the atoms it uses, interned once.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "x11/pixel_format.hpp"
#include "x11/window_manager.hpp"

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;

// Every atom the program names, asked for together when the display opens.
struct AtomTable {
    xcb_atom_t wm_size_hints = XCB_ATOM_NONE;
    xcb_atom_t wm_protocols = XCB_ATOM_NONE;
    xcb_atom_t wm_delete_window = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type = XCB_ATOM_NONE;
    xcb_atom_t net_wm_window_type_dialog = XCB_ATOM_NONE;
    xcb_atom_t net_wm_state = XCB_ATOM_NONE;
    xcb_atom_t net_wm_state_skip_taskbar = XCB_ATOM_NONE;
    xcb_atom_t net_wm_state_skip_pager = XCB_ATOM_NONE;
    xcb_atom_t motif_wm_hints = XCB_ATOM_NONE;
    // Only when they exist (a window manager made them): the program does not
    // create them. Asked for again while missing, when the popup opens.
    xcb_atom_t net_workarea = XCB_ATOM_NONE;
    xcb_atom_t net_current_desktop = XCB_ATOM_NONE;
    // _WENLOCH_SLIT, only when a slit number is asked for; else none.
    xcb_atom_t slit = XCB_ATOM_NONE;
    WindowManagerAtoms wm;
};

struct XDisplay {
    XcbConnection connection;
    const xcb_screen_t* screen = nullptr; // points into the connection setup
    std::uint8_t depth = 0;               // the root depth: of every window and image
    // The root visual's masks and the image byte order, ready for packing.
    PixelPacking packing;
    AtomTable atoms;
    // A picture converted for a screen that does not take its bytes as they
    // are; kept from one upload to the next.
    std::vector<std::uint8_t> image_scratch;
};

// Connects to the display named by DISPLAY and opens the session on it (see
// open_display_on).
std::expected<XDisplay, Error> open_display(bool slit_atom);

// The same on a connection already open, on its `screen` (which points into
// the connection's setup): checks the pixel format and the root visual,
// interns the atom table (_WENLOCH_SLIT only with `slit_atom`) and starts
// watching the root's properties.
std::expected<XDisplay, Error> open_display_on(XcbConnection connection, const xcb_screen_t& screen,
                                               bool slit_atom);

// The screen's size in pixels, as the connection setup gave it.
struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
ScreenSize screen_size(const XDisplay& display);

// The pixel-format check over the setup's pixmap formats: the message error
// when the first format of the root depth is not 32 bits per pixel, success
// when it is or when no format has that depth.
std::expected<void, Error> check_pixel_format(std::span<const xcb_format_t> formats,
                                              std::uint8_t root_depth);
