// SPDX-License-Identifier: MIT
#include "frame/main_loop.hpp"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

#include <poll.h>

#include "base/output.hpp"
#include "base/spawn.hpp"
#include "base/stack_release.hpp"
#include "config/reload.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/font.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "frame/pause_time.hpp"
#include "frame/process_control.hpp"
#include "x11/event.hpp"
#include "x11/popup.hpp"
#include "x11/popup_site.hpp"
#include "x11/upload.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The loop's effects on the X server, the terminal and the children.
class DockEffects final : public LoopEffects {
  public:
    explicit DockEffects(Monitor& loop) : loop_(loop) {}

    std::expected<std::optional<Popup>, Error> open_popup(const Settings& settings) override {
        // The dock's surroundings decide the layout and the place; every
        // repaint of this popup keeps the layout.
        auto site = read_popup_site(loop_.dock);
        if (!site)
            return pass_error(site);
        const PopupSpace space = popup_space(*site);
        const double scale = popup_scale(site->dpi);
        // Laid out in the design's pixels for the space at this scale.
        const auto design = [&](std::int32_t length) {
            return static_cast<std::int32_t>(static_cast<double>(length) / scale);
        };
        layout_ = scale_popup_layout(layout_popup(loop_.font, loop_.sampler.cores.size(),
                                                  design(space.layout.width),
                                                  design(space.layout.height)),
                                     scale);

        auto face = popup_face(settings);
        if (!face)
            return std::nullopt;
        const PopupPlacement place = place_popup_at(*site, space, layout_.width, layout_.height,
                                                    popup_scaled(POPUP_TITLE_ALLOWANCE, scale));
        auto opened = ::open_popup(loop_.dock, settings.dim_color, *face, place);
        if (!opened)
            return pass_error(opened);
        return *opened;
    }

    std::expected<void, Error> close_popup(const Popup& popup) override {
        std::optional<Popup> closing = popup;
        return ::close_popup(loop_.dock.connection.get(), closing);
    }

    std::expected<bool, Error> repaint_popup(const Popup& popup,
                                             const Settings& settings) override {
        auto face = popup_face(settings);
        if (!face)
            return false;
        auto uploaded = upload_image(loop_.dock.connection.get(), popup.window, popup.gc,
                                     loop_.dock.root_depth, loop_.dock.packing, *face);
        if (!uploaded)
            return pass_error(uploaded);
        return true;
    }

    std::expected<void, Error> refresh_dock(const Settings& settings) override {
        // The same figures are the same face: the buffer still holds it, and
        // only the upload (the same request as ever) is needed.
        paint_dock_face_if_changed(loop_.buffer, loop_.font, settings, loop_.sampler, painted_);
        auto uploaded = upload_image(loop_.dock.connection.get(), loop_.dock.window, loop_.dock.gc,
                                     loop_.dock.root_depth, loop_.dock.packing, loop_.buffer);
        // Converted in place for the server: the next frame is painted afresh.
        if (!loop_.dock.packing.as_is)
            painted_.reset();
        return uploaded;
    }

    bool run_command(const std::optional<std::string>& command) override {
        return run_click_command(command);
    }

    std::size_t reap_commands() override { return reap_children(); }

    void reload(Settings& settings, ReloadTrigger trigger) override {
        reload_settings(settings, loop_.args, trigger);
    }

    void write_line(std::string_view line) override { write_stderr(line); }

  private:
    // The open popup's face from the current figures; nothing when memory
    // for it is short.
    std::optional<PixelBuffer> popup_face(const Settings& settings) const {
        return popup_face_image(layout_, loop_.font, settings, loop_.sampler);
    }

    Monitor& loop_;
    // What the dock's buffer shows, while its bytes are that face's.
    std::optional<DockFaceShown> painted_;
    // How the open (or last opened) popup's lines are arranged.
    PopupLayout layout_;
};

