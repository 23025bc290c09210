// SPDX-License-Identifier: MIT
// x_probe resources CLASS: prints "windows N gcs N pixmaps N" for the X client
//     that owns the first window whose WM_CLASS class is CLASS, from the
//     server's X-Resource extension.
// x_probe click CLASS BUTTON: clicks BUTTON at (48, 48) of that window through XTEST.
// Used by bench/soak.sh against $DISPLAY.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// libxcb hands over each reply as a malloc'd block the caller must free, so this owner frees it on
// every return path. It is null when the request failed.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// Since this never returns, callers may use the reply or window they have just checked without
// another branch.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "x_probe: %s\n", message.c_str());
    std::exit(1);
}

// Searches depth first and tests a window before its children, so an ancestor wins over a
// descendant of the same class. Each window visited costs up to two round trips.
std::optional<xcb_window_t> find_by_class(xcb_connection_t* c, xcb_window_t window,
                                          std::string_view class_name) {
    // The length 256 counts four-byte units, so up to 1024 bytes are read. A failed request gives
    // null here, and the search goes on.
    auto wm_class = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (wm_class) {
        const char* value = static_cast<const char*>(xcb_get_property_value(wm_class.get()));
        const std::string_view both(
            value, static_cast<std::size_t>(xcb_get_property_value_length(wm_class.get())));
        // WM_CLASS holds the instance, a NUL, the class and a NUL: in "xdockapp\0XDockapp\0" the
        // NUL is at 8 and the class starts at 9. A missing property has length 0, so no NUL is
        // found.
        const std::size_t nul = both.find('\0');
        if (nul != std::string_view::npos) {
            std::string_view second = both.substr(nul + 1);
            second = second.substr(0, second.find('\0'));
            if (second == class_name)
                return window;
        }
    }
    // A window destroyed during the search gives no tree, which ends only this branch.
    auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return std::nullopt;
    // This points into the memory of `tree`, which must outlive the loop.
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
        if (auto found = find_by_class(c, children[i], class_name))
            return found;
    return std::nullopt;
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
    auto name = reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!name)
        return {};
    // The name in the reply has no terminating NUL, so its length must be passed.
    return {xcb_get_atom_name_name(name.get()),
            static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get()))};
}

void print_resources(xcb_connection_t* c, xcb_window_t window) {
    // X-Resource accepts any resource ID of a client to name that client, so the window is enough.
    auto resources = reply(xcb_res_query_client_resources_reply(
        c, xcb_res_query_client_resources(c, window), nullptr));
    if (!resources)
        die("X-Resource QueryClientResources failed");
    // A type the server does not list keeps the count 0.
    unsigned windows = 0, gcs = 0, pixmaps = 0;
    const xcb_res_type_t* types = xcb_res_query_client_resources_types(resources.get());
    for (int i = 0; i < xcb_res_query_client_resources_types_length(resources.get()); ++i) {
        // Resource types come as atoms whose numbers can differ between servers, so they are
        // compared by name.
        const std::string name = atom_name(c, types[i].resource_type);
        if (name == "WINDOW")
            windows = types[i].count;
        else if (name == "GC")
            gcs = types[i].count;
        else if (name == "PIXMAP")
            pixmaps = types[i].count;
    }
    std::printf("windows %u gcs %u pixmaps %u\n", windows, gcs, pixmaps);
}

void click(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, std::uint8_t button) {
    // XTEST moves the pointer in root coordinates: a window at (100, 200) on the root gives (148,
    // 248).
    auto at = reply(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, 48, 48), nullptr));
    if (!at)
        die("TranslateCoordinates failed");
    // Detail 0 makes the motion absolute. It must come first, because the press and release happen
    // wherever the pointer is.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, at->dst_x, at->dst_y, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // The fake events have no replies. Waiting for this one flushes them and ensures the server
    // has processed them before main disconnects.
    reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool resources = args.size() == 2 && args[0] == "resources";
    const bool clicking = args.size() == 3 && args[0] == "click";
    if (!resources && !clicking) {
        std::fputs("usage: x_probe resources CLASS | x_probe click CLASS BUTTON\n", stderr);
        return 2;
    }
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    // xcb_connect does not return null on failure, so the error state must be asked for.
    if (xcb_connection_has_error(c))
        die("cannot connect to the X server");
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The number comes from DISPLAY: ":0.1" gives 1, hence one step past the first screen.
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;

    const auto window = find_by_class(c, root, args[1]);
    if (!window)
        die("no window of class " + args[1]);
    if (resources)
        print_resources(c, *window);
    else
        click(c, root, *window, static_cast<std::uint8_t>(std::atoi(args[2].c_str())));
    xcb_disconnect(c);
    return 0;
}
