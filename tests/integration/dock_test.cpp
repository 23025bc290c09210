// SPDX-License-Identifier: MIT
// The dock window on a real X server with Fluxbox: its properties, its place
// in the slit, the face as the server shows it, redraws and the ways it ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;

namespace {

constexpr Rgb BLACK{0, 0, 0};

std::string describe(Rgb c) {
    std::string text = "(";
    text += std::to_string(c.r);
    text += ", ";
    text += std::to_string(c.g);
    text += ", ";
    text += std::to_string(c.b);
    text += ")";
    return text;
}

// The four rings of the bevel, outermost first: dark top and left, light bottom and right.
struct Ring {
    Rgb dark;
    Rgb light;
};
using Bevel = std::array<Ring, 4>;
constexpr Bevel DEFAULT_RINGS{{{{30, 30, 30}, {160, 160, 160}},
                               {{38, 38, 38}, {146, 146, 146}},
                               {{46, 46, 46}, {133, 133, 133}},
                               {{55, 55, 55}, {120, 120, 120}}}};
constexpr Bevel ZENBURN_RINGS{{{{35, 32, 28}, {160, 145, 125}},
                               {{43, 39, 34}, {150, 136, 116}},
                               {{51, 47, 41}, {140, 127, 108}},
                               {{60, 55, 48}, {130, 118, 100}}}};

// The colour the bevel gives a pixel of the outer four rings of a size x size face.
Rgb bevel_pixel(const Bevel& rings, std::int32_t size, std::int32_t x, std::int32_t y) {
    const std::int32_t last = size - 1;
    const std::int32_t k = std::min({x, y, last - x, last - y});
    // Top, left, bottom, right are drawn in that order; the last one touching the pixel wins.
    if (x == last - k || y == last - k)
        return rings[static_cast<std::size_t>(k)].light;
    return rings[static_cast<std::size_t>(k)].dark;
}

xcb_window_t only_child(XClient& client, xcb_window_t window) {
    auto children = client.children(window);
    EXPECT_EQ(children.size(), 1u);
    return children.empty() ? XCB_NONE : children.front();
}

} // namespace

// ---- Properties and geometry --------------------------------------------------

class DockProperties : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DockProperties, WindowIsAFixedSizeWithdrawnDockappInTheSlit) {
    const std::uint32_t size = GetParam();
    Session session;
    XClient& x = session.client();
    auto [quarlet, window] = session.start_docked({"--size", std::to_string(size), "--quiet"});

    auto wm_class = x.property(window, XCB_ATOM_WM_CLASS);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->type, XCB_ATOM_STRING);
    EXPECT_EQ(wm_class->format, 8);
    EXPECT_EQ(wm_class->text(), std::string("quarlet\0Quarlet\0", 16));

    auto wm_name = x.property(window, XCB_ATOM_WM_NAME);
    ASSERT_TRUE(wm_name);
    EXPECT_EQ(wm_name->type, XCB_ATOM_STRING);
    EXPECT_EQ(wm_name->text(), "Quarlet");

    auto hints = x.property(window, XCB_ATOM_WM_HINTS);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->type, XCB_ATOM_WM_HINTS);
    EXPECT_EQ(hints->format, 32);
    EXPECT_EQ(hints->words(), (std::vector<std::uint32_t>{0x43, 1, 0, 0, 0, 0, 0, 0, window}));

    auto normal = x.property(window, XCB_ATOM_WM_NORMAL_HINTS);
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->type, x.atom("WM_SIZE_HINTS"));
    std::vector<std::uint32_t> expected_normal(18, 0);
    expected_normal[0] = 0x30;
    expected_normal[5] = expected_normal[6] = expected_normal[7] = expected_normal[8] = size;
    EXPECT_EQ(normal->words(), expected_normal);

    auto protocols = x.property(window, "WM_PROTOCOLS");
    ASSERT_TRUE(protocols);
    EXPECT_EQ(protocols->type, XCB_ATOM_ATOM);
    EXPECT_EQ(protocols->words(), std::vector<std::uint32_t>{x.atom("WM_DELETE_WINDOW")});

    // No command for a dock to keep, and no icon window: the plain form.
    EXPECT_FALSE(x.property(window, XCB_ATOM_WM_COMMAND));

    // Without --dock the slit-number atom is never even interned.
    EXPECT_EQ(x.atom("_WENLOCH_SLIT", true), XCB_ATOM_NONE);

    auto geometry = x.geometry(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, size);
    EXPECT_EQ(geometry->height, size);
    EXPECT_EQ(geometry->border_width, 0u);
    auto attributes = x.attributes(window);
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(attributes->all_event_masks & 0x28000u, 0x28000u);

    // Fluxbox took it into the slit at the right edge of the 1280-pixel screen.
    EXPECT_NE(x.parent(window), x.root());
    auto position = x.root_position(window);
    ASSERT_TRUE(position);
    EXPECT_LE(position->first + static_cast<std::int32_t>(size), 1280);
    EXPECT_GE(position->first + static_cast<std::int32_t>(size), 1280 - 16);

    // The input-only child that takes the clicks, 4 pixels inside the edge.
    const xcb_window_t input = only_child(x, window);
    auto input_geometry = x.geometry(input);
    ASSERT_TRUE(input_geometry);
    EXPECT_EQ(input_geometry->x, 4);
    EXPECT_EQ(input_geometry->y, 4);
    EXPECT_EQ(input_geometry->width, size - 8);
    EXPECT_EQ(input_geometry->height, size - 8);
    auto input_attributes = x.attributes(input);
    ASSERT_TRUE(input_attributes);
    EXPECT_EQ(input_attributes->window_class, XCB_WINDOW_CLASS_INPUT_ONLY);
    EXPECT_EQ(input_attributes->map_state, XCB_MAP_STATE_VIEWABLE);
    EXPECT_EQ(input_attributes->all_event_masks, XCB_EVENT_MASK_BUTTON_PRESS);

    EXPECT_TRUE(quarlet.process().running());
}