// Handles every event that has already arrived, without waiting for more.
// The socket is only read when the last sleep saw it readable (or on the first
// pass); events libxcb already holds are taken either way.
std::expected<Outcome, Error> drain_events(Monitor& loop, LoopEffects& effects,
                                           bool socket_readable) {
    for (;;) {
        auto event = poll_event(loop.dock, socket_readable);
        if (!event)
            return pass_error(event);
        if (!*event)
            return Outcome::Continue;
        auto outcome = perform_action(decide_action(**event, event_context(loop.state, loop.dock)),
                                      loop.state, effects);
        if (!outcome || *outcome == Outcome::Exit)
            return outcome;
    }
}

// Sleeps until `deadline` on the monotonic clock; a signal does not cut it short.
void sleep_until(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

timespec monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Sleeps until `deadline` like sleep_until, watching the X connection on the
// way: true when data arrived (the sleep still lasts to the deadline), so an
// idle pass costs one wait and no read.
bool sleep_watching(int fd, const timespec& deadline) {
    pollfd watch{fd, POLLIN, 0};
    for (;;) {
        std::optional<timespec> left = time_until(deadline, monotonic_now());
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

// Sleeps until `deadline` like sleep_until; true when SIGIO said on the way
// (or before) that input arrived on the X connection.
bool sleep_signalled(const timespec& deadline) {
    sleep_until(deadline);
    return input_signalled.exchange(false);
}

} // namespace

EventContext event_context(const LoopState& state, const DockWindow& dock) {
    return {
        .dock_window = dock.window,
        .root_window = dock.screen != nullptr ? dock.screen->root : XId{0},
        .input_window = dock.input_window,
        .popup_window = state.popup ? state.popup->window : XId{0},
        .wm_delete_window = dock.wm_delete_window,
        .has_left_click = state.settings.left_click.has_value(),
        .has_middle_click = state.settings.middle_click.has_value(),
    };
}

std::expected<void, Error> run_main_loop(Monitor& loop) {
    DockEffects effects(loop);
    LoopState& state = loop.state;
    auto last_sample = Clock::now();
    const std::uint64_t interval_secs = state.settings.interval;
    bool socket_readable = true;
    // Input on the connection is learnt from SIGIO, so the pause is a plain
    // sleep (cheaper to wake from than a wait on the socket); where SIGIO
    // cannot be had, the pause watches the socket instead. Input that arrives
    // after the flag is taken signals again, so none waits past the next pass.
    const int socket = connection_descriptor(loop.dock);
    const bool by_signal = watch_input_by_signal(socket);

    for (;;) {
        state.redraw_pending = false;

        // Under SIGIO nothing can be waiting unless the signal came: every
        // byte the server sends raises it, whoever reads the byte (libxcb
        // also reads while it writes or waits for a reply), and a drain
        // empties both the socket and libxcb's queue. A quiet pass leaves
        // the connection alone.
        if (socket_readable || !by_signal) {
            auto drained = drain_events(loop, effects, socket_readable);
            if (!drained)
                return pass_error(drained);
            if (*drained == Outcome::Exit)
                return {};
        }

        if (auto after = reload_and_repaint_pending(state, effects); !after)
            return after;

        bool sampled = false;
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - last_sample);
        if (static_cast<std::uint64_t>(elapsed.count()) >= interval_secs) {
            loop.sampler.update();
            last_sample = Clock::now();
            sampled = true;
        }
        const bool first_pass = state.first_pass;
        if (auto finished = finish_pass(state, effects, sampled); !finished)
            return finished;
        // Start-up has reached deep into the stack; the passes never go as far.
        if (first_pass)
            release_stack_below_caller();
        // Once a pass has drawn only cached glyphs, the font's FreeType face
        // (and its copies of the font's tables) is closed until a glyph is
        // missing again, as when the popup first opens.
        if (close_idle_face(loop.font))
            release_free_heap();

        const timespec deadline = add_milliseconds(monotonic_now(), LOOP_SLEEP_MS);
        socket_readable = by_signal ? sleep_signalled(deadline) : sleep_watching(socket, deadline);
    }
}
