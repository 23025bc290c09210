// SPDX-License-Identifier: MIT
#pragma once
// The part of the screen a window manager leaves to ordinary windows (its
// _NET_WORKAREA for the current desktop), read with the popup's site.

#include <cstdint>
#include <optional>
#include <span>

struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// The work area from the root's properties: `workarea` holds the CARDINAL
// values of _NET_WORKAREA (x, y, width, height for each desktop), `desktop`
// the value of _NET_CURRENT_DESKTOP (desktop 0 without one). The whole
// screen when the property is missing, too short for that desktop, empty, or
// reaches outside the screen.
ScreenArea work_area_from(std::optional<std::uint32_t> desktop,
                          std::span<const std::uint32_t> workarea, std::uint16_t screen_width,
                          std::uint16_t screen_height);
