// SPDX-License-Identifier: MIT
// x_window_shot [--popup] [--margin N] OUTPUT.png
//
// Saves the part of the screen of $DISPLAY that shows Quarlet's dock window
// (or the icon window it names, where a dock shows that one) as a compressed
// PNG file (used by scripts/screenshots for the README). With --popup it
// first left-clicks the dock through XTEST, waits for the popup and saves the
// rectangle that holds both the dock and the popup, including the frame the
// window manager put around the popup. With --margin N the rectangle grows by
// N pixels on every side (within the screen), to show the dock around it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <zlib.h>

namespace {

using namespace std::chrono_literals;

// Finds the dock window by polling the window tree, optionally clicks it and waits for its popup,
// then reads the chosen rectangle from the root window and writes it as a PNG. Session owns the
// connection and wraps each X request; the free functions below it recognise windows by their
// properties and build the PNG with zlib. main ties them together: find, measure, click, measure
// again, read, encode, write. The order matters, because the popup exists only after the click and
// the picture's size is known only after clipping. Failures after the argument check end the
// program through fail().
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

struct Rect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // x1, y1 exclusive
};

// The smallest rectangle around both, gaps included: {0, 0, 64, 64} and {100, 20, 300, 220} give
// {0, 0, 300, 220}.
Rect unite(Rect a, Rect b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// std::exit does not unwind the stack, so a Session in main is not destroyed; the connection
// closes with the process. Being noreturn lets wait_for end without a return value.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "x_window_shot: %s\n", message.c_str());
    std::exit(1);
}

class Session {
  public:
    Session() {
        int screen_number = 0;
        c_ = xcb_connect(nullptr, &screen_number);
        if (xcb_connection_has_error(c_))
            fail("cannot connect to the X server");
        setup_ = xcb_get_setup(c_);
        auto screens = xcb_setup_roots_iterator(setup_);
        for (int i = 0; i < screen_number; ++i)
            xcb_screen_next(&screens);
        screen_ = screens.data;
    }
    ~Session() { xcb_disconnect(c_); }
    // A copy would disconnect the same connection a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    xcb_window_t root() const { return screen_->root; }

    // Returns the raw bytes of a property, NULs included, whatever its type, so it serves for
    // text, hints and window ids alike. A failed request and an absent property (format 0) both
    // give an empty string. The length of 256 counts 32-bit units, so at most 1024 bytes are read.
    std::string property(xcb_window_t window, xcb_atom_t name) {
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
        if (!reply || reply->format == 0)
            return {};
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        return {data, data + xcb_get_property_value_length(reply.get())};
    }

    std::vector<xcb_window_t> children(xcb_window_t window) {
        Reply<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        if (!reply)
            return {};
        const xcb_window_t* list = xcb_query_tree_children(reply.get());
        return {list, list + xcb_query_tree_children_length(reply.get())};
    }

    std::optional<xcb_window_t> parent(xcb_window_t window) {
        Reply<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        if (!reply)
            return std::nullopt;
        return reply->parent;
    }

