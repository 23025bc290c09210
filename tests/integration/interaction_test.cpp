// SPDX-License-Identifier: MIT
// Clicks, keys, the popup, click commands, reloads and background mode on a
// real X server with Fluxbox, input sent through XTEST.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>

#include "../support/picture.hpp"
#include "../support/processes.hpp"
#include "drawing/font.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/popup_layout.hpp"
#include "drawing/text.hpp"
#include "fontfind/find_font.hpp"
#include "harness.hpp"
#include "interaction_support.hpp"
#include "x11/popup.hpp"

using namespace harness;
using namespace interaction;
using test_support::has_ended;

namespace {

constexpr std::uint8_t ESCAPE = 9;
constexpr Rgb DEFAULT_DIM_COLOR{0, 200, 0};
constexpr Rgb MAGENTA{255, 0, 255};

// The whole screen as a PNG in $QUARLET_PICTURES, for a person to look at.
void save_screen_if_asked(XClient& x, std::string_view name) {
    const char* dir = std::getenv("QUARLET_PICTURES");
    if (dir == nullptr || *dir == '\0')
        return;
    const Image screen = x.get_image(x.root());
    PixelBuffer buffer(screen.width, screen.height);
    for (std::uint32_t py = 0; py < screen.height; ++py)
        for (std::uint32_t px = 0; px < screen.width; ++px)
            put_pixel(buffer, std::int32_t(px), std::int32_t(py), screen.at(px, py), 1.0f);
    picture::save_if_asked(buffer, name);
}

// The width the program gives its popup with the font it finds here.
std::uint16_t expected_popup_width() {
    return popup_width(text_extent(program_font(), POPUP_WIDTH_SAMPLE, 24.0f));
}

// Each test runs on its own X server with Fluxbox and its own Quarlet, so no
// test sees a popup, a file or a configuration another one left behind.
class WithQuarlet : public testing::Test {
  protected:
    XClient& x() { return session.client(); }
    Quarlet& quarlet() { return *running; }
    xcb_window_t dock() { return dock_window; }

    std::optional<xcb_window_t> open_popup_by_click() {
        x().click(dock(), 48, 48);
        return wait_for_popup(x(), dock());
    }

    Session session;
    TempDir dir;
    std::optional<Quarlet> running;
    xcb_window_t dock_window = XCB_NONE;
};
} // namespace

// ---- The popup in the slit -------------------------------------------------------

// Five cores from a made-up /proc/stat, so the popup is 112 + 5 x 28 high.
class PopupInSlit : public WithQuarlet {
  protected:
    static constexpr std::size_t CORES = 5;

    void SetUp() override {
        std::ofstream(dir.path() / "stat") << proc_stat_text(CORES);
        running.emplace(start_with_proc_stat(session, dir.path() / "stat", {}));
        dock_window = wait_docked(session, *running);
    }
};

