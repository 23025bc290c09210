// SPDX-License-Identifier: MIT
// The loop's passes through its seams: what woke it, the time and a list of
// events in, the effects asked for out, recorded by a fake instead of done on
// a server. Every test runs whole passes, as the loop does.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "frame/loop.hpp"

using namespace std::chrono_literals;

namespace {

constexpr ResourceId DOCK = 0x200001;
constexpr ResourceId INPUT = 0x200002;
constexpr ResourceId WM_DELETE = 0x1a3;
constexpr ResourceId ROOT = 0x1d1;
constexpr ResourceId WM_CHECK = 0x1c4;    // the atom of the root's window-manager property
constexpr ResourceId NEW_DOCK = 0x200011; // the windows made anew for another window manager
constexpr ResourceId NEW_INPUT = 0x200012;
constexpr ResourceId NEW_ICON = 0x200013;
constexpr ResourceId POPUP = 0x400001;       // the popup a test starts with
constexpr ResourceId FIRST_POPUP = 0x500001; // the first one the fake opens
constexpr std::uint8_t KEY_A = 38;

// Records every effect as one line and answers as told.
struct RecordingEffects final : LoopEffects {
    std::vector<std::string> calls;

    bool popup_memory = true;   // open_popup and repaint_popup find memory for the face
    bool repaint_fails = false; // repaint_popup's upload fails
    bool commands_start = true;
    std::size_t commands_ended = 0; // what reap_commands answers
    Rgb reloaded_color{7, 7, 7};    // what a reload sets
    ResourceId next_window = FIRST_POPUP;
    bool form_changes = false; // what follow_window_manager finds

    std::expected<std::optional<Popup>, Error> open_popup(const Settings&) override {
        calls.push_back("open_popup");
        if (!popup_memory)
            return std::nullopt;
        return Popup{.window = next_window++, .gc = 0x600001, .width = 120, .height = 90};
    }
    std::expected<void, Error> close_popup(const Popup& popup) override {
        calls.push_back("close_popup " + std::to_string(popup.window));
        return {};
    }
    std::expected<bool, Error> repaint_popup(const Popup& popup,
                                             const Settings& settings) override {
        calls.push_back("repaint_popup " + std::to_string(popup.window) + " red " +
                        std::to_string(settings.color.r));
        if (repaint_fails)
            return std::unexpected(system_error("repaint failed"));
        return popup_memory;
    }
    void sample() override { calls.push_back("sample"); }
    std::expected<void, Error> refresh_dock(const Settings& settings) override {
        calls.push_back("refresh_dock red " + std::to_string(settings.color.r));
        return {};
    }
    bool run_command(const std::optional<std::string>& command) override {
        calls.push_back("run_command " + command.value_or("(unset)"));
        return commands_start;
    }
    std::size_t reap_commands() override {
        calls.push_back("reap_commands");
        return commands_ended;
    }
    void reload(Settings& settings, ReloadTrigger trigger) override {
        calls.push_back(trigger == ReloadTrigger::Sighup ? "reload sighup" : "reload middle");
        settings.color = reloaded_color;
    }
    void write_line(std::string_view line) override {
        calls.push_back("write " + std::string(line));
    }
    std::expected<std::optional<DockIds>, Error> follow_window_manager(bool rebuild) override {
        calls.push_back(rebuild ? "rebuild_dock" : "ask_window_manager");
        if (!rebuild && !form_changes)
            return std::nullopt;
        return DockIds{.window = NEW_DOCK,
                       .input_window = NEW_INPUT,
                       .icon_window = NEW_ICON,
                       .wm_delete_window = WM_DELETE,
                       .root = ROOT,
                       .wm_check_atom = WM_CHECK};
    }
};

// The events of one pass, handed out in order.
struct ListedEvents final : LoopEvents {
    std::deque<ServerEvent> events;
    std::size_t taken = 0;
    std::expected<std::optional<ServerEvent>, Error> next_event() override {
        if (events.empty())
            return std::nullopt;
        ++taken;
        ServerEvent event = events.front();
        events.pop_front();
        return event;
    }
};

using Calls = std::vector<std::string>;
const std::string POPUP_ID = std::to_string(POPUP);

ServerEvent button(ResourceId window, std::uint8_t detail) {
    return {.kind = EventKind::ButtonPress, .window = window, .detail = detail};
}
ServerEvent expose(ResourceId window) {
    return {.kind = EventKind::Expose, .window = window, .count = 0};
}
ServerEvent close_message(ResourceId window) {
    return {.kind = EventKind::ClientMessage, .window = window, .data0 = WM_DELETE};
}
ServerEvent key(ResourceId window, std::uint8_t code) {
    return {.kind = EventKind::KeyPress, .window = window, .detail = code};
}
ServerEvent destroyed(ResourceId window) {
    return {.kind = EventKind::DestroyNotify, .window = window};
}
ServerEvent configured(ResourceId window) {
    return {.kind = EventKind::ConfigureNotify, .window = window};
}
ServerEvent property_changed(ResourceId window, ResourceId atom) {
    return {.kind = EventKind::PropertyNotify, .window = window, .atom = atom};
}

const LoopClock::time_point START{1000s};

// A loop as it stands after start-up at START (interval 2 s), and the passes
// it runs.
struct Loop {
    LoopState state;
    RecordingEffects effects;

