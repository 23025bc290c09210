// SPDX-License-Identifier: MIT
#include "frame/events.hpp"

namespace {

template <typename Event> const Event& as(const xcb_generic_event_t& event) {
    return reinterpret_cast<const Event&>(event);
}

Action on_button(const xcb_button_press_event_t& press, const EventContext& context,
                 bool popup_open) {
    if (popup_open && press.event == context.popup_window)
        return Action::ClosePopup;
    if (press.event != context.input_window)
        return Action::Nothing;
    switch (press.detail) {
    case 1:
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

bool popup_exposed_after(Action action, bool popup_exposed) {
    switch (action) {
    case Action::RepaintPopup:
        return true;
    case Action::OpenPopup:
    case Action::ClosePopup:
    case Action::ForgetPopup:
        return false;
    default:
        return popup_exposed;
    }
}

PopupRepaint popup_repaint(bool popup_open, bool popup_exposed, bool redraw_pending) {
    if (!popup_open)
        return PopupRepaint::None;
    if (popup_exposed)
        return PopupRepaint::EndOnFailure;
    return redraw_pending ? PopupRepaint::KeepOnFailure : PopupRepaint::None;
}

Action decide_action(const xcb_generic_event_t& event, const EventContext& context) {
    const bool popup_open = context.popup_window != 0;
    const auto is_popup = [&](xcb_window_t window) {
        return popup_open && window == context.popup_window;
    };

    switch (event.response_type & 0x7f) {
    case XCB_BUTTON_PRESS:
        return on_button(as<xcb_button_press_event_t>(event), context, popup_open);

    case XCB_KEY_PRESS: {
        const auto& key = as<xcb_key_press_event_t>(event);
        return key.detail == ESCAPE_KEYCODE && is_popup(key.event) ? Action::ClosePopup
                                                                   : Action::Nothing;
    }

    case XCB_FOCUS_OUT:
        return is_popup(as<xcb_focus_out_event_t>(event).event) ? Action::ClosePopup
                                                                : Action::Nothing;

    case XCB_CLIENT_MESSAGE: {
        const auto& message = as<xcb_client_message_event_t>(event);
        if (message.data.data32[0] != context.wm_delete_window)
            return Action::Nothing;
        if (is_popup(message.window))
            return Action::ClosePopup;
        // Only the dock's own close request ends the program: a window manager
        // may send a second one to a popup that the first already closed.
        return message.window == context.dock_window ? Action::Exit : Action::Nothing;
    }

    case XCB_DESTROY_NOTIFY: {
        const xcb_window_t window = as<xcb_destroy_notify_event_t>(event).window;
        if (is_popup(window))
            return Action::ForgetPopup;
        return window == context.dock_window ? Action::ExitQuietly : Action::Nothing;
    }

    case XCB_EXPOSE: {
        const auto& expose = as<xcb_expose_event_t>(event);
        if (expose.count != 0)
            return Action::Nothing;
        return is_popup(expose.window) ? Action::RepaintPopup : Action::Redraw;
    }

    default:
        // Everything else, the errors of requests without reply included.
        return Action::Nothing;
    }
}
