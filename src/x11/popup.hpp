#pragma once
// The per-core popup window beside the dock.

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

struct Popup {
    xcb_window_t window = 0;
    xcb_gcontext_t gc = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

std::expected<Popup, Error> open_popup(const DockWindow& dock, const Font& font,
                                       const CpuSampler& sampler, const Settings& settings);

// Leaves `popup` empty in every case.
std::expected<void, Error> close_popup(xcb_connection_t* connection, std::optional<Popup>& popup);
