// SPDX-License-Identifier: MIT
// What the program's X code puts on the wire, read back by the fake server:
// the popup's requests and their round trips, and how images are cut into
// PutImage requests at the edges of the server's request lengths.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../support/fake_x_server.hpp"
#include "drawing/pixel_buffer.hpp"
#include "drawing/popup_layout.hpp"
#include "x11/dock_window.hpp"
#include "x11/popup.hpp"
#include "x11/popup_site.hpp"
#include "x11/upload.hpp"
#include "x11/xcb_util.hpp"

namespace {

using test_support::FakeSeen;
using test_support::FakeWorld;
using test_support::FakeXServer;

constexpr std::uint8_t NO_OPERATION = 127;

// The program's session on the fake server, opened as at start-up (with
// the question for RandR that start-up asks).
XDisplay open_on(FakeXServer& server) {
    XcbConnection connection = server.connect();
    const xcb_screen_t& screen = FakeXServer::first_screen(connection.get());
    auto display = open_display_on(std::move(connection), screen, false);
    if (!display) {
        ADD_FAILURE() << display.error().text;
        return {};
    }
    return std::move(*display);
}

// The popup opened as the loop opens it: the site read, the window placed
// for it and pushed with its face. A marker request (NoOperation) goes
// before and after, so the opening's requests can be told apart.
Popup open_marked_popup(XDisplay& display, const DockWindow& dock) {
    xcb_no_operation(display.connection.get());
    auto site = read_popup_site(display, dock.window);
    EXPECT_TRUE(site.has_value());
    if (!site)
        return {};
    const PopupSpace space = popup_space(*site);
    const PopupWindowPlan plan{
        .place = place_popup_at(*site, space, 240, 168, POPUP_LAYOUT_BORDER, POPUP_TITLE_ALLOWANCE),
        .border_width = POPUP_LAYOUT_BORDER,
        .border = Rgb{180, 158, 125},
        .transient_for = dock.leader,
    };
    auto popup = open_popup(display, plan, PixelBuffer(240, 168));
    EXPECT_TRUE(popup.has_value());
    xcb_no_operation(display.connection.get());
    EXPECT_TRUE(flush_connection(display.connection.get()).has_value());
    return popup.value_or(Popup{});
}

struct PopupRun {
    FakeSeen seen;
    DockWindow dock;
    Popup popup;
};

// Start-up, the dock, then the popup opened (and closed again when asked).
PopupRun run_popup(FakeWorld world, bool close_again) {
    FakeXServer server(world);
    PopupRun run;
    {
        XDisplay display = open_on(server);
        if (display.connection == nullptr)
            return run;
        EXPECT_TRUE(
            create_dock_windows(display, run.dock,
                                {.size = 96, .form = DockForm::Plain, .slit = {}, .command = {}})
                .has_value());
        run.popup = open_marked_popup(display, run.dock);
        if (close_again) {
            std::optional<Popup> open = run.popup;
            EXPECT_TRUE(close_popup(display.connection.get(), open).has_value());
            EXPECT_FALSE(open.has_value());
        }
    } // disconnects
    run.seen = server.finish();
    EXPECT_TRUE(run.seen.faults.empty()) << run.seen.faults.front();
    EXPECT_TRUE(run.seen.closed_cleanly);
    return run;
}

// The requests between the two markers, by opcode.
std::vector<std::uint8_t> opening_opcodes(const FakeSeen& seen) {
    const auto markers = test_support::sequences_of(seen, NO_OPERATION);
    std::vector<std::uint8_t> opcodes;
    if (markers.size() != 2)
        return opcodes;
    for (const auto& request : seen.requests)
        if (request.sequence > markers[0] && request.sequence < markers[1])
            opcodes.push_back(request.opcode);
    return opcodes;
}

TEST(PopupOnTheWire, OpensWithAtMostTwoRoundTrips) {
    for (const bool work_area : {false, true}) {
        SCOPED_TRACE(work_area ? "with a work area" : "without a work area");
        FakeWorld world;
        world.dock_x = 1182;
        world.dock_y = 464;
        if (work_area)
            world.work_area = std::array<std::uint32_t, 4>{0, 0, 1280, 1000};
        const PopupRun run = run_popup(world, false);
        const auto markers = test_support::sequences_of(run.seen, NO_OPERATION);
        ASSERT_EQ(markers.size(), 2u);
        const std::size_t trips = test_support::round_trips(run.seen, markers[0], markers[1]);
        RecordProperty("round_trips", static_cast<int>(trips));
        // The dock is a child of the root here: everything is asked at once.
        EXPECT_EQ(trips, 1u);
        EXPECT_LE(trips, 2u);
        // Left of the dock, which leaves no room on its right.
        ASSERT_FALSE(run.seen.windows.empty());
        EXPECT_EQ(run.seen.windows.back().x, 1182 - 240 - 4);
    }
}

// After the site's questions, the window is made and decorated in one
// stream without waiting: no atom is interned while the popup opens.
TEST(PopupOnTheWire, TheWindowGoesOutInItsOrderWithoutInterningAnAtom) {
    const PopupRun run = run_popup(FakeWorld{}, false);
    const std::vector<std::uint8_t> opcodes = opening_opcodes(run.seen);
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), XCB_INTERN_ATOM), 0);
    const auto create = std::find(opcodes.begin(), opcodes.end(), XCB_CREATE_WINDOW);
    ASSERT_NE(create, opcodes.end());
    const std::vector<std::uint8_t> pushed(create, opcodes.end());
    const std::vector<std::uint8_t> want{
        XCB_CREATE_WINDOW,   XCB_CREATE_GC,       XCB_CHANGE_PROPERTY, XCB_CHANGE_PROPERTY,
        XCB_CHANGE_PROPERTY, XCB_CHANGE_PROPERTY, XCB_CHANGE_PROPERTY, XCB_CHANGE_PROPERTY,
        XCB_CHANGE_PROPERTY, XCB_MAP_WINDOW,      XCB_PUT_IMAGE};
    EXPECT_EQ(pushed, want);
    // The properties in their order, on the popup.
    std::vector<std::uint32_t> names;
    for (const auto& property : run.seen.properties)
        if (property.window == run.popup.window)
            names.push_back(property.property);
    const auto atom = [&](const char* name) { return run.seen.atoms.at(name); };
    const std::vector<std::uint32_t> want_names{
        XCB_ATOM_WM_TRANSIENT_FOR, atom("_NET_WM_WINDOW_TYPE"), atom("WM_PROTOCOLS"),
        atom("_NET_WM_STATE"),     atom("_MOTIF_WM_HINTS"),     XCB_ATOM_WM_NAME,
        XCB_ATOM_WM_NORMAL_HINTS};
    EXPECT_EQ(names, want_names);
    ASSERT_FALSE(run.seen.windows.empty());
    EXPECT_EQ(run.seen.windows.back().border, POPUP_LAYOUT_BORDER);
}

