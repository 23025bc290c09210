// SPDX-License-Identifier: MIT
#include "x11/xcb_util.hpp"

#include <array>
#include <string>

namespace {

// The names of the core protocol's error codes, for readable messages.
std::string x_error_name(std::uint8_t code) {
    // The index is the protocol's error code, so 3 gives "BadWindow". The null at 0, which is no
    // error code, keeps the others in place.
    static constexpr std::array<const char*, 18> names = {
        nullptr,     "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
        "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
        "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation",
    };
    if (code < names.size() && names[code] != nullptr)
        return names[code];
    // Codes past the table, such as those of extensions, are shown as a number: 128 gives "X error
    // 128".
    return "X error " + std::to_string(code);
}

} // namespace

Error connection_error(int code) {
    switch (code) {
    case XCB_CONN_ERROR:
        return system_error(
            "X connection lost: socket, pipe or stream error (the server went away?)");
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
        return system_error("X connection closed: a required extension is not supported");
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return system_error("X connection closed: out of memory");
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
        return system_error(
            "X connection closed: a request exceeded the server's maximum request length");
    case XCB_CONN_CLOSED_PARSE_ERR:
        return system_error("X connection closed: the display name is not valid");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return system_error("X connection closed: the server has no such screen");
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
        return system_error("X connection closed: passing a file descriptor failed");
    default:
        // Keeps the number in the text, so that a code without a case of its own can still be
        // told.
        return system_error("X connection closed (xcb error " + std::to_string(code) + ")");
    }
}

Error request_error(xcb_connection_t* connection, std::string_view request,
                    const xcb_generic_error_t* error) {
    // A broken connection is tested first, as it is the real cause and often leaves no X error to
    // describe.
    if (int code = xcb_connection_has_error(connection); code != 0)
        return connection_error(code);
    std::string text = "X request " + std::string(request) + " failed";
    // Without an error record the text ends at "failed".
    if (error != nullptr)
        text += ": " + x_error_name(error->error_code);
    return system_error(std::move(text));
}

std::expected<void, Error> check_connection(xcb_connection_t* connection) {
    // Reads only the state libxcb has recorded: nothing is sent and nothing is waited for. An X
    // error for a single request does not break the connection and so is not reported here.
    if (int code = xcb_connection_has_error(connection); code != 0)
        return std::unexpected(connection_error(code));
    return {};
}

std::expected<void, Error> flush_connection(xcb_connection_t* connection) {
    // xcb_flush returns a positive number on success, so zero and below count as failure.
    if (xcb_flush(connection) > 0)
        return {};
    return std::unexpected(connection_error(xcb_connection_has_error(connection)));
}

void replace_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, std::uint8_t format, std::uint32_t length,
                      const void* data) {
    // Sent unchecked: an X error comes later as an event. The length is in items, not bytes, so
    // the 18 words of SizeHints go with format 32 and length 18, not 72.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format, length,
                        data);
}
