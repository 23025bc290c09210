// SPDX-License-Identifier: MIT
// The loop's passes against a model of its rules: whole passes of X events,
// SIGHUPs, child exits and deadlines go through the real pass, with a fake in
// place of the server that records every effect asked for, and a model
// written from the rules says what each event and the rest of each pass must
// ask for. The fake also keeps what the server would have: a close, a repaint
// or a second popup for a window that is not the open popup is a finding
// whatever the model says.
//
// Input, one pass after another:
//   byte 1: bit 0 a SIGHUP woke the pass, bits 1-2 the time since the last
//           pass (10 ms, 100 ms, 200 ms or 2 s), bits 3-5 the number of
//           events, bit 6 the pass is at the deadline the last one left
//           instead, bit 7 a reload flips whether left_click is set;
//   byte 2: left_click (bits 0-1), middle_click (2-3), right_click (4-5) as
//           kept / unset / a command / empty; bit 6 click commands fail to
//           start; bit 7 the popup's face finds no memory;
//   byte 3: bit 0 opening the popup fails, 1 closing it fails, 2 repainting
//           it fails, bits 3-5 how many commands end before the pass's end,
//           bit 6 a child's exit woke the pass;
//   then two bytes per event: the first's bits 0-2 the kind, 3-5 the
//   window, 6 the send-event bit, 7 the count; the second the button, the
//   key code or the first data value.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/events.hpp"
#include "frame/loop.hpp"
#include "fuzz_input.hpp"

using namespace std::chrono_literals;

namespace {

constexpr ResourceId DOCK = 0x200001;
constexpr ResourceId INPUT = 0x200002;
constexpr ResourceId ELSEWHERE = 0x300007;
constexpr ResourceId ROOT = 0x3b1;
constexpr ResourceId WM_DELETE = 0x1a3;
constexpr ResourceId OTHER_ATOM = 0x1a4;
constexpr ResourceId FIRST_POPUP = 0x500001;
constexpr ResourceId NEVER_OPENED = 0x4fffff;

using Calls = std::vector<std::string>;

[[noreturn]] void finding(const char* what, const Calls& got, const Calls& expected) {
    std::fprintf(stderr, "events_fuzz: %s\n  got:", what);
    for (const std::string& call : got)
        std::fprintf(stderr, " [%s]", call.c_str());
    std::fprintf(stderr, "\n  expected:");
    for (const std::string& call : expected)
        std::fprintf(stderr, " [%s]", call.c_str());
    std::fprintf(stderr, "\n");
    std::abort();
}

[[noreturn]] void finding(const char* what) {
    finding(what, {}, {});
}

// What the effects answer in the current pass.
struct Answers {
    bool open_fails = false;
    bool close_fails = false;
    bool repaint_fails = false;
    bool no_memory = false;
    bool commands_fail = false;
    bool reload_flips_left = false;
    std::size_t commands_ended = 0;
};

bool starts(const std::optional<std::string>& command, const Answers& answers) {
    return command && !command->empty() && !answers.commands_fail;
}

void flip_left(std::optional<std::string>& left_click) {
    if (left_click)
        left_click.reset();
    else
        left_click = "reloaded";
}

// Records every effect and keeps the windows that exist on the "server".
struct FakeEffects final : LoopEffects {
    Calls calls;
    Answers answers;
    std::set<ResourceId> live_popups;
    ResourceId next_window = FIRST_POPUP;

