// SPDX-License-Identifier: MIT
#include "frame/main_loop.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

#include <poll.h>

#include "base/output.hpp"
#include "base/process.hpp"
#include "config/reload.hpp"
#include "drawing/popup_face.hpp"
#include "frame/process.hpp"
#include "x11/event.hpp"
#include "x11/upload.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The popup's face at `size` from the current figures; nothing when memory for
// it is short.
std::optional<PixelBuffer> popup_face(const MainLoop& loop, PopupSize size) {
    return popup_face_image(size.width, size.height, loop.font, loop.settings, loop.sampler);
}

std::expected<void, Error> open_popup_if_memory_allows(MainLoop& loop) {
    auto face = popup_face(loop, popup_size(loop.font, loop.sampler.cores.size()));
    if (!face) {
        write_stderr("Quarlet: cannot open the popup: out of memory\n");
        return {};
    }
    auto opened = open_popup(loop.dock, loop.settings, *face);
    if (!opened)
        return pass_error(opened);
    loop.popup = *opened;
    return {};
}

// Paints the open popup anew. A popup whose face cannot get its memory is
// closed rather than left blank.
std::expected<void, Error> repaint_popup(MainLoop& loop) {
    const Popup& popup = *loop.popup;
    auto face = popup_face(loop, {popup.width, popup.height});
    if (!face) {
        write_stderr("Quarlet: closing the popup: out of memory\n");
        return close_popup(loop.dock.connection.get(), loop.popup);
    }
    return upload_image(loop.dock.connection.get(), popup.window, popup.gc, loop.dock.root_depth,
                        loop.dock.packing, *face);
}

void run_command(MainLoop& loop, const std::optional<std::string>& command) {
    if (run_click_command(command))
        ++loop.running_commands;
}

// Handles every event that has already arrived, without waiting for more.
// The socket is only read when the last sleep saw it readable (or on the first
// pass); events libxcb already holds are taken either way.
std::expected<Outcome, Error> drain_events(MainLoop& loop, bool socket_readable) {
    for (;;) {
        auto event = poll_event(loop.dock, socket_readable);
        if (!event)
            return pass_error(event);
        if (!*event)
            return Outcome::Continue;
        auto outcome = perform_action(decide_action(**event, event_context(loop)), loop);
        if (!outcome || *outcome == Outcome::Exit)
            return outcome;
    }
}

// Sleeps until `deadline` on the monotonic clock; a signal does not cut it short.
void sleep_until(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// The time left until `deadline`, or nothing once it has passed.
std::optional<timespec> time_until(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
        left.tv_sec -= 1;
        left.tv_nsec += 1'000'000'000L;
    }
    if (left.tv_sec < 0 || (left.tv_sec == 0 && left.tv_nsec == 0))
        return std::nullopt;
    return left;
}

// Sleeps until `deadline` like sleep_until, watching the X connection on the
// way: true when data arrived (the sleep still lasts to the deadline), so an
// idle pass costs one wait and no read.
bool sleep_watching(int fd, const timespec& deadline) {
    pollfd watch{fd, POLLIN, 0};
    for (;;) {
        std::optional<timespec> left = time_until(deadline);
        if (!left)
            return false;
        const int ready = ::ppoll(&watch, 1, &*left, nullptr);
        if (ready == 0)
            return false;
        if (ready < 0 && errno == EINTR)
            continue;
        // Readable, hung up or a failed wait: the next pass reads and finds out.
        sleep_until(deadline);
        return true;
    }
}

timespec monotonic_after(long milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += milliseconds / 1000;
    now.tv_nsec += (milliseconds % 1000) * 1'000'000L;
    if (now.tv_nsec >= 1'000'000'000L) {
        now.tv_sec += 1;
        now.tv_nsec -= 1'000'000'000L;
    }
    return now;
}

} // namespace

