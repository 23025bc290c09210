// SPDX-License-Identifier: MIT
#pragma once
// The dock's form under the running window manager, at start-up and whenever
// another window manager takes over.

#include <cstdint>
#include <expected>
#include <optional>

#include "base/args.hpp"
#include "base/error.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "x11/dock_window.hpp"
#include "x11/window_manager.hpp"

// The size of a tile in the icon-window docks: the dock's size there unless
// the user chose one. IceWM's dock takes no larger icon window (Window Maker
// shows the middle of a larger one).
inline constexpr std::uint32_t DOCK_TILE_SIZE = 64;

// What the start-up fixed about the dock, whatever the window manager.
struct DockPlan {
    std::uint32_t size = 0;   // the start-up size
    bool size_chosen = false; // set by the configuration file or the command line
    std::optional<std::uint32_t> slit;
    Args command; // the program's own command line
};

// The shape of the dock's windows under a window manager of `kind`: the icon-
// window form for Window Maker and IceWM, of the tile's size when the user
// chose none; the plain form everywhere else, and under IceWM for a chosen
// size its dock would not show.
DockShape dock_shape(const DockPlan& plan, WindowManagerKind kind);

// Asks which window manager runs and makes the dock's windows in the form it
// takes. A size the screen's smaller side cannot hold is reduced in `plan` to
// the largest that fits, with one line saying so: for this run only, the
// configuration keeps what the user chose.
std::expected<DockWindow, Error> open_dock(XDisplay& display, DockPlan& plan);

// Asks again which window manager runs and, when the dock's form or size
// changes there, a new window manager of the icon-window docks took over, or
// `rebuild` asks for it, makes the dock's windows anew; a buffer of another
// size is replaced (its glyphs cached for it). True when the windows are new.
std::expected<bool, Error> follow_window_manager(XDisplay& display, DockWindow& dock,
                                                 const DockPlan& plan, PixelBuffer& buffer,
                                                 Font& font, bool rebuild);