    std::expected<std::optional<Popup>, Error> open_popup(const Settings&) override {
        calls.push_back("open_popup");
        if (!live_popups.empty())
            finding("a second popup opened while one exists", calls, {});
        if (answers.open_fails)
            return std::unexpected(system_error("open failed"));
        if (answers.no_memory)
            return std::nullopt;
        live_popups.insert(next_window);
        return Popup{.window = next_window++, .gc = 0x600001, .width = 120, .height = 90};
    }
    std::expected<void, Error> close_popup(const Popup& popup) override {
        calls.push_back("close_popup " + std::to_string(popup.window));
        if (live_popups.erase(popup.window) == 0)
            finding("a close sent for a popup that is not open", calls, {});
        if (answers.close_fails)
            return std::unexpected(system_error("close failed"));
        return {};
    }
    std::expected<bool, Error> repaint_popup(const Popup& popup, const Settings&) override {
        calls.push_back("repaint_popup " + std::to_string(popup.window));
        if (!live_popups.contains(popup.window))
            finding("a repaint asked for a popup that is not open", calls, {});
        if (answers.repaint_fails)
            return std::unexpected(system_error("repaint failed"));
        return !answers.no_memory;
    }
    void sample() override { calls.push_back("sample"); }
    std::expected<void, Error> refresh_dock(const Settings&) override {
        calls.push_back("refresh_dock");
        return {};
    }
    bool run_command(const std::optional<std::string>& command) override {
        calls.push_back("run_command " + command.value_or("(unset)"));
        return starts(command, answers);
    }
    std::size_t reap_commands() override {
        calls.push_back("reap_commands");
        return answers.commands_ended;
    }
    void reload(Settings& settings, ReloadTrigger trigger) override {
        calls.push_back(trigger == ReloadTrigger::Sighup ? "reload sighup" : "reload middle");
        if (answers.reload_flips_left)
            flip_left(settings.left_click);
    }
    void write_line(std::string_view line) override {
        calls.push_back("write " + std::string(line));
    }
    std::expected<std::optional<DockIds>, Error> follow_window_manager(bool) override {
        // The events here name no root and no window manager.
        finding("a window manager followed where none was named", calls, {});
    }
};

enum class Result { Continue, Exit, Error };

// The model's states as coverage: an input that reaches a new combination of
// the event just handled and what the pass remembers is kept, so that the
// fuzzer learns sequences (an Expose of the popup, then its destruction, then
// a click) that no single branch of the program tells apart.
__attribute__((section("__libfuzzer_extra_counters"))) std::uint8_t model_states[128];

// The rules, kept apart from the program's table and bookkeeping.
struct Model {
    std::optional<ResourceId> popup;
    ResourceId exposed_popup = 0; // the popup whose own last Expose came in this pass
    bool redraw = false;          // another window's Expose in this pass
    bool reloaded = false;        // a reload in this pass
    std::size_t running = 0;
    // The schedule, on the same clock as the loop: a sample every 2 s from
    // the start, and a SIGHUP reload 100 ms after the first SIGHUP it gathers
    // but never within 200 ms of the last.
    LoopClock::time_point next_sample;
    std::optional<LoopClock::time_point> reload_at;
    std::optional<LoopClock::time_point> last_reload;
    std::optional<std::string> left, middle, right;
    ResourceId next_window = FIRST_POPUP;
    Calls expected;

    Result close(const Answers& answers) {
        expected.push_back("close_popup " + std::to_string(*popup));
        popup.reset();
        return answers.close_fails ? Result::Error : Result::Continue;
    }

    Result open(const Answers& answers) {
        expected.push_back("open_popup");
        if (answers.open_fails)
            return Result::Error;
        if (answers.no_memory) {
            expected.push_back("write Quarlet: cannot open the popup: out of memory\n");
            return Result::Continue;
        }
        popup = next_window++;
        return Result::Continue;
    }

    void run(const std::optional<std::string>& command, const Answers& answers) {
        expected.push_back("run_command " + command.value_or("(unset)"));
        if (starts(command, answers))
            ++running;
    }

    void reload(const char* trigger, const Answers& answers) {
        expected.push_back(std::string("reload ") + trigger);
        if (answers.reload_flips_left)
            flip_left(left);
        reloaded = true;
    }

