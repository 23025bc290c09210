// SPDX-License-Identifier: MIT
#pragma once
// Which window manager runs, as far as the dock's form depends on it, and
// watching for one that starts, is replaced or ends.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <xcb/xcb.h>

#include "base/error.hpp"

// The window managers whose docks take only programs that name an icon
// window; every other one (or none) is Other.
enum class WindowManagerKind { Other, WindowMaker, IceWm };

// The atoms the question needs (interned with the display's atom table).
struct WindowManagerAtoms {
    xcb_atom_t supporting_wm_check = XCB_ATOM_NONE; // _NET_SUPPORTING_WM_CHECK
    xcb_atom_t net_wm_name = XCB_ATOM_NONE;         // _NET_WM_NAME
    xcb_atom_t noticeboard = XCB_ATOM_NONE;         // _WINDOWMAKER_NOTICEBOARD
};

// The running window manager: its check window (0 when none answers) and kind.
struct RunningWindowManager {
    xcb_window_t check_window = 0;
    WindowManagerKind kind = WindowManagerKind::Other;
    friend bool operator==(const RunningWindowManager&, const RunningWindowManager&) = default;
};

// The kind a window manager's name (its check window's _NET_WM_NAME) names:
// "IceWM" or "Window Maker" (also "WindowMaker"), alone or followed by a
// space and more ("IceWM 3.3.1 (Linux/x86_64)"), in any case of letters.
WindowManagerKind kind_from_name(std::string_view name);

// What the properties say, read without the server: `check` is the root's
// _NET_SUPPORTING_WM_CHECK, `check_of_check` the same property on that
// window (nothing when the window is gone), `name` its _NET_WM_NAME and
// `noticeboard` the root's _WINDOWMAKER_NOTICEBOARD. A check window that does
// not name itself is stale (its window manager ended). Window Maker names
// none: its noticeboard is its check window.
RunningWindowManager identify_from(std::optional<xcb_window_t> check,
                                   std::optional<xcb_window_t> check_of_check,
                                   std::optional<std::string_view> name,
                                   std::optional<xcb_window_t> noticeboard);

// Asks for PropertyNotify on the root, so that a window manager that starts
// or is replaced later is seen. Sent without waiting.
void watch_root_properties(xcb_connection_t* connection, xcb_window_t root);

// Whether a root PropertyNotify for `atom` may mean another window manager.
bool names_window_manager(const WindowManagerAtoms& atoms, xcb_atom_t atom);

// Reads the properties above (two round trips at most) and tells which window
// manager runs. Fails only with a broken connection.
std::expected<RunningWindowManager, Error> identify_window_manager(xcb_connection_t* connection,
                                                                   xcb_window_t root,
                                                                   const WindowManagerAtoms& atoms);

// Asks for the check window's DestroyNotify, which comes when its window
// manager ends. Sent without waiting; a window already gone gives an X error
// event, which the loop drops.
void watch_window_manager_end(xcb_connection_t* connection, xcb_window_t check_window);
