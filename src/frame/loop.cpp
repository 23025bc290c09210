// SPDX-License-Identifier: MIT
#include "frame/loop.hpp"

#include <algorithm>
#include <cstdint>

namespace {

// Intervals longer than a century are a century: the clock's range is ample
// for that, and nobody waits longer for a sample.
constexpr std::uint64_t LONGEST_INTERVAL_SECS = 100ULL * 365 * 24 * 3600;

// A popup must be open, as the optional is read unchecked. The copy keeps the window and graphics
// context for the effect once the reset has emptied the state.
std::expected<void, Error> close_popup(LoopState& state, LoopEffects& effects) {
    const Popup popup = *state.popup;
    state.popup.reset(); // gone from the loop even when a request fails
    state.popup_closed = true;
    return effects.close_popup(popup);
}

// Short memory is not an error here: the empty optional goes into the state, so no popup is open
// and the loop runs on.
std::expected<void, Error> open_popup(LoopState& state, LoopEffects& effects) {
    auto opened = effects.open_popup(state.settings);
    if (!opened)
        return pass_error(opened);
    if (!*opened)
        effects.write_line("Quarlet: cannot open the popup: out of memory\n");
    state.popup = *opened;
    return {};
}

// Paints the open popup anew. A popup whose face cannot get its memory is
// closed rather than left blank.
std::expected<void, Error> repaint_popup(LoopState& state, LoopEffects& effects) {
    auto painted = effects.repaint_popup(*state.popup, state.settings);
    if (!painted)
        return pass_error(painted);
    if (*painted)
        return {};
    effects.write_line("Quarlet: closing the popup: out of memory\n");
    return close_popup(state, effects);
}

// A window manager came, went or was replaced. Windows made anew stand
// elsewhere and are drawn afresh; the popup beside the old ones closes. The
// settings and the commands started stay as they are.
std::expected<void, Error> follow_window_manager(LoopState& state, LoopEffects& effects,
                                                 bool rebuild) {
    auto remade = effects.follow_window_manager(rebuild);
    if (!remade)
        return pass_error(remade);
    if (!*remade)
        return {};
    // The new ids must be in the state before the next event of the same drain, whose context is
    // built from them; otherwise it would be compared with the windows that were replaced.
    state.dock = **remade;
    state.dock_dirty = true;
    if (state.popup)
        return close_popup(state, effects);
    return {};
}

void run_command(LoopState& state, LoopEffects& effects,
                 const std::optional<std::string>& command) {
    // Only a started child counts, since run_pass collects children only while this number is
    // above zero.
    if (effects.run_command(command))
        ++state.running_commands;
}

} // namespace

std::expected<Outcome, Error> perform_action(Action action, LoopState& state,
                                             LoopEffects& effects) {
    // Recorded before the switch, since RepaintPopup does nothing there: run_pass reads the flag
    // after the drain, so several Exposes cost one repaint.
    state.popup_exposed = popup_exposed_after(action, state.popup_exposed);
    switch (action) {
    case Action::Nothing:
        break;
    case Action::OpenPopup:
        if (auto opened = open_popup(state, effects); !opened)
            return pass_error(opened);
        break;
    case Action::ClosePopup:
        if (auto closed = close_popup(state, effects); !closed)
            return pass_error(closed);
        break;
    case Action::ReopenPopup:
        // The old popup goes first: open_popup overwrites state.popup, and the old window's id
        // would be lost before it was freed.
        if (auto closed = close_popup(state, effects); !closed)
            return pass_error(closed);
        if (auto opened = open_popup(state, effects); !opened)
            return pass_error(opened);
        break;
    case Action::ForgetPopup:
        // Already gone on the server: nothing left to free.
        state.popup.reset();
        state.popup_closed = true;
        break;
    case Action::RepaintPopup:
        break; // once, after the drain
    case Action::Redraw:
        state.dock_dirty = true;
        break;
    case Action::Reload:
        effects.reload(state.settings, ReloadTrigger::MiddleClick);
        state.settings_changed = true;
        break;
    case Action::RunLeftClick:
        run_command(state, effects, state.settings.left_click);
        break;
    case Action::RunMiddleClick:
        run_command(state, effects, state.settings.middle_click);
        break;
    case Action::RunRightClick:
        run_command(state, effects, state.settings.right_click);
        break;
    case Action::Exit:
        effects.write_line("Quarlet: exiting\n");
        return Outcome::Exit;
    case Action::ExitQuietly:
        return Outcome::Exit;
    case Action::AskWindowManager:
    case Action::RebuildDock:
        if (auto followed = follow_window_manager(state, effects, action == Action::RebuildDock);
            !followed)
            return pass_error(followed);
        break;
    }
    return Outcome::Continue;
}