TEST_F(PopupInSlit, LeftClickOpensItBesideTheDockAndASecondClosesIt) {
    const auto dock_at = x().root_position(dock());
    const auto dock_geometry = x().geometry(dock());
    ASSERT_TRUE(dock_at && dock_geometry);
    const std::int32_t width = expected_popup_width();
    const std::int32_t height = 112 + 28 * CORES;
    // The slit is on the right edge: there is no room right of the dock.
    ASSERT_GT(dock_at->first + std::int32_t(dock_geometry->width) + 4 + width, 1280);

    const auto popup = open_popup_by_click();
    ASSERT_TRUE(popup) << quarlet().stderr_text();

    // Left of the dock with the 4-pixel gap, top edges aligned. Fluxbox puts
    // its frame's outer corner where the program asked; the inner area is one
    // border width in, below the title bar.
    const std::int32_t want_x = dock_at->first - width - 4;
    const std::int32_t want_y = dock_at->second;
    std::optional<xcb_window_t> frame;
    std::optional<Geometry> framed;
    std::optional<std::pair<std::int32_t, std::int32_t>> inner;
    EXPECT_TRUE(wait_until([&] {
        frame = top_level(x(), *popup);
        framed = frame ? x().geometry(*frame) : std::nullopt;
        inner = x().root_position(*popup);
        return framed && inner && *frame != *popup &&
               std::pair{framed->x, framed->y} == std::pair{want_x, want_y} &&
               inner->first == want_x + 1;
    })) << "frame at "
        << (framed ? framed->x : -1) << "," << (framed ? framed->y : -1) << ", inner area at "
        << (inner ? inner->first : -1) << ", want " << want_x << "," << want_y;
    const auto geometry = x().geometry(*popup);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, std::uint32_t(width));
    EXPECT_EQ(geometry->height, std::uint32_t(height));

    auto transient = x().property(*popup, XCB_ATOM_WM_TRANSIENT_FOR);
    ASSERT_TRUE(transient);
    EXPECT_EQ(transient->type, XCB_ATOM_WINDOW);
    EXPECT_EQ(transient->words(), std::vector<std::uint32_t>{dock()});

    auto type = x().property(*popup, "_NET_WM_WINDOW_TYPE");
    ASSERT_TRUE(type);
    EXPECT_EQ(type->type, XCB_ATOM_ATOM);
    EXPECT_EQ(type->words(), std::vector<std::uint32_t>{x().atom("_NET_WM_WINDOW_TYPE_DIALOG")});

    auto protocols = x().property(*popup, "WM_PROTOCOLS");
    ASSERT_TRUE(protocols);
    EXPECT_EQ(protocols->words(), std::vector<std::uint32_t>{x().atom("WM_DELETE_WINDOW")});

    auto name = x().property(*popup, XCB_ATOM_WM_NAME);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, XCB_ATOM_STRING);
    EXPECT_EQ(name->format, 8);
    EXPECT_EQ(name->text(), "Quarlet");
    EXPECT_FALSE(x().property(*popup, XCB_ATOM_WM_CLASS));

    auto hints = x().property(*popup, XCB_ATOM_WM_NORMAL_HINTS);
    ASSERT_TRUE(hints);
    EXPECT_EQ(hints->type, XCB_ATOM_WM_SIZE_HINTS);
    const auto words = hints->words();
    ASSERT_EQ(words.size(), 18u);
    EXPECT_EQ(words[0], 4u | 8u | 16u | 32u | 512u);
    // Position and size, then minimum and maximum sizes equal to the size.
    const auto w = std::uint32_t(width);
    const auto h = std::uint32_t(height);
    EXPECT_EQ(std::vector(words.begin() + 1, words.begin() + 9),
              (std::vector<std::uint32_t>{std::uint32_t(want_x), std::uint32_t(want_y), w, h, w, h,
                                          w, h}));
    EXPECT_EQ(words[17], 1u) << "north-west gravity";
    // So Fluxbox offers neither resizing nor maximizing.
    EXPECT_TRUE(wait_until([&] {
        auto allowed = x().property(*popup, "_NET_WM_ALLOWED_ACTIONS");
        if (!allowed)
            return false;
        const auto actions = allowed->words();
        return !actions.empty() && std::ranges::none_of(actions, [&](std::uint32_t action) {
            return action == x().atom("_NET_WM_ACTION_RESIZE") ||
                   action == x().atom("_NET_WM_ACTION_MAXIMIZE_HORZ") ||
                   action == x().atom("_NET_WM_ACTION_MAXIMIZE_VERT");
        });
    }));

    // The face is painted: text in the main colour, the separator on row 72.
    // A paint sent before Fluxbox has mapped the frame is lost; the Expose
    // that follows brings it back.
    ASSERT_TRUE(wait_until([&] { return shows(x().get_image(*popup), DEFAULT_COLOR); }));
    const Image face = x().get_image(*popup);
    save_screen_if_asked(x(), "popup_in_slit");
    EXPECT_EQ(face.at(12, 72), DEFAULT_DIM_COLOR);
    EXPECT_EQ(face.at(std::uint32_t(width) - 13, 72), DEFAULT_DIM_COLOR);
    EXPECT_EQ(face.at(std::uint32_t(width) - 12, 72), (Rgb{0, 0, 0}));

    // Fluxbox gives the new dialog the focus, which Escape relies on.
    EXPECT_TRUE(wait_until([&] { return input_focus(x()) == *popup; }));

    x().click(dock(), 48, 48);
    EXPECT_TRUE(wait_popup_gone(x(), dock()));
    // The click that closed it did not open it again: once the reload after it
    // is confirmed, every event the click caused has been handled.
    reload_by_sighup(quarlet());
    EXPECT_FALSE(find_popup(x(), dock()));
    EXPECT_TRUE(quarlet().process().running());
}

