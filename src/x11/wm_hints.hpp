// SPDX-License-Identifier: MIT
#pragma once
// The window-manager hint properties as records with named fields.

#include <array>
#include <cstdint>

#include <xcb/xcb.h>

// WM_NORMAL_HINTS flags.
inline constexpr std::uint32_t SIZE_HINT_P_POSITION = 4;
inline constexpr std::uint32_t SIZE_HINT_P_SIZE = 8;
// Setting both size limits to the same values fixes the window's size: the flags are then 16 + 32
// = 48 (0x30).
inline constexpr std::uint32_t SIZE_HINT_P_MIN_SIZE = 16;
inline constexpr std::uint32_t SIZE_HINT_P_MAX_SIZE = 32;
inline constexpr std::uint32_t SIZE_HINT_P_WIN_GRAVITY = 512;
// Gravities are values for win_gravity, not flag bits, and count only when SIZE_HINT_P_WIN_GRAVITY
// is set.
inline constexpr std::uint32_t NORTH_WEST_GRAVITY = 1;
inline constexpr std::uint32_t SOUTH_WEST_GRAVITY = 7;

// WM_HINTS flags and states.
inline constexpr std::uint32_t WM_HINT_INPUT = 1;
// Needed even for the withdrawn state: that state is 0, the same as an unset field, so only this
// bit tells them apart. Input, state and window group together are 1 + 2 + 64 = 67 (0x43).
inline constexpr std::uint32_t WM_HINT_STATE = 2;
inline constexpr std::uint32_t WM_HINT_ICON_WINDOW = 8;
inline constexpr std::uint32_t WM_HINT_WINDOW_GROUP = 64;
inline constexpr std::uint32_t WITHDRAWN_STATE = 0;

// WM_NORMAL_HINTS: 18 words of 32 bits in this order.
struct SizeHints {
    // A field counts only when its flag is set here; filling in a size without its bit has no
    // effect.
    std::uint32_t flags = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
    std::uint32_t width_inc = 0;
    std::uint32_t height_inc = 0;
    std::uint32_t min_aspect_num = 0;
    std::uint32_t min_aspect_den = 0;
    std::uint32_t max_aspect_num = 0;
    std::uint32_t max_aspect_den = 0;
    std::uint32_t base_width = 0;
    std::uint32_t base_height = 0;
    std::uint32_t win_gravity = 0;

    // The position in the array is the meaning: min_width is word 5, max_height word 8 and
    // win_gravity word 17. Fields that stay zero must still be listed, or all later ones shift.
    // The casts keep the bits of signed values, so x = -1 goes out as 0xffffffff.
    std::array<std::uint32_t, 18> words() const {
        return {flags,
                static_cast<std::uint32_t>(x),
                static_cast<std::uint32_t>(y),
                width,
                height,
                min_width,
                min_height,
                max_width,
                max_height,
                width_inc,
                height_inc,
                min_aspect_num,
                min_aspect_den,
                max_aspect_num,
                max_aspect_den,
                base_width,
                base_height,
                win_gravity};
    }
};

// WM_HINTS: 9 words of 32 bits in this order.
struct WmHints {
    // Says which of the following fields hold; icon_window, for example, needs
    // WM_HINT_ICON_WINDOW.
    std::uint32_t flags = 0;
    std::uint32_t input = 0;
    std::uint32_t initial_state = 0;
    xcb_pixmap_t icon_pixmap = 0;
    xcb_window_t icon_window = 0;
    std::int32_t icon_x = 0;
    std::int32_t icon_y = 0;
    xcb_pixmap_t icon_mask = 0;
    xcb_window_t window_group = 0;

    // The window group must remain the ninth word, after the unused icon fields. The icon position
    // is cast because a braced list does not allow signed values to narrow to unsigned ones.
    std::array<std::uint32_t, 9> words() const {
        return {flags,
                input,
                initial_state,
                icon_pixmap,
                icon_window,
                static_cast<std::uint32_t>(icon_x),
                static_cast<std::uint32_t>(icon_y),
                icon_mask,
                window_group};
    }
};

// _MOTIF_WM_HINTS: 5 words of 32 bits in this order. The flags say which of
// the fields below hold; `functions` lists what the window manager may offer
// the user (its buttons and menu entries), `decorations` what it draws.
inline constexpr std::uint32_t MOTIF_HINT_FUNCTIONS = 1;
// These bits belong in `functions`, whereas MOTIF_HINT_FUNCTIONS belongs in `flags`. They are
// combined by or: move, minimize and close give 4 + 8 + 32 = 44.
inline constexpr std::uint32_t MOTIF_FUNCTION_RESIZE = 2;
inline constexpr std::uint32_t MOTIF_FUNCTION_MOVE = 4;
inline constexpr std::uint32_t MOTIF_FUNCTION_MINIMIZE = 8;
inline constexpr std::uint32_t MOTIF_FUNCTION_MAXIMIZE = 16;
inline constexpr std::uint32_t MOTIF_FUNCTION_CLOSE = 32;

struct MotifHints {
    // With MOTIF_HINT_FUNCTIONS alone, the zero in `decorations` is not a request for a bare
    // window, since that field is not marked as holding.
    std::uint32_t flags = 0;
    std::uint32_t functions = 0;
    std::uint32_t decorations = 0;
    std::int32_t input_mode = 0;
    std::uint32_t status = 0;

    // The result is a copy, so fields changed afterwards do not reach it.
    std::array<std::uint32_t, 5> words() const {
        return {flags, functions, decorations, static_cast<std::uint32_t>(input_mode), status};
    }
};
