// SPDX-License-Identifier: MIT
#pragma once
// What every X module needs around libxcb: reply ownership, error
// descriptions, connection checks and properties.

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

#include "base/error.hpp"

// What the program hears of the root window: its properties (a window
// manager that starts or gives way) and its size (the screen's). One mask,
// since each client has one event mask a window.
inline constexpr std::uint32_t ROOT_EVENT_MASK =
    XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;

// Owns anything libxcb hands out with malloc: replies, events, errors.
struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Describes a broken connection from its xcb_connection_has_error code.
Error connection_error(int code);

// The connection's error if it is broken, otherwise an error naming the
// failed request and, when the server sent one, its X error code.
Error request_error(xcb_connection_t* connection, std::string_view request,
                    const xcb_generic_error_t* error);

// The connection's error when it is broken, else success: the one check
// after requests that are sent without waiting.
std::expected<void, Error> check_connection(xcb_connection_t* connection);

// Sends what libxcb still buffers; the connection's error when that fails.
std::expected<void, Error> flush_connection(xcb_connection_t* connection);

// ChangeProperty in Replace mode; `length` counts items of `format` bits.
void replace_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, std::uint8_t format, std::uint32_t length, const void* data);
