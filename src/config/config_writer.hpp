// SPDX-License-Identifier: MIT
#pragma once
// The annotated configuration file, its safe writing, and the save flow of the
// two configuration modes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/args.hpp"
#include "base/error.hpp"
#include "config/settings.hpp"

// The annotated text: every key explained, written as an active line
// when it differs from the default and as a commented-out default otherwise.
std::string render_config_text(const Settings& settings);

// Fails when a text value cannot be written so that the file reads back to
// it: not valid UTF-8, a line feed or carriage return, or white space at
// either end. The error names the key.
std::expected<void, Error> check_config_values(const Settings& settings);

// Refuses settings that check_config_values refuses, before touching anything.
// Writes the rendered text to `path`, creating missing parent directories.
// The text goes to a temporary file beside the target, is flushed to disk and
// then renamed over the target, so the old file survives any failure. A
// symbolic link is kept and the file it points to is replaced; an existing
// file keeps its permission bits, a new one gets 0666 reduced by the umask.
// Where the directory refuses the temporary file but the existing regular
// file is writable, that file is truncated and rewritten in place instead.
std::expected<void, Error> write_config_file(const std::string& path, const Settings& settings);

// The longest reply line taken from standard input, in bytes before its line
// feed: room for any path the system accepts (PATH_MAX, 4096, counts the NUL).
inline constexpr std::size_t MAX_REPLY_BYTES = 4096;

// A reply typed at a question.
struct Reply {
    std::string text;     // white space trimmed; "" at end of input and when refused
    bool refused = false; // the line was longer than MAX_REPLY_BYTES
};

// Writes `prompt` to standard error and reads one line from standard input;
// end of input or a read error give an empty reply. A line longer than
// MAX_REPLY_BYTES is refused: it is read to its end but not kept, so an
// endless line (from /dev/zero, say) costs no memory.
Reply prompt_line(std::string_view prompt);

// "y", "Y", "yes" and "YES".
bool is_yes_answer(std::string_view answer);

// The path the configuration modes save to: the argument after the first
// "--write-config" unless it is missing or begins with "--", else
// resolve_config_path.
std::optional<std::string> choose_save_path(const Args& args);

struct SaveOutcome {
    enum class Kind { Written, Aborted, NoPath };
    Kind kind = Kind::NoPath;
    std::string path;
};

// Chooses the path, asks before replacing whatever exists there, and writes.
// Prints only the overwrite question; the entry reports the outcome. A failed
// write is the error.
std::expected<SaveOutcome, Error> save_config(const Settings& settings, const Args& args);

// Writes the outcome's line to standard error and returns the exit status.
int report_save_outcome(const std::expected<SaveOutcome, Error>& outcome);
