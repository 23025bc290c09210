// SPDX-License-Identifier: MIT
#pragma once
// Where the popup can go: the facts about the dock's surroundings read from
// the server when the popup opens (the dock, the window that holds it, the
// screen, its monitors, the work area and the resources' dpi), and the pure
// rules that turn them into the room for the popup and its place.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "x11/display.hpp"
#include "x11/popup.hpp"
#include "x11/work_area.hpp"

struct PopupSite {
    ScreenArea dock;   // the dock window in root coordinates
    ScreenArea holder; // the dock's top-level ancestor, borders included (the dock without one)
    ScreenArea screen; // the root window at its current size
    // The server's monitors: RandR 1.5's, else Xinerama's screens; empty
    // without either.
    std::vector<ScreenArea> monitors;
    ScreenArea work_area;
    std::optional<double> dpi; // Xft.dpi from the root's resources
};

// The part two areas share, or nothing when they do not meet.
std::optional<ScreenArea> intersection(ScreenArea a, ScreenArea b);

// The monitor the dock is on: of the monitors (cut to the screen) that hold
// the dock's centre the smallest, the first of equals; the whole screen when
// none does or there are none.
ScreenArea dock_monitor(std::span<const ScreenArea> monitors, ScreenArea screen, ScreenArea dock);

// Which way the popup leaves the holder: beside a column (a vertical slit,
// a single dock), below a row along the top, above a row along the bottom.
enum class PopupSide { Beside, Below, Above };

struct PopupSpace {
    ScreenArea area;   // what the popup is placed inside
    ScreenArea layout; // what it is laid out for: the area without a slit's strut band
    PopupSide side = PopupSide::Beside;
};

// The dock's monitor cut to the work area (the monitor when they do not
// meet). Beside a holder as high as wide or higher, the band of rows the
// holder's own strut takes from the work area counts as well for the place
// (not for the layout, which keeps to the work area); for a holder
// wider than high, only the part below the holder (top half) or above it
// (bottom half), unless nothing is left there.
PopupSpace popup_space(const PopupSite& site);

// Places a popup of width x height (its border of `border` outside) in `space`: beside
// the dock by the usual rule (right of it if that fits, else left, top edges
// aligned unless the frame with `title_room` for a title bar runs off the
// bottom) but clear of the holder, or below or above a row holder with the
// left edges aligned; always pulled wholly inside the space, border included.
PopupPlacement place_popup_at(const PopupSite& site, const PopupSpace& space, std::int32_t width,
                              std::int32_t height, std::int32_t border, std::int32_t title_room);

// The value of the Xft.dpi resource in RESOURCE_MANAGER text, when it is a
// number; the last of several lines wins, as in a resource database.
std::optional<double> xft_dpi(std::string_view resources);

// The popup's scale for a dpi: dpi / 96 held between 1 and 4; 1 without a
// usable dpi (missing, not a number, zero or negative).
double popup_scale(std::optional<double> dpi);

// Reads the site of `dock_window` with the requests sent together: one round
// trip, and one more for each window between the dock and the root (a slit,
// a frame) and for a work-area atom that a window manager made since the
// display opened (kept in the atom table from then on). Fails when the
// connection breaks or the dock's own geometry cannot be had; the other facts
// fall back to the whole screen (no monitors, no holder, no dpi).
std::expected<PopupSite, Error> read_popup_site(XDisplay& display, xcb_window_t dock_window);