TEST_F(PopupInSlit, EachWayOfClosingItClosesItAndTheMonitorGoesOn) {
    const xcb_window_t elsewhere = create_plain_window(x());
    struct Closer {
        const char* name;
        std::function<void(xcb_window_t popup)> act;
    };
    const std::vector<Closer> closers{
        {"Escape in the popup",
         [&](xcb_window_t popup) {
             ASSERT_TRUE(wait_until([&] { return input_focus(x()) == popup; }));
             x().press_key(ESCAPE);
         }},
        {"left click into it", [&](xcb_window_t popup) { x().click(popup, 30, 30, 1); }},
        {"middle click into it", [&](xcb_window_t popup) { x().click(popup, 30, 30, 2); }},
        {"right click into it", [&](xcb_window_t popup) { x().click(popup, 30, 30, 3); }},
        {"focus moved to another window",
         [&](xcb_window_t popup) {
             ASSERT_TRUE(wait_until([&] { return input_focus(x()) == popup; }));
             set_input_focus(x(), elsewhere);
         }},
        {"the window manager's close message",
         [&](xcb_window_t popup) {
             x().send_client_message(popup, x().atom("WM_PROTOCOLS"), x().atom("WM_DELETE_WINDOW"));
         }},
        {"destroyed by another client", [&](xcb_window_t popup) { x().destroy_window(popup); }},
    };
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.name);
        const auto popup = open_popup_by_click();
        ASSERT_TRUE(popup) << quarlet().stderr_text();
        closer.act(*popup);
        EXPECT_TRUE(wait_popup_gone(x(), dock()));
        // The loop goes on: it handles a signal after the close.
        reload_by_sighup(quarlet());
        EXPECT_TRUE(quarlet().process().running()) << quarlet().stderr_text();
    }
    // A click into the popup reloads nothing, and a close message for the
    // popup does not end the program.
    EXPECT_EQ(count_lines(quarlet().stderr_text(), "Quarlet: config reloaded"), 0u);
    EXPECT_EQ(count_lines(quarlet().stderr_text(), "Quarlet: exiting"), 0u);
    xcb_destroy_window(x().connection(), elsewhere);
    x().sync();
}

TEST_F(PopupInSlit, OpeningAndClosingTwentyTimesLeaksNothing) {
    const auto resources_before = client_resources(x(), dock());
    const auto rss_before = resident_kib(quarlet().process().pid());
    ASSERT_TRUE(rss_before);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("cycle " + std::to_string(i));
        ASSERT_TRUE(open_popup_by_click());
        x().click(dock(), 48, 48);
        ASSERT_TRUE(wait_popup_gone(x(), dock()));
    }
    // The server may still be handling the last close.
    EXPECT_TRUE(wait_until([&] { return client_resources(x(), dock()) == resources_before; }))
        << "WINDOW " << client_resources(x(), dock())["WINDOW"] << " GC "
        << client_resources(x(), dock())["GC"];
    // Each popup face is a buffer of about half a megabyte; twenty leaked ones
    // would show. Under AddressSanitizer freed memory waits in its quarantine
    // instead of being reused, so resident memory grows by design there.
    const auto rss_after = resident_kib(quarlet().process().pid());
    ASSERT_TRUE(rss_after);
    if (!QUARLET_SANITIZED) {
        EXPECT_LT(*rss_after - *rss_before, 4096) << *rss_before << " KiB -> " << *rss_after;
    }
}

// ---- A flood of exposures ---------------------------------------------------------

// A window dragged across the open popup exposes it again and again; the
// repaints asked for in one pass are one. The long interval keeps the dock
// from being drawn by a sample: it is drawn again only for the exposure sent
// after the flood, so once it shows its face every Expose has been handled.
TEST(PopupExposeFlood, IsOneRepaintPerPassAndTheMonitorKeepsUp) {
    Session session;
    XClient& x = session.client();
    auto [quarlet, dock] = session.start_docked({"--interval", "1000", "--quiet"});
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }));
    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(*popup), DEFAULT_COLOR); }));

    DrawCounter draws(session.display(), *popup);
    // Both windows black, without an exposure: only a repaint brings a face back.
    x.clear_area(*popup, false);
    x.clear_area(dock, false);
    ASSERT_FALSE(shows(x.get_image(*popup), DEFAULT_COLOR));
    constexpr int EXPOSES = 2000;
    send_exposes(x, *popup, EXPOSES);
    send_exposes(x, dock, 1);

    EXPECT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }))
        << "the dock was not drawn again after the flood";
    EXPECT_TRUE(shows(x.get_image(*popup), DEFAULT_COLOR));
    const std::size_t repaints = draws.count();
    EXPECT_GE(repaints, 1u);
    EXPECT_LE(repaints, 20u) << "the popup was painted " << repaints << " times for " << EXPOSES
                             << " exposures";

    x.click(dock, 48, 48);
    EXPECT_TRUE(wait_popup_gone(x, dock));
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
}