    Result event(const ServerEvent& event, const Answers& answers) {
        const bool on_popup = popup && event.window == *popup;
        switch (event.kind) {
        case EventKind::ButtonPress:
            if (on_popup)
                return close(answers); // any button
            if (event.window != INPUT)
                return Result::Continue;
            if (event.detail == 1) {
                if (left)
                    run(left, answers);
                else if (popup)
                    return close(answers);
                else
                    return open(answers);
            } else if (event.detail == 2) {
                if (middle)
                    run(middle, answers);
                else
                    reload("middle", answers);
            } else if (event.detail == 3) {
                run(right, answers);
            }
            return Result::Continue;
        case EventKind::KeyPress:
            return on_popup && event.detail == 9 ? close(answers) : Result::Continue;
        case EventKind::FocusOut:
            return on_popup ? close(answers) : Result::Continue;
        case EventKind::ClientMessage:
            if (event.data0 != WM_DELETE)
                return Result::Continue;
            if (on_popup)
                return close(answers);
            if (event.window == DOCK) {
                expected.push_back("write Quarlet: exiting\n");
                return Result::Exit;
            }
            return Result::Continue; // a close message for any other window
        case EventKind::DestroyNotify:
            if (on_popup) {
                popup.reset(); // already gone: no request
                return Result::Continue;
            }
            return event.window == DOCK ? Result::Exit : Result::Continue;
        case EventKind::Expose:
            if (event.count != 0)
                return Result::Continue;
            if (on_popup)
                exposed_popup = *popup;
            else
                redraw = true;
            return Result::Continue;
        case EventKind::ConfigureNotify:
            // The root's size changed: the open popup is opened anew.
            if (!popup || event.window != ROOT)
                return Result::Continue;
            if (close(answers) == Result::Error)
                return Result::Error;
            return open(answers);
        case EventKind::PropertyNotify: // on no root the loop watches
        case EventKind::Other:
            return Result::Continue;
        }
        return Result::Continue;
    }

    // The rest of a pass after its events, at `now`.
    Result after_events(bool sighup, LoopClock::time_point now, const Answers& answers) {
        if (sighup && !reload_at) {
            reload_at = now + 100ms;
            if (last_reload && *last_reload + 200ms > *reload_at)
                reload_at = *last_reload + 200ms;
        }
        if (reload_at && now >= *reload_at) {
            reload_at.reset();
            last_reload = now;
            reload("sighup", answers);
        }
        bool sampled = false;
        if (now >= next_sample) {
            expected.push_back("sample");
            while (next_sample <= now)
                next_sample += 2s;
            sampled = true;
        }
        if (popup) {
            const bool own_expose = exposed_popup == *popup;
            if (own_expose || reloaded) {
                expected.push_back("repaint_popup " + std::to_string(*popup));
                Result result = Result::Continue;
                if (answers.repaint_fails) {
                    result = Result::Error;
                } else if (answers.no_memory) {
                    expected.push_back("write Quarlet: closing the popup: out of memory\n");
                    result = close(answers);
                }
                // Only a repaint its own Expose asked for ends the loop when it fails.
                if (own_expose && result != Result::Continue)
                    return result;
            }
        }
        if (redraw || reloaded || sampled)
            expected.push_back("refresh_dock");
        return Result::Continue;
    }