LoopState start_state(const Settings& settings, std::uint64_t interval, const DockIds& dock,
                      LoopClock::time_point now) {
    LoopState state;
    state.settings = settings;
    state.dock = dock;
    // An interval of 0 becomes 1 second, which following_sample needs because it divides by the
    // interval.
    state.interval = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(
        std::clamp<std::uint64_t>(interval, 1, LONGEST_INTERVAL_SECS)));
    state.next_sample = now + state.interval;
    return state;
}

EventContext event_context(const LoopState& state) {
    // Built again for each event of the drain, so that a popup opened or closed by one event is
    // known when the next is decided. No popup is given as window 0.
    return {
        .dock_window = state.dock.window,
        .input_window = state.dock.input_window,
        .icon_window = state.dock.icon_window,
        .popup_window = state.popup ? state.popup->window : ResourceId{0},
        .wm_delete_window = state.dock.wm_delete_window,
        .has_left_click = state.settings.left_click.has_value(),
        .has_middle_click = state.settings.middle_click.has_value(),
        .root = state.dock.root,
        .wm_check_atom = state.dock.wm_check_atom,
        .wm_noticeboard_atom = state.dock.wm_noticeboard_atom,
        .wm_check_window = state.dock.wm_check_window,
    };
}

LoopClock::time_point following_sample(LoopClock::time_point due, std::chrono::seconds interval,
                                       LoopClock::time_point now) {
    due += interval;
    // Still not in the future, so the missed intervals are skipped. With due 10, interval 2 and
    // now 15, due is first 12; (15 - 12) / 2 is 1, plus 1 makes 2 intervals, and the result is 16.
    // The added 1 also covers due equal to now: 12 at 12 gives 14.
    if (due <= now)
        due += ((now - due) / interval + 1) * interval;
    return due;
}

LoopClock::time_point next_deadline(const LoopState& state) {
    if (state.reload_due)
        return std::min(state.next_sample, *state.reload_due);
    return state.next_sample;
}

std::expected<Outcome, Error> run_pass(LoopState& state, LoopEffects& effects, LoopEvents& events,
                                       const PassInput& input) {
    // What the pass asked for is done by its end, whatever ends it.
    state.dock_dirty = false;
    // popup_closed is not cleared with these, because run_main_loop takes it between passes.
    state.settings_changed = false;
    state.popup_exposed = false;

    if (input.wake.x_input) {
        for (;;) {
            auto event = events.next_event();
            if (!event)
                return pass_error(event);
            if (!*event)
                break;
            auto outcome =
                perform_action(decide_action(**event, event_context(state)), state, effects);
            // Exit and errors leave at once: events still waiting, a due sample and pending
            // repaints are dropped.
            if (!outcome || *outcome == Outcome::Exit)
                return outcome;
        }
    }

    // A SIGHUP during the gathering changes nothing, so a storm cannot push the reload back. With
    // the last reload at 1000 ms, a SIGHUP at 1050 gives the later of 1150 and 1200, so 1200; one
    // at 1130 gives 1230.
    if (input.wake.hang_up && !state.reload_due) {
        state.reload_due = input.now + RELOAD_GATHER;
        if (state.last_sighup_reload)
            state.reload_due =
                std::max(*state.reload_due, *state.last_sighup_reload + RELOAD_SPACING);
    }
    if (state.reload_due && input.now >= *state.reload_due) {
        state.reload_due.reset();
        state.last_sighup_reload = input.now;
        effects.reload(state.settings, ReloadTrigger::Sighup);
        state.settings_changed = true;
    }

    // Sampled before anything is painted, so the dock refresh below shows the new figures; a wake
    // before the due time skips it.
    const bool sampled = input.now >= state.next_sample;
    if (sampled) {
        effects.sample();
        state.next_sample = following_sample(state.next_sample, state.interval, input.now);
    }

    const PopupRepaint repaint =
        popup_repaint(state.popup.has_value(), state.popup_exposed, state.settings_changed);
    if (repaint != PopupRepaint::None) {
        auto painted = repaint_popup(state, effects);
        // Short memory does not come here as an error: repaint_popup closes the popup and succeeds
        // if the close does.
        if (!painted && repaint == PopupRepaint::EndOnFailure)
            return pass_error(painted);
        // Otherwise a failed repaint leaves the popup as it was.
    }

    if (state.dock_dirty || state.settings_changed || sampled) {
        if (auto drawn = effects.refresh_dock(state.settings); !drawn)
            return pass_error(drawn);
    }

    if (input.wake.child_exited && state.running_commands > 0) {
        const std::size_t reaped = effects.reap_commands();
        // Capped because the count is unsigned: 1 running and 2 reaped leaves 0 rather than
        // wrapping round. Commands that have not ended stay counted for a later exit.
        state.running_commands -= std::min(reaped, state.running_commands);
    }
    return Outcome::Continue;
}