// ---- The popup beside a slit on the top edge -----------------------------------

// The dock sits two pixels below the screen's top. Asked for its window's top
// at the dock's top, Fluxbox would have to put the title bar above the screen
// and places the popup by its own rule instead; asked for its frame's corner
// there, it keeps the whole frame beside the dock.
class PopupBesideTopSlit : public testing::TestWithParam<const char*> {};

TEST_P(PopupBesideTopSlit, ItsFrameSitsBesideTheDockWithTheTitleBarOnTheScreen) {
    const std::string placement = GetParam();
    Session session(SessionOptions{.fluxbox_init = {"session.screen0.slit.placement: " + placement,
                                                    "session.screen0.toolbar.visible: true"}});
    XClient& x = session.client();
    TempDir dir;
    std::ofstream(dir.path() / "stat") << proc_stat_text(5);
    auto quarlet = start_with_proc_stat(session, dir.path() / "stat", {});
    const xcb_window_t dock = wait_docked(session, quarlet);
    const auto dock_at = x.root_position(dock);
    ASSERT_TRUE(dock_at);
    ASSERT_LT(dock_at->second, 10) << "the slit is on the top edge";
    const std::int32_t width = expected_popup_width();

    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(*popup), DEFAULT_COLOR); }));
    // Fluxbox may move the frame after mapping it: wait for its top to reach
    // the dock's, or for the time that bounds a failure.
    std::optional<Geometry> framed;
    wait_until([&] {
        const auto frame = top_level(x, *popup);
        framed = frame ? x.geometry(*frame) : std::nullopt;
        return framed && *frame != *popup && framed->y == dock_at->second;
    });
    ASSERT_TRUE(framed);
    const std::int32_t frame_left = framed->x;
    const std::int32_t frame_right =
        framed->x + std::int32_t(framed->width + 2 * framed->border_width);
    const std::int32_t frame_bottom =
        framed->y + std::int32_t(framed->height + 2 * framed->border_width);
    const auto popup_at = x.root_position(*popup);
    ASSERT_TRUE(popup_at);
    const std::string where =
        "frame " + std::to_string(frame_left) + "," + std::to_string(framed->y) + " to " +
        std::to_string(frame_right) + "," + std::to_string(frame_bottom) + ", dock at " +
        std::to_string(dock_at->first) + "," + std::to_string(dock_at->second);

    // The frame, title bar included, lies on the screen; its top is the dock's.
    EXPECT_EQ(framed->y, dock_at->second) << where;
    EXPECT_GE(frame_left, 0) << where;
    EXPECT_LE(frame_right, 1280) << where;
    EXPECT_LE(frame_bottom, 1024) << where;
    EXPECT_GT(popup_at->second, framed->y) << "the title bar is above the face";
    // Beside the dock with the 4-pixel gap, give or take the frame's border.
    const std::int32_t slack = 2 * std::int32_t(framed->border_width) + 2;
    if (placement == "TopRight") {
        EXPECT_LE(frame_right, dock_at->first) << where;
        EXPECT_GE(frame_right, dock_at->first - 4 - slack) << where;
        EXPECT_EQ(popup_at->first, dock_at->first - 4 - width + 1) << where;
        save_screen_if_asked(x, "popup_beside_top_right_slit");
    } else {
        EXPECT_GE(frame_left, dock_at->first + 96) << where;
        EXPECT_LE(frame_left, dock_at->first + 96 + 4 + slack) << where;
        EXPECT_EQ(popup_at->first, dock_at->first + 96 + 4 + 1) << where;
    }
    EXPECT_TRUE(quarlet.process().running());
}

INSTANTIATE_TEST_SUITE_P(Placements, PopupBesideTopSlit, testing::Values("TopRight", "TopLeft"),
                         [](const auto& info) { return std::string(info.param); });

// ---- The popup on a machine with many cores -------------------------------------

// 64 and 256 made-up cores on a 1920x1080 screen: one column would be 1904 and
// 7280 pixels high. The popup takes the columns its layout gives for Fluxbox's
// work area, lies wholly on the screen, is drawn, and the monitor goes on.
struct ManyCoresCase {
    std::size_t cores;
    const char* slit; // Fluxbox's slit placement; the harness's (right edge) when empty
};

static void PrintTo(const ManyCoresCase& c, std::ostream* os) {
    *os << c.cores << " cores, slit " << (*c.slit != '\0' ? c.slit : "at the right edge");
}

class PopupWithManyCores : public testing::TestWithParam<ManyCoresCase> {};

