// SPDX-License-Identifier: MIT
#include "x11/popup_site.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include "x11/xcb_util.hpp"

namespace {

// A resource database longer than this is read only this far (in 32-bit units).
constexpr std::uint32_t MAX_RESOURCE_WORDS = 64 * 1024;
// Enough for 64 desktops; a longer work-area property is cut off there.
constexpr std::uint32_t MAX_WORKAREA_VALUES = 4 * 64;
// Window managers nest a client a few windows deep at most.
constexpr int MAX_ANCESTORS = 16;
constexpr double BASE_DPI = 96.0;
constexpr double MAX_POPUP_SCALE = 4.0;

std::int64_t right_of(ScreenArea a) {
    return std::int64_t{a.x} + a.width;
}
std::int64_t bottom_of(ScreenArea a) {
    return std::int64_t{a.y} + a.height;
}

bool holds_point(ScreenArea a, std::int64_t x, std::int64_t y) {
    return x >= a.x && x < right_of(a) && y >= a.y && y < bottom_of(a);
}

std::int32_t clamp_into(std::int64_t value, std::int64_t low, std::int64_t high) {
    // A popup larger than the area keeps its top left corner on it.
    return static_cast<std::int32_t>(std::max(low, std::min(value, high)));
}

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// ---- Reading -------------------------------------------------------------------

template <typename Reply, typename Cookie>
XcbReply<Reply> take_reply(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                           xcb_connection_t* connection, Cookie cookie) {
    xcb_generic_error_t* raw_error = nullptr;
    XcbReply<Reply> reply(read(connection, cookie, &raw_error));
    XcbReply<xcb_generic_error_t> error(raw_error);
    return reply;
}

xcb_intern_atom_cookie_t ask_existing_atom(xcb_connection_t* connection, std::string_view name) {
    // Only if it exists: without a window manager nothing is created.
    return xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(name.size()), name.data());
}

std::span<const std::uint32_t> cardinals_of(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->type != XCB_ATOM_CARDINAL || reply->format != 32)
        return {};
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
    return {data, count};
}

std::string_view text_of(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return {};
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<std::size_t>(xcb_get_property_value_length(reply))};
}

// Xinerama's screens: asked for only where RandR gives no monitors.
struct XineramaQuery {
    xcb_xinerama_is_active_cookie_t active;
    xcb_xinerama_query_screens_cookie_t screens;
};

// The RandR 1.5 monitors, when the server has RandR; Xinerama's screens
// when that is all there is. Both go out with the rest of the site's requests.
struct MonitorQuery {
    std::optional<xcb_randr_query_version_cookie_t> version;
    std::optional<xcb_randr_get_monitors_cookie_t> monitors;
    std::optional<XineramaQuery> xinerama;
};

bool has_extension(xcb_connection_t* connection, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* reply = xcb_get_extension_data(connection, extension);
    return reply != nullptr && reply->present;
}

std::optional<XineramaQuery> ask_xinerama(xcb_connection_t* connection) {
    if (!has_extension(connection, &xcb_xinerama_id))
        return std::nullopt;
    return XineramaQuery{xcb_xinerama_is_active(connection),
                         xcb_xinerama_query_screens(connection)};
}

MonitorQuery ask_monitors(xcb_connection_t* connection, xcb_window_t root) {
    if (!has_extension(connection, &xcb_randr_id))
        return {std::nullopt, std::nullopt, ask_xinerama(connection)};
    // The version goes first on the wire, so the server knows what the
    // client speaks; an older server answers GetMonitors with an error.
    return {xcb_randr_query_version(connection, 1, 5), xcb_randr_get_monitors(connection, root, 1),
            std::nullopt};
}

std::vector<ScreenArea> randr_monitors(xcb_connection_t* connection, const MonitorQuery& query) {
    std::vector<ScreenArea> monitors;
    if (!query.version || !query.monitors)
        return monitors;
    auto version = take_reply(xcb_randr_query_version_reply, connection, *query.version);
    auto reply = take_reply(xcb_randr_get_monitors_reply, connection, *query.monitors);
    if (!version || !reply || version->major_version < 1 ||
        (version->major_version == 1 && version->minor_version < 5))
        return monitors;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        monitors.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
    }
    return monitors;
}

