// SPDX-License-Identifier: MIT
#pragma once
// The per-core popup window beside the dock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "base/rgb.hpp"
#include "drawing/pixel_buffer.hpp"
#include "x11/display.hpp"
#include "x11/wm_hints.hpp"
#include "x11/work_area.hpp"

inline constexpr std::int32_t POPUP_GAP = 4;

struct Popup {
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

struct PopupPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Which corner of a window manager's frame the position names: the top
    // left, or the bottom left when the popup's bottom edge was put on the
    // screen's bottom. Without a window manager the window itself goes to
    // (x, y) whatever the gravity.
    std::uint32_t gravity = NORTH_WEST_GRAVITY;
};

// A popup of width x height with a border of `border` on each side, placed
// for `area` (the work area): right of the dock if it fits there, else left
// of it; top edges aligned if the popup, its border and `title_room` above it
// for a window manager's title bar fit above the area's bottom, else its
// bottom on the area's bottom; then pulled into the area so that the popup
// and its border lie wholly inside.
PopupPlacement place_popup_in(std::int32_t dock_x, std::int32_t dock_y, std::int32_t dock_width,
                              std::int32_t width, std::int32_t height, std::int32_t border,
                              ScreenArea area, std::int32_t title_room);

// The popup's WM_NORMAL_HINTS: the program's position and size with the
// placement's gravity, so a window manager puts its frame where the placement
// says instead of choosing a place of its own; minimum and maximum sizes equal
// to the size, so it offers no resizing or maximizing.
std::array<std::uint32_t, 18> popup_size_hints(PopupPlacement place, std::uint16_t width,
                                               std::uint16_t height);

// How the popup window is made, apart from its size (its face's).
struct PopupWindowPlan {
    PopupPlacement place;
    std::uint16_t border_width = 0;
    Rgb border;
    xcb_window_t transient_for = 0; // the window that carries the dock's properties
};

// Creates the popup window at the size of `face`, already painted by the
// caller, as `plan` says, maps it and uploads the face at once. Every atom
// comes from the display's table: nothing here waits for the server. The
// face comes first so that a popup whose picture cannot be made leaves
// nothing behind on the server.
std::expected<Popup, Error> open_popup(XDisplay& display, const PopupWindowPlan& plan,
                                       const PixelBuffer& face);

// Leaves `popup` empty in every case.
std::expected<void, Error> close_popup(xcb_connection_t* connection, std::optional<Popup>& popup);