TEST_P(PopupWithManyCores, FitsOnTheScreenIsDrawnAndTheMonitorGoesOn) {
    const ManyCoresCase c = GetParam();
    SessionOptions options{.screen = "1920x1080x24"};
    if (*c.slit != '\0')
        options.fluxbox_init = {std::string("session.screen0.slit.placement: ") + c.slit,
                                "session.screen0.toolbar.visible: true"};
    Session session(options);
    XClient& x = session.client();
    TempDir dir;
    std::ofstream(dir.path() / "stat") << proc_stat_text(c.cores);
    auto quarlet = start_with_proc_stat(session, dir.path() / "stat", {});
    const xcb_window_t dock = wait_docked(session, quarlet);

    // The layout the program should choose in the window manager's work area.
    const PopupLayout layout = expected_popup_layout(x, c.cores);
    ASSERT_GT(layout.columns, 1u);

    DrawCounter dock_draws(session.display(), dock);
    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto geometry = x.geometry(*popup);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, layout.width);
    EXPECT_EQ(geometry->height, layout.height);

    // Wholly on the screen, border included (once Fluxbox has put it in place).
    std::optional<std::pair<std::int32_t, std::int32_t>> at;
    const std::int32_t border = std::int32_t(geometry->border_width);
    const auto on_screen = [&] {
        at = x.root_position(*popup);
        return at && at->first - border >= 0 && at->second - border >= 0 &&
               at->first + std::int32_t(layout.width) + border <= 1920 &&
               at->second + std::int32_t(layout.height) + border <= 1080;
    };
    EXPECT_TRUE(wait_until(on_screen))
        << "popup at " << (at ? at->first : -1) << "," << (at ? at->second : -1) << ", "
        << layout.width << "x" << layout.height;

    // Drawn: the header and, in the last column, core lines.
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(*popup), DEFAULT_COLOR); }));
    const Image last_column =
        x.get_image(*popup, layout.column_x.back(), 76, layout.width - layout.column_x.back(),
                    layout.rows * std::uint32_t(layout.core_advance));
    EXPECT_TRUE(shows(last_column, DEFAULT_COLOR));
    save_screen_if_asked(x, std::string("popup_") + std::to_string(c.cores) + "_cores" +
                                (*c.slit != '\0' ? std::string("_") + c.slit : ""));

    // The monitor goes on: a later dock frame, the popup still open.
    const std::size_t frames = dock_draws.count();
    EXPECT_TRUE(wait_until([&] { return dock_draws.count() > frames; }));
    EXPECT_TRUE(find_popup(x, dock));
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupWithManyCores,
                         testing::Values(ManyCoresCase{64, ""}, ManyCoresCase{256, ""},
                                         ManyCoresCase{64, "TopRight"}),
                         [](const auto& info) {
                             return std::to_string(info.param.cores) + "Cores" + info.param.slit;
                         });

// ---- The popup on a bare server -------------------------------------------------

// Without a window manager nothing moves the popup or takes its border away.
// The border pixel and the face come out in the same colours on the usual
// screen and on a 10-bit one.
class PopupUnmanaged : public testing::TestWithParam<const char*> {};

