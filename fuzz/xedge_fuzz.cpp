// SPDX-License-Identifier: MIT
// The X edge against the fake server (tests/support): the real dock
// creation, dock upload and popup opening run on an xcb connection whose other
// end is a thread playing the server. The server answers what needs an answer
// from the fuzzed root and dock, reads every request off the byte stream and
// records it; a simple model then says what the stream must hold:
//   - every row of each image exactly once, in PutImages of the image's
//     width whose data is the right length and whose pixels are the
//     picture's, packed for the screen's masks and byte order;
//   - no request longer than the server allows: the setup's maximum in the
//     ordinary length form, the extended form only after BIG-REQUESTS was
//     enabled and then no longer than its maximum (the server's own checks);
//   - the popup's site read back as the server has it, the popup created at
//     its face's size where place_popup_at puts it for that site, on the
//     screen and inside its space whenever it fits, and its WM_NORMAL_HINTS
//     naming that same position and size with the minimum and the maximum
//     equal to the size.
//
// Input, big-endian fields (zeros past the end):
//   byte 0: bit 0 depth 30 (else 24), bit 1 MSB-first images, bit 2 the
//           server has BIG-REQUESTS, bit 3 a slit number is asked for, bit 4
//           _NET_WORKAREA holds a value, bit 5 the popup is closed again
//           (bit 6 is not used);
//   2 bytes screen width, 2 screen height, 2 the setup's maximum request
//   length, 3 the BIG-REQUESTS maximum (both either anywhere or near the
//   edge of a band, see below), 2 the dock face's size, 2 + 2 the dock's
//   geometry's size, 2 + 2 its position, 2 + 2 the popup's size, 4 x 2 the
//   work area. Popups are up to 600 pixels wide (the face is a line
//   of text wide) and 4096 tall.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

#include "../tests/support/fake_x_server.hpp"
#include "drawing/pixel_buffer.hpp"
#include "drawing/popup_layout.hpp"
#include "fuzz_input.hpp"
#include "x11/dock_window.hpp"
#include "x11/popup.hpp"
#include "x11/popup_site.hpp"
#include "x11/upload.hpp"
#include "x11/wm_hints.hpp"
#include "x11/work_area.hpp"

namespace {

[[noreturn]] void finding(const std::string& what) {
    std::fprintf(stderr, "xedge_fuzz: %s\n", what.c_str());
    std::abort();
}

void require(bool holds, const std::string& what) {
    if (!holds)
        finding(what);
}

using test_support::FAKE_ROOT;
using test_support::FakeCreateWindow;
using test_support::FakeProperty;
using test_support::FakePutImage;
using test_support::FakeScreen;
using test_support::FakeSeen;
using test_support::FakeWorld;
using test_support::FakeXServer;

// The picture every image carries: a colour from the column alone, except in
// the three columns the server looks at (the first, the middle and the last),
// where it is also different for every row up to 65535.
bool sampled(std::uint32_t x, std::uint32_t width) {
    return x == 0 || x == width / 2 || x + 1 == width;
}

Rgb picture(std::uint32_t x, std::uint32_t y, std::uint32_t width) {
    const auto column = static_cast<std::uint8_t>(x * 7 + 3);
    if (!sampled(x, width))
        return Rgb{column, static_cast<std::uint8_t>(~column), 0x55};
    return Rgb{static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(y >> 8), column};
}

// The screen's pixel value for a colour: the channels scaled to the masks'
// widths, rounded.
std::uint32_t screen_value(const FakeScreen& root, Rgb c) {
    if (!root.deep)
        return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
    auto ten = [](std::uint8_t v) { return (std::uint32_t{v} * 1023 + 127) / 255; };
    return ten(c.r) << 20 | ten(c.g) << 10 | ten(c.b);
}

std::uint32_t get16(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
}
std::uint32_t get32(const std::uint8_t* p) {
    return get16(p) | get16(p + 2) << 16;
}

// The server's check of each PutImage's pixels: the first, last and one
// middle pixel of each row are the picture's.
std::optional<std::string> wrong_pixels(const FakeScreen& root, const FakePutImage& image,
                                        const std::uint8_t* pixels) {
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const std::uint32_t y = static_cast<std::uint32_t>(image.y) + row;
        for (std::uint32_t x : {0u, image.width / 2u, image.width - 1u}) {
            if (x >= image.width)
                continue;
            const std::uint8_t* q = pixels + (std::size_t{row} * image.width + x) * 4;
            const std::uint32_t value = root.lsb_first ? get32(q)
                                                       : std::uint32_t{q[0]} << 24 |
                                                             std::uint32_t{q[1]} << 16 |
                                                             std::uint32_t{q[2]} << 8 | q[3];
            if (value != screen_value(root, picture(x, y, image.width)))
                return "row " + std::to_string(y) + " column " + std::to_string(x) +
                       " of a PutImage carries another pixel";
        }
    }
    return std::nullopt;
}

