// SPDX-License-Identifier: MIT
#pragma once
// The server's events as plain records, and the non-blocking read of them.

#include <cstdint>
#include <expected>
#include <optional>

#include <xcb/xcb.h>

#include "base/error.hpp"

struct XDisplay;

// X resource identifiers (windows, atoms) as the protocol sends them.
using ResourceId = std::uint32_t;

// The events the monitor acts on; everything else, the errors of requests
// without reply included, is Other.
enum class EventKind {
    ButtonPress,
    KeyPress,
    FocusOut,
    ClientMessage,
    DestroyNotify,
    Expose,
    PropertyNotify,
    ConfigureNotify, // a window's size or place changed (the root's: the screen's size)
    Other,
};

// One event from the server, with the fields the monitor reads.
struct ServerEvent {
    EventKind kind = EventKind::Other;
    ResourceId window = 0;   // the window the event is about (for DestroyNotify, the destroyed one)
    std::uint8_t detail = 0; // ButtonPress: the button number; KeyPress: the raw key code
    std::uint16_t count = 0; // Expose: how many more Exposes follow
    std::uint32_t data0 = 0; // ClientMessage: the first 32-bit data value
    std::uint32_t atom = 0;  // PropertyNotify: the property that changed
    bool sent = false;       // sent by another client (SendEvent)
};

// Decodes one of libxcb's event records into the plain record the loop reads.
ServerEvent decode_event(const xcb_generic_event_t& event);

// Takes the server's events off the connection. libxcb can only tell whether
// it holds an event already by handing it out, so one looked at by
// holds_events waits here for the next poll_event.
struct EventReader {
    XDisplay& display;
    std::optional<ServerEvent> held;
};

// The next event without waiting: first one held or already read by libxcb,
// then, when `read_socket`, one read from the connection. Nothing when none
// has arrived; the connection's error when it is broken.
std::expected<std::optional<ServerEvent>, Error> poll_event(EventReader& reader, bool read_socket);

// Whether an event has been read from the connection (by an earlier read, or
// while libxcb waited for a reply) and not yet handed out; reads nothing.
bool holds_events(EventReader& reader);

// Sends the requests libxcb still buffers; the connection's error when it is broken.
std::expected<void, Error> flush_requests(const XDisplay& display);

// The connection's socket, to wait on for readable data.
int connection_descriptor(const XDisplay& display);
