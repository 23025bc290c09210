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
    Exit,             // the window manager asks the dock to close: "Quarlet: exiting", status 0
    ExitQuietly,      // the dock window was destroyed: status 0, no message
    AskWindowManager, // a window manager started, was replaced or ended: the dock may change form
    RebuildDock,      // the icon window is gone (its dock took it along): make the windows anew
};

// What the decision needs to know about the loop.
struct EventContext {
    ResourceId dock_window = 0;  // the top-level window the window manager closes
    ResourceId input_window = 0; // the input-only child that takes the clicks
    ResourceId icon_window = 0;  // the icon window that shows the face, in that form; else 0
    ResourceId popup_window = 0; // 0 while no popup is open
    ResourceId wm_delete_window = 0;
    bool has_left_click = false; // left_click is set (even to an empty text)
    bool has_middle_click = false;
    // What tells of another window manager: the root's properties that name
    // it (0 for none) and the check window of the one the dock is made for,
    // while its end matters (0 otherwise).
    ResourceId root = 0;
    ResourceId wm_check_atom = 0;
    ResourceId wm_noticeboard_atom = 0;
    ResourceId wm_check_window = 0;
};

// Key code of Escape in the usual PC keyboard mappings; compared raw.
inline constexpr std::uint8_t ESCAPE_KEYCODE = 9;

Action decide_action(const ServerEvent& event, const EventContext& context);

// Whether the open popup still awaits the repaint its own Expose asked for,
// once `action` is done: a flood of Exposes asks for one repaint, and a popup
// closed, forgotten or newly opened (and so painted) needs none.
bool popup_exposed_after(Action action, bool popup_exposed);

// The one repaint of the open popup after the events of a pass.
enum class PopupRepaint {
    None,
    KeepOnFailure, // asked only by a reload: a failure leaves it as it was
    EndOnFailure,  // asked by the popup's own Expose: a failure ends the loop
};
PopupRepaint popup_repaint(bool popup_open, bool popup_exposed, bool settings_changed);