TEST_P(PopupUnmanaged, SitsExactlyAtItsPlaceWithADimBorder) {
    Session session(SessionOptions{.screen = GetParam(), .window_manager = false});
    XClient& x = session.client();
    TempDir dir;
    std::ofstream(dir.path() / "stat") << proc_stat_text(2);
    auto quarlet = start_with_proc_stat(session, dir.path() / "stat", {"--theme", "zenburn"});
    const xcb_window_t dock = x.wait_for_window("Quarlet");
    ASSERT_TRUE(wait_until([&] { return x.viewable(dock); }));
    const auto dock_at = x.root_position(dock);
    ASSERT_TRUE(dock_at);

    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto geometry = x.geometry(*popup);
    ASSERT_TRUE(geometry);
    const std::int32_t width = expected_popup_width();
    // Right of the dock when it fits; the border is outside the placement.
    EXPECT_EQ(geometry->x, dock_at->first + 96 + 4);
    EXPECT_EQ(geometry->y, dock_at->second);
    EXPECT_EQ(geometry->width, std::uint32_t(width));
    EXPECT_EQ(geometry->height, 112u + 2 * 28);
    EXPECT_EQ(geometry->border_width, 1u);

    // The border ring as the root shows it, in the zenburn dim colour.
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(*popup), ZENBURN_COLOR); }));
    const Image frame =
        x.get_image(x.root(), geometry->x, geometry->y, geometry->width + 2, geometry->height + 2);
    for (auto [px, py] : {std::pair{0u, 0u},
                          {geometry->width + 1, 0u},
                          {0u, geometry->height + 1},
                          {geometry->width / 2, geometry->height + 1}}) {
        EXPECT_EQ(frame.at(px, py), ZENBURN_DIM_COLOR) << px << "," << py;
    }
    EXPECT_EQ(frame.at(1, 1), (Rgb{0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Screens, PopupUnmanaged, testing::Values("1280x1024x24", "1280x1024x30"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "Depth24" : "Depth30");
                         });

// ---- Click commands ---------------------------------------------------------------

// The commands come from the configuration file; each test writes its own and
// reloads, so the next click reads the new commands.
class ClickCommands : public WithQuarlet {
  protected:
    void SetUp() override {
        running.emplace(session.start({}));
        dock_window = wait_docked(session, *running);
    }

    std::filesystem::path file(const std::string& name) { return dir.path() / name; }

    void configure(const std::string& text) {
        session.write_config(text);
        reload_by_sighup(quarlet());
    }
};

TEST_F(ClickCommands, EachButtonRunsItsOwnCommandAndTheWheelNothing) {
    configure("left_click = touch " + file("left").string() + "\n" + "middle_click = touch " +
              file("middle").string() + "\n" +
              // Shell syntax reaches the shell unchanged.
              "right_click = echo right > " + file("right").string() + " && touch " +
              file("right-done").string() + "\n");

    x().click(dock(), 48, 48, 4);
    x().click(dock(), 48, 48, 5);
    for (const auto& [button, name] :
         {std::pair<std::uint8_t, const char*>{1, "left"}, {2, "middle"}, {3, "right-done"}}) {
        SCOPED_TRACE(name);
        x().click(dock(), 48, 48, button);
        EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file(name)); }));
    }
    // The wheel clicks came first and touched nothing of their own; every
    // file present belongs to its button.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              4);
    // A left-click command replaces the popup; a middle-click command the reload.
    // Once a signal's reload is confirmed, the clicks have been handled.
    reload_by_sighup(quarlet());
    EXPECT_FALSE(find_popup(x(), dock()));
    EXPECT_EQ(count_lines(quarlet().stderr_text(), "Quarlet: config reloaded"), 0u);
}

TEST_F(ClickCommands, CommandsThatHangFailOrDoNotExistNeverStopTheMonitor) {
    configure("left_click = sleep 600\n"
              "middle_click = quarlet-test-no-such-command\n"
              "right_click = exit 3\n");
    for (std::uint8_t button : {1, 2, 3})
        x().click(dock(), 48, 48, button);
    // The loop still answers: a reload goes through and reads new commands.
    configure("right_click = touch " + file("after").string() + "\n");
    x().click(dock(), 48, 48, 3);
    EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(file("after")); }));
    EXPECT_TRUE(quarlet().process().running());
    EXPECT_EQ(quarlet().stderr_text().find("Error:"), std::string::npos) << quarlet().stderr_text();
}

namespace {

// Kills a command that a test left running, however the test ends.
struct EndByPid {
    pid_t pid;
    ~EndByPid() { ::kill(pid, SIGKILL); }
};

} // namespace

TEST_F(ClickCommands, ACommandInheritsOnlyTheStandardDescriptors) {
    // The command becomes a sleep, which opens nothing of its own: what it
    // holds is what the monitor handed down (the X connection, the font, the
    // /proc files and its pipes must all stay behind).
    const std::string path = file("pid").string();
    configure("right_click = echo $$ > " + path + ".tmp && mv " + path + ".tmp " + path +
              " && exec sleep 600\n");
    x().click(dock(), 48, 48, 3);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file("pid")); }));
    const pid_t command = std::stoi(read_text(file("pid")));
    const EndByPid end_command{command};
    const std::string proc = "/proc/" + std::to_string(command);
    ASSERT_TRUE(wait_until([&] { return read_text(proc + "/comm") == "sleep\n"; }));

    // Right after its exec, sleep's own loader briefly holds the C library
    // open: what stays is what counts.
    std::set<std::string> descriptors;
    std::string described;
    EXPECT_TRUE(wait_until([&] {
        descriptors.clear();
        described.clear();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ignored)) {
            descriptors.insert(entry.path().filename().string());
            described += entry.path().filename().string() + " -> " +
                         std::filesystem::read_symlink(entry.path(), ignored).string() + "\n";
        }
        return descriptors == std::set<std::string>{"0", "1", "2"};
    })) << described;
}

