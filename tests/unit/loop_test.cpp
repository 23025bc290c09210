// SPDX-License-Identifier: MIT
// The loop's bookkeeping through its effects seam: actions and passes in, the
// effects asked for out, recorded by a fake instead of done on a server.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "frame/loop.hpp"
#include "frame/main_loop.hpp"
#include "frame/process_control.hpp"

namespace {

constexpr XId FIRST_POPUP = 0x500001;

// Records every effect as one line and answers as told.
struct RecordingEffects final : LoopEffects {
    std::vector<std::string> calls;

    bool popup_memory = true;   // open_popup and repaint_popup find memory for the face
    bool repaint_fails = false; // repaint_popup's upload fails
    bool commands_start = true;
    std::size_t commands_ended = 0; // what reap_commands answers
    Rgb reloaded_color{7, 7, 7};    // what a reload sets
    XId next_window = FIRST_POPUP;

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
};

using Calls = std::vector<std::string>;

Popup open_popup_record() {
    return {.window = 0x400001, .gc = 0x400002, .width = 120, .height = 90};
}

LoopState state_with_popup() {
    LoopState state;
    state.popup = open_popup_record();
    return state;
}

// The start of a pass, as the loop clears it.
void start_pass(LoopState& state) {
    state.redraw_pending = false;
    state.popup_exposed = false;
}

// ---- Actions --------------------------------------------------------------------

TEST(LoopActions, ForgettingADestroyedPopupSendsNothing) {
    LoopState state = state_with_popup();
    RecordingEffects effects;
    ASSERT_EQ(perform_action(Action::ForgetPopup, state, effects), Outcome::Continue);
    EXPECT_FALSE(state.popup);
    EXPECT_EQ(effects.calls, Calls{});
    // Nor does the end of the pass repaint or close it.
    ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    EXPECT_EQ(effects.calls, Calls{});
}

TEST(LoopActions, OpeningAndClosingGoThroughTheEffects) {
    LoopState state;
    RecordingEffects effects;
    ASSERT_EQ(perform_action(Action::OpenPopup, state, effects), Outcome::Continue);
    ASSERT_TRUE(state.popup);
    EXPECT_EQ(state.popup->window, FIRST_POPUP);
    ASSERT_EQ(perform_action(Action::ClosePopup, state, effects), Outcome::Continue);
    EXPECT_FALSE(state.popup);
    EXPECT_EQ(effects.calls, (Calls{"open_popup", "close_popup " + std::to_string(FIRST_POPUP)}));
}

// A screen that changed size: the open popup goes and a new one is placed on
// the screen as it is now.
TEST(LoopActions, ReopeningClosesTheOpenPopupAndOpensANewOne) {
    LoopState state = state_with_popup();
    RecordingEffects effects;
    ASSERT_EQ(perform_action(Action::ReopenPopup, state, effects), Outcome::Continue);
    ASSERT_TRUE(state.popup);
    EXPECT_EQ(state.popup->window, FIRST_POPUP);
    EXPECT_EQ(effects.calls,
              (Calls{"close_popup " + std::to_string(open_popup_record().window), "open_popup"}));
}

TEST(LoopActions, APopupWithoutMemoryForItsFaceStaysClosed) {
    LoopState state;
    RecordingEffects effects;
    effects.popup_memory = false;
    ASSERT_EQ(perform_action(Action::OpenPopup, state, effects), Outcome::Continue);
    EXPECT_FALSE(state.popup);
    EXPECT_EQ(effects.calls,
              (Calls{"open_popup", "write Quarlet: cannot open the popup: out of memory\n"}));
}

TEST(LoopActions, EachStartedCommandIsCountedUntilReaped) {
    LoopState state;
    state.settings.left_click = "left";
    state.settings.right_click = "right";
    RecordingEffects effects;
    ASSERT_TRUE(perform_action(Action::RunLeftClick, state, effects));
    ASSERT_TRUE(perform_action(Action::RunRightClick, state, effects));
    effects.commands_start = false; // unset, empty, or the fork failed
    ASSERT_TRUE(perform_action(Action::RunMiddleClick, state, effects));
    EXPECT_EQ(state.running_commands, 2u);
    EXPECT_EQ(effects.calls,
              (Calls{"run_command left", "run_command right", "run_command (unset)"}));
}

TEST(LoopActions, MiddleClickReloadRedrawsTheDockInTheSamePass) {
    LoopState state;
    state.first_pass = false;
    RecordingEffects effects;
    start_pass(state);
    ASSERT_TRUE(perform_action(Action::Reload, state, effects));
    ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    ASSERT_TRUE(finish_pass(state, effects, false));
    EXPECT_EQ(effects.calls, (Calls{"reload middle", "refresh_dock red 7"}));
}

TEST(LoopActions, OnlyTheCloseMessageSaysGoodbye) {
    // Whether or not the settings ask for quiet.
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        LoopState state;
        state.settings.quiet = quiet;
        RecordingEffects effects;
        EXPECT_EQ(perform_action(Action::Exit, state, effects), Outcome::Exit);
        EXPECT_EQ(perform_action(Action::ExitQuietly, state, effects), Outcome::Exit);
        EXPECT_EQ(effects.calls, Calls{"write Quarlet: exiting\n"});
    }
}

