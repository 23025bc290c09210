// SPDX-License-Identifier: MIT
#include "frame/run.hpp"

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "base/output.hpp"
#include "base/unique_fd.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "fontfind/find_font.hpp"
#include "frame/command_line.hpp"
#include "frame/main_loop.hpp"
#include "frame/process_control.hpp"
#include "sampling/cpu_sampler.hpp"
#include "x11/dock_window.hpp"
#include "x11/popup_site.hpp"

int run_monitor(const Args& args, const Settings& settings) {
    // In the background mode, the starting process waits for the word that the
    // monitor runs, and ends with status 1 when the child ends without it.
    UniqueFd to_starter;
    if (settings.background) {
        auto detached = detach_to_background(settings.quiet);
        if (!detached)
            return report_fatal_error(detached.error());
        to_starter = std::move(*detached);
    }

    // The window keeps its start-up size whatever a reload says later.
    const auto wanted_size = static_cast<std::uint32_t>(settings.size);

    // The font comes before the display, so a missing font is reported even without X.
    auto chosen = find_font(settings);
    if (!chosen)
        return report_fatal_error(chosen.error());
    // A font the user named is announced before its parse error.
    write_info(settings.quiet, "Quarlet: using font " + chosen->path + "\n");
    auto& font = chosen->font;
    if (!font)
        return report_fatal_error(font.error());

    auto display = connect_display();
    if (!display)
        return report_fatal_error(display.error());
    // A face larger than the screen would lie partly off it: the largest that
    // fits, for this run only (the configuration keeps what the user chose).
    const std::uint32_t size = dock_size_for_screen(wanted_size, display->screen->width_in_pixels,
                                                    display->screen->height_in_pixels);
    if (size != wanted_size)
        write_stderr("Quarlet: size " + std::to_string(wanted_size) + " does not fit the " +
                     std::to_string(display->screen->width_in_pixels) + "x" +
                     std::to_string(display->screen->height_in_pixels) + " screen; using " +
                     std::to_string(size) + "\n");
    auto dock = create_dock_window_on(std::move(display->connection), *display->screen, size,
                                      find_dock_slit(args));
    if (!dock)
        return report_fatal_error(dock.error());

    // A screen that changes size moves an open popup back onto it.
    watch_screen_size(*dock);

    CpuSampler sampler;
    cache_dock_face_glyphs(*font, size, size);

    write_info(settings.quiet,
               "Quarlet: running (" + std::to_string(size) + "x" + std::to_string(size) + ")\n");
    confirm_started(std::move(to_starter));

    Monitor loop{
        .args = args,
        .dock = *dock,
        .font = *font,
        .sampler = std::move(sampler),
        .buffer = PixelBuffer(size, size),
        .state =
            LoopState{
                .settings = settings,
                .popup = std::nullopt,
                .redraw_pending = false,
                .popup_exposed = false,
                .first_pass = true,
                .running_commands = 0,
            },
    };
    if (auto result = run_main_loop(loop); !result)
        return report_fatal_error(result.error());
    return 0;
}