TEST_F(ClickCommands, AKillZeroCommandEndsItselfButNeitherTheMonitorNorOtherCommands) {
    // Each command writes its pid (and its session) to a file by a rename, so
    // the file is whole once it exists.
    auto record = [&](const std::string& name, const std::string& text) {
        const std::string path = file(name).string();
        return "echo " + text + " > " + path + ".tmp && mv " + path + ".tmp " + path;
    };
    configure("left_click = " + record("sleeper", "$$") + " && exec sleep 600\n" +
              // The shell clean-up idiom: signal the whole group on the way out.
              "right_click = trap 'kill 0' EXIT; " +
              record("killer", "$$ $(cut -d' ' -f6 /proc/$$/stat)") + "\n");

    x().click(dock(), 48, 48, 1);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file("sleeper")); }));
    const pid_t sleeper = std::stoi(read_text(file("sleeper")));
    const EndByPid end_sleeper{sleeper};

    x().click(dock(), 48, 48, 3);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(file("killer")); }));
    pid_t killer = 0, killer_session = 0;
    std::istringstream(read_text(file("killer"))) >> killer >> killer_session;
    ASSERT_GT(killer, 0);
    EXPECT_EQ(killer_session, killer) << "the command does not lead a session of its own";
    // Once the command has ended, its "kill 0" has been sent.
    ASSERT_TRUE(wait_until([&] { return has_ended(killer); }));

    // The monitor still answers, and the other command still runs.
    reload_by_sighup(quarlet());
    EXPECT_TRUE(quarlet().process().running());
    EXPECT_FALSE(has_ended(sleeper));
}

// ---- Reloads ----------------------------------------------------------------------

// Each test runs its own Quarlet against its own file on its own server.
class Reload : public testing::Test {
  protected:
    XClient& x() { return session.client(); }

    Session session;
};

TEST_F(Reload, MiddleClickWithoutCommandRecreatesTheFileAndReloads) {
    auto [quarlet, dock] = session.start_docked({});
    ASSERT_FALSE(std::filesystem::exists(session.config_path()));
    x().click(dock, 48, 48, 2);
    ASSERT_TRUE(wait_until([&] {
        return count_lines(quarlet.stderr_text(), "Quarlet: config reloaded") == 1;
    })) << quarlet.stderr_text();
    const auto lines = quarlet.stderr_lines();
    const auto wrote = std::ranges::find(lines, "Quarlet: wrote default config to " +
                                                    session.config_path().string());
    ASSERT_NE(wrote, lines.end()) << quarlet.stderr_text();
    EXPECT_EQ(*std::next(wrote), "Quarlet: config reloaded");
    EXPECT_TRUE(std::filesystem::exists(session.config_path()));
    EXPECT_FALSE(find_popup(x(), dock));
}

TEST_F(Reload, SighupReloadsOnceAndRecoloursTheDockAndTheOpenPopup) {
    TempDir dir;
    const auto marks = dir.path() / "marks";
    session.write_config("color = 0, 255, 0\n" + right_click_marks(marks));
    // No sample is due within the test: only the reload redraws.
    auto [quarlet, dock] = session.start_docked({"--interval", "3600"});
    x().click(dock, 48, 48);
    const auto popup = wait_for_popup(x(), dock);
    ASSERT_TRUE(popup);
    ASSERT_TRUE(wait_until([&] { return shows(x().get_image(dock), DEFAULT_COLOR); }));
    ASSERT_TRUE(wait_until([&] { return shows(x().get_image(*popup), DEFAULT_COLOR); }));
    ASSERT_FALSE(shows(x().get_image(dock), MAGENTA));

    session.write_config("color = 255, 0, 255\n" + right_click_marks(marks));
    reload_by_sighup(quarlet);
    // A click sent after the confirmation is taken in a later pass: once its
    // command has run, the reload's pass has drawn its frame and repainted the
    // popup, and they carry the new colour.
    ASSERT_TRUE(right_click_barrier(x(), dock, marks));
    const Image dock_face = x().get_image(dock);
    const Image popup_face = x().get_image(*popup);
    EXPECT_TRUE(shows(dock_face, MAGENTA) && !shows(dock_face, DEFAULT_COLOR));
    EXPECT_TRUE(shows(popup_face, MAGENTA) && !shows(popup_face, DEFAULT_COLOR));
    EXPECT_EQ(find_popup(x(), dock), popup); // repainted, not reopened
    // Two middle-click reloads, each confirmed before the next click: the pass
    // after the SIGHUP's has run to its end.
    for (std::size_t n = 1; n <= 2; ++n) {
        x().click(dock, 48, 48, 2);
        ASSERT_TRUE(wait_until([&] {
            return count_lines(quarlet.stderr_text(), "Quarlet: config reloaded") == n;
        })) << quarlet.stderr_text();
    }
    EXPECT_EQ(count_lines(quarlet.stderr_text(), "Quarlet: config reloaded (SIGHUP)"), 1u);
}