// Closing frees the graphics context, then destroys the window, and nothing
// goes between them.
TEST(PopupOnTheWire, ClosingFreesTheGraphicsContextThenDestroysTheWindow) {
    const PopupRun run = run_popup(FakeWorld{}, true);
    const auto markers = test_support::sequences_of(run.seen, NO_OPERATION);
    ASSERT_EQ(markers.size(), 2u);
    const auto frees = test_support::sequences_of(run.seen, XCB_FREE_GC);
    const auto destroys = test_support::sequences_of(run.seen, XCB_DESTROY_WINDOW);
    ASSERT_EQ(frees.size(), 1u);
    ASSERT_EQ(destroys.size(), 1u);
    EXPECT_GT(frees[0], markers[1]);
    EXPECT_EQ(destroys[0], frees[0] + 1);
    EXPECT_EQ(run.seen.requests.back().sequence, destroys[0]);
    EXPECT_EQ(run.seen.freed_gcs, std::vector<std::uint32_t>{run.popup.gc});
    EXPECT_EQ(run.seen.destroyed, std::vector<std::uint32_t>{run.popup.window});
}

// On a screen whose pixels are not the picture's bytes (10-bit channels,
// the other byte order), the upload converts a copy: the picture stays as
// painted, and sending it again sends the same pixels.
TEST(UploadOnTheWire, LeavesThePictureAsPaintedOnAScreenThatConvertsIt) {
    constexpr Rgb COLOR{200, 100, 50};
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "depth 30" : "MSB-first images");
        FakeWorld world;
        world.screen.deep = deep;
        world.screen.lsb_first = deep;
        // The value the server must see in every pixel, in its byte order.
        const auto ten = [](std::uint8_t v) { return (std::uint32_t{v} * 1023 + 127) / 255; };
        const std::uint32_t value =
            deep ? ten(COLOR.r) << 20 | ten(COLOR.g) << 10 | ten(COLOR.b)
                 : std::uint32_t{COLOR.r} << 16 | std::uint32_t{COLOR.g} << 8 | COLOR.b;
        std::array<std::uint8_t, 4> bytes{};
        for (std::size_t i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(deep ? value >> (8 * i) : value >> (8 * (3 - i)));
        FakeXServer server(world,
                           [&](const test_support::FakePutImage& image,
                               const std::uint8_t* pixels) -> std::optional<std::string> {
                               for (std::size_t i = 0; i < std::size_t{image.width} * image.height;
                                    ++i)
                                   if (!std::equal(bytes.begin(), bytes.end(), pixels + 4 * i))
                                       return "pixel " + std::to_string(i) + " is not the colour";
                               return std::nullopt;
                           });
        PixelBuffer picture(8, 8);
        fill_rect(picture, 0, 7, 0, 7, COLOR);
        const PixelBuffer painted = picture;
        {
            XDisplay display = open_on(server);
            ASSERT_NE(display.connection, nullptr);
            ASSERT_FALSE(display.packing.as_is);
            EXPECT_TRUE(upload(display, {0x400001, 0x400002}, picture));
            EXPECT_EQ(picture.bytes, painted.bytes);
            EXPECT_TRUE(upload(display, {0x400001, 0x400002}, picture));
        }
        const FakeSeen& seen = server.finish();
        EXPECT_TRUE(seen.faults.empty()) << seen.faults.front();
        EXPECT_EQ(seen.images.size(), 2u);
    }
}

