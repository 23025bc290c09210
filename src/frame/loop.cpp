// SPDX-License-Identifier: MIT
#include "frame/loop.hpp"

#include <algorithm>

#include "frame/process_control.hpp"

namespace {

std::expected<void, Error> close_popup(LoopState& state, LoopEffects& effects) {
    const Popup popup = *state.popup;
    state.popup.reset(); // gone from the loop even when a request fails
    return effects.close_popup(popup);
}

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

void run_command(LoopState& state, LoopEffects& effects,
                 const std::optional<std::string>& command) {
    if (effects.run_command(command))
        ++state.running_commands;
}

} // namespace

std::expected<Outcome, Error> perform_action(Action action, LoopState& state,
                                             LoopEffects& effects) {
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
        if (auto closed = close_popup(state, effects); !closed)
            return pass_error(closed);
        if (auto opened = open_popup(state, effects); !opened)
            return pass_error(opened);
        break;
    case Action::ForgetPopup:
        // Already gone on the server: nothing left to free.
        state.popup.reset();
        break;
    case Action::RepaintPopup:
        break; // once, after the drain
    case Action::Redraw:
        state.redraw_pending = true;
        break;
    case Action::Reload:
        effects.reload(state.settings, ReloadTrigger::MiddleClick);
        state.redraw_pending = true;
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
    }
    return Outcome::Continue;
}

std::expected<void, Error> reload_and_repaint_pending(LoopState& state, LoopEffects& effects) {
    if (reload_requested.exchange(false)) {
        effects.reload(state.settings, ReloadTrigger::Sighup);
        state.redraw_pending = true;
    }
    const PopupRepaint repaint =
        popup_repaint(state.popup.has_value(), state.popup_exposed, state.redraw_pending);
    state.popup_exposed = false;
    if (repaint == PopupRepaint::None)
        return {};
    auto painted = repaint_popup(state, effects);
    if (!painted && repaint == PopupRepaint::EndOnFailure)
        return painted;
    return {}; // a failed repaint leaves the popup as it was
}

std::expected<void, Error> finish_pass(LoopState& state, LoopEffects& effects, bool sampled) {
    if (state.first_pass || state.redraw_pending || sampled) {
        if (auto drawn = effects.refresh_dock(state.settings); !drawn)
            return drawn;
    }
    if (state.running_commands > 0) {
        const std::size_t reaped = effects.reap_commands();
        state.running_commands -= std::min(reaped, state.running_commands);
    }
    state.first_pass = false;
    return {};
}
