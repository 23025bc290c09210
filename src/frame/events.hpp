// SPDX-License-Identifier: MIT
#pragma once
// What the monitor does with each X event: one table, decided without the server.

#include <cstdint>

#include "x11/event.hpp"

// What the loop does for one event.
enum class Action {
    Nothing,
    OpenPopup,    // left click on the dock, no left-click command, no popup open
    ClosePopup,   // frees the popup's GC and window
    ForgetPopup,  // the popup was destroyed on the server: drop it without requests
    RepaintPopup, // the popup's last Expose: repaint it once the pass's events are handled
    ReopenPopup,  // the screen changed size: the open popup is opened again where it fits now
    Redraw,       // another window's last Expose: redraw the dock in this pass
    Reload,       // middle click without a command
    RunLeftClick, // the configured click commands
    RunMiddleClick,
    RunRightClick,
    Exit,        // the window manager asks the dock to close: "Quarlet: exiting", status 0
    ExitQuietly, // the dock window was destroyed: status 0, no message
};

// What the decision needs to know about the loop.
struct EventContext {
    XId dock_window = 0;
    XId root_window = 0;
    XId input_window = 0; // the input-only child that takes the clicks
    XId popup_window = 0; // 0 while no popup is open
    XId wm_delete_window = 0;
    bool has_left_click = false; // left_click is set (even to an empty text)
    bool has_middle_click = false;
};

// Key code of Escape in the usual PC keyboard mappings; compared raw.
inline constexpr std::uint8_t ESCAPE_KEYCODE = 9;

Action decide_action(const XEvent& event, const EventContext& context);

// Whether the open popup still awaits the repaint its own Expose asked for,
// once `action` is done: a flood of Exposes asks for one repaint, and a popup
// closed, forgotten or newly opened (and so painted) needs none.
bool popup_exposed_after(Action action, bool popup_exposed);

// The one repaint of the open popup after the events of a pass.
enum class PopupRepaint {
    None,
    KeepOnFailure, // asked only by a reload or a dock exposure: a failure leaves it as it was
    EndOnFailure,  // asked by the popup's own Expose: a failure ends the loop
};
PopupRepaint popup_repaint(bool popup_open, bool popup_exposed, bool redraw_pending);
