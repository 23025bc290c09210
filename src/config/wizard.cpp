// SPDX-License-Identifier: MIT
#include "config/wizard.hpp"

namespace {

// Runs the interactive configuration: asks for one setting after another, edits a copy of the
// settings with the accepted replies and passes the result to save_config. The question code
// reaches the user only through the WizardConsole callbacks, which run_configure_wizard binds to
// the terminal. Each prompt shows the current value, and plain Enter keeps it.
std::string bracketed(const std::optional<std::string>& command) {
    std::string text = "[";
    text += command.value_or("none");
    text += "]";
    return text;
}

void ask_command(const WizardConsole& console, std::string_view label,
                 std::optional<std::string>& command) {
    Reply reply = console.ask(std::string(label) + " " + bracketed(command) + ": ");
    // Only a non-empty reply replaces the command, so Enter leaves a set command set and an unset
    // one unset.
    if (!reply.text.empty())
        command = reply.text;
}

void ask_color(const WizardConsole& console, std::string_view label, Rgb& color) {
    Reply reply = console.ask(std::string(label) + " R,G,B [" + format_rgb(color) + "]: ");
    // A refused reply has empty text too, but it must go on to the parser so that the user sees
    // the remark; only plain Enter returns silently.
    if (reply.text.empty() && !reply.refused)
        return;
    if (std::optional<Rgb> parsed = parse_rgb(reply.text))
        color = *parsed;
    else
        console.say("  Invalid color, keeping current\n");
}

} // namespace

Settings ask_wizard_questions(Settings s, const WizardConsole& console) {
    // A refused reply is empty, which no question takes for a value.
    Reply reply = console.ask("Update interval in seconds [" + std::to_string(s.interval) + "]: ");
    // Only an out-of-range number gets a remark; any other fault keeps the interval silently.
    if (auto n = parse_interval(reply.text))
        s.interval = *n;
    else if (n.error() == NumberFault::OutOfRange)
        console.say("  Minimum interval is 1 second, keeping " + std::to_string(s.interval) + "\n");

    reply = console.ask("Window size (64-1024) [" + std::to_string(s.size) + "]: ");
    if (auto n = parse_size(reply.text))
        s.size = *n;
    else if (n.error() == NumberFault::OutOfRange)
        console.say("  Invalid size, keeping " + std::to_string(s.size) + "\n");

    std::optional<std::string> font_suggestion = console.suggest_font();
    std::string suffix;
    // A configured font hides the suggestion. The suggestion is only displayed: Enter leaves an
    // unset font unset and does not store the suggested path.
    if (s.font)
        suffix = " [" + *s.font + "]";
    else if (font_suggestion)
        suffix = " [auto: " + *font_suggestion + "]";
    reply = console.ask("Font path (Enter for auto-detect)" + suffix + ": ");
    if (!reply.text.empty())
        s.font = reply.text;

    ask_color(console, "Main color", s.color);
    ask_color(console, "Dim color", s.dim_color);
    ask_command(console, "Left click command", s.left_click);
    ask_command(console, "Middle click command", s.middle_click);
    ask_command(console, "Right click command", s.right_click);

    reply = console.ask(std::string("Run in the background? [") + (s.background ? "Y/n" : "y/N") +
                        "]: ");
    if (!reply.text.empty() || reply.refused)
        s.background = is_yes_answer(reply.text);
    return s;
}

std::expected<SaveOutcome, Error>
run_configure_wizard(const Settings& settings, const CommandLine& command_line,
                     const std::function<std::optional<std::string>()>& suggest_font,
                     const Terminal& terminal) {
    // The lambdas hold `terminal` by reference, so this console must not outlive the call.
    WizardConsole console{
        [&](std::string_view prompt) { return prompt_line(prompt, terminal); },
        [&](std::string_view text) { say(terminal, text); },
        suggest_font,
    };
    console.say("Quarlet: interactive configuration\n\n");
    Settings edited = ask_wizard_questions(settings, console);
    return save_config(edited, command_line, terminal);
}
