// SPDX-License-Identifier: MIT
#include "x11/work_area.hpp"

// Picks the current desktop's four values from the list and returns them only if they form a
// non-empty area within the screen, else the whole screen.
ScreenArea work_area_from(std::optional<std::uint32_t> desktop,
                          std::span<const std::uint32_t> workarea, std::uint16_t screen_width,
                          std::uint16_t screen_height) {
    const ScreenArea screen{0, 0, screen_width, screen_height};
    // Widened to 64 bits so that a huge desktop number cannot wrap; desktop 1 starts at index 4
    // and needs 8 values.
    const std::uint64_t first = std::uint64_t{desktop.value_or(0)} * 4;
    if (workarea.size() < first + 4)
        return screen;
    const std::uint64_t x = workarea[first], y = workarea[first + 1];
    const std::uint64_t width = workarea[first + 2], height = workarea[first + 3];
    if (width == 0 || height == 0 || x + width > screen_width || y + height > screen_height)
        return screen;
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}