std::vector<ScreenArea> xinerama_screens(xcb_connection_t* connection, const XineramaQuery& query) {
    std::vector<ScreenArea> screens;
    auto active = take_reply(xcb_xinerama_is_active_reply, connection, query.active);
    auto reply = take_reply(xcb_xinerama_query_screens_reply, connection, query.screens);
    if (!active || active->state == 0 || !reply)
        return screens;
    for (auto it = xcb_xinerama_query_screens_screen_info_iterator(reply.get()); it.rem > 0;
         xcb_xinerama_screen_info_next(&it)) {
        screens.push_back({it.data->x_org, it.data->y_org, it.data->width, it.data->height});
    }
    return screens;
}

// Every reply asked for is taken. A RandR too old for monitors, or one that
// lists none, costs one more round trip for Xinerama's screens; a server of
// today answers with RandR alone.
std::vector<ScreenArea> monitors_reply(xcb_connection_t* connection, const MonitorQuery& query) {
    std::vector<ScreenArea> monitors = randr_monitors(connection, query);
    if (!monitors.empty())
        return monitors;
    const std::optional<XineramaQuery> xinerama =
        query.xinerama ? query.xinerama : ask_xinerama(connection);
    return xinerama ? xinerama_screens(connection, *xinerama) : monitors;
}

// The outer edges of the dock's ancestor that is a child of the root; the
// dock itself when it is one (no window manager), or when the walk fails
// (a frame destroyed on the way).
ScreenArea holder_of(xcb_connection_t* connection, xcb_window_t root, ScreenArea dock,
                     xcb_query_tree_cookie_t dock_tree) {
    auto tree = take_reply(xcb_query_tree_reply, connection, dock_tree);
    for (int depth = 0; tree && tree->parent != root && tree->parent != XCB_NONE; ++depth) {
        if (depth == MAX_ANCESTORS)
            return dock;
        const xcb_window_t window = tree->parent;
        // Its geometry goes with the question whether it is the last.
        const auto tree_cookie = xcb_query_tree(connection, window);
        const auto geometry_cookie = xcb_get_geometry(connection, window);
        tree = take_reply(xcb_query_tree_reply, connection, tree_cookie);
        auto geometry = take_reply(xcb_get_geometry_reply, connection, geometry_cookie);
        if (tree && geometry && tree->parent == root) {
            const std::int32_t border = geometry->border_width;
            return {geometry->x, geometry->y, geometry->width + 2 * border,
                    geometry->height + 2 * border};
        }
    }
    return dock;
}

} // namespace

std::optional<ScreenArea> intersection(ScreenArea a, ScreenArea b) {
    const std::int64_t left = std::max(a.x, b.x);
    const std::int64_t top = std::max(a.y, b.y);
    const std::int64_t right = std::min(right_of(a), right_of(b));
    const std::int64_t bottom = std::min(bottom_of(a), bottom_of(b));
    if (right <= left || bottom <= top)
        return std::nullopt;
    return ScreenArea{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                      static_cast<std::int32_t>(right - left),
                      static_cast<std::int32_t>(bottom - top)};
}

ScreenArea dock_monitor(std::span<const ScreenArea> monitors, ScreenArea screen, ScreenArea dock) {
    const std::int64_t centre_x = dock.x + std::int64_t{dock.width} / 2;
    const std::int64_t centre_y = dock.y + std::int64_t{dock.height} / 2;
    std::optional<ScreenArea> best;
    for (const ScreenArea& monitor : monitors) {
        const auto shown = intersection(monitor, screen);
        if (!shown || !holds_point(*shown, centre_x, centre_y))
            continue;
        const auto size = [](ScreenArea a) { return std::int64_t{a.width} * a.height; };
        if (!best || size(*shown) < size(*best))
            best = shown;
    }
    return best.value_or(screen);
}