// ---- One pass's events, each decided with the loop's state as it is then -------

constexpr XId DOCK = 0x200001;
constexpr XId INPUT = 0x200002;
constexpr XId WM_DELETE = 0x1a3;
constexpr XId POPUP = 0x400001; // open_popup_record()'s window
constexpr std::uint8_t KEY_A = 38;

// The dock as the loop knows it, without a connection.
DockWindow dock_record() {
    DockWindow dock;
    dock.window = DOCK;
    dock.input_window = INPUT;
    dock.wm_delete_window = WM_DELETE;
    return dock;
}

// What the loop's drain does with each event: the table decides with the
// state left by the events before it.
Outcome drain(const std::vector<XEvent>& events, LoopState& state, LoopEffects& effects) {
    const DockWindow dock = dock_record();
    for (const XEvent& event : events) {
        auto outcome =
            perform_action(decide_action(event, event_context(state, dock)), state, effects);
        EXPECT_TRUE(outcome.has_value());
        if (!outcome || *outcome == Outcome::Exit)
            return Outcome::Exit;
    }
    return Outcome::Continue;
}

struct Drain {
    std::string name;
    std::vector<XEvent> events; // with the popup open
    Calls calls;
    bool popup_stays_open;
    Outcome outcome = Outcome::Continue;
};

std::ostream& operator<<(std::ostream& os, const Drain& row) {
    return os << row.name;
}

XEvent close_message(XId window) {
    return {.kind = EventKind::ClientMessage, .window = window, .data0 = WM_DELETE};
}

class OnePass : public ::testing::TestWithParam<Drain> {};

TEST_P(OnePass, LeavesThePopupAndTheLoopAsTheRulesSay) {
    const Drain& row = GetParam();
    LoopState state = state_with_popup();
    state.first_pass = false;
    RecordingEffects effects;
    start_pass(state);
    EXPECT_EQ(drain(row.events, state, effects), row.outcome);
    if (row.outcome == Outcome::Continue) {
        ASSERT_TRUE(reload_and_repaint_pending(state, effects));
        ASSERT_TRUE(finish_pass(state, effects, false));
    }
    EXPECT_EQ(effects.calls, row.calls);
    EXPECT_EQ(state.popup.has_value(), row.popup_stays_open);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, OnePass,
    ::testing::Values(
        // A double click on the close button of the popup's title bar: the
        // second message names a popup already closed in this pass.
        Drain{"TwoCloseMessagesForThePopupCloseItOnce",
              {close_message(POPUP), close_message(POPUP)},
              {"close_popup " + std::to_string(POPUP)},
              false},
        Drain{"ACloseMessageForTheInputWindowEndsNothing", {close_message(INPUT)}, {}, true},
        Drain{"TheDocksOwnCloseMessageEndsTheLoop",
              {close_message(POPUP), close_message(INPUT), close_message(DOCK)},
              {"close_popup " + std::to_string(POPUP), "write Quarlet: exiting\n"},
              false,
              Outcome::Exit},
        Drain{"OtherKeysAndTheWheelLeaveThePopupOpen",
              {{.kind = EventKind::KeyPress, .window = POPUP, .detail = KEY_A},
               {.kind = EventKind::ButtonPress, .window = INPUT, .detail = 4},
               {.kind = EventKind::ButtonPress, .window = INPUT, .detail = 5}},
              {},
              true}),
    [](const ::testing::TestParamInfo<Drain>& info) { return info.param.name; });

