// SPDX-License-Identifier: MIT
#include "base/error.hpp"

#include <cstring>

#include "base/output.hpp"
#include "base/text.hpp"

Error message_error(std::string text) {
    return Error{Error::Kind::Message, std::move(text)};
}

Error system_error(std::string description) {
    return Error{Error::Kind::System, std::move(description)};
}

Error line_error(std::string line) {
    return Error{Error::Kind::Line, std::move(line)};
}

std::string os_error_text(int errnum) {
    return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

Error os_error(int errnum, std::string_view context) {
    std::string text;
    if (!context.empty()) {
        text.append(context);
        text.append(": ");
    }
    text.append(os_error_text(errnum));
    Error error = system_error(std::move(text));
    error.os_code = errnum;
    return error;
}

namespace {

// The escapes shared by escape_text and escape_controls; `quotes` adds the
// backslash before a double quote and before a backslash.
std::string escape(std::string_view text, bool quotes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        char32_t code = 0;
        const std::size_t length = decode_utf8(text, i, code);
        if (length == 0) {
            // Not the start of a valid UTF-8 sequence: the byte itself, as
            // two hex digits, so that a raw 0x9b (CSI on a terminal in an
            // 8-bit mode) or a stray lead byte never reaches the terminal.
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
            ++i;
            continue;
        }
        i += length;
        switch (code) {
        case '"':
        case '\\':
            if (quotes)
                out += '\\';
            out += c;
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\0':
            out += "\\0";
            continue;
        default:
            break;
        }
        if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) {
            // C0, DEL and the C1 controls (U+0080..U+009F) by their code point.
            out += "\\u{";
            if (code >= 16)
                out += HEX[code >> 4];
            out += HEX[code & 15];
            out += '}';
        } else {
            out.append(text.substr(i - length, length));
        }
    }
    return out;
}

} // namespace

std::string escape_text(std::string_view text) {
    return escape(text, true);
}

std::string escape_controls(std::string_view text) {
    return escape(text, false);
}

std::string render_error(const Error& error) {
    if (error.kind != Error::Kind::Message)
        return error.text;
    std::string out = "\"";
    out += escape_text(error.text);
    out += '"';
    return out;
}

int report_fatal_error(const Error& error) {
    if (error.kind == Error::Kind::Line)
        write_stderr(error.text + "\n");
    else
        write_stderr("Error: " + render_error(error) + "\n");
    return 1;
}
