#include "x11/popup.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "drawing/popup_face.hpp"
#include "drawing/text.hpp"

namespace {

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

std::string_view connection_error_text(int code) {
    switch (code) {
    case XCB_CONN_ERROR: return "X connection broken";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "X extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory on the X connection";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "X request longer than the server accepts";
    case XCB_CONN_CLOSED_PARSE_ERR: return "cannot parse the X display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "no such X screen";
    case XCB_CONN_CLOSED_FDPASSING_FAILED: return "X file descriptor passing failed";
    default: return "X connection error";
    }
}

Error connection_error(xcb_connection_t* connection) {
    int code = xcb_connection_has_error(connection);
    return system_error(std::string(connection_error_text(code)) + " (code " +
                        std::to_string(code) + ")");
}

// A failed awaited request: the server's error reply, or else the connection's error.
Error reply_error(xcb_connection_t* connection, std::string_view request,
                  Reply<xcb_generic_error_t> error) {
    if (!error)
        return connection_error(connection);
    return system_error("X error " + std::to_string(error->error_code) + " in " +
                        std::string(request) + " (resource " +
                        std::to_string(error->resource_id) + ")");
}

std::expected<void, Error> check_connection(xcb_connection_t* connection) {
    if (xcb_connection_has_error(connection))
        return std::unexpected(connection_error(connection));
    return {};
}

std::expected<xcb_atom_t, Error> intern_atom(xcb_connection_t* connection, std::string_view name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()),
                                  name.data());
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, &raw_error));
    Reply<xcb_generic_error_t> error(raw_error);
    if (!reply)
        return std::unexpected(reply_error(connection, "InternAtom", std::move(error)));
    return reply->atom;
}

template <typename T>
void replace_property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type, std::uint8_t format, std::uint32_t count, const T* data) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format, count,
                        data);
}

} // namespace

std::uint16_t popup_width(float sample_extent) {
    // Truncation toward zero; negative and not-a-number give 0.
    std::uint32_t extent = 0;
    if (sample_extent >= 1.0f) {
        extent = sample_extent >= 4294967296.0f ? std::numeric_limits<std::uint32_t>::max()
                                                : static_cast<std::uint32_t>(sample_extent);
    }
    std::uint64_t width = std::uint64_t{extent} + POPUP_WIDTH_MARGIN;
    if (width < POPUP_MIN_WIDTH)
        width = POPUP_MIN_WIDTH;
    if (width > std::numeric_limits<std::uint16_t>::max())
        width = std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(width);
}

std::uint16_t popup_height(std::size_t cores) {
    std::uint64_t height = POPUP_BASE_HEIGHT + std::uint64_t{POPUP_CORE_HEIGHT} * cores;
    if (height > std::numeric_limits<std::uint16_t>::max())
        height = std::numeric_limits<std::uint16_t>::max();
    return static_cast<std::uint16_t>(height);
}

PopupPlacement place_popup(std::int32_t dock_x, std::int32_t dock_y, std::int32_t dock_width,
                           std::int32_t width, std::int32_t height, std::int32_t screen_width,
                           std::int32_t screen_height) {
    PopupPlacement place;
    std::int32_t right = dock_x + dock_width + POPUP_GAP;
    place.x = right + width <= screen_width ? right : dock_x - width - POPUP_GAP;
    place.y = dock_y + height <= screen_height ? dock_y : screen_height - height;
    if (place.x < 0)
        place.x = 0;
    if (place.y < 0)
        place.y = 0;
    return place;
}

std::array<std::uint32_t, 18> popup_size_hints(PopupPlacement place, std::uint16_t width,
                                               std::uint16_t height) {
    std::array<std::uint32_t, 18> hints{};
    hints[0] = SIZE_HINT_P_POSITION | SIZE_HINT_P_SIZE | SIZE_HINT_P_WIN_GRAVITY;
    hints[1] = static_cast<std::uint32_t>(place.x);
    hints[2] = static_cast<std::uint32_t>(place.y);
    hints[3] = width;
    hints[4] = height;
    hints[17] = STATIC_GRAVITY;
    return hints;
}

