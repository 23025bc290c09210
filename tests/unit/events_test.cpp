// SPDX-License-Identifier: MIT
// The monitor's whole event table, decided without a server: plain event
// records in, actions out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/events.hpp"

namespace {

constexpr ResourceId ROOT = 0x3b1;
constexpr ResourceId DOCK = 0x200001;
constexpr ResourceId INPUT = 0x200003;
constexpr ResourceId POPUP = 0x200005;
constexpr ResourceId OTHER = 0x400001;
constexpr ResourceId WM_DELETE = 301;
constexpr ResourceId OTHER_ATOM = 302;
constexpr ResourceId ICON = 0x200007; // the icon window, in that form
constexpr ResourceId CHECK =
    0x600002; // the check window of the window manager the dock is made for
constexpr ResourceId CHECK_ATOM = 303;       // _NET_SUPPORTING_WM_CHECK
constexpr ResourceId NOTICEBOARD_ATOM = 304; // _WINDOWMAKER_NOTICEBOARD

ServerEvent button(ResourceId window, std::uint8_t detail) {
    return {.kind = EventKind::ButtonPress, .window = window, .detail = detail};
}

ServerEvent key(ResourceId window, std::uint8_t code) {
    return {.kind = EventKind::KeyPress, .window = window, .detail = code};
}

ServerEvent focus_out(ResourceId window) {
    return {.kind = EventKind::FocusOut, .window = window};
}

ServerEvent client_message(ResourceId window, ResourceId first_word) {
    return {.kind = EventKind::ClientMessage, .window = window, .data0 = first_word};
}

ServerEvent destroyed(ResourceId window) {
    return {.kind = EventKind::DestroyNotify, .window = window};
}

ServerEvent property(ResourceId window, ResourceId atom) {
    return {.kind = EventKind::PropertyNotify, .window = window, .atom = atom};
}

ServerEvent expose(ResourceId window, std::uint16_t count) {
    return {.kind = EventKind::Expose, .window = window, .count = count};
}

ServerEvent configured(ResourceId window) {
    return {.kind = EventKind::ConfigureNotify, .window = window};
}

// An event the monitor does not act on, about `window`.
ServerEvent other(ResourceId window) {
    return {.kind = EventKind::Other, .window = window};
}

// The loop's situation: is the popup open, which click commands are set.
struct Situation {
    bool popup_open = false;
    bool left_click = false;
    bool middle_click = false;
    bool icon_dock = false; // the icon-window form, under a window manager that watches for it
};

EventContext context(Situation s) {
    return {
        .dock_window = DOCK,
        .input_window = INPUT,
        .icon_window = s.icon_dock ? ICON : ResourceId{0},
        .popup_window = s.popup_open ? POPUP : ResourceId{0},
        .wm_delete_window = WM_DELETE,
        .has_left_click = s.left_click,
        .has_middle_click = s.middle_click,
        .root = ROOT,
        .wm_check_atom = CHECK_ATOM,
        .wm_noticeboard_atom = NOTICEBOARD_ATOM,
        .wm_check_window = s.icon_dock ? CHECK : ResourceId{0},
    };
}

struct Row {
    std::string name;
    ServerEvent event;
    Situation situation;
    Action action;
};

std::ostream& operator<<(std::ostream& os, const Row& row) {
    return os << row.name;
}

const Situation closed{};
const Situation open{.popup_open = true};
const Situation commands{.left_click = true, .middle_click = true};
const Situation open_with_commands{.popup_open = true, .left_click = true, .middle_click = true};
const Situation icon_dock{.icon_dock = true};

class EventTable : public ::testing::TestWithParam<Row> {};

TEST_P(EventTable, ChoosesTheAction) {
    const Row& row = GetParam();
    EXPECT_EQ(decide_action(row.event, context(row.situation)), row.action);
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, EventTable,
    ::testing::Values(
        // Clicks on the dock's input window.
        Row{"LeftOpensThePopup", button(INPUT, 1), closed, Action::OpenPopup},
        Row{"LeftAgainClosesIt", button(INPUT, 1), open, Action::ClosePopup},
        Row{"LeftRunsItsCommandInstead", button(INPUT, 1), commands, Action::RunLeftClick},
        Row{"LeftCommandEvenWithThePopupOpen", button(INPUT, 1), open_with_commands,
            Action::RunLeftClick},
        Row{"MiddleWithoutCommandReloads", button(INPUT, 2), closed, Action::Reload},
        Row{"MiddleRunsItsCommand", button(INPUT, 2), commands, Action::RunMiddleClick},
        Row{"RightRunsItsCommand", button(INPUT, 3), closed, Action::RunRightClick},
        Row{"WheelUpDoesNothing", button(INPUT, 4), open, Action::Nothing},
        Row{"WheelDownDoesNothing", button(INPUT, 5), closed, Action::Nothing},
        Row{"ButtonEightDoesNothing", button(INPUT, 8), closed, Action::Nothing},
        Row{"ClickOnTheDockItselfDoesNothing", button(DOCK, 1), closed, Action::Nothing},
        Row{"ClickElsewhereDoesNothing", button(OTHER, 1), open, Action::Nothing},
        // The popup.
        Row{"AnyButtonInThePopupClosesIt", button(POPUP, 3), open_with_commands,
            Action::ClosePopup},
        Row{"WheelInThePopupClosesIt", button(POPUP, 4), open, Action::ClosePopup},
        Row{"EscapeInThePopupClosesIt", key(POPUP, ESCAPE_KEYCODE), open, Action::ClosePopup},
        Row{"OtherKeyInThePopupDoesNothing", key(POPUP, 38), open, Action::Nothing},
        Row{"EscapeElsewhereDoesNothing", key(DOCK, ESCAPE_KEYCODE), open, Action::Nothing},
        Row{"FocusLossClosesThePopup", focus_out(POPUP), open, Action::ClosePopup},
        Row{"FocusLossElsewhereDoesNothing", focus_out(DOCK), open, Action::Nothing},
        Row{"CloseMessageForThePopupClosesIt", client_message(POPUP, WM_DELETE), open,
            Action::ClosePopup},
        Row{"DestroyedPopupIsForgotten", destroyed(POPUP), open, Action::ForgetPopup},
        Row{"PopupExposeRepaintsIt", expose(POPUP, 0), open, Action::RepaintPopup},
        Row{"PopupExposeWithMoreToComeWaits", expose(POPUP, 2), open, Action::Nothing},
        // A stale popup id after the popup closed is just another window.
        Row{"StalePopupClickDoesNothing", button(POPUP, 1), closed, Action::Nothing},
        Row{"StalePopupExposeRedrawsTheDock", expose(POPUP, 0), closed, Action::Redraw},
        Row{"StalePopupDestroyDoesNothing", destroyed(POPUP), closed, Action::Nothing},
        // A window manager may send its close request twice (a double click
        // on the close button): the second finds the popup already closed.
        Row{"StalePopupCloseMessageDoesNothing", client_message(POPUP, WM_DELETE), closed,
            Action::Nothing},
        // The dock window and the window manager.
        Row{"CloseMessageExits", client_message(DOCK, WM_DELETE), closed, Action::Exit},
        Row{"CloseMessageExitsWithThePopupOpen", client_message(DOCK, WM_DELETE), open,
            Action::Exit},
        Row{"OtherClientMessageDoesNothing", client_message(DOCK, OTHER_ATOM), closed,
            Action::Nothing},
        // Only the dock window's own close request ends the program.
        Row{"CloseMessageForTheInputWindowDoesNothing", client_message(INPUT, WM_DELETE), open,
            Action::Nothing},
        Row{"CloseMessageForAnotherWindowDoesNothing", client_message(OTHER, WM_DELETE), closed,
            Action::Nothing},
        Row{"DestroyedDockExitsQuietly", destroyed(DOCK), open, Action::ExitQuietly},
        Row{"DestroyedOtherWindowDoesNothing", destroyed(OTHER), closed, Action::Nothing},
        Row{"DockExposeRedraws", expose(DOCK, 0), open, Action::Redraw},
        Row{"DockExposeWithMoreToComeWaits", expose(DOCK, 1), closed, Action::Nothing},
        // Another window manager: one that starts or is replaced names itself
        // on the root; the end of the one the icon-window form is made for is
        // its check window's end; an icon window gone is made anew.
        Row{"NewCheckWindowAsksAgain", property(ROOT, CHECK_ATOM), closed,
            Action::AskWindowManager},
        Row{"NoticeboardAsksAgain", property(ROOT, NOTICEBOARD_ATOM), icon_dock,
            Action::AskWindowManager},
        Row{"OtherRootPropertyDoesNothing", property(ROOT, OTHER_ATOM), closed, Action::Nothing},
        Row{"CheckAtomOnAnotherWindowDoesNothing", property(OTHER, CHECK_ATOM), closed,
            Action::Nothing},
        Row{"NoAtomDoesNothing", property(ROOT, 0), closed, Action::Nothing},
        Row{"EndedWindowManagerAsksAgain", destroyed(CHECK), icon_dock, Action::AskWindowManager},
        Row{"CheckWindowNotWatchedDoesNothing", destroyed(CHECK), closed, Action::Nothing},
        Row{"DestroyedIconWindowIsMadeAnew", destroyed(ICON), icon_dock, Action::RebuildDock},
        Row{"DestroyedDockExitsInTheIconForm", destroyed(DOCK), icon_dock, Action::ExitQuietly},
        Row{"ClickOnTheIconWindowsInputOpensThePopup", button(INPUT, 1), icon_dock,
            Action::OpenPopup},
        Row{"IconWindowExposeRedraws", expose(ICON, 0), icon_dock, Action::Redraw},
        // The flag bit of events sent by another client is ignored.
        Row{"SentCloseMessageExits",
            [] {
                ServerEvent e = client_message(DOCK, WM_DELETE);
                e.sent = true;
                return e;
            }(),
            closed, Action::Exit},
        // Everything else, request errors included.
        // (which of them becomes Other is the decoder's table, x_event_test).
        Row{"RequestErrorDoesNothing", other(0), open, Action::Nothing},
        // The root's size changed: the open popup is placed anew; nothing else
        // that is configured matters.
        Row{"ScreenResizedReopensTheOpenPopup", configured(ROOT), open, Action::ReopenPopup},
        Row{"ScreenResizedWithoutPopupDoesNothing", configured(ROOT), closed, Action::Nothing},
        Row{"DockConfiguredDoesNothing", configured(DOCK), open, Action::Nothing},
        Row{"PopupConfiguredDoesNothing", configured(POPUP), open, Action::Nothing},
        Row{"MapNotifyDoesNothing", other(DOCK), closed, Action::Nothing},
        Row{"ButtonReleaseDoesNothing", other(INPUT), open, Action::Nothing}),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