// Paints `buffer` afresh at the size given; its memory is kept from one run to
// the next (fresh pages for megabytes of pixels cost more than the run).
void paint(PixelBuffer& buffer, std::uint32_t width, std::uint32_t height) {
    buffer.width = width;
    buffer.height = height;
    buffer.bytes.resize(std::size_t{width} * height * 4);
    const std::size_t row_bytes = std::size_t{width} * 4;
    auto put = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t value = pixel_value(picture(x, y, width));
        std::memcpy(buffer.bytes.data() + y * row_bytes + std::size_t{x} * 4, &value, 4);
    };
    for (std::uint32_t x = 0; x < width; ++x)
        put(x, 0);
    for (std::uint32_t y = 1; y < height; ++y) {
        std::memcpy(buffer.bytes.data() + y * row_bytes, buffer.bytes.data(), row_bytes);
        for (std::uint32_t x : {0u, width / 2, width - 1})
            put(x, y);
    }
}

// Every row of a `width` x `height` image on `window` exactly once.
void check_rows(const FakeSeen& seen, std::uint32_t window, std::uint32_t width,
                std::uint32_t height, std::uint8_t depth, const char* what) {
    std::vector<bool> sent(height, false);
    for (const FakePutImage& image : seen.images) {
        if (image.window != window)
            continue;
        require(image.width == width, std::string(what) + ": a PutImage of another width");
        require(image.depth == depth, std::string(what) + ": a PutImage of another depth");
        for (std::uint32_t row = 0; row < image.height; ++row) {
            const std::uint32_t y = static_cast<std::uint32_t>(image.y) + row;
            if (y >= height)
                finding(std::string(what) + ": a row below the image");
            if (sent[y])
                finding(std::string(what) + ": row " + std::to_string(y) + " sent twice");
            sent[y] = true;
        }
    }
    for (std::uint32_t y = 0; y < height; ++y)
        if (!sent[y])
            finding(std::string(what) + ": row " + std::to_string(y) + " never sent");
}

const FakeProperty* find_property(const FakeSeen& seen, std::uint32_t window,
                                  std::uint32_t property) {
    const FakeProperty* found = nullptr;
    for (const FakeProperty& p : seen.properties)
        if (p.window == window && p.property == property)
            found = &p;
    return found;
}