INSTANTIATE_TEST_SUITE_P(Sizes, DockProperties, ::testing::Values(64u, 96u),
                         ::testing::PrintToStringParamName());

TEST(DockSlitNumber, WrittenOnlyForAValidDockOption) {
    Session session;
    XClient& x = session.client();

    // An invalid number writes nothing and interns nothing.
    {
        auto [quarlet, window] = session.start_docked({"--dock", "x", "--quiet"});
        EXPECT_EQ(x.atom("_WENLOCH_SLIT", true), XCB_ATOM_NONE);
    }
    ASSERT_TRUE(wait_until([&] { return !x.find_window_by_class("Quarlet"); }));

    struct Case {
        const char* argument;
        std::uint32_t expected;
    };
    for (const Case& c : {Case{"0", 0}, Case{"4294967295", 4294967295u}}) {
        SCOPED_TRACE(c.argument);
        auto [quarlet, window] = session.start_docked({"--dock", c.argument, "--quiet"});
        auto slit = x.property(window, "_WENLOCH_SLIT");
        ASSERT_TRUE(slit);
        EXPECT_EQ(slit->type, XCB_ATOM_CARDINAL);
        EXPECT_EQ(slit->format, 32);
        EXPECT_EQ(slit->words(), std::vector<std::uint32_t>{c.expected});
        quarlet.process().stop();
        ASSERT_TRUE(wait_until([&] { return !x.find_window_by_class("Quarlet"); }));
    }
}

// ---- The face as the server shows it ------------------------------------------

struct FaceCase {
    std::uint32_t size;
    const char* theme; // nullptr for none
    Bevel rings;
    Rgb dim;
    std::int32_t separator_y, separator_x0, separator_x1;
    std::int32_t bar_left, bar_right, bar_top, bar_bottom;
    std::string screen;
};

static void PrintTo(const FaceCase& c, std::ostream* os) {
    *os << c.size << " pixels, theme " << (c.theme != nullptr ? c.theme : "none") << ", screen "
        << c.screen;
}

class DockFace : public ::testing::TestWithParam<FaceCase> {};

