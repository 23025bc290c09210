// SPDX-License-Identifier: MIT
// A stand-in for another dockapp: a withdrawn square window in a plain
// colour that a slit takes in beside Quarlet. It runs until it is killed or
// its window is destroyed.
//   x_dockapp SIZE
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

int main(int argc, char** argv) {
    const long size = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 64;
    if (size < 1 || size > 1024) {
        std::fprintf(stderr, "usage: x_dockapp SIZE (1 to 1024)\n");
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "x_dockapp: cannot connect\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const auto side = static_cast<std::uint16_t>(size);
    const std::uint32_t values[] = {0x336699, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, side, side, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    static constexpr char wm_class[] = "xdockapp\0XDockapp";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, sizeof wm_class, wm_class);
    // WM_HINTS: StateHint and WindowGroupHint, the initial state withdrawn.
    const std::uint32_t hints[9] = {2 | 64, 0, 0, 0, 0, 0, 0, 0, window};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, 9, hints);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const bool destroyed = (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY;
        std::free(event);
        if (destroyed)
            break;
    }
    xcb_disconnect(connection);
    return 0;
}
