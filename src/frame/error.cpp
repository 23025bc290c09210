/*
 * Builds errors of two kinds, message and system, and prints a fatal one on standard error; the
 * kind decides whether the text is quoted.
 */
#include "frame/error.hpp"

#include <cstdio>
#include <cstring>

Error message_error(std::string text) { return Error{Error::Kind::Message, std::move(text)}; }

Error system_error(std::string description) {
    return Error{Error::Kind::System, std::move(description)};
}

std::string os_error_text(int errnum) {
    return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

// Error number 2 with the context "open" gives "open: No such file or directory (os error 2)"; an
// empty context drops the prefix and its colon.
Error os_error(int errnum, std::string_view context) {
    std::string text;
    if (!context.empty()) {
        text.append(context);
        text.append(": ");
    }
    text.append(os_error_text(errnum));
    return system_error(std::move(text));
}

// A message is quoted and escaped so that it stays on one line.
std::string render_error(const Error& error) {
    if (error.kind != Error::Kind::Message)
        return error.text;
    std::string out = "\"";
    for (char c : error.text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += '"';
    return out;
}

int report_fatal_error(const Error& error) {
    std::string line = "Error: " + render_error(error) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return 1;
}
