// SPDX-License-Identifier: MIT
#include "x11/popup.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "x11/upload.hpp"
#include "x11/wm_hints.hpp"
#include "x11/xcb_util.hpp"

PopupPlacement place_popup_in(std::int32_t dock_x, std::int32_t dock_y, std::int32_t dock_width,
                              std::int32_t width, std::int32_t height, std::int32_t border,
                              ScreenArea area, std::int32_t title_room) {
    const std::int32_t outer_width = width + 2 * border;
    const std::int32_t outer_height = height + 2 * border;
    const std::int32_t right_edge = area.x + area.width;
    const std::int32_t bottom_edge = area.y + area.height;

    PopupPlacement place;
    const std::int32_t right = dock_x + dock_width + POPUP_GAP;
    place.x = right + outer_width <= right_edge ? right : dock_x - width - POPUP_GAP;
    place.x = std::max(area.x, std::min(place.x, right_edge - outer_width));

    if (dock_y + outer_height + title_room <= bottom_edge) {
        place.y = std::max(dock_y, area.y);
    } else {
        // The frame's bottom on the area's bottom, its title bar above.
        place.y = bottom_edge - outer_height;
        place.gravity = SOUTH_WEST_GRAVITY;
    }
    if (place.gravity == SOUTH_WEST_GRAVITY && place.y - title_room < area.y) {
        place.y = area.y;
        place.gravity = NORTH_WEST_GRAVITY;
    }
    return place;
}

std::array<std::uint32_t, 18> popup_size_hints(PopupPlacement place, std::uint16_t width,
                                               std::uint16_t height) {
    const SizeHints hints{
        .flags = SIZE_HINT_P_POSITION | SIZE_HINT_P_SIZE | SIZE_HINT_P_MIN_SIZE |
                 SIZE_HINT_P_MAX_SIZE | SIZE_HINT_P_WIN_GRAVITY,
        .x = place.x,
        .y = place.y,
        .width = width,
        .height = height,
        .min_width = width,
        .min_height = height,
        .max_width = width,
        .max_height = height,
        .win_gravity = place.gravity,
    };
    return hints.words();
}

std::expected<Popup, Error> open_popup(XDisplay& display, const PopupWindowPlan& plan,
                                       const PixelBuffer& face) {
    xcb_connection_t* connection = display.connection.get();
    const xcb_screen_t* screen = display.screen;
    const AtomTable& atoms = display.atoms;

    Popup popup;
    popup.width = static_cast<std::uint16_t>(face.width);
    popup.height = static_cast<std::uint16_t>(face.height);
    // A place beyond what the protocol carries (a screen changing meanwhile)
    // is held at its edge; the window manager moves it on.
    PopupPlacement place = plan.place;
    place.x = std::clamp(place.x, std::int32_t{INT16_MIN}, std::int32_t{INT16_MAX});
    place.y = std::clamp(place.y, std::int32_t{INT16_MIN}, std::int32_t{INT16_MAX});

    popup.window = xcb_generate_id(connection);
    popup.gc = xcb_generate_id(connection);

    const std::uint32_t values[] = {
        screen->black_pixel,
        server_pixel(display.packing, plan.border),
        0, // override-redirect: False, sent explicitly
        XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE |
            XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE,
    };
    xcb_create_window(
        connection, display.depth, popup.window, screen->root, static_cast<std::int16_t>(place.x),
        static_cast<std::int16_t>(place.y), popup.width, popup.height, plan.border_width,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
        values);
    xcb_create_gc(connection, popup.gc, popup.window, 0, nullptr);

    // Transient for the window that carries the dock's properties (the dock
    // window itself, unless its dock shows an icon window).
    replace_property(connection, popup.window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                     &plan.transient_for);
    replace_property(connection, popup.window, atoms.net_wm_window_type, XCB_ATOM_ATOM, 32, 1,
                     &atoms.net_wm_window_type_dialog);
    replace_property(connection, popup.window, atoms.wm_protocols, XCB_ATOM_ATOM, 32, 1,
                     &atoms.wm_delete_window);

    // A passing window: no entry in a taskbar or pager, and a window manager
    // that reads the Motif hints offers moving and closing it, nothing more
    // (no maximize button for a window of fixed size).
    {
        const std::array<xcb_atom_t, 2> states{atoms.net_wm_state_skip_taskbar,
                                               atoms.net_wm_state_skip_pager};
        replace_property(connection, popup.window, atoms.net_wm_state, XCB_ATOM_ATOM, 32,
                         static_cast<std::uint32_t>(states.size()), states.data());
        const MotifHints manners{
            .flags = MOTIF_HINT_FUNCTIONS,
            .functions = MOTIF_FUNCTION_MOVE | MOTIF_FUNCTION_CLOSE,
        };
        const auto words = manners.words();
        replace_property(connection, popup.window, atoms.motif_wm_hints, atoms.motif_wm_hints, 32,
                         static_cast<std::uint32_t>(words.size()), words.data());
    }

    static constexpr std::string_view name = "Quarlet";
    replace_property(connection, popup.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                     static_cast<std::uint32_t>(name.size()), name.data());

    // Without a requested position a window manager places a new top-level
    // window by its own policy, far from the dock; ask for ours.
    const auto hints = popup_size_hints(place, popup.width, popup.height);
    replace_property(connection, popup.window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                     static_cast<std::uint32_t>(hints.size()), hints.data());

    xcb_map_window(connection, popup.window);
    if (auto flushed = flush_connection(connection); !flushed)
        return pass_error(flushed);

    if (auto painted = upload(display, {popup.window, popup.gc}, face); !painted)
        return pass_error(painted);
    return popup;
}

std::expected<void, Error> close_popup(xcb_connection_t* connection, std::optional<Popup>& popup) {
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
    return flush_connection(connection);
}