// A size from lo to hi out of two input bytes, small ones the most often
// (cubic): the large images still come, but most runs stay quick.
std::uint32_t skewed_size(std::string_view& input, std::uint32_t lo, std::uint32_t hi) {
    const std::uint64_t v = fuzz::take(input, 2);
    return lo + static_cast<std::uint32_t>((v * v >> 16) * v * (hi - lo + 1) >> 32);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::as_text(data, size);
    const std::uint32_t flags = fuzz::take(input, 1);
    FakeWorld world;
    FakeScreen& root = world.screen;
    root.deep = flags & 1;
    root.lsb_first = !(flags & 2);
    root.has_big_requests = flags & 4;
    const bool slit = flags & 8;
    const bool close_again = flags & 32;
    root.width = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 32767);
    root.height = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 32767);
    const std::uint32_t short_field = fuzz::take(input, 2);
    const std::uint32_t big_field = fuzz::take(input, 3);
    const std::uint32_t dock_size = skewed_size(input, 64, 1024);
    // The dock somewhere on the screen, its window as the window manager left it.
    world.dock_width = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 1100);
    world.dock_height = static_cast<std::uint16_t>(1 + fuzz::take(input, 2) % 1100);
    auto within = [&](std::uint32_t extent, std::uint32_t screen) {
        const std::uint32_t room = screen - std::min(screen, extent) + 1;
        return static_cast<std::int16_t>(fuzz::take(input, 2) % room);
    };
    world.dock_x = within(world.dock_width, root.width);
    world.dock_y = within(world.dock_height, root.height);
    const std::uint32_t popup_width = skewed_size(input, 1, 600);
    const std::uint32_t popup_height = skewed_size(input, 1, 4096);

    // The setup's maximum: anywhere from the protocol's smallest (4096 units)
    // up, or a few units either side of where a band of the dock's rows ends.
    auto near = [](std::uint64_t units, std::uint32_t field) { return units + (field & 0xf) - 8; };
    if (short_field & 0x8000) {
        const std::uint64_t band = 6 + std::uint64_t{dock_size} * (1 + ((short_field >> 4) & 0x3f));
        root.short_max = static_cast<std::uint16_t>(
            std::clamp<std::uint64_t>(near(band, short_field), 4096, 65535));
    } else {
        root.short_max = static_cast<std::uint16_t>(4096 + short_field % (65536 - 4096));
    }
    // The BIG-REQUESTS maximum: anywhere above the setup's, or a few units
    // either side of the whole dock image or the whole popup image.
    std::uint64_t big = root.short_max + big_field % (1u << 22);
    if ((big_field >> 22) == 2)
        big = near(7 + std::uint64_t{dock_size} * dock_size, big_field);
    else if ((big_field >> 22) == 3)
        big = near(7 + std::uint64_t{popup_width} * popup_height, big_field);
    root.big_max = static_cast<std::uint32_t>(std::max<std::uint64_t>(big, root.short_max));
    if (flags & 16) {
        std::array<std::uint32_t, 4> area{};
        for (std::uint32_t& v : area)
            v = fuzz::take(input, 2);
        world.work_area = area;
    }

    // The server's read buffer is kept from one run to the next (fresh pages
    // for megabytes of pixels cost more than the run).
    static std::vector<std::uint8_t> server_buffer;
    FakeXServer server(
        world,
        [&root](const FakePutImage& image, const std::uint8_t* pixels) {
            return wrong_pixels(root, image, pixels);
        },
        &server_buffer);
    std::optional<std::uint32_t> slit_number;
    if (slit)
        slit_number = 2;

    std::uint32_t dock_window = 0;
    std::optional<Popup> popup;
    std::optional<PopupSite> site;
    std::optional<std::string> failed; // the program's failure, told after the server's
    {
        XcbConnection connection = server.connect();
        require(xcb_connection_has_error(connection.get()) == 0, "the fake setup was refused");
        const xcb_screen_t& screen = FakeXServer::first_screen(connection.get());
        [&] {
            auto display = open_display_on(std::move(connection), screen, slit);
            if (!display) {
                failed = "opening the display failed: " + display.error().text;
                return;
            }
            // No window manager answers the fake server's questions: the plain form.
            DockWindow dock;
            if (auto made = create_dock_windows(*display, dock,
                                                DockShape{.size = dock_size,
                                                          .form = DockForm::Plain,
                                                          .slit = slit_number,
                                                          .command = {}});
                !made) {
                failed = "creating the dock failed: " + made.error().text;
                return;
            }
            dock_window = dock.window;

            static PixelBuffer face;
            paint(face, dock_size, dock_size);
            if (auto uploaded = upload(*display, {dock.window, dock.gc}, face); !uploaded) {
                failed = "the dock's upload failed: " + uploaded.error().text;
                return;
            }

            // Placed as the program places it for what it reads.
            auto read = read_popup_site(*display, dock.window);
            if (!read) {
                failed = "reading the popup's site failed: " + read.error().text;
                return;
            }
            site = *read;
            static PixelBuffer popup_face;
            paint(popup_face, popup_width, popup_height);
            const PopupWindowPlan plan{
                .place = place_popup_at(*site, popup_space(*site),
                                        static_cast<std::int32_t>(popup_width),
                                        static_cast<std::int32_t>(popup_height),
                                        POPUP_LAYOUT_BORDER, POPUP_TITLE_ALLOWANCE),
                .border_width = POPUP_LAYOUT_BORDER,
                .border = Rgb{200, 100, 50},
                .transient_for = dock.leader,
            };
            auto opened = open_popup(*display, plan, popup_face);
            if (!opened) {
                failed = "opening the popup failed: " + opened.error().text;
                return;
            }
            popup = *opened;
            if (close_again) {
                if (auto closed = close_popup(display->connection.get(), popup); !closed)
                    failed = "closing the popup failed: " + closed.error().text;
            }
        }();
    } // disconnects
    const FakeSeen& seen = server.finish();
    if (!seen.faults.empty())
        finding(seen.faults.front());
    if (failed)
        finding(*failed);
    require(seen.closed_cleanly, "the stream did not end cleanly");

    const std::uint8_t depth = root.deep ? 30 : 24;
    check_rows(seen, dock_window, dock_size, dock_size, depth, "the dock");
    require(!seen.windows.empty() && seen.windows.front().window == dock_window &&
                seen.windows.front().width == dock_size && seen.windows.front().height == dock_size,
            "the dock window is not the first window, at the face's size");

    // The site as the server has it: the dock a child of the root, no
    // monitors, no resources, and the fuzzed work area for desktop 0 or the
    // whole screen.
    const ScreenArea dock_area{world.dock_x, world.dock_y, world.dock_width, world.dock_height};
    const ScreenArea screen_area{0, 0, root.width, root.height};
    std::vector<std::uint32_t> values;
    if (world.work_area)
        values.assign(world.work_area->begin(), world.work_area->end());
    require(site->dock == dock_area && site->holder == dock_area && site->screen == screen_area &&
                site->monitors.empty() && !site->dpi,
            "the site read is not the server's");
    require(site->work_area == work_area_from(std::nullopt, values, root.width, root.height),
            "the work area read is not the server's");

    // The popup: the last window created.
    const FakeCreateWindow& made = seen.windows.back();
    require(made.window != dock_window && made.parent == FAKE_ROOT, "no popup window on the root");
    check_rows(seen, made.window, popup_width, popup_height, depth, "the popup");
    require(made.width == popup_width && made.height == popup_height,
            "the popup's window is not its face's size");
    require(made.border == POPUP_LAYOUT_BORDER, "the popup's border");
    const auto w = static_cast<std::int32_t>(popup_width);
    const auto h = static_cast<std::int32_t>(popup_height);
    const PopupSpace space = popup_space(*site);
    const PopupPlacement place =
        place_popup_at(*site, space, w, h, POPUP_LAYOUT_BORDER, POPUP_TITLE_ALLOWANCE);
    require(made.x == place.x && made.y == place.y,
            "the popup at (" + std::to_string(made.x) + ", " + std::to_string(made.y) +
                "), placed at (" + std::to_string(place.x) + ", " + std::to_string(place.y) + ")");
    // On the screen, and wholly inside its space (border included) whenever
    // it fits there.
    const ScreenArea& area = space.area;
    const std::int32_t outer_w = w + 2 * POPUP_LAYOUT_BORDER;
    const std::int32_t outer_h = h + 2 * POPUP_LAYOUT_BORDER;
    require(made.x >= 0 && made.y >= 0, "the popup starts off the screen");
    require(area.x >= 0 && area.y >= 0 && area.x + area.width <= root.width &&
                area.y + area.height <= root.height,
            "the popup's space is not on the screen");
    if (outer_w <= area.width)
        require(made.x >= area.x && made.x + outer_w <= area.x + area.width,
                "the popup runs out of its space's sides");
    if (outer_h <= area.height)
        require(made.y >= area.y && made.y + outer_h <= area.y + area.height,
                "the popup runs out of its space's top or bottom");
    // Beside the dock, not over it, when there is room on its right.
    const std::int32_t right = world.dock_x + world.dock_width + POPUP_GAP;
    if (space.side == PopupSide::Beside && right >= area.x &&
        right + outer_w <= area.x + area.width)
        require(made.x == right, "the popup is not right of the dock though it fits there");

    const FakeProperty* hints = find_property(seen, made.window, XCB_ATOM_WM_NORMAL_HINTS);
    require(hints != nullptr && hints->format == 32 && hints->type == XCB_ATOM_WM_SIZE_HINTS &&
                hints->data.size() == 18 * 4,
            "the popup has no WM_NORMAL_HINTS of 18 words");
    std::array<std::uint32_t, 18> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = get32(reinterpret_cast<const std::uint8_t*>(hints->data.data()) + 4 * i);
    const std::uint32_t wanted = SIZE_HINT_P_POSITION | SIZE_HINT_P_SIZE | SIZE_HINT_P_MIN_SIZE |
                                 SIZE_HINT_P_MAX_SIZE | SIZE_HINT_P_WIN_GRAVITY;
    require((words[0] & wanted) == wanted, "the popup's hints lack a flag");
    require(static_cast<std::int32_t>(words[1]) == made.x &&
                static_cast<std::int32_t>(words[2]) == made.y,
            "the hints' position is not the window's");
    require(words[3] == popup_width && words[4] == popup_height, "the hints' size");
    require(words[5] == popup_width && words[6] == popup_height && words[7] == popup_width &&
                words[8] == popup_height,
            "the hints' minimum and maximum are not the size");
    require(words == popup_size_hints(place, static_cast<std::uint16_t>(popup_width),
                                      static_cast<std::uint16_t>(popup_height)),
            "the hints are not popup_size_hints'");
    // The south-west gravity only when the popup's bottom, border included,
    // is its space's.
    if (words[17] == SOUTH_WEST_GRAVITY)
        require(made.y + outer_h == area.y + area.height,
                "south-west gravity for a popup whose bottom is not its space's");
    else
        require(words[17] == NORTH_WEST_GRAVITY, "the hints' gravity");

    if (close_again)
        require(std::find(seen.destroyed.begin(), seen.destroyed.end(), made.window) !=
                    seen.destroyed.end(),
                "closing did not destroy the popup");
    return 0;
}
