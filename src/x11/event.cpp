// SPDX-License-Identifier: MIT
#include "x11/event.hpp"

#include <utility>

#include "x11/display.hpp"
#include "x11/xcb_util.hpp"

namespace {

// Turns libxcb's event records into ServerEvent values and hands them out without blocking. Each
// record goes through decode_event, which copies the fields out, so a ServerEvent never points
// into libxcb's memory. poll_event and holds_events share the reader's held slot: holds_events
// parks an event there, and poll_event empties it before asking libxcb for more, which keeps the
// server's order.
template <typename Record> const Record& as(const xcb_generic_event_t& event) {
    static_assert(sizeof(Record) <= sizeof(xcb_generic_event_t));
    return reinterpret_cast<const Record&>(event);
}

// The window, detail, count and data of the record, by its type.
ServerEvent fields(const xcb_generic_event_t& event) {
    // The top bit marks an event sent by SendEvent and is masked off to find the type: 0xa1
    // becomes 0x21, a ClientMessage. Errors have type 0 and reach the default case.
    switch (event.response_type & 0x7f) {
    case XCB_BUTTON_PRESS: {
        const auto& press = as<xcb_button_press_event_t>(event);
        return {.kind = EventKind::ButtonPress, .window = press.event, .detail = press.detail};
    }
    case XCB_KEY_PRESS: {
        const auto& key = as<xcb_key_press_event_t>(event);
        return {.kind = EventKind::KeyPress, .window = key.event, .detail = key.detail};
    }
    case XCB_FOCUS_OUT:
        return {.kind = EventKind::FocusOut, .window = as<xcb_focus_out_event_t>(event).event};
    case XCB_CLIENT_MESSAGE: {
        const auto& message = as<xcb_client_message_event_t>(event);
        return {.kind = EventKind::ClientMessage,
                .window = message.window,
                .data0 = message.data.data32[0]};
    }
    case XCB_DESTROY_NOTIFY:
        return {.kind = EventKind::DestroyNotify,
                .window = as<xcb_destroy_notify_event_t>(event).window};
    case XCB_EXPOSE: {
        const auto& expose = as<xcb_expose_event_t>(event);
        return {.kind = EventKind::Expose, .window = expose.window, .count = expose.count};
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto& change = as<xcb_property_notify_event_t>(event);
        return {.kind = EventKind::PropertyNotify, .window = change.window, .atom = change.atom};
    }
    case XCB_CONFIGURE_NOTIFY:
        return {.kind = EventKind::ConfigureNotify,
                .window = as<xcb_configure_notify_event_t>(event).window};
    default:
        return {};
    }
}

} // namespace

ServerEvent decode_event(const xcb_generic_event_t& event) {
    ServerEvent decoded = fields(event);
    decoded.sent = (event.response_type & 0x80) != 0;
    return decoded;
}

std::expected<std::optional<ServerEvent>, Error> poll_event(EventReader& reader, bool read_socket) {
    // The exchange also empties the slot; merely moving the value out would leave it engaged and
    // deliver the event twice.
    if (reader.held)
        return std::exchange(reader.held, std::nullopt);
    xcb_connection_t* connection = reader.display.connection.get();
    XcbReply<xcb_generic_event_t> event(xcb_poll_for_queued_event(connection));
    if (!event && read_socket)
        event.reset(xcb_poll_for_event(connection));
    // An event in hand goes out before the connection is checked, so those received before a break
    // are not lost.
    if (event)
        return decode_event(*event);
    // Either the queue is empty or the connection broke while reading.
    if (auto intact = check_connection(connection); !intact)
        return std::unexpected(intact.error());
    return std::nullopt;
}

bool holds_events(EventReader& reader) {
    // Taking another event while one is held would overwrite it.
    if (!reader.held) {
        XcbReply<xcb_generic_event_t> event(
            xcb_poll_for_queued_event(reader.display.connection.get()));
        if (event)
            reader.held = decode_event(*event);
    }
    return reader.held.has_value();
}

std::expected<void, Error> flush_requests(const XDisplay& display) {
    return flush_connection(display.connection.get());
}

// The socket can be quiet while libxcb already has events queued, so ask holds_events before
// waiting on it. The connection keeps ownership of the descriptor.
int connection_descriptor(const XDisplay& display) {
    return xcb_get_file_descriptor(display.connection.get());
}