// A sample tick redraws the dock and leaves the open popup alone.
TEST(LoopPassEnd, ASampleTickKeepsThePopupOpen) {
    LoopState state = state_with_popup();
    state.first_pass = false;
    RecordingEffects effects;
    start_pass(state);
    ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    ASSERT_TRUE(finish_pass(state, effects, true));
    EXPECT_EQ(effects.calls, Calls{"refresh_dock red 0"});
    EXPECT_TRUE(state.popup);
}

// ---- SIGHUP ---------------------------------------------------------------------

// The real handler: several SIGHUPs before a pass set one flag.
class LoopSighup : public ::testing::Test {
  protected:
    void SetUp() override {
        reload_requested.store(false);
        install_sighup_handler();
    }
    void TearDown() override { restore_default_sighup(); }
};

TEST_F(LoopSighup, SeveralBeforeAPassAreOneReload) {
    LoopState state;
    RecordingEffects effects;
    std::raise(SIGHUP);
    std::raise(SIGHUP);
    std::raise(SIGHUP);
    start_pass(state);
    ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    EXPECT_TRUE(state.redraw_pending);
    start_pass(state);
    ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    EXPECT_FALSE(state.redraw_pending);
    EXPECT_EQ(effects.calls, Calls{"reload sighup"});
}

// A storm over several passes: at most one reload in each pass that some of
// it reached, none in a pass it did not.
TEST_F(LoopSighup, AStormIsOneReloadPerPass) {
    LoopState state;
    RecordingEffects effects;
    const int signals_before_pass[] = {50, 0, 1, 20, 0};
    for (int signals : signals_before_pass) {
        for (int i = 0; i < signals; ++i)
            std::raise(SIGHUP);
        start_pass(state);
        ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    }
    EXPECT_EQ(effects.calls, (Calls{"reload sighup", "reload sighup", "reload sighup"}));
}

TEST_F(LoopSighup, RepaintsTheOpenPopupAndTheDockWithTheNewSettings) {
    LoopState state = state_with_popup();
    state.first_pass = false;
    RecordingEffects effects;
    effects.reloaded_color = {42, 0, 0};
    std::raise(SIGHUP);
    start_pass(state);
    ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    ASSERT_TRUE(finish_pass(state, effects, false));
    EXPECT_EQ(effects.calls,
              (Calls{"reload sighup", "repaint_popup " + std::to_string(0x400001) + " red 42",
                     "refresh_dock red 42"}));
}

TEST_F(LoopSighup, AFailedRepaintAfterItKeepsThePopupAndTheLoop) {
    LoopState state = state_with_popup();
    RecordingEffects effects;
    effects.repaint_fails = true;
    std::raise(SIGHUP);
    start_pass(state);
    EXPECT_TRUE(reload_and_repaint_pending(state, effects));
    EXPECT_TRUE(state.popup);
}

// ---- The end of a pass ----------------------------------------------------------

struct PassEnd {
    std::string name;
    bool first_pass;
    bool redraw_pending;
    bool sampled;
    bool draws;
};

std::ostream& operator<<(std::ostream& os, const PassEnd& row) {
    return os << row.name;
}

class DockDrawing : public ::testing::TestWithParam<PassEnd> {};

TEST_P(DockDrawing, HappensOnlyWhenSomethingChanged) {
    const PassEnd& row = GetParam();
    LoopState state;
    state.first_pass = row.first_pass;
    state.redraw_pending = row.redraw_pending;
    RecordingEffects effects;
    ASSERT_TRUE(finish_pass(state, effects, row.sampled));
    EXPECT_EQ(effects.calls, row.draws ? Calls{"refresh_dock red 0"} : Calls{});
    EXPECT_FALSE(state.first_pass);
}

INSTANTIATE_TEST_SUITE_P(Loop, DockDrawing,
                         ::testing::Values(PassEnd{"FirstPass", true, false, false, true},
                                           PassEnd{"Sampled", false, false, true, true},
                                           PassEnd{"RedrawPending", false, true, false, true},
                                           PassEnd{"Idle", false, false, false, false}),
                         [](const auto& info) { return info.param.name; });

TEST(LoopCommands, ChildrenAreReapedOnlyWhileSomeRun) {
    LoopState state;
    state.first_pass = false;
    RecordingEffects effects;
    ASSERT_TRUE(finish_pass(state, effects, false));
    EXPECT_EQ(effects.calls, Calls{});

    state.running_commands = 2;
    effects.commands_ended = 1;
    ASSERT_TRUE(finish_pass(state, effects, false));
    EXPECT_EQ(state.running_commands, 1u);
    // Children the loop did not count (a reap that finds more) never wrap around.
    effects.commands_ended = 5;
    ASSERT_TRUE(finish_pass(state, effects, false));
    EXPECT_EQ(state.running_commands, 0u);
    ASSERT_TRUE(finish_pass(state, effects, false));
    EXPECT_EQ(effects.calls, (Calls{"reap_commands", "reap_commands"}));
}

