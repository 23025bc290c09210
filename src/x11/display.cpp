// SPDX-License-Identifier: MIT
#include "x11/display.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/bigreq.h>
#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include "base/unique_fd.hpp"
#include "x11/xcb_util.hpp"

namespace {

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

// One atom of the table: its name, whether it is only looked up (never
// created), and the field of the table its value goes to.
struct AtomEntry {
    std::string_view name;
    bool only_if_exists;
    xcb_atom_t* slot;
};

std::vector<AtomEntry> atom_entries(AtomTable& table, bool slit_atom) {
    std::vector<AtomEntry> entries{
        {"_NET_SUPPORTING_WM_CHECK", false, &table.wm.supporting_wm_check},
        {"_NET_WM_NAME", false, &table.wm.net_wm_name},
        {"_WINDOWMAKER_NOTICEBOARD", false, &table.wm.noticeboard},
        {"WM_SIZE_HINTS", false, &table.wm_size_hints},
        {"WM_PROTOCOLS", false, &table.wm_protocols},
        {"WM_DELETE_WINDOW", false, &table.wm_delete_window},
        {"_NET_WM_WINDOW_TYPE", false, &table.net_wm_window_type},
        {"_NET_WM_WINDOW_TYPE_DIALOG", false, &table.net_wm_window_type_dialog},
        {"_NET_WM_STATE", false, &table.net_wm_state},
        {"_NET_WM_STATE_SKIP_TASKBAR", false, &table.net_wm_state_skip_taskbar},
        {"_NET_WM_STATE_SKIP_PAGER", false, &table.net_wm_state_skip_pager},
        {"_MOTIF_WM_HINTS", false, &table.motif_wm_hints},
        // Without a window manager these are not made.
        {"_NET_WORKAREA", true, &table.net_workarea},
        {"_NET_CURRENT_DESKTOP", true, &table.net_current_desktop},
    };
    // Made only for a slit number, so that a run without one leaves no trace.
    if (slit_atom)
        entries.push_back({"_WENLOCH_SLIT", false, &table.slit});
    return entries;
}

// Every atom of the table in one round trip: all requests, then the replies.
std::expected<AtomTable, Error> intern_atom_table(xcb_connection_t* connection, bool slit_atom) {
    AtomTable table;
    const std::vector<AtomEntry> entries = atom_entries(table, slit_atom);
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(entries.size());
    for (const AtomEntry& entry : entries)
        cookies.push_back(xcb_intern_atom(connection, entry.only_if_exists ? 1 : 0,
                                          static_cast<std::uint16_t>(entry.name.size()),
                                          entry.name.data()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        xcb_generic_error_t* raw_error = nullptr;
        XcbReply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(connection, cookies[i], &raw_error));
        XcbReply<xcb_generic_error_t> error(raw_error);
        if (!reply) {
            // The replies still owed are collected, so none is left behind.
            for (std::size_t rest = i + 1; rest < entries.size(); ++rest)
                xcb_discard_reply(connection, cookies[rest].sequence);
            return std::unexpected(request_error(
                connection, "InternAtom \"" + std::string(entries[i].name) + "\"", error.get()));
        }
        *entries[i].slot = reply->atom;
    }
    return table;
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

std::expected<XDisplay, Error> open_display(bool slit_atom) {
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
    return open_display_on(std::move(connected.connection), *screen, slit_atom);
}

ScreenSize screen_size(const XDisplay& display) {
    return {display.screen->width_in_pixels, display.screen->height_in_pixels};
}

std::expected<XDisplay, Error> open_display_on(XcbConnection connection, const xcb_screen_t& screen,
                                               bool slit_atom) {
    xcb_connection_t* c = connection.get();
    // The extensions the program uses are asked after at once, so that their
    // answers come back with the atoms' in one round trip: BIG-REQUESTS, which
    // frames of 256 pixels and more need, and RandR or else Xinerama, which
    // the popup's monitor comes from. A reply that came later, once the loop
    // runs, would wake it.
    xcb_prefetch_extension_data(c, &xcb_big_requests_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    xcb_prefetch_extension_data(c, &xcb_xinerama_id);
    const xcb_setup_t* setup = xcb_get_setup(c);

    XDisplay display;
    display.connection = std::move(connection);
    display.screen = &screen;

    // The pixel format: frames are composed 32 bits per pixel.
    display.depth = screen.root_depth;
    std::span<const xcb_format_t> formats(
        xcb_setup_pixmap_formats(setup),
        static_cast<std::size_t>(xcb_setup_pixmap_formats_length(setup)));
    if (auto checked = check_pixel_format(formats, display.depth); !checked)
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
    display.packing = pixel_packing(*format);

    // Every atom at once; then the watch for a window manager that starts or
    // is replaced, before anyone asks which one runs, so that none can start
    // unseen in between.
    auto atoms = intern_atom_table(c, slit_atom);
    if (!atoms)
        return pass_error(atoms);
    display.atoms = *atoms;
    // The extended request length is switched on now, with what BIG-REQUESTS
    // answered; its reply arrives during the next round trip, so the first
    // large PutImage never waits on the server.
    xcb_prefetch_maximum_request_length(c);
    watch_root_properties(c, screen.root);
    return display;
}