TEST_P(DockFace, BevelSeparatorAndBarFrameArePixelExact) {
    const FaceCase& c = GetParam();
    Session session({.screen = c.screen});
    XClient& x = session.client();
    std::vector<std::string> args{"--size", std::to_string(c.size), "--quiet"};
    if (c.theme != nullptr)
        args.insert(args.end(), {"--theme", c.theme});
    auto [quarlet, window] = session.start_docked(args);

    ASSERT_TRUE(wait_until([&] {
        return x.get_image(window, 0, 0, 1, 1).at(0, 0) == c.rings[0].dark;
    })) << "the face was never drawn";
    const Image image = x.get_image(window);
    ASSERT_EQ(image.width, c.size);
    const auto n = static_cast<std::int32_t>(c.size);

    int wrong = 0;
    auto expect_pixel = [&](std::int32_t px, std::int32_t py, Rgb want, const char* what) {
        const Rgb got = image.at(static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py));
        if (got != want && ++wrong <= 10)
            ADD_FAILURE() << what << " at (" << px << ", " << py << "): " << describe(got)
                          << ", expected " << describe(want);
    };
    for (std::int32_t py = 0; py < n; ++py)
        for (std::int32_t px = 0; px < n; ++px)
            if (std::min({px, py, n - 1 - px, n - 1 - py}) < 4)
                expect_pixel(px, py, bevel_pixel(c.rings, n, px, py), "bevel");
    for (std::int32_t px = c.separator_x0; px <= c.separator_x1; ++px)
        expect_pixel(px, c.separator_y, c.dim, "separator");
    for (std::int32_t px = c.bar_left; px <= c.bar_right; ++px) {
        expect_pixel(px, c.bar_top, c.dim, "bar frame top");
        expect_pixel(px, c.bar_bottom, c.dim, "bar frame bottom");
    }
    for (std::int32_t py = c.bar_top; py <= c.bar_bottom; ++py) {
        expect_pixel(c.bar_left, py, c.dim, "bar frame left");
        expect_pixel(c.bar_right, py, c.dim, "bar frame right");
    }
    // Just outside the separator's ends the face is background.
    expect_pixel(c.separator_x0 - 1, c.separator_y, BLACK, "left of the separator");
    expect_pixel(c.separator_x1 + 1, c.separator_y, BLACK, "right of the separator");
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DockFace,
    ::testing::Values(
        FaceCase{96, nullptr, DEFAULT_RINGS, {0, 200, 0}, 19, 6, 89, 7, 88, 28, 43, "1280x1024x24"},
        // 1024 pixels need the extended request length; the screen is made
        // large enough for the whole window to be visible in the slit.
        FaceCase{1024,
                 "zenburn",
                 ZENBURN_RINGS,
                 {180, 158, 125},
                 208,
                 64,
                 959,
                 65,
                 958,
                 304,
                 464,
                 "1600x1200x24"}),
    [](const auto& info) { return std::to_string(info.param.size); });

TEST(DockRedraw, AnExposeBringsTheFaceBackWithoutANewSample) {
    Session session;
    XClient& x = session.client();
    // A right click appends a line to a file: it shows that a pass has run.
    TempDir dir;
    const auto marks = dir.path() / "marks";
    session.write_config(interaction::right_click_marks(marks));
    // A long interval: any redraw seen here comes from the exposure.
    auto [quarlet, window] = session.start_docked({"--interval", "1000", "--quiet"});
    auto corner = [&] { return x.get_image(window, 0, 0, 1, 1).at(0, 0); };
    ASSERT_TRUE(wait_until([&] { return corner() == DEFAULT_RINGS[0].dark; }));

    // Cleared without an Expose, the window stays as it is: passes without an
    // exposure draw nothing. Two clicks, the second sent once the first one's
    // command has run, are handled in two passes after the clearing; a loop
    // that redraws on every pass has redrawn by then. Fluxbox may still be
    // settling the slit and expose the window once more, so a redraw is given
    // a second chance.
    bool stayed_black = false;
    for (int attempt = 0; attempt < 3 && !stayed_black; ++attempt) {
        x.clear_area(window, false);
        ASSERT_EQ(corner(), BLACK);
        for (int click = 0; click < 2; ++click)
            ASSERT_TRUE(interaction::right_click_barrier(x, window, marks));
        stayed_black = corner() == BLACK;
    }
    EXPECT_TRUE(stayed_black) << "the face was redrawn without an exposure or a sample";

    x.clear_area(window, true);
    EXPECT_TRUE(wait_until([&] { return corner() == DEFAULT_RINGS[0].dark; }, 2000ms));
    EXPECT_TRUE(quarlet.process().running());
}

// ---- How it ends --------------------------------------------------------------