// ---- The popup's repaint after a pass -------------------------------------------

// The actions of one pass's drain, and the one repaint of the popup after it.
struct Pass {
    std::string name;
    bool popup_open; // when the pass begins
    std::vector<Action> actions;
    PopupRepaint repaint;
};

std::ostream& operator<<(std::ostream& os, const Pass& pass) {
    return os << pass.name;
}

class PopupRepaintAfterDrain : public ::testing::TestWithParam<Pass> {};

// Every repaint fails, so the pass shows whether it was asked at all, how
// often, and whether its failure ends the loop.
TEST_P(PopupRepaintAfterDrain, IsOneRepaintForEverythingThatAskedForIt) {
    const Pass& pass = GetParam();
    LoopState state = pass.popup_open ? state_with_popup() : LoopState{};
    RecordingEffects effects;
    effects.repaint_fails = true;
    start_pass(state);
    for (Action action : pass.actions)
        ASSERT_EQ(perform_action(action, state, effects), Outcome::Continue);
    const std::size_t before = effects.calls.size();
    const bool ended = !reload_and_repaint_pending(state, effects);

    std::size_t repaints = 0;
    for (std::size_t i = before; i < effects.calls.size(); ++i)
        repaints += effects.calls[i].starts_with("repaint_popup ") ? 1 : 0;
    EXPECT_EQ(repaints, pass.repaint == PopupRepaint::None ? 0u : 1u);
    EXPECT_EQ(ended, pass.repaint == PopupRepaint::EndOnFailure);
}

INSTANTIATE_TEST_SUITE_P(
    Loop, PopupRepaintAfterDrain,
    ::testing::Values(
        Pass{"NothingAsked", true, {Action::Nothing}, PopupRepaint::None},
        Pass{"AFloodOfExposesIsOneRepaint", true, std::vector<Action>(2000, Action::RepaintPopup),
             PopupRepaint::EndOnFailure},
        Pass{"ExposeAndReloadAreOneRepaintThatMustNotFail",
             true,
             {Action::RepaintPopup, Action::Reload},
             PopupRepaint::EndOnFailure},
        Pass{"ReloadAloneMayFail", true, {Action::Reload}, PopupRepaint::KeepOnFailure},
        Pass{"DockExposeAloneMayFail", true, {Action::Redraw}, PopupRepaint::KeepOnFailure},
        Pass{"ClosedLaterInThePassIsNotRepainted",
             true,
             {Action::RepaintPopup, Action::ClosePopup},
             PopupRepaint::None},
        Pass{"DestroyedLaterInThePassIsNotRepainted",
             true,
             {Action::RepaintPopup, Action::Reload, Action::ForgetPopup},
             PopupRepaint::None},
        // The new popup was painted when it opened.
        Pass{"ReopenedAfterItsExposeIsNotRepainted",
             true,
             {Action::RepaintPopup, Action::ClosePopup, Action::OpenPopup},
             PopupRepaint::None},
        Pass{"NewPopupExposedIsRepainted",
             false,
             {Action::OpenPopup, Action::RepaintPopup, Action::RepaintPopup},
             PopupRepaint::EndOnFailure},
        Pass{"ReloadWithThePopupClosedRepaintsNothing",
             false,
             {Action::Reload},
             PopupRepaint::None}),
    [](const ::testing::TestParamInfo<Pass>& info) { return info.param.name; });

TEST(LoopPopupRepaint, APopupWithoutMemoryForItsFaceIsClosed) {
    LoopState state = state_with_popup();
    RecordingEffects effects;
    effects.popup_memory = false;
    start_pass(state);
    ASSERT_TRUE(perform_action(Action::RepaintPopup, state, effects));
    ASSERT_TRUE(reload_and_repaint_pending(state, effects));
    EXPECT_FALSE(state.popup);
    const std::string window = std::to_string(0x400001);
    EXPECT_EQ(effects.calls, (Calls{"repaint_popup " + window + " red 0",
                                    "write Quarlet: closing the popup: out of memory\n",
                                    "close_popup " + window}));
}

} // namespace
