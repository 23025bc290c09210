// SPDX-License-Identifier: MIT
#include "config/save_modes.hpp"

#include <sys/stat.h>

#include "base/output.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/config_writer.hpp"

// The flush matters because a prompt ends without a line feed, so a buffered stream could hold it
// back while the program waits for the reply.
void say(const Terminal& terminal, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), terminal.out);
    std::fflush(terminal.out);
}

// The unlocked reads take no stream lock, so no other thread may use `terminal.in` meanwhile. `c`
// stays an int so that a 0xFF byte is not mistaken for EOF.
Reply prompt_line(std::string_view prompt, const Terminal& terminal) {
    say(terminal, prompt);
    std::string line;
    bool too_long = false;
    for (int c = getc_unlocked(terminal.in); c != EOF && c != '\n';
         c = getc_unlocked(terminal.in)) {
        // The limit counts raw bytes before trimming: 4096 are kept, and the 4097th marks the line
        // refused while the loop still drains it, so the next prompt starts on a fresh line.
        if (line.size() < MAX_REPLY_BYTES)
            line += static_cast<char>(c);
        else
            too_long = true;
    }
    if (too_long)
        return Reply{"", true};
    return Reply{std::string(trim_white_space(line)), false};
}

bool is_yes_answer(std::string_view answer) {
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

bool confirm_overwrite(const std::string& path, const Terminal& terminal) {
    Reply answer = prompt_line(
        "Config already exists at " + to_valid_utf8(path) + ". Overwrite? [y/N] ", terminal);
    return is_yes_answer(answer.text);
}

std::optional<std::string> choose_save_path(const CommandLine& command_line) {
    if (command_line.save_path)
        return command_line.save_path;
    return resolve_config_path(command_line);
}

std::expected<SaveOutcome, Error>
save_config(const Settings& settings, const CommandLine& command_line, const Terminal& terminal) {
    std::optional<std::string> path = choose_save_path(command_line);
    if (!path)
        return SaveOutcome{SaveOutcome::Kind::NoPath, ""};
    // Refused before the overwrite question: no answer could make it work.
    if (auto checked = check_config_values(settings); !checked)
        return pass_error(checked);
    struct stat st {};
    // The question is asked only when stat succeeds. Since stat follows symbolic links, a dangling
    // link counts as nothing there and is not asked about.
    if (::stat(path->c_str(), &st) == 0 && !confirm_overwrite(*path, terminal))
        return SaveOutcome{SaveOutcome::Kind::Aborted, *path};
    if (auto written = write_config_file(*path, settings); !written)
        return pass_error(written);
    return SaveOutcome{SaveOutcome::Kind::Written, *path};
}

// Declining the overwrite is a normal end with status 0, while a missing path gives 1 and an error
// takes its status from report_fatal_error.
int report_save_outcome(const std::expected<SaveOutcome, Error>& saved) {
    if (!saved)
        return report_fatal_error(saved.error());
    const SaveOutcome& outcome = *saved;
    switch (outcome.kind) {
    case SaveOutcome::Kind::NoPath:
        write_stderr("Cannot determine config path (HOME not set)\n");
        return 1;
    case SaveOutcome::Kind::Aborted:
        write_stderr("Aborted.\n");
        return 0;
    case SaveOutcome::Kind::Written:
        write_stderr("Config written to " + to_valid_utf8(outcome.path) + "\n");
        return 0;
    }
    // Reached only if `kind` holds a value outside its enumerators.
    return 1;
}