// The quiet run only: that the goodbye is written whatever quiet says is a
// unit row of the loop, and the start-up line of a run that is not quiet is
// checked by the early-SIGHUP run.
TEST(DockExit, DeleteWindowEndsWithAMessageEvenWhenQuiet) {
    Session session;
    XClient& x = session.client();
    TempDir dir;
    const auto marks = dir.path() / "marks";
    session.write_config(interaction::right_click_marks(marks));
    auto [quarlet, window] = session.start_docked({"--quiet"});
    const xcb_atom_t protocols = x.atom("WM_PROTOCOLS");

    // Another first value is no close request: a click sent after it is still
    // handled.
    x.send_client_message(window, protocols, x.atom("WM_TAKE_FOCUS"));
    EXPECT_TRUE(interaction::right_click_barrier(x, window, marks));
    EXPECT_TRUE(quarlet.process().running());

    x.send_client_message(window, protocols, x.atom("WM_DELETE_WINDOW"));
    EXPECT_EQ(quarlet.wait_exit(), 0);
    const auto lines = quarlet.stderr_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Quarlet: exiting");
    EXPECT_EQ(quarlet.stderr_text(), "Quarlet: exiting\n");
}

TEST(DockExit, DestroyedWindowEndsQuietlyWithSuccess) {
    Session session;
    auto [quarlet, window] = session.start_docked({"--quiet"});
    session.client().destroy_window(window);
    EXPECT_EQ(quarlet.wait_exit(), 0);
    EXPECT_EQ(quarlet.stderr_text(), "");
}

TEST(DockExit, LostServerIsOneErrorLine) {
    Session session;
    auto [quarlet, window] = session.start_docked({"--quiet"});
    session.server().stop();
    EXPECT_EQ(quarlet.wait_exit(), 1);
    const auto lines = quarlet.stderr_lines();
    ASSERT_EQ(lines.size(), 1u) << quarlet.stderr_text();
    EXPECT_TRUE(lines[0].starts_with("Error: ")) << lines[0];
}

TEST(DockStartup, SixteenBitServerIsRefused) {
    Session session({.screen = "640x480x16", .window_manager = false});
    Quarlet quarlet = session.start({"--quiet"});
    EXPECT_EQ(quarlet.wait_exit(), 1);
    EXPECT_EQ(quarlet.stderr_text(),
              "Error: \"Unsupported pixel format: 16bpp at depth 16. Expected 32bpp.\"\n");
}

// A root visual that is not TrueColor would get a wrong picture: the program
// says so and stops before it creates a window.
TEST(DockStartup, DirectColorRootVisualIsRefusedByName) {
    Session session({.screen = "640x480x24", .window_manager = false, .server_args = {"-cc", "5"}});
    Quarlet quarlet = session.start({"--quiet"});
    EXPECT_EQ(quarlet.wait_exit(), 1);
    EXPECT_EQ(quarlet.stderr_text(),
              "Error: \"Unsupported visual class: DirectColor. Expected TrueColor.\"\n");
    EXPECT_FALSE(session.client().find_window_by_class("Quarlet"));
}

// ---- Screens with other pixel layouts -------------------------------------------

// The dock as a screen shows it, once a frame has arrived, for a fixed /proc
// and the usual font. On a bare server: Fluxbox 1.3 spins at start-up on a
// 10-bit screen and never manages a window there.
Image dock_picture(const std::string& screen, const interaction::ProcFiles& proc) {
    Session session({.screen = screen, .window_manager = false});
    Quarlet quarlet =
        interaction::start_with_proc_files(session, proc, {"--interval", "1000", "--quiet"});
    XClient& x = session.client();
    const xcb_window_t window = x.wait_for_window("Quarlet");
    // With no window manager the program maps its window itself, a moment
    // after making it; GetImage on a window not yet viewable is an error.
    const bool viewable = wait_until([&] { return x.viewable(window); });
    EXPECT_TRUE(viewable) << "the window on " << screen << " was never mapped";
    Image image;
    if (!viewable)
        return image;
    const bool drawn = wait_until([&] {
        image = x.get_image(window);
        return std::ranges::any_of(image.pixels, [](Rgb p) { return p != BLACK; });
    });
    EXPECT_TRUE(drawn) << "no frame on " << screen << ": " << quarlet.stderr_text();
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
    return image;
}

