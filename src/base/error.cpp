// SPDX-License-Identifier: MIT
#include "base/error.hpp"

#include <cstring>

#include "base/output.hpp"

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

std::string escape_text(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    auto escape_code = [](std::string& out, unsigned code) {
        out += "\\u{";
        if (code >= 16)
            out += HEX[code >> 4];
        out += HEX[code & 15];
        out += '}';
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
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
        if (byte < 0x20 || byte == 0x7f) {
            escape_code(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F, the C1 controls, in their two-byte UTF-8 form.
            escape_code(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += c;
        }
    }
    return out;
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