EventContext event_context(const MainLoop& loop) {
    return {
        .dock_window = loop.dock.window,
        .input_window = loop.dock.input_window,
        .popup_window = loop.popup ? loop.popup->window : XId{0},
        .wm_delete_window = loop.dock.wm_delete_window,
        .has_left_click = loop.settings.left_click.has_value(),
        .has_middle_click = loop.settings.middle_click.has_value(),
    };
}

std::expected<Outcome, Error> perform_action(Action action, MainLoop& loop) {
    loop.popup_exposed = popup_exposed_after(action, loop.popup_exposed);
    switch (action) {
    case Action::Nothing:
        break;
    case Action::OpenPopup:
        if (auto opened = open_popup_if_memory_allows(loop); !opened)
            return pass_error(opened);
        break;
    case Action::ClosePopup:
        if (auto closed = close_popup(loop.dock.connection.get(), loop.popup); !closed)
            return pass_error(closed);
        break;
    case Action::ForgetPopup:
        // Already gone on the server: nothing left to free.
        loop.popup.reset();
        break;
    case Action::RepaintPopup:
        break; // once, after the drain
    case Action::Redraw:
        loop.redraw_pending = true;
        break;
    case Action::Reload:
        reload_settings(loop.settings, loop.args, ReloadTrigger::MiddleClick);
        loop.redraw_pending = true;
        break;
    case Action::RunLeftClick:
        run_command(loop, loop.settings.left_click);
        break;
    case Action::RunMiddleClick:
        run_command(loop, loop.settings.middle_click);
        break;
    case Action::RunRightClick:
        run_command(loop, loop.settings.right_click);
        break;
    case Action::Exit:
        write_stderr("Quarlet: exiting\n");
        return Outcome::Exit;
    case Action::ExitQuietly:
        return Outcome::Exit;
    }
    return Outcome::Continue;
}

std::expected<void, Error> after_event_drain(MainLoop& loop) {
    if (reload_requested.exchange(false)) {
        reload_settings(loop.settings, loop.args, ReloadTrigger::Sighup);
        loop.redraw_pending = true;
    }
    const PopupRepaint repaint =
        popup_repaint(loop.popup.has_value(), loop.popup_exposed, loop.redraw_pending);
    loop.popup_exposed = false;
    if (repaint == PopupRepaint::None)
        return {};
    auto painted = repaint_popup(loop);
    if (!painted && repaint == PopupRepaint::EndOnFailure)
        return painted;
    return {}; // a failed repaint leaves the popup as it was
}

std::expected<void, Error> run_main_loop(MainLoop& loop) {
    auto last_sample = Clock::now();
    const std::uint64_t interval_secs = loop.settings.interval;
    bool socket_readable = true;

    for (;;) {
        loop.redraw_pending = false;
        loop.popup_exposed = false;

        auto drained = drain_events(loop, socket_readable);
        if (!drained)
            return pass_error(drained);
        if (*drained == Outcome::Exit)
            return {};

        if (auto after = after_event_drain(loop); !after)
            return after;

        bool draw = loop.first_pass || loop.redraw_pending;
        const auto now = Clock::now();
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - last_sample);
        if (static_cast<std::uint64_t>(elapsed.count()) >= interval_secs) {
            loop.sampler.update();
            last_sample = Clock::now();
            draw = true;
        }
        if (draw) {
            auto drawn = draw_dock_face(loop.dock.connection.get(), loop.dock.window, loop.dock.gc,
                                        loop.dock.root_depth, loop.dock.packing, loop.font,
                                        loop.settings, loop.sampler, loop.buffer);
            if (!drawn)
                return pass_error(drawn);
        }

        if (loop.running_commands > 0) {
            const std::size_t reaped = reap_children();
            loop.running_commands -= std::min(reaped, loop.running_commands);
        }
        loop.first_pass = false;
        socket_readable =
            sleep_watching(connection_descriptor(loop.dock), monotonic_after(LOOP_SLEEP_MS));
    }
}
