#pragma once
// The X connection and the dock window in the slit.

#include <cstdint>
#include <expected>
#include <memory>

#include <xcb/xcb.h>

#include "config/settings.hpp"
#include "frame/error.hpp"

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;

struct DockWindow {
    XcbConnection connection;
    const xcb_screen_t* screen = nullptr; // points into the connection setup
    std::uint8_t root_depth = 0;
    bool lsb_first = true;
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    xcb_window_t input_window = 0;
    xcb_atom_t wm_delete_window = 0;
};

std::expected<DockWindow, Error> create_dock_window(std::uint32_t size, const Args& args);
