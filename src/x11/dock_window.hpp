// SPDX-License-Identifier: MIT
#pragma once
// The dock window in the slit (or, for the docks that take only an icon
// window, the window that names it and the icon window).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "x11/display.hpp"
#include "x11/window_manager.hpp"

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
    // The window that shows the face (the icon window in that form), its
    // graphics context and the input-only child that takes the clicks.
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    xcb_window_t input_window = 0;
    // The top-level window that carries the properties and gets the window
    // manager's close request: `window` itself in the plain form.
    xcb_window_t leader = 0;
    DockForm form = DockForm::Plain;
    std::uint32_t size = 0;
    // The window manager the windows were made for.
    RunningWindowManager wm;
};

// The dock's size on a screen of width x height: `size`, or when the screen's
// smaller side cannot hold it, that side (never below 64, the smallest face).
std::uint32_t dock_size_for_screen(std::uint32_t size, std::uint32_t width, std::uint32_t height);

// Creates and decorates the dock's windows in `shape`, maps them and flushes.
// Windows made before are destroyed first (their popup is the caller's). The
// slit number needs the table's slit atom.
std::expected<void, Error> create_dock_windows(XDisplay& display, DockWindow& dock,
                                               const DockShape& shape);

// WM_COMMAND's bytes: every argument followed by a zero byte.
std::string command_property(const std::vector<std::string>& command);
