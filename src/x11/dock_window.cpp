// SPDX-License-Identifier: MIT
#include "x11/dock_window.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/unique_fd.hpp"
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
    int os_code = 0; // errno as libxcb left it: the socket's or connect's failure, or 0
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

    errno = 0;
    result.connection.reset(xcb_connect(nullptr, &result.screen_number));
    result.os_code = errno;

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

// Why libxcb could not connect, as far as the program can tell: a host part
// of the display name that does not resolve, or the error the socket or its
// connect left in errno. Nothing is claimed that was not seen.
std::string connect_failure(const std::string& display, int os_code) {
    char* host = nullptr;
    int display_number = 0;
    int screen = 0;
    if (xcb_parse_display(display.c_str(), &host, &display_number, &screen) != 0) {
        std::string name = host != nullptr ? host : "";
        std::free(host);
        // A host that is a socket path or "unix" is not looked up by name.
        if (!name.empty() && name != "unix" && !name.starts_with('/')) {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            int failed = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
            if (found != nullptr)
                ::freeaddrinfo(found);
            if (failed != 0 && failed != EAI_SYSTEM && failed != EAI_MEMORY)
                return "the host name \"" + escape_text(name) + "\" does not resolve (" +
                       ::gai_strerror(failed) + ")";
        }
    }
    // libxcb may overwrite the socket's own error while it cleans up; a
    // socket that cannot be had now could not be had then either.
    if (UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        probe.get() < 0 && (errno == EMFILE || errno == ENFILE))
        os_code = errno;
    switch (os_code) {
    case ECONNREFUSED:
        return "no X server answers there (connection refused)";
    case EMFILE:
    case ENFILE:
        return "no file descriptor is left for the connection (" + os_error_text(os_code) + ")";
    case 0:
        return "the connection could not be made";
    default:
        return "the connection could not be made (" + os_error_text(os_code) + ")";
    }
}

Error open_error(const std::string& display, int code, const std::string& library_output,
                 int os_code) {
    const std::string prefix = "cannot open display \"" + display + "\": ";
    switch (code) {
    case XCB_CONN_ERROR: {
        std::string reason = trimmed(library_output);
        // The server chooses this text: escaped, it can neither break the
        // line nor reach the terminal as control bytes.
        if (!reason.empty())
            return system_error(prefix + "the server refused the connection (authorization: " +
                                escape_text(reason) + ")");
        return system_error(prefix + connect_failure(display, os_code));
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

std::expected<DockWindow, Error> open_dock_display() {
    const char* display_name = std::getenv("DISPLAY");
    if (display_name == nullptr || *display_name == '\0')
        return std::unexpected(system_error("cannot open display: DISPLAY is not set"));

    // Connect to the display named by DISPLAY.
    Connected connected = connect_capturing_stderr();
    xcb_connection_t* c = connected.connection.get();
    if (int code = xcb_connection_has_error(c); code != 0)
        return std::unexpected(
            open_error(display_name, code, connected.library_output, connected.os_code));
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
        return std::unexpected(open_error(display_name, XCB_CONN_CLOSED_INVALID_SCREEN, {}, 0));
    return open_dock_display_on(std::move(connected.connection), *screen);
}

ScreenSize screen_size(const DockWindow& dock) {
    return {dock.screen->width_in_pixels, dock.screen->height_in_pixels};
}

std::uint32_t dock_size_for_screen(std::uint32_t size, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t side = std::max(std::min(width, height), SMALLEST_DOCK_SIZE);
    return std::min(size, side);
}

std::expected<DockWindow, Error> open_dock_display_on(XcbConnection connection,
                                                      const xcb_screen_t& screen) {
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

    // Which window manager runs decides the dock's form; one that starts or
    // is replaced later announces itself on the root. The watch comes first,
    // so that none can start unseen between the question and the watch.
    auto atoms = intern_window_manager_atoms(c);
    if (!atoms)
        return pass_error(atoms);
    dock.wm_atoms = *atoms;
    watch_root_properties(c, screen.root);
    auto running = identify_window_manager(c, screen.root, dock.wm_atoms);
    if (!running)
        return pass_error(running);
    dock.wm = *running;
    return dock;
}

std::string command_property(const std::vector<std::string>& command) {
    std::string bytes;
    for (const std::string& argument : command) {
        bytes += argument;
        bytes += '\0';
    }
    return bytes;
}

std::expected<void, Error> create_dock_windows(DockWindow& dock, const DockShape& shape) {
    xcb_connection_t* c = dock.connection.get();
    const xcb_screen_t& screen = *dock.screen;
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
        xcb_create_window(c, dock.root_depth, dock.leader, screen.root, 0, 0, extent, extent, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    } else {
        dock.leader = dock.window;
    }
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
        replace_property(c, dock.leader, XCB_ATOM_WM_NORMAL_HINTS, *size_hints_type, 32,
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
        replace_property(c, dock.leader, *wm_protocols, XCB_ATOM_ATOM, 32, 1,
                         &dock.wm_delete_window);
    }

    // The command that starts it again, for the docks that keep programs.
    if (icon_form) {
        const std::string command = command_property(shape.command);
        replace_property(c, dock.leader, XCB_ATOM_WM_COMMAND, XCB_ATOM_STRING, 8,
                         static_cast<std::uint32_t>(command.size()), command.data());
    }

    // The slit number, only when one was asked for.
    if (shape.slit) {
        auto slit_atom = intern_atom(c, "_WENLOCH_SLIT");
        if (!slit_atom)
            return pass_error(slit_atom);
        const std::uint32_t value = *shape.slit;
        replace_property(c, dock.leader, *slit_atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    }

    // Show it and make sure every request has left. The icon window is the
    // dock's to map.
    xcb_map_window(c, dock.leader);
    if (xcb_flush(c) <= 0)
        return std::unexpected(connection_error(xcb_connection_has_error(c)));
    return {};
}