    void reap(bool child_exited, const Answers& answers) {
        if (child_exited && running > 0) {
            expected.push_back("reap_commands");
            running -= std::min(running, answers.commands_ended);
        }
    }
};

Result result_of(const std::expected<Outcome, Error>& outcome) {
    if (!outcome)
        return Result::Error;
    return *outcome == Outcome::Exit ? Result::Exit : Result::Continue;
}

void set_command(std::optional<std::string>& program, std::optional<std::string>& model,
                 std::uint32_t mode, const char* command) {
    if (mode == 0)
        return; // kept from the last pass (or the last reload)
    if (mode == 1)
        program.reset();
    else
        program = mode == 2 ? command : "";
    model = program;
}

// Compares what was asked for so far, the popup and the command count.
void check(const char* step, const FakeEffects& fake, const Model& model, const LoopState& state,
           Result got, Result expected) {
    if (fake.calls != model.expected)
        finding(step, fake.calls, model.expected);
    if (got != expected) {
        static constexpr const char* NAMES[] = {"goes on", "ends", "fails"};
        std::fprintf(stderr, "events_fuzz: the loop %s, the model %s\n",
                     NAMES[static_cast<int>(got)], NAMES[static_cast<int>(expected)]);
        finding("the step ends differently from the model", fake.calls, model.expected);
    }
    const std::optional<ResourceId> open =
        state.popup ? std::optional<ResourceId>(state.popup->window) : std::nullopt;
    if (open != model.popup)
        finding("the loop holds another popup than the model", fake.calls, model.expected);
    if (state.running_commands != model.running)
        finding("the count of running commands differs from the model");
    if (state.settings.left_click != model.left)
        finding("the settings differ from the model");
}

ResourceId window_for(std::uint32_t choice, const Model& model, ResourceId former) {
    switch (choice) {
    case 0:
        return DOCK;
    case 1:
        return INPUT;
    case 2:
        return model.popup.value_or(former); // the popup, or the last one when none is open
    case 3:
        return former;
    case 4:
        return ELSEWHERE;
    case 5:
        return 0;
    case 6:
        return ROOT;
    default:
        return ELSEWHERE + choice;
    }
}

void note_state(EventKind kind, const Model& model) {
    const std::size_t exposed = model.exposed_popup == 0                             ? 0
                                : model.popup && model.exposed_popup == *model.popup ? 1
                                                                                     : 2;
    const std::size_t index = static_cast<std::size_t>(kind) * 12 + exposed * 4 +
                              (model.popup ? 2 : 0) + (model.redraw || model.reloaded ? 1 : 0);
    ++model_states[index];
}

// Remembers the popup that a step closed or forgot, to aim later events at it.
void forget_former(std::optional<ResourceId> before, const Model& model, ResourceId& former) {
    if (before && model.popup != before)
        former = *before;
}

ServerEvent decode_event(std::string_view& data, const Model& model, ResourceId former) {
    const std::uint32_t first = fuzz::take(data, 1);
    const std::uint32_t second = fuzz::take(data, 1);
    ServerEvent event;
    // Bit fields rather than remainders, so that one flipped bit is one
    // changed field.
    event.kind = static_cast<EventKind>(first & 7);
    event.window = window_for((first >> 3) & 7, model, former);
    event.sent = (first & 0x40) != 0;
    event.count = static_cast<std::uint16_t>(first >> 7);
    switch (event.kind) {
    case EventKind::ButtonPress:
        event.detail = static_cast<std::uint8_t>(1 + second % 5);
        break;
    case EventKind::KeyPress:
        event.detail = (second & 1) != 0 ? ESCAPE_KEYCODE : static_cast<std::uint8_t>(second);
        break;
    case EventKind::ClientMessage:
        event.data0 = (second & 1) != 0 ? WM_DELETE : OTHER_ATOM + (second >> 1);
        break;
    default:
        break;
    }
    return event;
}

// Hands the pass its events one at a time, from the input, and checks each
// one's effects against the model before handing out the next.
struct ModelEvents final : LoopEvents {
    std::string_view& data;
    FakeEffects& fake;
    Model& model;
    const LoopState& state;
    ResourceId& former;
    std::uint32_t left = 0;
    std::optional<ResourceId> popup_before;
    std::optional<Result> last; // the model's result for the event handed out last

    ModelEvents(std::string_view& input, FakeEffects& effects, Model& rules, const LoopState& loop,
                ResourceId& former_popup, std::uint32_t events)
        : data(input), fake(effects), model(rules), state(loop), former(former_popup),
          left(events) {}

