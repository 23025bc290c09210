// SPDX-License-Identifier: MIT
#pragma once
// What every X module needs around libxcb: reply ownership, error
// descriptions, atoms and properties.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

#include "base/error.hpp"
#include "x11/event.hpp"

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

// InternAtom with only-if-exists false; waits for the reply.
std::expected<xcb_atom_t, Error> intern_atom(xcb_connection_t* connection, std::string_view name);

// The same for several names in one round trip: all requests, then the
// replies, in the order of `names`.
template <std::size_t N>
std::expected<std::array<xcb_atom_t, N>, Error>
intern_atoms(xcb_connection_t* connection, const std::array<std::string_view, N>& names) {
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(names[i].size()),
                                     names[i].data());
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        xcb_generic_error_t* raw_error = nullptr;
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], &raw_error));
        XcbReply<xcb_generic_error_t> error(raw_error);
        if (!reply) {
            // The replies still owed are collected, so none is left behind.
            for (std::size_t rest = i + 1; rest < N; ++rest)
                xcb_discard_reply(connection, cookies[rest].sequence);
            return std::unexpected(request_error(
                connection, "InternAtom \"" + std::string(names[i]) + "\"", error.get()));
        }
        atoms[i] = reply->atom;
    }
    return atoms;
}

// ChangeProperty in Replace mode; `length` counts items of `format` bits.
void replace_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, std::uint8_t format, std::uint32_t length, const void* data);

// Decodes one of libxcb's event records into the plain record the loop reads.
XEvent decode_event(const xcb_generic_event_t& event);
