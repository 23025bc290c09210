// SPDX-License-Identifier: MIT
#include "x11/dock_window.hpp"

#include <algorithm>
#include <string>

#include "x11/wm_hints.hpp"
#include "x11/xcb_util.hpp"

namespace {

constexpr std::uint32_t DOCK_EVENT_MASK = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t INPUT_MARGIN = 4;
constexpr std::uint32_t SMALLEST_DOCK_SIZE = 64;

} // namespace

std::uint32_t dock_size_for_screen(std::uint32_t size, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t side = std::max(std::min(width, height), SMALLEST_DOCK_SIZE);
    return std::min(size, side);
}

std::string command_property(const std::vector<std::string>& command) {
    std::string bytes;
    for (const std::string& argument : command) {
        bytes += argument;
        bytes += '\0';
    }
    return bytes;
}

std::expected<void, Error> create_dock_windows(XDisplay& display, DockWindow& dock,
                                               const DockShape& shape) {
    xcb_connection_t* c = display.connection.get();
    const xcb_screen_t& screen = *display.screen;
    const AtomTable& atoms = display.atoms;
    const std::uint32_t size = shape.size;
    const bool icon_form = shape.form == DockForm::IconWindow;

    // The windows of an earlier form go first, so the window manager lets go
    // of them before it meets the new ones. X errors for windows already gone
    // (their window manager took them along) reach the loop, which drops them.
    if (dock.leader != 0) {
        xcb_free_gc(c, dock.gc);
        if (dock.window != dock.leader)
            xcb_destroy_window(c, dock.window);
        xcb_destroy_window(c, dock.leader);
    }
    dock.form = shape.form;
    dock.size = size;

    // The dock window (the icon window in that form) and its graphics context.
    dock.window = xcb_generate_id(c);
    dock.gc = xcb_generate_id(c);
    const auto extent = static_cast<std::uint16_t>(size);
    if (icon_form) {
        // The top-level window the properties are on. Its dock never shows
        // it; it is only told of its end.
        dock.leader = xcb_generate_id(c);
        const std::uint32_t values[] = {screen.black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(c, display.depth, dock.leader, screen.root, 0, 0, extent, extent, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    } else {
        dock.leader = dock.window;
    }
    {
        const std::uint32_t values[] = {screen.black_pixel, DOCK_EVENT_MASK};
        xcb_create_window(c, display.depth, dock.window, screen.root, 0, 0, extent, extent, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    }
    xcb_create_gc(c, dock.gc, dock.window, 0, nullptr);

    // The input-only child that takes the clicks, 4 pixels inside the edge.
    dock.input_window = xcb_generate_id(c);
    {
        const std::uint32_t values[] = {XCB_EVENT_MASK_BUTTON_PRESS};
        const auto inner = static_cast<std::uint16_t>(size - 2 * INPUT_MARGIN);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, dock.input_window, dock.window, INPUT_MARGIN,
                          INPUT_MARGIN, inner, inner, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    }
    xcb_map_window(c, dock.input_window);

    // Class and name.
    static constexpr char wm_class[] = "quarlet\0Quarlet"; // plus the literal's closing zero
    replace_property(c, dock.leader, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
                     wm_class);
    static constexpr char wm_name[] = "Quarlet";
    replace_property(c, dock.leader, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof wm_name - 1,
                     wm_name);

    // A withdrawn dock application that leads its own window group; in the
    // icon-window form its icon window is the one its dock shows.
    {
        WmHints hints{
            .flags = WM_HINT_INPUT | WM_HINT_STATE | WM_HINT_WINDOW_GROUP,
            .input = 1,
            .initial_state = WITHDRAWN_STATE,
            .window_group = dock.leader,
        };
        if (icon_form) {
            hints.flags |= WM_HINT_ICON_WINDOW;
            hints.icon_window = dock.window;
        }
        const auto words = hints.words();
        replace_property(c, dock.leader, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                         static_cast<std::uint32_t>(words.size()), words.data());
    }

    // A fixed size: minimum and maximum both the window size.
    {
        const SizeHints hints{
            .flags = SIZE_HINT_P_MIN_SIZE | SIZE_HINT_P_MAX_SIZE,
            .min_width = size,
            .min_height = size,
            .max_width = size,
            .max_height = size,
        };
        const auto words = hints.words();
        replace_property(c, dock.leader, XCB_ATOM_WM_NORMAL_HINTS, atoms.wm_size_hints, 32,
                         static_cast<std::uint32_t>(words.size()), words.data());
    }

    // The window manager may ask the window to close.
    replace_property(c, dock.leader, atoms.wm_protocols, XCB_ATOM_ATOM, 32, 1,
                     &atoms.wm_delete_window);

    // The command that starts it again, for the docks that keep programs.
    if (icon_form) {
        const std::string command = command_property(shape.command);
        replace_property(c, dock.leader, XCB_ATOM_WM_COMMAND, XCB_ATOM_STRING, 8,
                         static_cast<std::uint32_t>(command.size()), command.data());
    }

    // The slit number, only when one was asked for.
    if (shape.slit && atoms.slit != XCB_ATOM_NONE) {
        const std::uint32_t value = *shape.slit;
        replace_property(c, dock.leader, atoms.slit, XCB_ATOM_CARDINAL, 32, 1, &value);
    }

    // Show it and make sure every request has left. The icon window is the
    // dock's to map.
    xcb_map_window(c, dock.leader);
    return flush_connection(c);
}
