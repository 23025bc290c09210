// SPDX-License-Identifier: MIT
#pragma once
// The monitor's one loop: events, reloads, samples, frames.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "base/args.hpp"
#include "base/error.hpp"
#include "config/settings.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "frame/events.hpp"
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
    // The open popup's own Expose asked for a repaint in this pass.
    bool popup_exposed = false;
    bool first_pass = true;
    // Click commands started and not yet collected; wait4 is only called while
    // there are some.
    std::size_t running_commands = 0;
};

// What the event table needs to know about the loop right now.
EventContext event_context(const MainLoop& loop);

// How an event leaves the loop.
enum class Outcome { Continue, Exit };

// Carries out the action the table chose for one event.
std::expected<Outcome, Error> perform_action(Action action, MainLoop& loop);

// Once per pass, right after the event drain: a SIGHUP reload, then the one
// repaint of the open popup that its Exposes, a reload or a dock exposure asked
// for. Fails only when a repaint its own Expose asked for fails.
std::expected<void, Error> after_event_drain(MainLoop& loop);

// Runs until the dock is closed or destroyed (success) or a fatal error.
std::expected<void, Error> run_main_loop(MainLoop& loop);
