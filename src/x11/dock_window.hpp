// SPDX-License-Identifier: MIT
#pragma once
// The X connection and the dock window in the slit (or, for the docks that
// take only an icon window, the window that names it and the icon window).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "x11/pixel_format.hpp"
#include "x11/window_manager.hpp"
#include "x11/xcb_util.hpp"

struct XcbConnectionDeleter {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbConnectionDeleter>;

// The two forms the dock takes. Plain: one withdrawn top-level window that
// shows the face, for slits that take such windows in. IconWindow: a
// withdrawn top-level window that names a second window of the same size as
// its icon window in WM_HINTS; the dock (a Window Maker Dock tile, the IceWM
// dock) maps the icon window, which shows the face and takes the clicks.
enum class DockForm { Plain, IconWindow };

// What the dock's windows are made as.
struct DockShape {
    std::uint32_t size = 0;
    DockForm form = DockForm::Plain;
    std::optional<std::uint32_t> slit; // the slit number to ask for, if any
    // WM_COMMAND, in the icon-window form only: the command line that starts
    // the program again (so Window Maker can keep it in its Dock).
    std::vector<std::string> command;
};

struct DockWindow {
    XcbConnection connection;
    const xcb_screen_t* screen = nullptr; // points into the connection setup
    std::uint8_t root_depth = 0;
    // The root visual's masks and the image byte order, ready for packing.
    PixelPacking packing;
    // The window that shows the face (the icon window in that form), its
    // graphics context and the input-only child that takes the clicks.
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    xcb_window_t input_window = 0;
    xcb_atom_t wm_delete_window = 0;
    // The top-level window that carries the properties and gets the window
    // manager's close request: `window` itself in the plain form.
    xcb_window_t leader = 0;
    DockForm form = DockForm::Plain;
    std::uint32_t size = 0;
    // The window manager the windows were made for, and the atoms that tell it.
    WindowManagerAtoms wm_atoms;
    RunningWindowManager wm;
};

// Connects to the display named by DISPLAY, checks the pixel format and the
// root visual, starts watching the root's properties and tells which window
// manager runs (`wm`). No window is made yet.
std::expected<DockWindow, Error> open_dock_display();

// The screen's size in pixels, as the connection setup gave it.
struct ScreenSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
ScreenSize screen_size(const DockWindow& dock);

// The dock's size on a screen of width x height: `size`, or when the screen's
// smaller side cannot hold it, that side (never below 64, the smallest face).
std::uint32_t dock_size_for_screen(std::uint32_t size, std::uint32_t width, std::uint32_t height);

// The same on a connection already open, on its `screen` (which points into
// the connection's setup): everything after connecting and finding the screen.
std::expected<DockWindow, Error> open_dock_display_on(XcbConnection connection,
                                                      const xcb_screen_t& screen);

// Creates and decorates the dock's windows in `shape`, maps them and flushes.
// Windows made before are destroyed first (their popup is the caller's).
std::expected<void, Error> create_dock_windows(DockWindow& dock, const DockShape& shape);

// WM_COMMAND's bytes: every argument followed by a zero byte.
std::string command_property(const std::vector<std::string>& command);

// The pixel-format check over the setup's pixmap formats: the message error
// when the first format of the root depth is not 32 bits per pixel, success
// when it is or when no format has that depth.
std::expected<void, Error> check_pixel_format(std::span<const xcb_format_t> formats,
                                              std::uint8_t root_depth);
