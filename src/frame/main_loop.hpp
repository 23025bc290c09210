#pragma once
// The monitor's one loop: events, reloads, samples, frames.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>

#include "config/settings.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "frame/error.hpp"
#include "sampling/cpu_sampler.hpp"
#include "x11/dock_window.hpp"
#include "x11/popup.hpp"

inline constexpr int LOOP_SLEEP_MS = 200;

// Everything the loop works on; the entry builds it and hands it over.
struct MainLoop {
    const Args& args;
    DockWindow& dock;
    std::uint32_t size; // window width and height, fixed at start-up
    const Font& font;
    Settings settings;
    CpuSampler sampler;
    PixelBuffer buffer;

    std::optional<Popup> popup;
    bool redraw_pending = false;
    bool first_pass = true;
};

// Runs until the dock is closed or destroyed (success) or a fatal error.
std::expected<void, Error> run_main_loop(MainLoop& loop);