    explicit Loop(bool popup_open = false) {
        state = start_state(Settings{}, 2,
                            {.window = DOCK,
                             .input_window = INPUT,
                             .wm_delete_window = WM_DELETE,
                             .root = ROOT,
                             .wm_check_atom = WM_CHECK},
                            START);
        if (popup_open)
            state.popup = Popup{.window = POPUP, .gc = 0x400002, .width = 120, .height = 90};
    }

    // One pass at `now`, woken as `wake` says, with `events` arrived.
    std::expected<Outcome, Error> pass(Wake wake, LoopClock::time_point now,
                                       std::vector<ServerEvent> events = {}) {
        ListedEvents listed;
        listed.events.assign(events.begin(), events.end());
        auto outcome = run_pass(state, effects, listed, {.wake = wake, .now = now});
        if (outcome && *outcome == Outcome::Continue) {
            EXPECT_TRUE(listed.events.empty()) << "events left for a later pass";
        }
        return outcome;
    }
    // A pass woken by X input shortly after start-up, before any deadline.
    std::expected<Outcome, Error> events(std::vector<ServerEvent> events) {
        return pass({.x_input = true}, START + 10ms, std::move(events));
    }
    // Passes as the loop runs them with nothing else happening: each at the
    // deadline the last one left, `late` after it. Returns the times of the passes.
    std::vector<LoopClock::time_point> run_to_deadlines(int passes,
                                                        LoopClock::duration late = 0ms) {
        std::vector<LoopClock::time_point> times;
        for (int i = 0; i < passes; ++i) {
            times.push_back(next_deadline(state) + late);
            EXPECT_TRUE(pass({}, times.back()));
        }
        return times;
    }
};

std::size_t count(const Calls& calls, const std::string& call) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// ---- What a pass does with what woke it -------------------------------------------

TEST(LoopPass, AnXWakeWithNothingInItDrawsNothing) {
    Loop loop;
    ASSERT_EQ(loop.events({}), Outcome::Continue);
    EXPECT_EQ(loop.effects.calls, Calls{});
}

TEST(LoopPass, EventsAreReadOnlyWhenTheWaitSawInput) {
    Loop loop;
    ListedEvents listed;
    listed.events = {expose(DOCK)};
    // Woken by the deadline only: what libxcb holds is not its business.
    ASSERT_TRUE(run_pass(loop.state, loop.effects, listed, {.wake = {}, .now = START + 1s}));
    EXPECT_EQ(listed.taken, 0u);
    EXPECT_EQ(loop.effects.calls, Calls{});
}

TEST(LoopPass, AChildWakeReapsOnlyWhileCommandsRun) {
    Loop loop;
    loop.state.settings.right_click = "xterm";
    ASSERT_TRUE(loop.pass({.child_exited = true}, START + 10ms)); // nothing started
    EXPECT_EQ(loop.effects.calls, Calls{});

    ASSERT_TRUE(loop.events({button(INPUT, 3), button(INPUT, 3)}));
    EXPECT_EQ(loop.state.running_commands, 2u);
    loop.effects.commands_ended = 1;
    ASSERT_TRUE(loop.pass({.child_exited = true}, START + 20ms));
    EXPECT_EQ(loop.state.running_commands, 1u);
    // A reap that finds more children than the loop counted never wraps around.
    loop.effects.commands_ended = 5;
    ASSERT_TRUE(loop.pass({.child_exited = true}, START + 30ms));
    EXPECT_EQ(loop.state.running_commands, 0u);
    EXPECT_EQ(loop.effects.calls,
              (Calls{"run_command xterm", "run_command xterm", "reap_commands", "reap_commands"}));
}

// Another window manager takes over: when the dock's form changes, its
// windows are new, the popup beside the old ones closes, the dock is drawn
// afresh, and the events that follow are decided on the new windows. The
// settings and the commands started stay.
TEST(LoopPass, ANewDockFormClosesThePopupAndRedrawsTheDock) {
    const std::string closing = "close_popup " + POPUP_ID;
    struct Case {
        const char* what;
        bool form_changes;
        Calls calls;
    };
    const Case cases[] = {
        {"same form", false, {"ask_window_manager"}},
        {"new form", true, {"ask_window_manager", closing, "refresh_dock red 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loop loop(true);
        loop.state.running_commands = 2;
        loop.effects.form_changes = c.form_changes;
        ASSERT_TRUE(loop.events({property_changed(ROOT, WM_CHECK)}));
        EXPECT_EQ(loop.effects.calls, c.calls);
        EXPECT_EQ(loop.state.popup.has_value(), !c.form_changes);
        EXPECT_EQ(loop.state.running_commands, 2u) << "the commands started are still counted";
        EXPECT_EQ(loop.state.dock.window, c.form_changes ? NEW_DOCK : DOCK);
    }

    // The icon window destroyed under the dock is made again at once.
    Loop loop;
    loop.state.dock.icon_window = 0x200003;
    ASSERT_TRUE(loop.events({destroyed(0x200003), button(NEW_INPUT, 1)}));
    EXPECT_EQ(loop.effects.calls, (Calls{"rebuild_dock", "open_popup", "refresh_dock red 0"}));
}

TEST(LoopPass, ADockExposeRedrawsTheDockButNotThePopup) {
    Loop loop(true);
    ASSERT_TRUE(loop.events({expose(DOCK)}));
    EXPECT_EQ(loop.effects.calls, Calls{"refresh_dock red 0"});
    // Asked once: the next pass draws nothing.
    ASSERT_TRUE(loop.events({}));
    EXPECT_EQ(loop.effects.calls.size(), 1u);
}

// ---- Samples on a schedule ----------------------------------------------------------

TEST(LoopSamples, ASampleFiresAtItsDeadlineAndNotBefore) {
    Loop loop(true);
    EXPECT_EQ(next_deadline(loop.state), START + 2s);
    ASSERT_TRUE(loop.pass({}, START + 2s - 1ms));
    EXPECT_EQ(loop.effects.calls, Calls{});
    ASSERT_TRUE(loop.pass({}, START + 2s));
    // The open popup keeps the figures it was painted with.
    EXPECT_EQ(loop.effects.calls, (Calls{"sample", "refresh_dock red 0"}));
    EXPECT_EQ(next_deadline(loop.state), START + 4s);
    EXPECT_TRUE(loop.state.popup);
}

TEST(LoopSamples, ThirtySamplesSpanThirtyIntervalsWithoutDrift) {
    Loop loop;
    // Every wake comes a little late, as it does on a busy machine.
    const auto times = loop.run_to_deadlines(30, 7ms);
    EXPECT_EQ(count(loop.effects.calls, "sample"), 30u);
    EXPECT_EQ(times.back() - times.front(), 29 * 2s);
    EXPECT_EQ(next_deadline(loop.state), START + 31 * 2s);
}

TEST(LoopSamples, AStallGivesOneSampleAndAFutureDeadline) {
    Loop loop;
    loop.run_to_deadlines(2);
    // Stopped (SIGSTOP, a suspended machine) for a minute and a bit.
    const LoopClock::time_point woke = START + 4s + 61s + 300ms;
    ASSERT_TRUE(loop.pass({}, woke));
    EXPECT_EQ(count(loop.effects.calls, "sample"), 3u);
    // Still on the schedule, and the next one after the wake.
    EXPECT_EQ(next_deadline(loop.state), START + 66s);
    ASSERT_TRUE(loop.pass({.x_input = true}, woke + 1ms));
    EXPECT_EQ(count(loop.effects.calls, "sample"), 3u);
}

// ---- SIGHUP ---------------------------------------------------------------------

TEST(LoopSighup, AHangUpWakeReloadsOnceWithinTheGatheringTime) {
    Loop loop;
    const LoopClock::time_point hup = START + 500ms;
    ASSERT_TRUE(loop.pass({.hang_up = true}, hup));
    EXPECT_EQ(loop.effects.calls, Calls{});
    EXPECT_EQ(next_deadline(loop.state), hup + RELOAD_GATHER);
    EXPECT_LE(RELOAD_GATHER, 200ms);
    loop.run_to_deadlines(1);
    EXPECT_EQ(loop.effects.calls, (Calls{"reload sighup", "refresh_dock red 7"}));
    // Done: the loop sleeps to the sample again.
    EXPECT_EQ(next_deadline(loop.state), START + 2s);
}

TEST(LoopSighup, TwoHangUpsTenMillisecondsApartAreOneReload) {
    Loop loop;
    ASSERT_TRUE(loop.pass({.hang_up = true}, START + 500ms));
    ASSERT_TRUE(loop.pass({.hang_up = true}, START + 510ms));
    loop.run_to_deadlines(1);
    EXPECT_EQ(loop.effects.calls, (Calls{"reload sighup", "refresh_dock red 7"}));
    EXPECT_EQ(loop.effects.calls.size(), 2u);
}

// A storm: a hang-up wake every millisecond for a second and a half. At most
// one reload in any 200 ms, and every SIGHUP has a reload at most 200 ms after
// it (the last ones too).
TEST(LoopSighup, AStormIsAtMostOneReloadIn200MsAndNoneComesLate) {
    Loop loop;
    std::vector<LoopClock::time_point> hangups;
    std::vector<LoopClock::time_point> reloads;
    auto pass = [&](Wake wake, LoopClock::time_point now) {
        const std::size_t before = loop.effects.calls.size();
        ASSERT_TRUE(loop.pass(wake, now));
        if (std::find(loop.effects.calls.begin() + static_cast<long>(before),
                      loop.effects.calls.end(), "reload sighup") != loop.effects.calls.end())
            reloads.push_back(now);
    };
    for (int ms = 0; ms < 1500; ++ms) {
        hangups.push_back(START + std::chrono::milliseconds(ms));
        pass({.hang_up = true}, hangups.back());
    }
    pass({}, next_deadline(loop.state));
    EXPECT_FALSE(loop.state.reload_due);
    EXPECT_EQ(next_deadline(loop.state), START + 2s);

    for (std::size_t i = 1; i < reloads.size(); ++i)
        EXPECT_GE(reloads[i] - reloads[i - 1], 200ms);
    for (LoopClock::time_point hangup : hangups) {
        auto reload = std::lower_bound(reloads.begin(), reloads.end(), hangup);
        ASSERT_NE(reload, reloads.end());
        EXPECT_LE(*reload - hangup, 200ms);
    }
}

TEST(LoopSighup, RepaintsTheOpenPopupAndTheDockWithTheNewSettings) {
    Loop loop(true);
    loop.effects.reloaded_color = {42, 0, 0};
    ASSERT_TRUE(loop.pass({.hang_up = true}, START + 100ms));
    loop.run_to_deadlines(1);
    EXPECT_EQ(loop.effects.calls, (Calls{"reload sighup", "repaint_popup " + POPUP_ID + " red 42",
                                         "refresh_dock red 42"}));
}

TEST(LoopSighup, AFailedRepaintAfterItKeepsThePopupAndTheLoop) {
    Loop loop(true);
    loop.effects.repaint_fails = true;
    ASSERT_TRUE(loop.pass({.hang_up = true}, START + 100ms));
    EXPECT_TRUE(loop.pass({}, START + 300ms));
    EXPECT_TRUE(loop.state.popup);
}

TEST(LoopSighup, AMiddleClickReloadsAtOnce) {
    Loop loop;
    ASSERT_TRUE(loop.events({button(INPUT, 2)}));
    EXPECT_EQ(loop.effects.calls, (Calls{"reload middle", "refresh_dock red 7"}));
}

// ---- Clicks and the popup ---------------------------------------------------------

// A screen that changed size: the open popup goes and a new one is placed on
// the screen as it is now; with none open nothing happens.
TEST(LoopPopup, ARootConfigureReopensTheOpenPopup) {
    Loop loop(true);
    ASSERT_TRUE(loop.events({configured(ROOT)}));
    ASSERT_TRUE(loop.state.popup);
    EXPECT_EQ(loop.state.popup->window, FIRST_POPUP);
    EXPECT_EQ(loop.effects.calls, (Calls{"close_popup " + POPUP_ID, "open_popup"}));

    Loop closed;
    ASSERT_TRUE(closed.events({configured(ROOT), configured(DOCK)}));
    EXPECT_EQ(closed.effects.calls, Calls{});
}

TEST(LoopPopup, ClicksOpenAndCloseItThroughTheEffects) {
    Loop loop;
    ASSERT_TRUE(loop.events({button(INPUT, 1)}));
    ASSERT_TRUE(loop.state.popup);
    EXPECT_EQ(loop.state.popup->window, FIRST_POPUP);
    ASSERT_TRUE(loop.events({button(INPUT, 1)}));
    EXPECT_FALSE(loop.state.popup);
    EXPECT_TRUE(loop.state.popup_closed);
    EXPECT_EQ(loop.effects.calls,
              (Calls{"open_popup", "close_popup " + std::to_string(FIRST_POPUP)}));
}

TEST(LoopPopup, ADestroyedPopupIsForgottenWithoutRequests) {
    Loop loop(true);
    ASSERT_TRUE(loop.events({expose(POPUP), destroyed(POPUP)}));
    EXPECT_FALSE(loop.state.popup);
    EXPECT_TRUE(loop.state.popup_closed);
    EXPECT_EQ(loop.effects.calls, Calls{});
}

TEST(LoopPopup, WithoutMemoryForItsFaceItStaysClosed) {
    Loop loop;
    loop.effects.popup_memory = false;
    ASSERT_TRUE(loop.events({button(INPUT, 1)}));
    EXPECT_FALSE(loop.state.popup);
    EXPECT_EQ(loop.effects.calls,
              (Calls{"open_popup", "write Quarlet: cannot open the popup: out of memory\n"}));
}

TEST(LoopPopup, ARepaintWithoutMemoryClosesIt) {
    Loop loop(true);
    loop.effects.popup_memory = false;
    ASSERT_TRUE(loop.events({expose(POPUP)}));
    EXPECT_FALSE(loop.state.popup);
    EXPECT_EQ(loop.effects.calls, (Calls{"repaint_popup " + POPUP_ID + " red 0",
                                         "write Quarlet: closing the popup: out of memory\n",
                                         "close_popup " + POPUP_ID}));
}

TEST(LoopCommands, EachStartedCommandIsCounted) {
    Loop loop;
    loop.state.settings.left_click = "left";
    loop.state.settings.right_click = "right";
    ASSERT_TRUE(loop.events({button(INPUT, 1), button(INPUT, 3)}));
    loop.effects.commands_start = false; // unset, empty, or the fork failed
    loop.state.settings.middle_click = "";
    ASSERT_TRUE(loop.events({button(INPUT, 2)}));
    EXPECT_EQ(loop.state.running_commands, 2u);
    EXPECT_EQ(loop.effects.calls, (Calls{"run_command left", "run_command right", "run_command "}));
}

TEST(LoopExit, OnlyTheCloseMessageSaysGoodbye) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        Loop closed;
        closed.state.settings.quiet = quiet;
        EXPECT_EQ(closed.events({close_message(DOCK), expose(DOCK)}), Outcome::Exit);
        EXPECT_EQ(closed.effects.calls, Calls{"write Quarlet: exiting\n"});
        Loop destroyed_dock;
        EXPECT_EQ(destroyed_dock.events({destroyed(DOCK)}), Outcome::Exit);
        EXPECT_EQ(destroyed_dock.effects.calls, Calls{});
    }
}

// ---- One pass's events, each decided on the state as it is then -------------------

struct Drain {
    std::string name;
    std::vector<ServerEvent> events; // with the popup open
    Calls calls;
    bool popup_stays_open;
    Outcome outcome = Outcome::Continue;
};

std::ostream& operator<<(std::ostream& os, const Drain& row) {
    return os << row.name;
}

class OnePass : public ::testing::TestWithParam<Drain> {};

TEST_P(OnePass, LeavesThePopupAndTheLoopAsTheRulesSay) {
    const Drain& row = GetParam();
    Loop loop(true);
    EXPECT_EQ(loop.events(row.events), row.outcome);
    EXPECT_EQ(loop.effects.calls, row.calls);
    EXPECT_EQ(loop.state.popup.has_value(), row.popup_stays_open);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, OnePass,
    ::testing::Values(
        // A double click on the close button of the popup's title bar: the
        // second message names a popup already closed in this pass.
        Drain{"TwoCloseMessagesForThePopupCloseItOnce",
              {close_message(POPUP), close_message(POPUP)},
              {"close_popup " + POPUP_ID},
              false},
        Drain{"ACloseMessageForTheInputWindowEndsNothing", {close_message(INPUT)}, {}, true},
        Drain{"TheDocksOwnCloseMessageEndsTheLoop",
              {close_message(POPUP), close_message(INPUT), close_message(DOCK)},
              {"close_popup " + POPUP_ID, "write Quarlet: exiting\n"},
              false,
              Outcome::Exit},
        Drain{"OtherKeysAndTheWheelLeaveThePopupOpen",
              {key(POPUP, KEY_A), button(INPUT, 4), button(INPUT, 5)},
              {},
              true},
        Drain{"AFloodOfExposesIsOneRepaint",
              std::vector<ServerEvent>(2000, expose(POPUP)),
              {"repaint_popup " + POPUP_ID + " red 0"},
              true},
        Drain{"ExposeAndReloadAreOneRepaintAndOneDockFrame",
              {expose(POPUP), button(INPUT, 2), expose(DOCK)},
              {"reload middle", "repaint_popup " + POPUP_ID + " red 7", "refresh_dock red 7"},
              true},
        Drain{"ClosedLaterInThePassIsNotRepainted",
              {expose(POPUP), key(POPUP, ESCAPE_KEYCODE)},
              {"close_popup " + POPUP_ID},
              false},
        // The new popup was painted when it opened.
        Drain{"ReopenedAfterItsExposeIsNotRepainted",
              {expose(POPUP), button(INPUT, 1), button(INPUT, 1)},
              {"close_popup " + POPUP_ID, "open_popup"},
              true}),
    [](const ::testing::TestParamInfo<Drain>& info) { return info.param.name; });

// ---- Which repaint failures end the loop ----------------------------------------

struct Repaint {
    std::string name;
    std::vector<ServerEvent> events; // with the popup open; every repaint fails
    bool ends;
};

std::ostream& operator<<(std::ostream& os, const Repaint& row) {
    return os << row.name;
}

class FailedPopupRepaint : public ::testing::TestWithParam<Repaint> {};

TEST_P(FailedPopupRepaint, EndsTheLoopOnlyWhenItsOwnExposeAskedForIt) {
    Loop loop(true);
    loop.effects.repaint_fails = true;
    auto outcome = loop.events(GetParam().events);
    EXPECT_EQ(!outcome, GetParam().ends);
    EXPECT_EQ(count(loop.effects.calls, "repaint_popup " + POPUP_ID + " red 0") +
                  count(loop.effects.calls, "repaint_popup " + POPUP_ID + " red 7"),
              1u);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, FailedPopupRepaint,
    ::testing::Values(Repaint{"OwnExpose", {expose(POPUP)}, true},
                      Repaint{"OwnExposeAndReload", {expose(POPUP), button(INPUT, 2)}, true},
                      Repaint{"ReloadAlone", {button(INPUT, 2)}, false}),
    [](const ::testing::TestParamInfo<Repaint>& info) { return info.param.name; });

} // namespace