// On a 10-bit screen (masks 0x3ff00000, 0xffc00, 0x3ff) every pixel, read back
// through the visual's masks, has the colour the usual screen shows.
TEST(DockDepth, TenBitScreenShowsTheColoursOfTheUsualOne) {
    TempDir dir;
    std::ofstream(dir.path() / "stat") << interaction::proc_stat_text(4);
    std::ofstream(dir.path() / "loadavg") << "0.52 1.50 12.00 1/123 4567\n";
    const interaction::ProcFiles proc{dir.path() / "stat", dir.path() / "loadavg"};

    const Image usual = dock_picture("1280x1024x24", proc);
    const Image ten_bit = dock_picture("1280x1024x30", proc);
    ASSERT_EQ(usual.width, 96u);
    ASSERT_EQ(ten_bit.width, usual.width);
    ASSERT_EQ(ten_bit.height, usual.height);
    ASSERT_TRUE(interaction::shows(usual, interaction::DEFAULT_COLOR));
    auto near = [](std::uint8_t a, std::uint8_t b) { return a <= b + 1 && b <= a + 1; };
    int wrong = 0;
    for (std::uint32_t y = 0; y < usual.height; ++y)
        for (std::uint32_t x = 0; x < usual.width; ++x) {
            const Rgb want = usual.at(x, y);
            const Rgb got = ten_bit.at(x, y);
            if ((!near(got.r, want.r) || !near(got.g, want.g) || !near(got.b, want.b)) &&
                ++wrong <= 10)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << describe(got) << ", expected "
                              << describe(want);
        }
    EXPECT_EQ(wrong, 0);
}

class DockNoServer : public ::testing::TestWithParam<std::optional<std::string>> {};

TEST_P(DockNoServer, IsOneErrorLine) {
    TempDir home;
    const auto env = environment_with({{"DISPLAY", GetParam()},
                                       {"HOME", home.path().string()},
                                       {"XDG_CONFIG_HOME", (home.path() / ".config").string()}});
    Quarlet quarlet = start_quarlet({"--quiet"}, env, home.path());
    EXPECT_EQ(quarlet.wait_exit(), 1);
    const auto lines = quarlet.stderr_lines();
    ASSERT_EQ(lines.size(), 1u) << quarlet.stderr_text();
    EXPECT_TRUE(lines[0].starts_with("Error: ")) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Displays, DockNoServer,
                         ::testing::Values(std::nullopt, std::optional<std::string>(":65000"),
                                           std::optional<std::string>("no display here")),
                         [](const auto& info) {
                             if (!info.param)
                                 return std::string("Unset");
                             return std::string(info.index == 1 ? "NobodyThere" : "Malformed");
                         });

// A server that wants a cookie the program does not have. libxcb writes the
// server's reason to standard error itself; it must end up inside the one
// "Error: " line, not as stray text before it.
TEST(DockStartup, RefusedAuthorizationIsOneErrorLineWithTheReason) {
    TempDir dir;
    // One MIT-MAGIC-COOKIE-1 entry in the Xauthority format, for any address.
    std::string entry;
    auto counted = [&](std::string_view field) {
        entry += static_cast<char>(field.size() >> 8);
        entry += static_cast<char>(field.size() & 0xff);
        entry += field;
    };
    entry += "\xff\xff"; // FamilyWild
    counted("");
    counted("");
    counted("MIT-MAGIC-COOKIE-1");
    counted("0123456789abcdef");
    const auto cookie_file = dir.path() / "server-auth";
    std::ofstream(cookie_file, std::ios::binary) << entry;

    XServer server("640x480x24", {"-auth", cookie_file.string()});
    const auto env = environment_with({{"DISPLAY", server.display()},
                                       {"XAUTHORITY", (dir.path() / "none").string()},
                                       {"HOME", dir.path().string()},
                                       {"XDG_CONFIG_HOME", (dir.path() / ".config").string()}});
    Quarlet quarlet = start_quarlet({"--quiet"}, env, dir.path());
    EXPECT_EQ(quarlet.wait_exit(), 1);
    const auto lines = quarlet.stderr_lines();
    ASSERT_EQ(lines.size(), 1u) << quarlet.stderr_text();
    EXPECT_TRUE(lines[0].starts_with("Error: ")) << lines[0];
    EXPECT_NE(lines[0].find("uthoriz"), std::string::npos) << lines[0];
}