PopupSpace popup_space(const PopupSite& site) {
    const ScreenArea monitor = dock_monitor(site.monitors, site.screen, site.dock);
    const ScreenArea usable = intersection(monitor, site.work_area).value_or(monitor);
    PopupSpace space{usable, usable, PopupSide::Beside};
    const ScreenArea holder = site.holder;
    if (holder.width <= holder.height) {
        // A slit's own strut keeps the rows beside it out of the work area
        // (a band along the top or bottom edge exactly as high as the slit);
        // beside the slit they are the popup's all the same.
        std::int64_t top = space.area.y, bottom = bottom_of(space.area);
        if (top == bottom_of(holder))
            top = holder.y;
        if (bottom == holder.y)
            bottom = bottom_of(holder);
        const ScreenArea rows{space.area.x, static_cast<std::int32_t>(top), space.area.width,
                              static_cast<std::int32_t>(bottom - top)};
        space.area = intersection(rows, monitor).value_or(space.area);
        return space;
    }

    // A row: the popup goes to the side of it with the more room.
    const ScreenArea area = space.area;
    const std::int64_t holder_middle = holder.y + std::int64_t{holder.height} / 2;
    const std::int64_t area_middle = area.y + std::int64_t{area.height} / 2;
    std::int64_t top = area.y, bottom = bottom_of(area);
    PopupSide side = PopupSide::Below;
    if (holder_middle < area_middle) {
        top = std::max(top, bottom_of(holder) + POPUP_GAP);
    } else {
        bottom = std::min(bottom, std::int64_t{holder.y} - POPUP_GAP);
        side = PopupSide::Above;
    }
    if (bottom <= top)
        return space;
    space.area = {area.x, static_cast<std::int32_t>(top), area.width,
                  static_cast<std::int32_t>(bottom - top)};
    space.layout = space.area;
    space.side = side;
    return space;
}

PopupPlacement place_popup_at(const PopupSite& site, const PopupSpace& space, std::int32_t width,
                              std::int32_t height, std::int32_t border_width,
                              std::int32_t title_room) {
    const ScreenArea dock = site.dock;
    const ScreenArea holder = site.holder;
    const ScreenArea area = space.area;
    const std::int32_t border = 2 * border_width;

    if (space.side == PopupSide::Beside) {
        // The usual rule beside the dock, with the holder's edges counted as
        // the dock's when they reach beyond the gap (a wider slit).
        const std::int64_t left = std::min<std::int64_t>(dock.x, holder.x + POPUP_GAP - border);
        const std::int64_t right = std::max(right_of(dock), right_of(holder) - POPUP_GAP);
        return place_popup_in(static_cast<std::int32_t>(left), dock.y,
                              static_cast<std::int32_t>(right - left), width, height, border_width,
                              area, title_room);
    }

    const std::int64_t outer_width = std::int64_t{width} + border;
    const std::int64_t outer_height = std::int64_t{height} + border;
    PopupPlacement place;
    place.x = clamp_into(dock.x, area.x, right_of(area) - outer_width);
    if (space.side == PopupSide::Below) {
        place.y = area.y;
        return place;
    }
    // Above: the frame's bottom on the space's bottom, its title bar above.
    place.y = clamp_into(bottom_of(area) - outer_height, area.y - title_room, bottom_of(area));
    place.gravity = SOUTH_WEST_GRAVITY;
    if (place.y - title_room < area.y) {
        place.y = area.y;
        place.gravity = NORTH_WEST_GRAVITY;
    }
    return place;
}

std::optional<double> xft_dpi(std::string_view resources) {
    std::optional<double> dpi;
    while (!resources.empty()) {
        const std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi")
            continue;
        const std::string_view value = trim(line.substr(colon + 1));
        double number = 0;
        const auto [rest, error] =
            std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc{} && rest == value.data() + value.size() && std::isfinite(number))
            dpi = number;
        else
            dpi.reset();
    }
    return dpi;
}

double popup_scale(std::optional<double> dpi) {
    if (!dpi || !(*dpi > 0))
        return 1.0;
    return std::clamp(*dpi / BASE_DPI, 1.0, MAX_POPUP_SCALE);
}