    // Viewable means that the window and all its ancestors are mapped; a mapped window inside an
    // unmapped one does not count.
    bool viewable(xcb_window_t window) {
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The window's rectangle on the screen; with `border` its border counts too.
    std::optional<Rect> rect(xcb_window_t window, bool border) {
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
        // Geometry gives a position relative to the parent, which may be a frame, so the origin is
        // translated to the root. That origin lies inside the border: at x 100 with width 64 and
        // border 2, the bordered rectangle runs from 98 to 166.
        Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
            c_, xcb_translate_coordinates(c_, window, root(), 0, 0), nullptr));
        if (!g || !t)
            return std::nullopt;
        const std::int32_t b = border ? g->border_width : 0;
        return Rect{t->dst_x - b, t->dst_y - b, t->dst_x + g->width + b, t->dst_y + g->height + b};
    }

    // The first viewable window, in a breadth-first walk from the root, that `match` accepts.
    template <typename Match> std::optional<xcb_window_t> find(Match match) {
        // The vector serves as the queue and grows during the loop, which is why it is walked by
        // index; push_back would invalidate iterators.
        std::vector<xcb_window_t> pending{root()};
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const xcb_window_t window = pending[i];
            // The visibility test is on the window a dock shows, since the matching window itself
            // may be hidden behind its icon window. The matching window is still the one returned.
            if (window != root() && match(window) && viewable(shown(window)))
                return window;
            for (xcb_window_t child : children(window))
                pending.push_back(child);
        }
        return std::nullopt;
    }

    template <typename Match> xcb_window_t wait_for(Match match, std::string_view what) {
        // 200 tries with 50 ms between them give about 10 seconds, plus the time the queries take.
        for (int i = 0; i < 200; ++i) {
            if (auto window = find(match))
                return *window;
            std::this_thread::sleep_for(50ms);
        }
        fail("no " + std::string(what) + " appeared");
    }

    // The window a dock shows for `window`: the icon window its WM_HINTS
    // name, or the window itself.
    xcb_window_t shown(xcb_window_t window) {
        const std::string hints = property(window, XCB_ATOM_WM_HINTS);
        std::uint32_t words[9] = {};
        // Hints shorter than the full nine words (36 bytes) are ignored, and the window stands for
        // itself.
        if (hints.size() < sizeof words)
            return window;
        std::memcpy(words, hints.data(), sizeof words);
        constexpr std::uint32_t icon_window_hint = 8;
        // Word 0 holds the flags and word 4 the icon window. The id counts only when its flag is
        // set and it is not None.
        return (words[0] & icon_window_hint) != 0 && words[4] != XCB_NONE ? words[4] : window;
    }

    // The top-level ancestor of the window (the window manager's frame), or the window itself.
    xcb_window_t top_level(xcb_window_t window) {
        // Climbs until the parent is the root. A popup inside a wrapper inside a frame yields the
        // frame. If a query fails on the way, the last window reached is returned.
        for (;;) {
            const auto up = parent(window);
            if (!up || *up == root() || *up == XCB_NONE)
                return window;
            window = *up;
        }
    }

    void click(xcb_window_t window) {
        const auto r = rect(window, false);
        if (!r)
            fail("cannot find where the dock window is");
        // The pointer moves first because the button events carry no position and act wherever it
        // is. The target is the centre: edges 10 and 74 give 42.
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root(),
                            static_cast<std::int16_t>((r->x0 + r->x1) / 2),
                            static_cast<std::int16_t>((r->y0 + r->y1) / 2), 0);
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // Asks for something with a reply and waits for it. This sends the queued requests, and as the
    // server handles a connection's requests in order, they have been processed when the reply
    // arrives.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    // The pixels of the rectangle (clipped to the screen) as rows of RGB bytes.
    std::vector<std::uint8_t> rgb(Rect& r) {
        // The caller's rectangle is clipped in place, so afterwards it gives the true size of the
        // returned picture.
        r.x0 = std::max(r.x0, 0);
        r.y0 = std::max(r.y0, 0);
        r.x1 = std::min<std::int32_t>(r.x1, screen_->width_in_pixels);
        r.y1 = std::min<std::int32_t>(r.y1, screen_->height_in_pixels);
        if (r.x1 <= r.x0 || r.y1 <= r.y0)
            fail("the window is off the screen");
        const auto w = static_cast<std::uint16_t>(r.x1 - r.x0);
        const auto h = static_cast<std::uint16_t>(r.y1 - r.y0);
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
            c_,
            xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root(), static_cast<std::int16_t>(r.x0),
                          static_cast<std::int16_t>(r.y0), w, h, ~0u),
            nullptr));
        if (!reply)
            fail("GetImage failed");
        const std::size_t pixels = std::size_t{w} * h;
        // Four bytes per pixel without row padding is what the loop below steps through.
        if (static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) != pixels * 4)
            fail("only 32-bit pixels are supported");
        const std::uint8_t* p = xcb_get_image_data(reply.get());
        // The pixel 0x00112233 arrives as 33 22 11 00 from a little-endian server and as 00 11 22
        // 33 from a big-endian one; both branches put out 11 22 33.
        const bool lsb_first = setup_->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
        std::vector<std::uint8_t> out;
        out.reserve(pixels * 3);
        for (std::size_t i = 0; i < pixels; ++i, p += 4) {
            if (lsb_first)
                out.insert(out.end(), {p[2], p[1], p[0]});
            else
                out.insert(out.end(), {p[1], p[2], p[3]});
        }
        return out;
    }

  private:
    xcb_connection_t* c_ = nullptr;
    // Both point into memory owned by the connection and are valid until the destructor
    // disconnects.
    const xcb_setup_t* setup_ = nullptr;
    const xcb_screen_t* screen_ = nullptr;
};

// PNG stores its numbers with the high byte first: 300 becomes 00 00 01 2c.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
               std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    // The checksum covers the type and the data but not the length, so its start is noted after
    // the length is written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    put_u32(out, static_cast<std::uint32_t>(
                     crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// 8-bit RGB PNG, every row with the Sub filter, which suits flat dockapp pictures.