std::expected<Popup, Error> open_popup(const DockWindow& dock, const Font& font,
                                       const CpuSampler& sampler, const Settings& settings) {
    xcb_connection_t* connection = dock.connection.get();
    const xcb_screen_t* screen = dock.screen;

    Popup popup;
    popup.width = popup_width(text_extent(font, POPUP_WIDTH_SAMPLE, POPUP_WIDTH_SAMPLE_PX));
    popup.height = popup_height(sampler.cores.size());

    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, dock.window), &raw_error));
    if (!geometry)
        return std::unexpected(
            reply_error(connection, "GetGeometry", Reply<xcb_generic_error_t>(raw_error)));

    raw_error = nullptr;
    Reply<xcb_translate_coordinates_reply_t> position(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, dock.window, screen->root, 0, 0),
        &raw_error));
    if (!position)
        return std::unexpected(reply_error(connection, "TranslateCoordinates",
                                           Reply<xcb_generic_error_t>(raw_error)));

    PopupPlacement place =
        place_popup(position->dst_x, position->dst_y, geometry->width, popup.width, popup.height,
                    screen->width_in_pixels, screen->height_in_pixels);

    popup.window = xcb_generate_id(connection);
    popup.gc = xcb_generate_id(connection);

    const Rgb border = settings.dim_color;
    const std::uint32_t values[] = {
        screen->black_pixel,
        std::uint32_t{border.r} * 65536 + std::uint32_t{border.g} * 256 + border.b,
        0, // override-redirect: False, sent explicitly
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE,
    };
    xcb_create_window(connection, dock.root_depth, popup.window, screen->root,
                      static_cast<std::int16_t>(place.x), static_cast<std::int16_t>(place.y),
                      popup.width, popup.height, POPUP_BORDER_WIDTH,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT |
                          XCB_CW_EVENT_MASK,
                      values);
    xcb_create_gc(connection, popup.gc, popup.window, 0, nullptr);

    replace_property(connection, popup.window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                     &dock.window);

    auto window_type = intern_atom(connection, "_NET_WM_WINDOW_TYPE");
    if (!window_type)
        return std::unexpected(window_type.error());
    auto dialog_type = intern_atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG");
    if (!dialog_type)
        return std::unexpected(dialog_type.error());
    replace_property(connection, popup.window, *window_type, XCB_ATOM_ATOM, 32, 1, &*dialog_type);

    auto protocols = intern_atom(connection, "WM_PROTOCOLS");
    if (!protocols)
        return std::unexpected(protocols.error());
    auto delete_window = intern_atom(connection, "WM_DELETE_WINDOW");
    if (!delete_window)
        return std::unexpected(delete_window.error());
    replace_property(connection, popup.window, *protocols, XCB_ATOM_ATOM, 32, 1, &*delete_window);

    static constexpr std::string_view name = "Quarlet";
    replace_property(connection, popup.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                     static_cast<std::uint32_t>(name.size()), name.data());

    // Without a requested position a window manager places a new top-level
    // window by its own policy, far from the dock; ask for ours.
    const auto hints = popup_size_hints(place, popup.width, popup.height);
    replace_property(connection, popup.window, XCB_ATOM_WM_NORMAL_HINTS,
                     XCB_ATOM_WM_SIZE_HINTS, 32, static_cast<std::uint32_t>(hints.size()),
                     hints.data());

    xcb_map_window(connection, popup.window);
    if (xcb_flush(connection) <= 0)
        return std::unexpected(connection_error(connection));

    auto painted = draw_popup_face(connection, popup.window, popup.gc, popup.width, popup.height,
                                   dock.root_depth, dock.lsb_first, font, settings, sampler);
    if (!painted)
        return std::unexpected(painted.error());
    return popup;
}

std::expected<void, Error> close_popup(xcb_connection_t* connection,
                                       std::optional<Popup>& popup) {
    if (!popup)
        return {};
    const Popup closing = *popup;
    popup.reset();

    xcb_free_gc(connection, closing.gc);
    if (auto sent = check_connection(connection); !sent)
        return sent;
    xcb_destroy_window(connection, closing.window);
    if (auto sent = check_connection(connection); !sent)
        return sent;
    if (xcb_flush(connection) <= 0)
        return std::unexpected(connection_error(connection));
    return {};
}