std::expected<PopupSite, Error> read_popup_site(XDisplay& display, xcb_window_t dock_window) {
    xcb_connection_t* connection = display.connection.get();
    const xcb_window_t root = display.screen->root;
    AtomTable& atoms = display.atoms;

    // The work area's two properties, or, while their atoms are missing,
    // whether a window manager has made them meanwhile.
    struct CardinalsQuery {
        xcb_atom_t& atom;
        std::uint32_t count;
        std::string_view name;
        std::optional<xcb_get_property_cookie_t> property{};
        std::optional<xcb_intern_atom_cookie_t> lookup{};
    };
    const auto ask_cardinals = [&](CardinalsQuery& query) {
        if (query.atom != XCB_ATOM_NONE)
            query.property = xcb_get_property(connection, 0, root, query.atom, XCB_ATOM_CARDINAL, 0,
                                              query.count);
        else
            query.lookup = ask_existing_atom(connection, query.name);
    };
    CardinalsQuery workarea_query{atoms.net_workarea, MAX_WORKAREA_VALUES, "_NET_WORKAREA"};
    CardinalsQuery desktop_query{atoms.net_current_desktop, 1, "_NET_CURRENT_DESKTOP"};

    // Everything that does not depend on another answer, in one go.
    const MonitorQuery monitor_query = ask_monitors(connection, root);
    const auto dock_geometry_cookie = xcb_get_geometry(connection, dock_window);
    const auto dock_position_cookie =
        xcb_translate_coordinates(connection, dock_window, root, 0, 0);
    const auto root_geometry_cookie = xcb_get_geometry(connection, root);
    const auto dock_tree_cookie = xcb_query_tree(connection, dock_window);
    ask_cardinals(workarea_query);
    ask_cardinals(desktop_query);
    const auto resources_cookie = xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER,
                                                   XCB_ATOM_STRING, 0, MAX_RESOURCE_WORDS);

    xcb_generic_error_t* raw_error = nullptr;
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, dock_geometry_cookie, &raw_error));
    XcbReply<xcb_generic_error_t> geometry_error(raw_error);
    raw_error = nullptr;
    XcbReply<xcb_translate_coordinates_reply_t> position(
        xcb_translate_coordinates_reply(connection, dock_position_cookie, &raw_error));
    XcbReply<xcb_generic_error_t> position_error(raw_error);
    auto root_geometry = take_reply(xcb_get_geometry_reply, connection, root_geometry_cookie);
    // An atom found now is asked for at once, with the walk up to the holder.
    for (CardinalsQuery* query : {&workarea_query, &desktop_query}) {
        if (!query->lookup)
            continue;
        auto found = take_reply(xcb_intern_atom_reply, connection, *query->lookup);
        if (found && found->atom != XCB_ATOM_NONE) {
            query->atom = found->atom;
            ask_cardinals(*query);
        }
    }
    auto resources = take_reply(xcb_get_property_reply, connection, resources_cookie);

    PopupSite site;
    site.monitors = monitors_reply(connection, monitor_query);
    if (!geometry)
        return std::unexpected(request_error(connection, "GetGeometry", geometry_error.get()));
    if (!position)
        return std::unexpected(
            request_error(connection, "TranslateCoordinates", position_error.get()));
    site.dock = {position->dst_x, position->dst_y, geometry->width + 2 * geometry->border_width,
                 geometry->height + 2 * geometry->border_width};
    // The screen as it is now: a resize since start-up shows in the root's size.
    site.screen = {0, 0, display.screen->width_in_pixels, display.screen->height_in_pixels};
    if (root_geometry)
        site.screen = {0, 0, root_geometry->width, root_geometry->height};
    site.dpi = xft_dpi(text_of(resources.get()));
    site.holder = holder_of(connection, root, site.dock, dock_tree_cookie);

    XcbReply<xcb_get_property_reply_t> workarea, desktop;
    if (workarea_query.property)
        workarea = take_reply(xcb_get_property_reply, connection, *workarea_query.property);
    if (desktop_query.property)
        desktop = take_reply(xcb_get_property_reply, connection, *desktop_query.property);
    if (auto intact = check_connection(connection); !intact)
        return std::unexpected(intact.error());

    std::optional<std::uint32_t> current;
    if (const auto value = cardinals_of(desktop.get()); !value.empty())
        current = value[0];
    site.work_area = work_area_from(current, cardinals_of(workarea.get()),
                                    static_cast<std::uint16_t>(site.screen.width),
                                    static_cast<std::uint16_t>(site.screen.height));
    return site;
}
