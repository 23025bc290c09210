// SPDX-License-Identifier: MIT
// x_screenshot OUTPUT.png [SLIT.png]: saves the root window of $DISPLAY as a
// PNG file and, when a second file is named, the part of the screen that holds
// the window manager's window around Quarlet's dock (the slit or dock) with a
// small margin. Used by scripts/run-quarlet to show what a private X server
// displayed.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "../support/picture.hpp"
#include "../support/server_pixels.hpp"

namespace {

// Reads the X server over a single xcb connection and turns what it gets into PNG files. main
// takes the dock rectangle first, if a second file is named, then the pixels of the root window,
// and closes the connection once both are in memory. The pixels become one PixelBuffer, which is
// saved whole and then cropped for the second file. The helpers treat a failed reply as "no match"
// or "no children", so a window that vanishes during the search does not end the program. Replies
// are malloc'd by xcb, hence the unique_ptr that calls free.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T> Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// WM_CLASS holds two strings, each ended by a NUL: the instance name, then the class name. Only
// the second is compared, so "a\0Foo\0" matches "Foo" but not "a". A missing property gives an
// empty value, which has no NUL and therefore no match.
bool has_class(xcb_connection_t* c, xcb_window_t window, std::string_view class_name) {
    auto reply = own(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply)
        return false;
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const std::string_view value(
        text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const std::size_t split = value.find('\0');
    if (split == std::string_view::npos)
        return false;
    std::string_view second = value.substr(split + 1);
    // The closing NUL counts in the property's length and would make the comparison fail if it
    // stayed.
    if (!second.empty() && second.back() == '\0')
        second.remove_suffix(1);
    return second == class_name;
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t window) {
    auto reply = own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!reply)
        return {};
    // The list lies inside the reply, so the ids are copied into the vector before the reply is
    // freed on return.
    const xcb_window_t* first = xcb_query_tree_children(reply.get());
    return {first, first + xcb_query_tree_children_length(reply.get())};
}

// The rectangle, in root coordinates, of the child of the root that holds the
// window of class "Quarlet": the slit or dock when a window manager took it in.
std::optional<Rect> dock_holder(xcb_connection_t* c, xcb_window_t root) {
    for (xcb_window_t top : children(c, root)) {
        // The search starts at the top-level window itself, so a dock that no window manager has
        // reparented is found too, and its own rectangle is returned.
        std::vector<xcb_window_t> pending{top};
        while (!pending.empty()) {
            const xcb_window_t window = pending.back();
            pending.pop_back();
            if (has_class(c, window, "Quarlet")) {
                // The geometry asked for is that of `top`, not of the matching window. Its parent
                // is the root, so x and y are already root coordinates.
                auto g = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
                if (!g)
                    return std::nullopt;
                const std::int32_t border = g->border_width;
                // X reports the outer corner of the border as the position but leaves the border
                // out of the size. A width of 96 with a border of 1 covers 98 pixels.
                return Rect{g->x, g->y, g->width + 2 * border, g->height + 2 * border};
            }
            for (xcb_window_t child : children(c, window))
                pending.push_back(child);
        }
    }
    return std::nullopt;
}

bool save(const PixelBuffer& buffer, const char* path) {
    const std::vector<std::uint8_t> png = picture::encode_png(buffer);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file) {
        std::fprintf(stderr, "x_screenshot: cannot write %s\n", path);
        return false;
    }
    return true;
}

