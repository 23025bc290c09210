// SPDX-License-Identifier: MIT
#include "x11/dock_window.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "x11/wm_hints.hpp"
#include "x11/xcb_util.hpp"

namespace {

constexpr std::uint32_t DOCK_EVENT_MASK = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr std::uint32_t INPUT_MARGIN = 4;
constexpr std::uint32_t SMALLEST_DOCK_SIZE = 64;

// The result of xcb_connect together with whatever libxcb wrote to standard
// error meanwhile: when the server refuses the connection setup, libxcb
// writes the server's reason there (without a line feed) instead of returning
// it. Catching it keeps the program's output to its one "Error: " line and
// lets the reason appear in that line.
struct Connected {
    XcbConnection connection;
    int screen_number = 0;
    std::string library_output;
};

Connected connect_capturing_stderr() {
    Connected result;
    int pipe_fds[2];
    int saved_stderr = -1;
    bool capturing = false;
    // Only when standard error is open, so the pipe cannot take its number.
    if (::fcntl(STDERR_FILENO, F_GETFD) >= 0 && ::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        saved_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (saved_stderr >= 0 && ::dup2(pipe_fds[1], STDERR_FILENO) >= 0) {
            capturing = true;
        } else if (saved_stderr >= 0) {
            ::close(saved_stderr);
        }
        ::close(pipe_fds[1]);
        if (!capturing)
            ::close(pipe_fds[0]);
    }

    result.connection.reset(xcb_connect(nullptr, &result.screen_number));

    if (capturing) {
        ::dup2(saved_stderr, STDERR_FILENO);
        ::close(saved_stderr);
        char chunk[512];
        for (;;) {
            ssize_t n = ::read(pipe_fds[0], chunk, sizeof chunk);
            if (n > 0) {
                result.library_output.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        ::close(pipe_fds[0]);
    }
    return result;
}

std::string trimmed(std::string text) {
    auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
    while (!text.empty() && is_space(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && is_space(text[start]))
        ++start;
    return text.substr(start);
}

Error open_error(const std::string& display, int code, const std::string& library_output) {
    const std::string prefix = "cannot open display \"" + display + "\": ";
    switch (code) {
    case XCB_CONN_ERROR: {
        std::string reason = trimmed(library_output);
        // The server chooses this text: escaped, it can neither break the
        // line nor reach the terminal as control bytes.
        if (!reason.empty())
            return system_error(prefix + "the server refused the connection (authorization: " +
                                escape_text(reason) + ")");
        return system_error(prefix + "no X server answers there (connection refused)");
    }
    case XCB_CONN_CLOSED_PARSE_ERR:
        return system_error(prefix + "the display name is not valid");
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return system_error(prefix + "the server has no such screen");
    default:
        return system_error(prefix + connection_error(code).text);
    }
}

} // namespace

std::expected<void, Error> check_pixel_format(std::span<const xcb_format_t> formats,
                                              std::uint8_t root_depth) {
    for (const xcb_format_t& format : formats) {
        if (format.depth != root_depth)
            continue;
        if (format.bits_per_pixel == 32)
            return {};
        return std::unexpected(
            message_error("Unsupported pixel format: " + std::to_string(format.bits_per_pixel) +
                          "bpp at depth " + std::to_string(root_depth) + ". Expected 32bpp."));
    }
    return {};
}

std::expected<DisplayConnection, Error> connect_display() {
    const char* display_name = std::getenv("DISPLAY");
    if (display_name == nullptr || *display_name == '\0')
        return std::unexpected(system_error("cannot open display: DISPLAY is not set"));

    // Connect to the display named by DISPLAY.
    Connected connected = connect_capturing_stderr();
    xcb_connection_t* c = connected.connection.get();
    if (int code = xcb_connection_has_error(c); code != 0)
        return std::unexpected(open_error(display_name, code, connected.library_output));
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = nullptr;
    {
        int index = 0;
        for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it), ++index) {
            if (index == connected.screen_number) {
                screen = it.data;
                break;
            }
        }
    }
    if (screen == nullptr)
        return std::unexpected(open_error(display_name, XCB_CONN_CLOSED_INVALID_SCREEN, {}));
    return DisplayConnection{std::move(connected.connection), screen};
}

std::uint32_t dock_size_for_screen(std::uint32_t size, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t side = std::max(std::min(width, height), SMALLEST_DOCK_SIZE);
    return std::min(size, side);
}

std::expected<DockWindow, Error> create_dock_window(std::uint32_t size,
                                                    std::optional<std::uint32_t> slit) {
    auto display = connect_display();
    if (!display)
        return pass_error(display);
    return create_dock_window_on(std::move(display->connection), *display->screen, size, slit);
}

std::expected<DockWindow, Error> create_dock_window_on(XcbConnection connection,
                                                       const xcb_screen_t& screen,
                                                       std::uint32_t size,
                                                       std::optional<std::uint32_t> slit) {
    xcb_connection_t* c = connection.get();
    // Frames of 256 pixels and more need the extended request length; ask for
    // it now so that the first large PutImage never waits on the server.
    xcb_prefetch_maximum_request_length(c);
    const xcb_setup_t* setup = xcb_get_setup(c);

    DockWindow dock;
    dock.connection = std::move(connection);
    dock.screen = &screen;

    // The pixel format: frames are composed 32 bits per pixel.
    dock.root_depth = screen.root_depth;
    std::span<const xcb_format_t> formats(
        xcb_setup_pixmap_formats(setup),
        static_cast<std::size_t>(xcb_setup_pixmap_formats_length(setup)));
    if (auto checked = check_pixel_format(formats, dock.root_depth); !checked)
        return pass_error(checked);

    // The root visual: a TrueColor one with usable masks, whose pixel values
    // the pictures are packed into, in the image byte order.
    const xcb_visualtype_t* visual = find_root_visual(screen);
    if (visual == nullptr)
        return std::unexpected(message_error("The root visual is not among the screen's visuals."));
    auto format =
        visual_pixel_format(*visual, setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST);
    if (!format)
        return pass_error(format);
    dock.packing = pixel_packing(*format);

    // The dock window and its graphics context.
    dock.window = xcb_generate_id(c);
    dock.gc = xcb_generate_id(c);
    const auto extent = static_cast<std::uint16_t>(size);
    {
        const std::uint32_t values[] = {screen.black_pixel, DOCK_EVENT_MASK};
        xcb_create_window(c, dock.root_depth, dock.window, screen.root, 0, 0, extent, extent, 0,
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
    replace_property(c, dock.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wm_class,
                     wm_class);
    static constexpr char wm_name[] = "Quarlet";
    replace_property(c, dock.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof wm_name - 1,
                     wm_name);

    // A withdrawn dock application that leads its own window group.
    {
        const WmHints hints{
            .flags = WM_HINT_INPUT | WM_HINT_STATE | WM_HINT_WINDOW_GROUP,
            .input = 1,
            .initial_state = WITHDRAWN_STATE,
            .window_group = dock.window,
        };
        const auto words = hints.words();
        replace_property(c, dock.window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                         static_cast<std::uint32_t>(words.size()), words.data());
    }

    // A fixed size: minimum and maximum both the window size.
    {
        auto size_hints_type = intern_atom(c, "WM_SIZE_HINTS");
        if (!size_hints_type)
            return pass_error(size_hints_type);
        const SizeHints hints{
            .flags = SIZE_HINT_P_MIN_SIZE | SIZE_HINT_P_MAX_SIZE,
            .min_width = size,
            .min_height = size,
            .max_width = size,
            .max_height = size,
        };
        const auto words = hints.words();
        replace_property(c, dock.window, XCB_ATOM_WM_NORMAL_HINTS, *size_hints_type, 32,
                         static_cast<std::uint32_t>(words.size()), words.data());
    }

    // The window manager may ask the window to close.
    {
        auto wm_protocols = intern_atom(c, "WM_PROTOCOLS");
        if (!wm_protocols)
            return pass_error(wm_protocols);
        auto wm_delete_window = intern_atom(c, "WM_DELETE_WINDOW");
        if (!wm_delete_window)
            return pass_error(wm_delete_window);
        dock.wm_delete_window = *wm_delete_window;
        replace_property(c, dock.window, *wm_protocols, XCB_ATOM_ATOM, 32, 1,
                         &dock.wm_delete_window);
    }

    // The slit number, only when one was asked for.
    if (slit) {
        auto slit_atom = intern_atom(c, "_WENLOCH_SLIT");
        if (!slit_atom)
            return pass_error(slit_atom);
        const std::uint32_t value = *slit;
        replace_property(c, dock.window, *slit_atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    }

    // Show it and make sure every request has left.
    xcb_map_window(c, dock.window);
    if (xcb_flush(c) <= 0)
        return std::unexpected(connection_error(xcb_connection_has_error(c)));
    return dock;
}
