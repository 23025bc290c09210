// SPDX-License-Identifier: MIT
#pragma once
// The --configure mode: the questions on the terminal, then the save flow.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/save_modes.hpp"
#include "config/settings.hpp"

// How the questions reach the user: `ask` shows a prompt and returns the
// reply (as prompt_line does), `say` writes text, and `suggest_font` is called
// once, right before the font question, for fontconfig's answer.
struct WizardConsole {
    std::function<Reply(std::string_view prompt)> ask;
    std::function<void(std::string_view text)> say;
    std::function<std::optional<std::string>()> suggest_font;
};

// Asks the questions on a copy of `settings` and returns the edited copy. A
// refused (over-long) reply counts as an invalid one: it changes nothing,
// with the question's remark where it has one, except at the background
// question, where every reply that is not yes means no.
Settings ask_wizard_questions(Settings settings, const WizardConsole& console);

// The whole mode on the terminal (standard input and standard error in the
// program): the opening line, the questions (with one call of `suggest_font`,
// fontconfig's answer, before the font question) and save_config.
std::expected<SaveOutcome, Error>
run_configure_wizard(const Settings& settings, const CommandLine& command_line,
                     const std::function<std::optional<std::string>()>& suggest_font,
                     const Terminal& terminal = {});
