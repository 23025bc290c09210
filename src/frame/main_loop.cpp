// SPDX-License-Identifier: MIT
#include "frame/main_loop.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "base/memory_release.hpp"
#include "base/output.hpp"
#include "base/spawn.hpp"
#include "config/reload.hpp"
#include "drawing/dock_face.hpp"
#include "drawing/font.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "frame/click_command.hpp"
#include "frame/face_input.hpp"
#include "frame/popup_plan.hpp"
#include "frame/waiter.hpp"
#include "x11/event.hpp"
#include "x11/popup.hpp"
#include "x11/popup_site.hpp"
#include "x11/upload.hpp"

namespace {

using Clock = LoopClock;

// The loop's effects on the X server, the terminal and the children.
class ProgramEffects final : public LoopEffects {
  public:
    explicit ProgramEffects(LoopResources& resources) : resources_(resources) {}

    std::expected<std::optional<Popup>, Error> open_popup(const Settings& settings) override {
        // The dock's surroundings decide the layout and the place; every
        // repaint of this popup keeps the layout.
        auto site = read_popup_site(resources_.display, resources_.dock.window);
        if (!site)
            return pass_error(site);
        const PopupPlan plan = plan_popup(resources_.font, resources_.sampler.cores.size(),
                                          resources_.sampler.load, *site);
        layout_ = plan.layout;

        auto face = popup_face(settings);
        if (!face)
            return std::nullopt;
        auto opened = ::open_popup(
            resources_.display, popup_window_plan(plan, settings.dim_color, resources_.dock.leader),
            *face);
        if (!opened)
            return pass_error(opened);
        return *opened;
    }

    std::expected<void, Error> close_popup(const Popup& popup) override {
        std::optional<Popup> closing = popup;
        return ::close_popup(resources_.display.connection.get(), closing);
    }

    std::expected<bool, Error> repaint_popup(const Popup& popup,
                                             const Settings& settings) override {
        auto face = popup_face(settings);
        if (!face)
            return false;
        auto uploaded = upload(resources_.display, {popup.window, popup.gc}, *face);
        if (!uploaded)
            return pass_error(uploaded);
        return true;
    }

    std::expected<void, Error> refresh_dock(const Settings& settings) override {
        // The same figures are the same face: the buffer still holds it, and
        // only the upload (the same request as ever) is needed.
        paint_dock_face_if_changed(resources_.buffer, resources_.font, palette_of(settings),
                                   dock_figures_of(resources_.sampler), painted_);
        return upload(resources_.display, {resources_.dock.window, resources_.dock.gc},
                      resources_.buffer);
    }

    bool run_command(const std::optional<std::string>& command) override {
        return run_click_command(command);
    }

    void sample() override { resources_.sampler.update(); }

    std::size_t reap_commands() override { return reap_children(); }

    void reload(Settings& settings, ReloadTrigger trigger) override {
        reload_settings(settings, resources_.command_line, trigger);
    }

    void write_line(std::string_view line) override { write_stderr(line); }

    std::expected<std::optional<DockIds>, Error> follow_window_manager(bool rebuild) override {
        auto remade = ::follow_window_manager(resources_.display, resources_.dock, resources_.plan,
                                              resources_.buffer, resources_.font, rebuild);
        if (!remade)
            return pass_error(remade);
        if (!*remade)
            return std::nullopt;
        // New windows get the whole face, whatever the buffer showed.
        painted_.reset();
        return dock_ids(resources_.display, resources_.dock);
    }

  private:
    // The open popup's face from the current figures; nothing when memory
    // for it is short.
    std::optional<PixelBuffer> popup_face(const Settings& settings) const {
        return popup_face_image(layout_, resources_.font, palette_of(settings),
                                figures_of(resources_.sampler));
    }

    LoopResources& resources_;
    // What the dock's buffer shows, while its bytes are that face's.
    std::optional<DockFaceShown> painted_;
    // How the open (or last opened) popup's lines are arranged.
    PopupLayout layout_;
};

// The server's events, read from the socket: a pass runs through them only
// when the wait saw input.
class DockEvents final : public LoopEvents {
  public:
    explicit DockEvents(EventReader& reader) : reader_(reader) {}
    std::expected<std::optional<ServerEvent>, Error> next_event() override {
        return poll_event(reader_, true);
    }

  private:
    EventReader& reader_;
};

// The X connection as the waiter sees it.
class DockConnection final : public WaitedConnection {
  public:
    explicit DockConnection(EventReader& reader) : reader_(reader) {}
    int descriptor() const override { return connection_descriptor(reader_.display); }
    std::expected<void, Error> flush() override { return flush_requests(reader_.display); }
    bool holds_events() override { return ::holds_events(reader_); }

  private:
    EventReader& reader_;
};

// Once every glyph the faces need is cached (after the first frame, and after
// the popup has closed), the font's FreeType face and its copies of the font's
// tables go until a glyph is missing again; the freed heap pages go back.
void close_font_face(Font& font) {
    if (close_face(font))
        release_free_heap();
}

} // namespace

DockIds dock_ids(const XDisplay& display, const DockWindow& dock) {
    const bool icon_dock = dock.wm.kind != WindowManagerKind::Other;
    return {
        .window = dock.leader,
        .input_window = dock.input_window,
        .icon_window = dock.form == DockForm::IconWindow ? dock.window : ResourceId{0},
        .wm_delete_window = display.atoms.wm_delete_window,
        .root = display.screen != nullptr ? display.screen->root : ResourceId{0},
        .wm_check_atom = display.atoms.wm.supporting_wm_check,
        .wm_noticeboard_atom = display.atoms.wm.noticeboard,
        .wm_check_window = icon_dock ? dock.wm.check_window : ResourceId{0},
    };
}

std::expected<void, Error> run_main_loop(LoopResources& resources) {
    ProgramEffects effects(resources);
    EventReader reader{.display = resources.display, .held = std::nullopt};
    DockEvents events(reader);
    DockConnection connection(reader);
    // Input on the connection is learnt from SIGIO where it can be had, and
    // otherwise from a watch on the socket in the same sleep.
    Waiter waiter(connection);
    LoopState& state = resources.state;

    if (auto drawn = effects.refresh_dock(state.settings); !drawn)
        return drawn;
    // Start-up has reached deep into the stack; the passes never go as far.
    release_stack_below_caller();
    close_font_face(resources.font);

    // Whatever arrived during start-up is looked at first.
    PassInput input{.wake = {.x_input = true}, .now = Clock::now()};
    for (;;) {
        auto outcome = run_pass(state, effects, events, input);
        if (!outcome)
            return pass_error(outcome);
        if (*outcome == Outcome::Exit)
            return {};
        if (std::exchange(state.popup_closed, false))
            close_font_face(resources.font);
        auto wake = waiter.wait_until(next_deadline(state));
        if (!wake)
            return pass_error(wake);
        input = {.wake = *wake, .now = Clock::now()};
    }
}
