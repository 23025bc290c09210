// SPDX-License-Identifier: MIT
#pragma once
// One pass of the loop, apart from what it does to the world: its state as a
// plain record, its events from a source and its effects behind a small
// interface (the program's act on the X server, a test's record what was asked).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/reload.hpp"
#include "config/settings.hpp"
#include "frame/events.hpp"
#include "frame/waiter.hpp"
#include "x11/popup.hpp"

// SIGHUPs that come within this time of the first are one reload, made when
// it has passed; and two reloads for SIGHUPs are at least RELOAD_SPACING
// apart, so that a reload comes at most 200 ms after its SIGHUP and a storm of
// them is at most one reload in 200 ms.
inline constexpr std::chrono::milliseconds RELOAD_GATHER{100};
inline constexpr std::chrono::milliseconds RELOAD_SPACING{200};

// The dock's windows and atoms, as the event table compares them.
struct DockIds {
    ResourceId window = 0;       // the top-level window the window manager closes
    ResourceId input_window = 0; // the input-only child that takes the clicks
    ResourceId icon_window = 0;  // the icon window that shows the face, in that form; else 0
    ResourceId wm_delete_window = 0;
    // What tells of another window manager: the root's properties that name
    // it and the check window of the one the dock is made for, while its end
    // matters (0 otherwise).
    ResourceId root = 0;
    ResourceId wm_check_atom = 0;
    ResourceId wm_noticeboard_atom = 0;
    ResourceId wm_check_window = 0;
};

// What the loop remembers from pass to pass.
struct LoopState {
    Settings settings;
    DockIds dock;
    std::optional<Popup> popup;
    // The time between samples, as start-up read it; a reload keeps it.
    std::chrono::seconds interval{2};
    // When the next sample is due; always in the future after a pass.
    LoopClock::time_point next_sample;
    // When the reload that SIGHUPs asked for is made, and when the last was.
    std::optional<LoopClock::time_point> reload_due;
    std::optional<LoopClock::time_point> last_sighup_reload;
    // Asked for by the events of this pass: the dock's own Expose, and a
    // reload (which repaints the dock and the open popup).
    bool dock_dirty = false;
    bool settings_changed = false;
    // The open popup's own Expose asked for a repaint in this pass.
    bool popup_exposed = false;
    // A popup closed (or was destroyed) since the loop last tidied up.
    bool popup_closed = false;
    // Click commands started and not yet collected.
    std::size_t running_commands = 0;
};

// The state the loop starts with at `now`: the running settings, and the
// first sample one `interval` (seconds, as start-up read it) on.
LoopState start_state(const Settings& settings, std::uint64_t interval, const DockIds& dock,
                      LoopClock::time_point now);

// The events of a pass, one at a time, without waiting.
struct LoopEvents {
    virtual ~LoopEvents() = default;
    // The next event, or nothing once none is left; an error ends the loop.
    virtual std::expected<std::optional<ServerEvent>, Error> next_event() = 0;
};

// Everything the loop does beyond its own state.
struct LoopEffects {
    virtual ~LoopEffects() = default;
    // Opens the popup beside the dock, painted with the current figures;
    // nothing when memory for its picture is short.
    virtual std::expected<std::optional<Popup>, Error> open_popup(const Settings& settings) = 0;
    // Frees the popup's graphics context and window.
    virtual std::expected<void, Error> close_popup(const Popup& popup) = 0;
    // Paints the open popup anew; false when memory for its picture is short.
    virtual std::expected<bool, Error> repaint_popup(const Popup& popup,
                                                     const Settings& settings) = 0;
    // Reads the counters anew.
    virtual void sample() = 0;
    // Paints the dock face with the current figures and uploads it.
    virtual std::expected<void, Error> refresh_dock(const Settings& settings) = 0;
    // Starts a click command without waiting; true when a child was started.
    virtual bool run_command(const std::optional<std::string>& command) = 0;
    // Collects the started children that have ended; returns how many.
    virtual std::size_t reap_commands() = 0;
    // Rebuilds the settings from the file and the command line.
    virtual void reload(Settings& settings, ReloadTrigger trigger) = 0;
    // One line on standard error.
    virtual void write_line(std::string_view line) = 0;
    // Asks which window manager runs now and gives the dock the form it
    // takes there, making its windows anew when the form changes (or always,
    // with `rebuild`); the new windows' ids when they were made anew.
    virtual std::expected<std::optional<DockIds>, Error> follow_window_manager(bool rebuild) = 0;
};

// What a pass starts from: what ended the wait before it, and the time then.
struct PassInput {
    Wake wake;
    LoopClock::time_point now;
};

// How a pass leaves the loop.
enum class Outcome { Continue, Exit };

// One pass: on X input, every event that has arrived, each decided on the
// state it finds; then the reload SIGHUPs asked for once it is due, the sample
// once it is due, the one repaint of the open popup that its Exposes or a
// reload asked for, the dock refreshed when its Expose, a reload or the sample
// asked for it, and on a child's exit, the ended click commands collected.
std::expected<Outcome, Error> run_pass(LoopState& state, LoopEffects& effects, LoopEvents& events,
                                       const PassInput& input);

// The time the loop sleeps until after a pass: the next sample, or the
// gathered reload when that comes first.
LoopClock::time_point next_deadline(const LoopState& state);

// The sample after the one due at `due`, on the same schedule (due plus whole
// intervals) and after `now`: however late a sample comes, the next is on time
// and there is no burst to catch up.
LoopClock::time_point following_sample(LoopClock::time_point due, std::chrono::seconds interval,
                                       LoopClock::time_point now);

// What the event table needs to know about the loop right now.
EventContext event_context(const LoopState& state);

// Carries out the action the table chose for one event.
std::expected<Outcome, Error> perform_action(Action action, LoopState& state, LoopEffects& effects);
