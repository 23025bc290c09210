// SPDX-License-Identifier: MIT
// The X edge's event decoder: libxcb's event records in, the plain records
// the event table reads out.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <xcb/xcb.h>

#include "x11/event.hpp"

namespace {

// Two different ids, so a decoder that takes the window from the wrong field of a record gives a
// visibly wrong answer.
constexpr xcb_window_t WINDOW = 0x200005;
constexpr xcb_window_t PARENT = 0x200001;

// Copies one of libxcb's event records into the generic event it arrives as.
template <typename Record> xcb_generic_event_t wrap(const Record& record) {
    // The copy below takes the record's full size, so a larger record would write past the end of
    // `out`.
    static_assert(sizeof(Record) <= sizeof(xcb_generic_event_t));
    // Zeroed first, so the bytes that a shorter record does not cover have a fixed value.
    xcb_generic_event_t out{};
    std::memcpy(&out, &record, sizeof record);
    return out;
}

// The type is a parameter because presses and releases share this layout. The child and root
// fields hold the other id, so just `event` gives the window that the rows expect.
xcb_generic_event_t button(std::uint8_t type, xcb_window_t window, std::uint8_t detail) {
    xcb_button_press_event_t e{};
    e.response_type = type;
    e.event = window;
    e.child = PARENT;
    e.root = PARENT;
    e.detail = detail;
    return wrap(e);
}

xcb_generic_event_t key(xcb_window_t window, xcb_keycode_t code) {
    xcb_key_press_event_t e{};
    e.response_type = XCB_KEY_PRESS;
    e.event = window;
    e.root = PARENT;
    e.detail = code;
    return wrap(e);
}

xcb_generic_event_t focus_out(xcb_window_t window) {
    xcb_focus_out_event_t e{};
    e.response_type = XCB_FOCUS_OUT;
    e.event = window;
    // A nonzero detail, while the FocusOut row expects none: the decoder must not pass this field
    // on as it does for buttons and keys.
    e.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    return wrap(e);
}

xcb_generic_event_t client_message(std::uint8_t type, xcb_window_t window, xcb_atom_t first) {
    xcb_client_message_event_t e{};
    e.response_type = type;
    e.format = 32;
    e.window = window;
    // The message type and the second data word carry values that no row expects, so they show up
    // if the decoder reads them in place of the first data word.
    e.type = 999;
    e.data.data32[0] = first;
    e.data.data32[1] = 777;
    return wrap(e);
}

// DestroyNotify names the window it was selected on (`event`) and the one
// destroyed (`window`); only the second matters.
xcb_generic_event_t destroyed(xcb_window_t window, xcb_window_t selected_on) {
    xcb_destroy_notify_event_t e{};
    e.response_type = XCB_DESTROY_NOTIFY;
    e.window = window;
    e.event = selected_on;
    return wrap(e);
}

// ConfigureNotify, like DestroyNotify, names the window it was selected on
// and the one configured; the second is what the table reads.
xcb_generic_event_t configured(xcb_window_t window, xcb_window_t selected_on) {
    xcb_configure_notify_event_t e{};
    e.response_type = XCB_CONFIGURE_NOTIFY;
    e.window = window;
    e.event = selected_on;
    // Nonzero, yet no field of the expected record holds it; the row asks for the kind and the
    // window.
    e.width = 800;
    return wrap(e);
}

// `count` is the number of Expose events still to follow, so 0 marks the last of a series. The
// rows try both 2 and 0.
xcb_generic_event_t expose(xcb_window_t window, std::uint16_t count) {
    xcb_expose_event_t e{};
    e.response_type = XCB_EXPOSE;
    e.window = window;
    e.x = 3;
    e.width = 40;
    e.count = count;
    return wrap(e);
}

xcb_generic_event_t property_changed(xcb_window_t window, xcb_atom_t atom) {
    xcb_property_notify_event_t e{};
    e.response_type = XCB_PROPERTY_NOTIFY;
    e.window = window;
    e.atom = atom;
    e.state = XCB_PROPERTY_NEW_VALUE;
    return wrap(e);
}

// For types without a builder of their own. The id goes into the first word after the event's
// header, where many events keep a window, and the rows still expect no window from it.
xcb_generic_event_t of_type(std::uint8_t type) {
    xcb_generic_event_t e{};
    e.response_type = type;
    e.pad[0] = WINDOW;
    return e;
}

struct Row {
    std::string name;
    xcb_generic_event_t record;
    ServerEvent decoded;
};

// GoogleTest prints the parameter of a failed test through this; without it the output would be
// the bytes of the record.
std::ostream& operator<<(std::ostream& os, const Row& row) {
    return os << row.name;
}

class EventDecoder : public ::testing::TestWithParam<Row> {};

// Compares field by field, so a failure names the field that differs. A field added to ServerEvent
// is not covered until it gets a line here.
TEST_P(EventDecoder, KeepsWhatTheTableReads) {
    const ServerEvent got = decode_event(GetParam().record);
    const ServerEvent& want = GetParam().decoded;
    EXPECT_EQ(got.kind, want.kind);
    EXPECT_EQ(got.window, want.window);
    EXPECT_EQ(got.detail, want.detail);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.data0, want.data0);
    EXPECT_EQ(got.atom, want.atom);
    EXPECT_EQ(got.sent, want.sent);
}

