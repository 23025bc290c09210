// SPDX-License-Identifier: MIT
#pragma once
// The monitor's one loop: events, reloads, samples, frames.

#include <expected>

#include "base/error.hpp"
#include "config/command_line.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "frame/dock_form.hpp"
#include "frame/loop.hpp"
#include "sampling/cpu_sampler.hpp"
#include "x11/dock_window.hpp"

// Everything the loop works on; the entry builds it and hands it over.
struct LoopResources {
    // Read again by every reload.
    const CommandLine& command_line;
    XDisplay& display;
    DockWindow& dock;
    Font& font;
    CpuSampler sampler;
    PixelBuffer buffer;
    LoopState state;
    // What the dock keeps whatever form a window manager asks of it.
    DockPlan plan;
};

// The dock's windows and atoms, as the loop's state keeps them.
DockIds dock_ids(const XDisplay& display, const DockWindow& dock);

// Paints the first frame, then runs pass after pass, each after a wait for
// work, until the dock is closed or destroyed (success) or a fatal error.
std::expected<void, Error> run_main_loop(LoopResources& resources);
