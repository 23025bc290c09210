// SPDX-License-Identifier: MIT
#include "frame/events.hpp"

namespace {

// The popup is tested first, so any button pressed in it closes it, even when click commands are
// set. Presses outside the popup and the input window do nothing.
Action on_button(const ServerEvent& press, const EventContext& context, bool popup_open) {
    if (popup_open && press.window == context.popup_window)
        return Action::ClosePopup;
    if (press.window != context.input_window)
        return Action::Nothing;
    switch (press.detail) {
    case 1:
        // A set left-click command takes the button over completely: the click then neither opens
        // nor closes the popup.
        if (context.has_left_click)
            return Action::RunLeftClick;
        return popup_open ? Action::ClosePopup : Action::OpenPopup;
    case 2:
        return context.has_middle_click ? Action::RunMiddleClick : Action::Reload;
    case 3:
        return Action::RunRightClick;
    default:
        return Action::Nothing; // the wheel and any other button
    }
}

} // namespace

// Actions that do not concern the popup keep the flag, so a Redraw between the popup's Expose and
// the end of the pass does not lose the repaint.
bool popup_exposed_after(Action action, bool popup_exposed) {
    switch (action) {
    case Action::RepaintPopup:
        return true;
    case Action::OpenPopup:
    case Action::ClosePopup:
    case Action::ForgetPopup:
    case Action::ReopenPopup:
        return false;
    default:
        return popup_exposed;
    }
}

PopupRepaint popup_repaint(bool popup_open, bool popup_exposed, bool settings_changed) {
    if (!popup_open)
        return PopupRepaint::None;
    // Tested before settings_changed: when an Expose and a reload fall into the same pass, the
    // stricter EndOnFailure wins.
    if (popup_exposed)
        return PopupRepaint::EndOnFailure;
    return settings_changed ? PopupRepaint::KeepOnFailure : PopupRepaint::None;
}

Action decide_action(const ServerEvent& event, const EventContext& context) {
    const bool popup_open = context.popup_window != 0;
    // The popup_open test matters because popup_window is 0 without a popup; an event whose window
    // is 0 would otherwise count as inside it.
    const bool in_popup = popup_open && event.window == context.popup_window;

    switch (event.kind) {
    case EventKind::ButtonPress:
        return on_button(event, context, popup_open);

    case EventKind::KeyPress:
        return event.detail == ESCAPE_KEYCODE && in_popup ? Action::ClosePopup : Action::Nothing;

    case EventKind::FocusOut:
        return in_popup ? Action::ClosePopup : Action::Nothing;

    case EventKind::ClientMessage:
        if (event.data0 != context.wm_delete_window)
            return Action::Nothing;
        if (in_popup)
            return Action::ClosePopup;
        // Only the dock's own close request ends the program: a window manager
        // may send a second one to a popup that the first already closed.
        return event.window == context.dock_window ? Action::Exit : Action::Nothing;

    // The zero tests keep an unset icon or check window from matching an event whose window is 0.
    // The dock window comes before both, so its end leads to ExitQuietly whatever else is set.
    case EventKind::DestroyNotify:
        if (in_popup)
            return Action::ForgetPopup;
        if (event.window == context.dock_window)
            return Action::ExitQuietly;
        if (context.icon_window != 0 && event.window == context.icon_window)
            return Action::RebuildDock;
        if (context.wm_check_window != 0 && event.window == context.wm_check_window)
            return Action::AskWindowManager;
        return Action::Nothing;

    case EventKind::PropertyNotify: {
        // An atom of 0 is dropped here because either of the two atoms below may be 0 for none,
        // and the comparison would then match.
        if (event.window != context.root || event.atom == 0)
            return Action::Nothing;
        const bool names_manager =
            event.atom == context.wm_check_atom || event.atom == context.wm_noticeboard_atom;
        return names_manager ? Action::AskWindowManager : Action::Nothing;
    }

    case EventKind::Expose:
        // The count tells how many more Exposes follow for the window. Of a run counting 2, 1, 0
        // only the last one asks for painting.
        if (event.count != 0)
            return Action::Nothing;
        return in_popup ? Action::RepaintPopup : Action::Redraw;

    case EventKind::ConfigureNotify:
        // The root's: the screen changed size, and an open popup may now lie
        // off it. The dock's own configure events change nothing.
        return popup_open && event.window == context.root ? Action::ReopenPopup : Action::Nothing;

    case EventKind::Other:
        // Everything else, the errors of requests without reply included.
        return Action::Nothing;
    }
    // Every case above returns; this line serves a kind that holds none of the listed values.
    return Action::Nothing;
}
