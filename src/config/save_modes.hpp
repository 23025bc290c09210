// SPDX-License-Identifier: MIT
#pragma once
// The save flow of the two configuration modes: the path, the question before
// overwriting, and the line the mode ends with. The terminal they talk to is a
// parameter, so the flow runs as well on any pair of streams.

#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/command_line.hpp"
#include "config/settings.hpp"

// The longest reply line taken from the terminal, in bytes before its line
// feed: room for any path the system accepts (PATH_MAX, 4096, counts the NUL).
inline constexpr std::size_t MAX_REPLY_BYTES = 4096;

// Where questions are written and replies read: standard error and standard
// input in the program.
struct Terminal {
    std::FILE* in = stdin;
    std::FILE* out = stderr;
};

// A reply typed at a question.
struct Reply {
    std::string text;     // white space trimmed; "" at end of input and when refused
    bool refused = false; // the line was longer than MAX_REPLY_BYTES
};

// Writes `text` to the terminal as it is and flushes.
void say(const Terminal& terminal, std::string_view text);

// Writes `prompt` and reads one line; end of input or a read error give an
// empty reply. A line longer than MAX_REPLY_BYTES is refused: it is read to
// its end but not kept, so an endless line (from /dev/zero, say) costs no
// memory.
Reply prompt_line(std::string_view prompt, const Terminal& terminal = {});

// "y", "Y", "yes" and "YES".
bool is_yes_answer(std::string_view answer);

// Asks "Config already exists at {path}. Overwrite? [y/N] " and tells whether
// the reply is a yes. A refused reply is empty, so it is no yes either.
bool confirm_overwrite(const std::string& path, const Terminal& terminal = {});

// The path the configuration modes save to: the command line's --write-config
// path, else resolve_config_path.
std::optional<std::string> choose_save_path(const CommandLine& command_line);

struct SaveOutcome {
    enum class Kind { Written, Aborted, NoPath };
    Kind kind = Kind::NoPath;
    std::string path;
};

// Chooses the path, asks before replacing whatever exists there, and writes.
// Prints only the overwrite question; the entry reports the outcome. A failed
// write is the error.
std::expected<SaveOutcome, Error> save_config(const Settings& settings,
                                              const CommandLine& command_line,
                                              const Terminal& terminal = {});

// Writes the outcome's line to standard error and returns the exit status.
int report_save_outcome(const std::expected<SaveOutcome, Error>& outcome);
