#include "base/error.hpp"

#include <cstring>

#include "base/output.hpp"

Error message_error(std::string text) { return Error{Error::Kind::Message, std::move(text)}; }

Error system_error(std::string description) {
    return Error{Error::Kind::System, std::move(description)};
}

Error line_error(std::string line) { return Error{Error::Kind::Line, std::move(line)}; }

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
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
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