// Designated initializers leave the unnamed fields at their defaults, and the test checks those
// too, so each row also states what must not be filled in. The 0x80 bit in the type marks an event
// sent by another client: it has to be stripped before the kind is chosen and reported in `sent`,
// even for a kind that is otherwise dropped, as in SentMapNotify. Row names become test names, so
// they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    X11, EventDecoder,
    ::testing::Values(
        Row{"ButtonPress",
            button(XCB_BUTTON_PRESS, WINDOW, 3),
            {.kind = EventKind::ButtonPress, .window = WINDOW, .detail = 3}},
        Row{"KeyPress",
            key(WINDOW, 9),
            {.kind = EventKind::KeyPress, .window = WINDOW, .detail = 9}},
        Row{"FocusOut", focus_out(WINDOW), {.kind = EventKind::FocusOut, .window = WINDOW}},
        Row{"ClientMessage",
            client_message(XCB_CLIENT_MESSAGE, WINDOW, 301),
            {.kind = EventKind::ClientMessage, .window = WINDOW, .data0 = 301}},
        Row{"SentClientMessage",
            client_message(XCB_CLIENT_MESSAGE | 0x80, WINDOW, 301),
            {.kind = EventKind::ClientMessage, .window = WINDOW, .data0 = 301, .sent = true}},
        Row{"DestroyNotifyNamesTheDestroyedWindow",
            destroyed(WINDOW, PARENT),
            {.kind = EventKind::DestroyNotify, .window = WINDOW}},
        Row{"Expose", expose(WINDOW, 2), {.kind = EventKind::Expose, .window = WINDOW, .count = 2}},
        Row{"LastExpose", expose(WINDOW, 0), {.kind = EventKind::Expose, .window = WINDOW}},
        Row{"PropertyNotify",
            property_changed(WINDOW, 303),
            {.kind = EventKind::PropertyNotify, .window = WINDOW, .atom = 303}},
        Row{"ConfigureNotifyNamesTheConfiguredWindow",
            configured(WINDOW, PARENT),
            {.kind = EventKind::ConfigureNotify, .window = WINDOW}},
        // Everything else, request errors included, is one kind.
        Row{"RequestError", of_type(0), {}},
        Row{"ButtonRelease", button(XCB_BUTTON_RELEASE, WINDOW, 1), {}},
        Row{"MapNotify", of_type(XCB_MAP_NOTIFY), {}},
        Row{"SentMapNotify", of_type(XCB_MAP_NOTIFY | 0x80), {.sent = true}}),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
