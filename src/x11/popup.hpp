#pragma once
// The per-core popup window beside the dock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include <xcb/xcb.h>

#include "config/settings.hpp"
#include "drawing/font.hpp"
#include "frame/error.hpp"
#include "sampling/cpu_sampler.hpp"
#include "x11/dock_window.hpp"

inline constexpr const char* POPUP_WIDTH_SAMPLE = "Load Avg:    99.99 99.99 99.99";
inline constexpr float POPUP_WIDTH_SAMPLE_PX = 24.0f;
inline constexpr std::uint32_t POPUP_MIN_WIDTH = 220;
inline constexpr std::uint32_t POPUP_WIDTH_MARGIN = 24;
inline constexpr std::uint32_t POPUP_BASE_HEIGHT = 112;
inline constexpr std::uint32_t POPUP_CORE_HEIGHT = 28;
inline constexpr std::int32_t POPUP_GAP = 4;
inline constexpr std::uint16_t POPUP_BORDER_WIDTH = 1;

struct Popup {
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// W from the sample's extent at 24 px: truncated, plus the margin, at least the minimum.
std::uint16_t popup_width(float sample_extent);
// H for a number of cores.
std::uint16_t popup_height(std::size_t cores);

struct PopupPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Right of the dock if it fits on the screen, else left of it; top edges
// aligned unless that runs off the bottom; never negative. The border is not
// counted.
PopupPlacement place_popup(std::int32_t dock_x, std::int32_t dock_y, std::int32_t dock_width,
                           std::int32_t width, std::int32_t height, std::int32_t screen_width,
                           std::int32_t screen_height);

// The 18 words of the popup's WM_NORMAL_HINTS: user-independent position and
// size with static gravity, so a window manager keeps the inner area where
// the placement put it instead of choosing a place of its own.
inline constexpr std::uint32_t SIZE_HINT_P_POSITION = 4;
inline constexpr std::uint32_t SIZE_HINT_P_SIZE = 8;
inline constexpr std::uint32_t SIZE_HINT_P_WIN_GRAVITY = 512;
inline constexpr std::uint32_t STATIC_GRAVITY = 10;
std::array<std::uint32_t, 18> popup_size_hints(PopupPlacement place, std::uint16_t width,
                                               std::uint16_t height);

std::expected<Popup, Error> open_popup(const DockWindow& dock, const Font& font,
                                       const CpuSampler& sampler, const Settings& settings);

// Leaves `popup` empty in every case.
std::expected<void, Error> close_popup(xcb_connection_t* connection, std::optional<Popup>& popup);
