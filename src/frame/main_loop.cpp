#include "frame/main_loop.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "drawing/dock_face.hpp"
#include "frame/interaction.hpp"
#include "frame/process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// How one event ends the loop, if it does.
enum class Outcome { Continue, Exit };

// The loop's own rows, for events the interaction handling left alone.
Outcome handle_loop_event(const xcb_generic_event_t* event, MainLoop& loop) {
    const xcb_window_t popup_window = loop.popup ? loop.popup->window : xcb_window_t{0};
    switch (event->response_type & 0x7f) {
    case XCB_CLIENT_MESSAGE: {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (message->data.data32[0] == loop.dock.wm_delete_window &&
            (!loop.popup || message->window != popup_window)) {
            std::fputs("Quarlet: exiting\n", stderr);
            return Outcome::Exit;
        }
        return Outcome::Continue;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        return destroyed->window == loop.dock.window ? Outcome::Exit : Outcome::Continue;
    }
    case XCB_EXPOSE: {
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (expose->count == 0 && (!loop.popup || expose->window != popup_window))
            loop.redraw_pending = true;
        return Outcome::Continue;
    }
    default:
        // Everything else, the errors of requests without reply included.
        return Outcome::Continue;
    }
}

// Handles every event that has already arrived, without waiting for more.
std::expected<Outcome, Error> drain_events(MainLoop& loop) {
    xcb_connection_t* connection = loop.dock.connection.get();
    for (;;) {
        XcbReply<xcb_generic_event_t> event(xcb_poll_for_event(connection));
        if (!event) {
            // Either the queue is empty or the connection broke while reading.
            if (int code = xcb_connection_has_error(connection); code != 0)
                return std::unexpected(connection_error(code));
            return Outcome::Continue;
        }
        auto handled = handle_interaction_event(event.get(), loop);
        if (!handled)
            return std::unexpected(std::move(handled.error()));
        if (*handled)
            continue;
        if (handle_loop_event(event.get(), loop) == Outcome::Exit)
            return Outcome::Exit;
    }
}

// Sleeps until `deadline` on the monotonic clock; a signal does not cut it short.
void sleep_until(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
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

std::expected<void, Error> run_main_loop(MainLoop& loop) {
    auto last_sample = Clock::now();
    const std::uint64_t interval_secs = loop.settings.interval;

    for (;;) {
        loop.redraw_pending = false;

        auto drained = drain_events(loop);
        if (!drained)
            return std::unexpected(std::move(drained.error()));
        if (*drained == Outcome::Exit)
            return {};

        after_event_drain(loop);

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
                                        loop.dock.root_depth, loop.font, loop.dock.lsb_first,
                                        loop.settings, loop.sampler, loop.buffer);
            if (!drawn)
                return std::unexpected(std::move(drawn.error()));
        }

        reap_children();
        loop.first_pass = false;
        sleep_until(monotonic_after(LOOP_SLEEP_MS));
    }
}
