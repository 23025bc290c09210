// SPDX-License-Identifier: MIT
#pragma once
// The one error value that travels back to the entry.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

struct Error {
    enum class Kind {
        Message, // a text the program builds itself; shown quoted
        System,  // an operating-system or X client library failure; shown as a description
        Line,    // a complete line of its own, shown without the "Error: " prefix
    };
    Kind kind = Kind::Message;
    std::string text;
    int os_code = 0; // the errno behind a System error, 0 when there is none
};

// An error whose text is one of the program's own messages.
Error message_error(std::string text);
// An operating-system error: "{context}: {strerror} (os error {code})", or
// without the context prefix when the context is empty.
Error os_error(int errnum, std::string_view context = {});
// Any other described failure (X connection errors and the like).
Error system_error(std::string description);
// A failure that is reported as its own line, such as "Quarlet: fork failed".
Error line_error(std::string line);

// "{strerror text} (os error {code})"
std::string os_error_text(int errnum);

// The text with the escapes of a quoted string, without the quotes: a
// backslash before a double quote or a backslash; n, r, t and 0 after one for
// those characters; u{hex} after one for every other control character (C0,
// DEL and, UTF-8 encoded, C1); x and two hex digits after one for every byte
// that does not begin a valid UTF-8 sequence (a raw 0x9b gives \x9b, while
// U+009B, the same control encoded in UTF-8, gives \u{9b}). Valid UTF-8 text
// without control characters is left as it is. No byte of the result can
// break the line or steer a terminal.
std::string escape_text(std::string_view text);

// The same escapes for a text shown between single quotes inside a line of
// its own: double quotes and backslashes stay as they are, so text without
// control characters and invalid bytes is shown unchanged.
std::string escape_controls(std::string_view text);

// The text after "Error: ": quoted and escaped for messages, the description otherwise.
std::string render_error(const Error& error);

// Writes "Error: {rendering}" (or a Line error's own line) to standard error
// and returns the exit status 1.
int report_fatal_error(const Error& error);

// Passes a failed result's error on to the caller: `if (!r) return pass_error(r);`
template <typename T> std::unexpected<Error> pass_error(std::expected<T, Error>& result) {
    return std::unexpected(std::move(result.error()));
}