// The pixels of `area` out of the whole screen.
PixelBuffer crop(const PixelBuffer& screen, Rect area) {
    // `area` must lie inside the screen, as nothing is checked here; main clamps it first.
    PixelBuffer out;
    out.width = static_cast<std::uint32_t>(area.width);
    out.height = static_cast<std::uint32_t>(area.height);
    out.bytes.reserve(std::size_t{out.width} * out.height * 4);
    for (std::int32_t y = area.y; y < area.y + area.height; ++y) {
        // Rows are packed without padding at 4 bytes a pixel. With a screen 800 wide and an area
        // at x 10, y 2, the first row starts at byte (2 * 800 + 10) * 4 = 6440.
        const auto row = screen.bytes.begin() + (std::ptrdiff_t{y} * screen.width + area.x) * 4;
        out.bytes.insert(out.bytes.end(), row, row + std::ptrdiff_t{area.width} * 4);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fputs("usage: x_screenshot OUTPUT.png [SLIT.png]\n", stderr);
        return 2;
    }
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        std::fputs("x_screenshot: cannot connect to the X server\n", stderr);
        return 1;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    // xcb_connect stores the number of the screen that the display name selects; the iterator has
    // to be stepped that many times to reach it.
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    // Looked up while the connection is open, but a missing dock is reported only after the full
    // picture has been saved.
    std::optional<Rect> holder;
    if (argc == 3)
        holder = dock_holder(connection, screen->root);

    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          screen->width_in_pixels, screen->height_in_pixels, ~0u),
                            &error);
    // A broken connection gives neither a reply nor an error, so the error pointer may be null
    // here and 0 is printed.
    if (reply == nullptr) {
        std::fprintf(stderr, "x_screenshot: GetImage failed (X error %d)\n",
                     error != nullptr ? error->error_code : 0);
        std::free(error);
        xcb_disconnect(connection);
        return 1;
    }

    PixelBuffer buffer;
    buffer.width = screen->width_in_pixels;
    buffer.height = screen->height_in_pixels;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    // The loop below steps 4 bytes per pixel and expects no row padding. A 1024 x 768 screen must
    // give 3145728 bytes; 16-bit pixels would give half of that and are refused.
    if (length != std::size_t{buffer.width} * buffer.height * 4) {
        std::fputs("x_screenshot: only 32-bit pixels are supported\n", stderr);
        std::free(reply);
        xcb_disconnect(connection);
        return 1;
    }
    // The server's pixel values, decoded with the root visual's masks, as the
    // host-order pixels of a picture.
    const PixelFormat format = server_pixels::format_of(*setup, *screen);
    buffer.bytes.resize(length);
    for (std::size_t at = 0; at < length; at += 4) {
        const std::uint32_t value = pixel_value(server_pixels::decode(format, data + at));
        std::memcpy(buffer.bytes.data() + at, &value, 4);
    }
    // `data` points into the reply, and `setup` and `screen` into memory of the connection. None
    // of them may be used from here on; `buffer` holds its own copy.
    std::free(reply);
    xcb_disconnect(connection);

    if (!save(buffer, argv[1]))
        return 1;
    if (argc == 3) {
        if (!holder) {
            std::fputs("x_screenshot: no Quarlet window on the screen\n", stderr);
            return 1;
        }
        // A margin of desktop around the slit, inside the screen.
        constexpr std::int32_t margin = 12;
        const auto w = static_cast<std::int32_t>(buffer.width);
        const auto h = static_cast<std::int32_t>(buffer.height);
        // Clamping both edges, not the size, keeps the crop inside the picture. For a holder at x
        // 5 with width 64, left is -7 clamped to 0 and right is 5 + 64 + 12 = 81, so the crop is
        // 81 wide.
        const std::int32_t left = std::clamp(holder->x - margin, 0, w);
        const std::int32_t top = std::clamp(holder->y - margin, 0, h);
        const std::int32_t right = std::clamp(holder->x + holder->width + margin, 0, w);
        const std::int32_t bottom = std::clamp(holder->y + holder->height + margin, 0, h);
        // A holder wholly beyond an edge has both its sides clamped to the same value, which
        // leaves nothing to crop.
        if (right <= left || bottom <= top) {
            std::fputs("x_screenshot: the Quarlet window is off the screen\n", stderr);
            return 1;
        }
        if (!save(crop(buffer, {left, top, right - left, bottom - top}), argv[2]))
            return 1;
    }
    return 0;
}
