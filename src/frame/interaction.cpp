/*
 * Handles the X events that concern the popup and the clicks on the dock, working on the state in
 * MainLoop. handle_interaction_event returns true when it has dealt with an event, false when the
 * event is left to the caller, and an error when opening, closing or painting the popup failed.
 * Settings reloaded by a click or by a pending reload request set redraw_pending.
 * after_event_drain then repaints an open popup, so it belongs after the events of a pass; it
 * reads redraw_pending but does not clear it.
 */
#include "frame/interaction.hpp"

#include "config/reload.hpp"
#include "drawing/popup_face.hpp"
#include "frame/process.hpp"

namespace {

// Key code of Escape in the usual PC keyboard mappings; compared raw.
constexpr xcb_keycode_t ESCAPE_KEYCODE = 9;

bool is_popup(const MainLoop& loop, xcb_window_t window) {
    return loop.popup && loop.popup->window == window;
}

// Needs an open popup, since loop.popup is dereferenced unchecked; both callers test for it first.
std::expected<void, Error> repaint_popup(MainLoop& loop) {
    const Popup& popup = *loop.popup;
    return draw_popup_face(loop.dock.connection.get(), popup.window, popup.gc, popup.width,
                           popup.height, loop.dock.root_depth, loop.dock.lsb_first, loop.font,
                           loop.settings, loop.sampler);
}

std::expected<bool, Error> close(MainLoop& loop) {
    auto closed = close_popup(loop.dock.connection.get(), loop.popup);
    if (!closed)
        return std::unexpected(closed.error());
    return true;
}

std::expected<bool, Error> on_button(const xcb_button_press_event_t& press, MainLoop& loop) {
    // Comes before the input window test, so any button in the popup closes it and starts no
    // command.
    if (is_popup(loop, press.event))
        return close(loop);
    if (press.event != loop.dock.input_window)
        return true;

    switch (press.detail) {
    case 1:
        if (loop.settings.left_click) {
            run_click_command(loop.settings.left_click);
        } else if (loop.popup) {
            return close(loop);
        } else {
            auto opened = open_popup(loop.dock, loop.font, loop.sampler, loop.settings);
            if (!opened)
                return std::unexpected(opened.error());
            // Assigned only after open_popup succeeded, so a failure leaves loop.popup empty.
            loop.popup = *opened;
        }
        break;
    case 2:
        if (loop.settings.middle_click) {
            run_click_command(loop.settings.middle_click);
        } else {
            reload_settings(loop.settings, loop.args, ReloadTrigger::MiddleClick);
            loop.redraw_pending = true;
        }
        break;
    case 3:
        run_click_command(loop.settings.right_click);
        break;
    default:
        break; // the wheel and any other button
    }
    return true;
}

} // namespace

std::expected<bool, Error> handle_interaction_event(const xcb_generic_event_t* event,
                                                     MainLoop& loop) {
    // The top bit marks events sent by another client with SendEvent and must be masked off. A
    // sent client message arrives as 161, and 161 & 127 is 33, XCB_CLIENT_MESSAGE.
    switch (event->response_type & 0x7f) {
    case XCB_BUTTON_PRESS:
        return on_button(*reinterpret_cast<const xcb_button_press_event_t*>(event), loop);

    case XCB_KEY_PRESS: {
        const auto& key = *reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (key.detail == ESCAPE_KEYCODE && is_popup(loop, key.event))
            return close(loop);
        return true;
    }

    case XCB_FOCUS_OUT: {
        const auto& focus = *reinterpret_cast<const xcb_focus_out_event_t*>(event);
        if (is_popup(loop, focus.event))
            return close(loop);
        return true;
    }

    case XCB_CLIENT_MESSAGE: {
        const auto& message = *reinterpret_cast<const xcb_client_message_event_t*>(event);
        // A close request for any window but the popup returns false, which leaves the dock's own
        // to the caller.
        if (message.data.data32[0] == loop.dock.wm_delete_window && is_popup(loop, message.window))
            return close(loop);
        return false;
    }

    case XCB_DESTROY_NOTIFY: {
        const auto& destroyed = *reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
        if (is_popup(loop, destroyed.window)) {
            // Already gone on the server: nothing left to free.
            loop.popup.reset();
            return true;
        }
        return false;
    }

    case XCB_EXPOSE: {
        const auto& expose = *reinterpret_cast<const xcb_expose_event_t*>(event);
        if (!is_popup(loop, expose.window))
            return false;
        // Exposes with more to follow are taken without painting; the last one, with count 0,
        // paints the whole popup once.
        if (expose.count == 0) {
            auto painted = repaint_popup(loop);
            if (!painted)
                return std::unexpected(painted.error());
        }
        return true;
    }

    default:
        return false;
    }
}

void after_event_drain(MainLoop& loop) {
    // The exchange reads and clears the flag in one step, before the reload. Several requests
    // since the last call cause one reload, and one arriving during the reload stays set for the
    // next call.
    if (reload_requested.exchange(false)) {
        reload_settings(loop.settings, loop.args, ReloadTrigger::Sighup);
        loop.redraw_pending = true;
    }
    if (loop.redraw_pending && loop.popup)
        (void)repaint_popup(loop); // a failed repaint leaves the popup as it was
}
