#include "frame/run.hpp"

#include <cstdint>
#include <cstdio>
#include <string>

#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"
#include "frame/error.hpp"
#include "frame/main_loop.hpp"
#include "frame/process.hpp"
#include "sampling/cpu_sampler.hpp"
#include "x11/dock_window.hpp"

int run_monitor(const Args& args, const Settings& settings) {
    if (settings.background)
        detach_to_background(settings.quiet);

    // The window keeps its start-up size whatever a reload says later.
    const auto size = static_cast<std::uint32_t>(settings.size);

    // The font comes before the display, so a missing font is reported even without X.
    auto font = load_font(settings);
    if (!font)
        return report_fatal_error(font.error());

    auto dock = create_dock_window(size, args);
    if (!dock)
        return report_fatal_error(dock.error());

    CpuSampler sampler;

    if (!settings.quiet) {
        const std::string line =
            "Quarlet: running (" + std::to_string(size) + "x" + std::to_string(size) + ")\n";
        std::fputs(line.c_str(), stderr);
    }

    MainLoop loop{
        .args = args,
        .dock = *dock,
        .size = size,
        .font = *font,
        .settings = settings,
        .sampler = std::move(sampler),
        .buffer = PixelBuffer(size, size),
        .popup = std::nullopt,
        .redraw_pending = false,
        .first_pass = true,
    };
    if (auto result = run_main_loop(loop); !result)
        return report_fatal_error(result.error());
    return 0;
}