    // The effects of the event handed out last, now that the loop has handled it.
    void check_last() {
        if (!last)
            return;
        check("an event asks for other effects than the model", fake, model, state,
              Result::Continue, *last);
        forget_former(popup_before, model, former);
        last.reset();
    }

    std::expected<std::optional<ServerEvent>, Error> next_event() override {
        check_last();
        if (left == 0)
            return std::nullopt;
        --left;
        const ServerEvent event = decode_event(data, model, former);
        // Destroyed by another client before the loop hears of it.
        if (event.kind == EventKind::DestroyNotify)
            fake.live_popups.erase(event.window);
        popup_before = model.popup;
        last = model.event(event, fake.answers);
        note_state(event.kind, model);
        return event;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data = fuzz::as_text(bytes, size);

    LoopClock::time_point now{1000s};
    LoopState state = start_state(
        Settings{}, 2,
        {.window = DOCK, .input_window = INPUT, .wm_delete_window = WM_DELETE, .root = ROOT}, now);
    FakeEffects fake;
    Model model;
    model.next_sample = now + 2s;
    ResourceId former = NEVER_OPENED; // the last popup that was open and is no more

    while (!data.empty()) {
        const std::uint32_t pass = fuzz::take(data, 1);
        const std::uint32_t settings = fuzz::take(data, 1);
        const std::uint32_t failures = fuzz::take(data, 1);
        fake.answers = {
            .open_fails = (failures & 1) != 0,
            .close_fails = (failures & 2) != 0,
            .repaint_fails = (failures & 4) != 0,
            .no_memory = (settings & 0x80) != 0,
            .commands_fail = (settings & 0x40) != 0,
            .reload_flips_left = (pass & 0x80) != 0,
            .commands_ended = (failures >> 3) & 7,
        };
        set_command(state.settings.left_click, model.left, settings & 3, "left");
        set_command(state.settings.middle_click, model.middle, (settings >> 2) & 3, "middle");
        set_command(state.settings.right_click, model.right, (settings >> 4) & 3, "right");

        static constexpr LoopClock::duration STEPS[] = {10ms, 100ms, 200ms, 2s};
        now =
            (pass & 0x40) != 0 ? std::max(now, next_deadline(state)) : now + STEPS[(pass >> 1) & 3];
        const bool sighup = (pass & 1) != 0;
        const Wake wake{.x_input = true, .hang_up = sighup, .child_exited = (failures & 0x40) != 0};

        model.redraw = false;
        model.reloaded = false;
        model.exposed_popup = 0;
        const std::size_t calls_before = fake.calls.size();

        ModelEvents events(data, fake, model, state, former, (pass >> 3) & 7);
        const Result got = result_of(run_pass(state, fake, events, {.wake = wake, .now = now}));
        if (events.last) {
            // The pass ended at that event.
            check("an event ends the pass differently from the model", fake, model, state, got,
                  *events.last);
            return 0;
        }
        const std::optional<ResourceId> before = model.popup;
        Result expected = model.after_events(sighup, now, fake.answers);
        if (expected == Result::Continue)
            model.reap(wake.child_exited, fake.answers);
        check("the pass asks for other effects than the model", fake, model, state, got, expected);
        forget_former(before, model, former);
        if (got != Result::Continue)
            return 0;
        if (next_deadline(state) <= now)
            finding("the next deadline is not in the future");

        // What holds whatever the model says.
        std::size_t repaints = 0;
        std::size_t sighup_reloads = 0;
        for (std::size_t i = calls_before; i < fake.calls.size(); ++i) {
            repaints += fake.calls[i].starts_with("repaint_popup");
            sighup_reloads += fake.calls[i] == "reload sighup";
        }
        if (repaints > 1)
            finding("the popup repainted more than once in a pass", fake.calls, {});
        if (sighup_reloads > 1)
            finding("more than one SIGHUP reload in a pass", fake.calls, {});
        if (fake.live_popups.size() > 1)
            finding("more than one popup exists");
    }
    return 0;
}