std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                     std::uint32_t height) {
    const std::size_t stride = std::size_t{width} * 3;
    std::vector<std::uint8_t> raw;
    raw.reserve(height * (stride + 1));
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rgb.data() + y * stride;
        // Each row begins with a byte naming its filter; 1 is Sub.
        raw.push_back(1);
        // Each byte is stored as its difference from the same channel of the pixel to the left,
        // modulo 256; the first pixel has no neighbour and stays as it is. Pixels (10, 10, 10) and
        // (12, 10, 9) become 10 10 10 2 0 255.
        for (std::size_t i = 0; i < stride; ++i)
            raw.push_back(static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0)));
    }
    // Goes in as the room available and comes back from compress2 as the bytes used. The IDAT
    // chunk must therefore take packed_size, not packed.size(), which stays at the upper bound.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK)
        fail("compression failed");

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no interlace
    put_chunk(png, "IHDR", header.data(), header.size());
    put_chunk(png, "IDAT", packed.data(), packed_size);
    put_chunk(png, "IEND", nullptr, 0);
    return png;
}

// Compares the second of the two NUL-ended strings in WM_CLASS, the class name, and drops its
// closing NUL first.
bool is_dock(Session& x, xcb_window_t window) {
    const std::string wm_class = x.property(window, XCB_ATOM_WM_CLASS);
    const std::size_t split = wm_class.find('\0');
    if (split == std::string::npos)
        return false;
    std::string_view name = std::string_view(wm_class).substr(split + 1);
    if (name.ends_with('\0'))
        name.remove_suffix(1);
    return name == "Quarlet";
}

// A popup names its owner in WM_TRANSIENT_FOR as one 4-byte window id. Any other length, including
// an absent property, means it is not one.
bool is_popup_of(Session& x, xcb_window_t window, xcb_window_t dock) {
    const std::string owner = x.property(window, XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_window_t value = XCB_NONE;
    if (owner.size() != sizeof value)
        return false;
    std::memcpy(&value, owner.data(), sizeof value);
    return value == dock;
}

} // namespace

int main(int argc, char** argv) {
    bool popup = false;
    std::int32_t margin = 0;
    int arg = 1;
    // The last argument is left out of the loop, as it is the output file even if it looks like an
    // option.
    for (; arg < argc - 1; ++arg) {
        const std::string_view option = argv[arg];
        if (option == "--popup") {
            popup = true;
        } else if (option == "--margin" && arg + 1 < argc - 1) {
            // The value must come before the output file: in "--margin 8 out.png" it is taken and
            // arg ends on out.png, while "--margin out.png" stops the loop and leads to the usage
            // text.
            margin = std::atoi(argv[++arg]);
        } else {
            break;
        }
    }
    if (arg != argc - 1 || margin < 0) {
        std::fputs("usage: x_window_shot [--popup] [--margin N] OUTPUT.png\n", stderr);
        return 2;
    }
    const char* output = argv[argc - 1];

    Session x;
    const xcb_window_t dock =
        x.wait_for([&](xcb_window_t w) { return is_dock(x, w); }, "Quarlet dock window");
    // The window to photograph and click may be the icon window, but the popup is matched against
    // `dock`, the window that carries the class.
    const xcb_window_t face = x.shown(dock);
    auto area = x.rect(face, false);
    if (!area)
        fail("cannot find where the dock window is");
    // The margin is added before the popup joins, so it surrounds the dock and not the popup's
    // frame. Edges may go below 0 here; rgb() clips them.
    area->x0 -= margin;
    area->y0 -= margin;
    area->x1 += margin;
    area->y1 += margin;
    if (popup) {
        x.click(face);
        const xcb_window_t window =
            x.wait_for([&](xcb_window_t w) { return is_popup_of(x, w, dock); }, "popup");
        // Give the window manager time to settle its frame and the program time to paint.
        std::this_thread::sleep_for(500ms);
        x.sync();
        // The frame is measured with its border and only after the pause, since the window manager
        // may still move or wrap the popup before that.
        const auto framed = x.rect(x.top_level(window), true);
        if (!framed)
            fail("cannot find where the popup is");
        area = unite(*area, *framed);
    }

    // rgb() changes `r` to the clipped rectangle, and the width and height passed to encode_png
    // must be taken from it afterwards.
    Rect r = *area;
    const std::vector<std::uint8_t> pixels = x.rgb(r);
    const std::vector<std::uint8_t> png = encode_png(
        pixels, static_cast<std::uint32_t>(r.x1 - r.x0), static_cast<std::uint32_t>(r.y1 - r.y0));
    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Flushing brings out a write error, such as a full disk, while it can still change the exit
    // status.
    if (!file.flush())
        fail(std::string("cannot write ") + output);
    return 0;
}