// How a picture is cut into PutImages at the edges of the ordinary length
// form and of BIG-REQUESTS: a request is 6 units of header plus one a pixel,
// one unit more in the extended form.
struct Band {
    std::uint16_t rows;
    bool extended;
    friend bool operator==(const Band&, const Band&) = default;
};

void PrintTo(const Band& band, std::ostream* os) {
    *os << band.rows << (band.extended ? " rows extended" : " rows");
}

TEST(UploadOnTheWire, BandsAtTheExactEdgesOfTheRequestLengths) {
    constexpr std::uint16_t WIDTH = 64;
    struct Case {
        const char* name;
        std::uint16_t short_max;
        std::optional<std::uint32_t> big_max; // BIG-REQUESTS, when the server has it
        std::uint16_t height;
        std::vector<Band> want;
    };
    const std::uint16_t full = 6 + WIDTH * 100; // 100 rows exactly in the ordinary form
    const Case cases[] = {
        {"ordinary form exactly full", full, std::nullopt, 100, {{100, false}}},
        {"one row over, no extension", full, std::nullopt, 101, {{100, false}, {1, false}}},
        {"ordinary form one unit short", full - 1, std::nullopt, 100, {{99, false}, {1, false}}},
        {"extended form exactly full", 4096, 7 + WIDTH * 100, 100, {{100, true}}},
        {"extended form one unit short", 4096, 6 + WIDTH * 100, 100, {{99, true}, {1, false}}},
        {"one row over the extended form", 4096, 7 + WIDTH * 100, 101, {{100, true}, {1, false}}},
        {"fits the ordinary form though the server has the extension",
         full,
         7 + WIDTH * 200,
         100,
         {{100, false}}},
        {"one unit over the ordinary form takes the extended one",
         full - 1,
         7 + WIDTH * 200,
         100,
         {{100, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        world.screen.short_max = c.short_max;
        world.screen.has_big_requests = c.big_max.has_value();
        world.screen.big_max = c.big_max.value_or(0);
        FakeXServer server(world);
        {
            XDisplay display = open_on(server);
            ASSERT_NE(display.connection, nullptr);
            EXPECT_TRUE(upload(display, {0x400001, 0x400002}, PixelBuffer(WIDTH, c.height)));
        }
        const FakeSeen& seen = server.finish();
        ASSERT_TRUE(seen.faults.empty()) << seen.faults.front();
        std::vector<Band> bands;
        std::uint32_t next_row = 0;
        for (const auto& image : seen.images) {
            EXPECT_EQ(image.y, static_cast<std::int16_t>(next_row));
            EXPECT_EQ(image.width, WIDTH);
            next_row += image.height;
        }
        for (const auto& request : seen.requests)
            if (request.opcode == XCB_PUT_IMAGE)
                bands.push_back({static_cast<std::uint16_t>(
                                     (request.units - 6 - (request.extended ? 1 : 0)) / WIDTH),
                                 request.extended});
        EXPECT_EQ(bands, c.want);
        EXPECT_EQ(next_row, c.height);
    }
}

} // namespace
