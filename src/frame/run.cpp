// SPDX-License-Identifier: MIT
#include "frame/run.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/output.hpp"
#include "base/unique_fd.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "fontfind/find_font.hpp"
#include "frame/background.hpp"
#include "frame/dock_form.hpp"
#include "frame/main_loop.hpp"
#include "sampling/cpu_sampler.hpp"
#include "x11/dock_window.hpp"

int run_monitor(const CommandLine& command_line, const StartupSettings& startup,
                const Settings& settings) {
    // In the background mode, the starting process waits for the word that the
    // monitor runs, and ends with status 1 when the child ends without it.
    UniqueFd to_starter;
    if (startup.background) {
        auto detached = detach_to_background(settings.quiet);
        if (!detached)
            return report_fatal_error(detached.error());
        to_starter = std::move(*detached);
    }

    // The window keeps its start-up size whatever a reload says later (a
    // window manager whose dock has a size of its own may change it).
    DockPlan plan{
        .size = static_cast<std::uint32_t>(startup.size),
        .size_chosen = startup.size_chosen,
        .slit = command_line.slit,
        .command = command_line.arguments,
    };

    // fontconfig answers while the display opens (two waits in one). The
    // font is still reported first, so a missing font is reported even
    // without X, and a display that fails is reported after the font line.
    FontQuery query = start_font_query(startup.font);
    std::optional<std::expected<XDisplay, Error>> opened;
    if (query.capture)
        opened = open_display(plan.slit.has_value());
    auto chosen = find_font(startup.font, std::move(query));
    if (!chosen)
        return report_fatal_error(chosen.error());
    // A font the user named is announced before its parse error.
    write_info(settings.quiet, "Quarlet: using font " + chosen->path + "\n");
    auto& font = chosen->font;
    if (!font)
        return report_fatal_error(font.error());

    if (!opened)
        opened = open_display(plan.slit.has_value());
    auto& display = *opened;
    if (!display)
        return report_fatal_error(display.error());
    auto dock = open_dock(*display, plan);
    if (!dock)
        return report_fatal_error(dock.error());
    const std::uint32_t size = dock->size;

    CpuSampler sampler;
    cache_dock_face_glyphs(*font, size, size);

    write_info(settings.quiet,
               "Quarlet: running (" + std::to_string(size) + "x" + std::to_string(size) + ")\n");
    confirm_started(std::move(to_starter));

    LoopResources resources{
        .command_line = command_line,
        .display = *display,
        .dock = *dock,
        .font = *font,
        .sampler = std::move(sampler),
        .buffer = PixelBuffer(size, size),
        .state =
            start_state(settings, startup.interval, dock_ids(*display, *dock), LoopClock::now()),
        .plan = plan,
    };
    if (auto result = run_main_loop(resources); !result)
        return report_fatal_error(result.error());
    return 0;
}
