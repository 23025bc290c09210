// SPDX-License-Identifier: MIT
#pragma once
// The loop's bookkeeping, apart from what it does to the world: its state as a
// plain record, its effects behind a small interface (the program's act on the
// X server, a test's record what was asked).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/reload.hpp"
#include "config/settings.hpp"
#include "frame/events.hpp"
#include "x11/popup.hpp"

// What the loop remembers from pass to pass.
struct LoopState {
    Settings settings;
    std::optional<Popup> popup;
    bool redraw_pending = false;
    // The open popup's own Expose asked for a repaint in this pass.
    bool popup_exposed = false;
    bool first_pass = true;
    // Click commands started and not yet collected; children are only reaped
    // while there are some.
    std::size_t running_commands = 0;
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
    // with `rebuild`); true when they were made anew.
    virtual std::expected<bool, Error> follow_window_manager(bool rebuild) = 0;
};

// How an event leaves the loop.
enum class Outcome { Continue, Exit };

// Carries out the action the table chose for one event.
std::expected<Outcome, Error> perform_action(Action action, LoopState& state, LoopEffects& effects);

// Once per pass, right after the event drain: a SIGHUP reload (several
// SIGHUPs before it are one), then the one repaint of the open popup that its
// Exposes, a reload or a dock exposure asked for. Fails only when a repaint
// its own Expose asked for fails.
std::expected<void, Error> reload_and_repaint_pending(LoopState& state, LoopEffects& effects);

// The end of a pass: draws the dock on the first pass, after a sample
// (`sampled`) or when a redraw is pending, then collects ended click commands.
std::expected<void, Error> finish_pass(LoopState& state, LoopEffects& effects, bool sampled);
