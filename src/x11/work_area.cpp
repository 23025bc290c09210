// SPDX-License-Identifier: MIT
#include "x11/work_area.hpp"

#include <string_view>

#include "x11/xcb_util.hpp"

namespace {

// Enough for 64 desktops; a longer property is cut off there.
constexpr std::uint32_t MAX_WORKAREA_VALUES = 4 * 64;

xcb_intern_atom_cookie_t ask_atom(xcb_connection_t* connection, std::string_view name) {
    // Only if it exists: without a window manager nothing is created.
    return xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data());
}

xcb_atom_t atom_reply(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_get_property_cookie_t ask_cardinals(xcb_connection_t* connection, xcb_window_t root,
                                        xcb_atom_t property, std::uint32_t count) {
    return xcb_get_property(connection, 0, root, property, XCB_ATOM_CARDINAL, 0, count);
}

// The property's 32-bit CARDINAL values; empty when it is missing or of
// another type or format.
XcbReply<xcb_get_property_reply_t> cardinals_reply(xcb_connection_t* connection,
                                                   xcb_get_property_cookie_t cookie) {
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (reply && (reply->type != XCB_ATOM_CARDINAL || reply->format != 32))
        reply.reset();
    return reply;
}

std::span<const std::uint32_t> values_of(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
    return {data, count};
}

} // namespace

ScreenArea work_area_from(std::optional<std::uint32_t> desktop,
                          std::span<const std::uint32_t> workarea, std::uint16_t screen_width,
                          std::uint16_t screen_height) {
    const ScreenArea screen{0, 0, screen_width, screen_height};
    const std::uint64_t first = std::uint64_t{desktop.value_or(0)} * 4;
    if (workarea.size() < first + 4)
        return screen;
    const std::uint64_t x = workarea[first], y = workarea[first + 1];
    const std::uint64_t width = workarea[first + 2], height = workarea[first + 3];
    if (width == 0 || height == 0 || x + width > screen_width || y + height > screen_height)
        return screen;
    return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
            static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

std::expected<ScreenArea, Error> read_work_area(const DockWindow& dock) {
    xcb_connection_t* connection = dock.connection.get();
    const xcb_window_t root = dock.screen->root;

    const auto workarea_cookie = ask_atom(connection, "_NET_WORKAREA");
    const auto desktop_cookie = ask_atom(connection, "_NET_CURRENT_DESKTOP");
    const xcb_atom_t workarea_atom = atom_reply(connection, workarea_cookie);
    const xcb_atom_t desktop_atom = atom_reply(connection, desktop_cookie);

    XcbReply<xcb_get_property_reply_t> workarea, desktop;
    if (workarea_atom != XCB_ATOM_NONE) {
        const auto workarea_asked =
            ask_cardinals(connection, root, workarea_atom, MAX_WORKAREA_VALUES);
        std::optional<xcb_get_property_cookie_t> desktop_asked;
        if (desktop_atom != XCB_ATOM_NONE)
            desktop_asked = ask_cardinals(connection, root, desktop_atom, 1);
        workarea = cardinals_reply(connection, workarea_asked);
        if (desktop_asked)
            desktop = cardinals_reply(connection, *desktop_asked);
    }
    if (xcb_connection_has_error(connection))
        return std::unexpected(connection_error(xcb_connection_has_error(connection)));

    std::optional<std::uint32_t> current;
    if (const auto value = values_of(desktop.get()); !value.empty())
        current = value[0];
    return work_area_from(current, values_of(workarea.get()), dock.screen->width_in_pixels,
                          dock.screen->height_in_pixels);
}