TEST_F(Reload, QuietInTheReloadedFileSilencesTheConfirmation) {
    session.write_config("color = 0, 255, 0\n");
    auto [quarlet, dock] = session.start_docked({});
    session.write_config("quiet = true\ncolor = 255, 0, 255\n");
    ::kill(quarlet.process().pid(), SIGHUP);
    // The reload shows in the colour, not in a message.
    ASSERT_TRUE(wait_until([&] { return shows(x().get_image(dock), MAGENTA); }));
    // The reload writes its line before the frame that shows the new colour.
    EXPECT_EQ(count_lines(quarlet.stderr_text(), "Quarlet: config reloaded (SIGHUP)"), 0u);

    // Turning quiet off again brings the message back.
    session.write_config("quiet = false\n");
    reload_by_sighup(quarlet);
}

// ---- Background mode ------------------------------------------------------------

namespace {

// The pipes a process has open, as "pipe:[inode]".
std::set<std::string> open_pipes(pid_t pid) {
    std::set<std::string> pipes;
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), link_ec).string();
        if (target.starts_with("pipe:"))
            pipes.insert(target);
    }
    return pipes;
}

} // namespace

// The starting process ends once the detached child runs (status 0) or has
// failed (status 1, the child's "Error: " line already written).
TEST(Background, EndsWithTheChildsOutcomeNamingTheChildThatLeadsANewSession) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        EnvChanges env;
        int want_status;
    };
    const std::vector<Case> cases{
        {"running in the slit", {"--background"}, {}, 0},
        {"no DISPLAY", {"--background"}, {{"DISPLAY", std::nullopt}}, 1},
        {"a display that does not exist", {"--background"}, {{"DISPLAY", ":65533"}}, 1},
        {"a font that cannot be read", {"--background", "--font", "/nonexistent"}, {}, 1},
        {"the same, quiet", {"--background", "--quiet", "--font", "/nonexistent"}, {}, 1},
    };
    Session session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool quiet = std::ranges::find(c.args, "--quiet") != c.args.end();
        Quarlet starter = session.start(c.args, c.env);
        const auto status = starter.wait_exit(10s);
        ASSERT_TRUE(status) << "the starting process did not return";
        EXPECT_EQ(*status, c.want_status) << starter.stderr_text();

        // The detached child shares this standard error and may write first.
        const auto lines = starter.stderr_lines();
        const auto error = std::ranges::find_if(
            lines, [](const std::string& l) { return l.starts_with("Error: "); });
        EXPECT_EQ(error != lines.end(), c.want_status == 1) << starter.stderr_text();
        if (quiet) {
            // Nothing but the child's error line.
            EXPECT_EQ(lines.size(), 1u) << starter.stderr_text();
            continue;
        }
        const std::string prefix = "Quarlet: backgrounded (pid ";
        const auto line = std::ranges::find_if(
            lines, [&](const std::string& l) { return l.starts_with(prefix) && l.ends_with(")"); });
        ASSERT_NE(line, lines.end()) << starter.stderr_text();
        const pid_t child = std::stoi(line->substr(prefix.size()));
        ASSERT_NE(child, starter.process().pid());
        if (c.want_status != 0) {
            // It has closed its descriptors; it is on its way out.
            EXPECT_TRUE(wait_until([&] { return has_ended(child); }));
            continue;
        }
        // The detached process left the harness's process group, so end it by its id.
        struct EndByPid {
            pid_t pid;
            ~EndByPid() {
                ::kill(pid, SIGTERM);
                wait_until([&] { return has_ended(pid); }, 2000ms);
                ::kill(pid, SIGKILL);
            }
        } end_child{child};

        EXPECT_EQ(session_of(child), child);
        const xcb_window_t dock = session.client().wait_for_window("Quarlet");
        EXPECT_TRUE(session.wait_reparented(dock));
        // The pipe that told the starting process is closed, so nothing the
        // monitor starts later can hold it: every pipe it has open, it got
        // from this test.
        EXPECT_TRUE(std::ranges::includes(open_pipes(::getpid()), open_pipes(child)));
    }
}
