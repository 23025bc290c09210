// SPDX-License-Identifier: MIT
// Where the popup opens around the dock: on the dock's own monitor, on a
// screen that changed size, clear of a slit shared with another dockapp,
// inside the work area a toolbar leaves, at the scale of the X resources'
// Xft.dpi; and a dock size the screen cannot show.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/randr.h>

#include "drawing/font.hpp"
#include "drawing/popup_face.hpp"
#include "drawing/text.hpp"
#include "fontfind/find_font.hpp"
#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;
using namespace interaction;

namespace {

// A window's outer edges in root coordinates, borders included.
struct Box {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t right() const { return x + width; }
    std::int32_t bottom() const { return y + height; }
};

std::string text(const std::optional<Box>& box) {
    if (!box)
        return "(none)";
    return std::to_string(box->width) + "x" + std::to_string(box->height) + "+" +
           std::to_string(box->x) + "+" + std::to_string(box->y);
}

bool inside(const Box& box, const Box& area) {
    return box.x >= area.x && box.y >= area.y && box.right() <= area.right() &&
           box.bottom() <= area.bottom();
}

bool overlap(const Box& a, const Box& b) {
    return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// The outer box of the top-level window that holds `window`: a window
// manager's frame (or slit), or the window itself on a bare server.
std::optional<Box> outer_box(XClient& x, xcb_window_t window) {
    const auto top = top_level(x, window);
    const auto geometry = top ? x.geometry(*top) : std::nullopt;
    if (!geometry)
        return std::nullopt;
    const auto border = std::int32_t(geometry->border_width);
    return Box{geometry->x, geometry->y, std::int32_t(geometry->width) + 2 * border,
               std::int32_t(geometry->height) + 2 * border};
}

std::optional<Box> window_box(XClient& x, xcb_window_t window) {
    const auto at = x.root_position(window);
    const auto geometry = x.geometry(window);
    if (!at || !geometry)
        return std::nullopt;
    return Box{at->first, at->second, std::int32_t(geometry->width),
               std::int32_t(geometry->height)};
}

// The current desktop's work area as the window manager sets it.
std::optional<Box> work_area(XClient& x) {
    const auto values = x.property(x.root(), "_NET_WORKAREA");
    if (!values || values->words().size() < 4)
        return std::nullopt;
    const auto w = values->words();
    return Box{std::int32_t(w[0]), std::int32_t(w[1]), std::int32_t(w[2]), std::int32_t(w[3])};
}

// Quarlet with `cores` made-up cores, docked.
struct Docked {
    TempDir dir;
    std::optional<Quarlet> quarlet;
    xcb_window_t dock = XCB_NONE;
};

// The load averages from a fixture too, so the faces hold still.
void start_docked(Session& session, Docked& docked, std::size_t cores,
                  const std::vector<std::string>& args = {}) {
    std::ofstream(docked.dir.path() / "stat") << proc_stat_text(cores);
    docked.quarlet.emplace(start_with_proc_files(
        session,
        {docked.dir.path() / "stat", std::filesystem::path(QUARLET_FIXTURES) / "proc" / "loadavg"},
        args));
    docked.dock = wait_docked(session, *docked.quarlet);
}

// Clicks the dock and waits for the popup's frame to satisfy `placed`;
// returns the last frame seen (for the message when it never did).
std::optional<Box> open_and_wait(XClient& x, xcb_window_t dock,
                                 const std::function<bool(const Box&)>& placed) {
    x.click(dock, 40, 40);
    const auto popup = wait_for_popup(x, dock);
    if (!popup)
        return std::nullopt;
    std::optional<Box> frame;
    // Fluxbox may move the frame after mapping it.
    wait_until([&] {
        frame = outer_box(x, *popup);
        return frame && placed(*frame);
    });
    return frame;
}

std::vector<std::string> xrandr(std::vector<std::string> args) {
    args.insert(args.begin(), "xrandr");
    return args;
}

// ---- Two monitors ------------------------------------------------------------------

// A laptop of 1366x768 left of a 1920x1080 monitor, set up through RandR
// before Fluxbox starts (the output over the whole screen switched off, so
// the two are the only monitors), the slit on the laptop. The popup, for 8
// cores 336 pixels high, lies wholly on the laptop beside the dock.
class PopupOnTwoMonitors : public testing::TestWithParam<const char*> {};

TEST_P(PopupOnTwoMonitors, StaysOnTheDocksMonitorBesideTheDock) {
    const std::string placement = GetParam();
    Session session(SessionOptions{
        .screen = "3286x1080x24",
        .fluxbox_init = {"session.screen0.slit.placement: " + placement,
                         "session.screen0.slit.onhead: 1"},
        .before_window_manager =
            {xrandr({"--setmonitor", "laptop", "1366/300x768/200+0+0", "none"}),
             xrandr({"--setmonitor", "desk", "1920/500x1080/300+1366+0", "none"}),
             xrandr({"--output", "screen", "--off"})},
    });
    XClient& x = session.client();
    Docked docked;
    start_docked(session, docked, 8);
    const Box laptop{0, 0, 1366, 768};
    const auto dock = window_box(x, docked.dock);
    ASSERT_TRUE(dock && inside(*dock, laptop)) << "dock at " << text(dock);

    const auto frame = open_and_wait(
        x, docked.dock, [&](const Box& f) { return inside(f, laptop) && !overlap(f, *dock); });
    EXPECT_TRUE(frame && inside(*frame, laptop) && !overlap(*frame, *dock))
        << "popup frame " << text(frame) << ", dock " << text(dock);
    // Beside the dock: the gap between them is the usual few pixels.
    if (frame) {
        const std::int32_t gap =
            frame->x >= dock->right() ? frame->x - dock->right() : dock->x - frame->right();
        EXPECT_GE(gap, 0);
        EXPECT_LE(gap, 8) << "popup frame " << text(frame) << ", dock " << text(dock);
    }
    EXPECT_TRUE(docked.quarlet->process().running()) << docked.quarlet->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Slits, PopupOnTwoMonitors, testing::Values("LeftBottom", "RightCenter"),
                         [](const auto& info) { return std::string(info.param); });

// A server without RandR: the whole screen is the one monitor, and the popup
// opens beside the dock as on any single screen.
TEST(PopupWithoutRandr, OpensBesideTheDockOnTheWholeScreen) {
    Session session(SessionOptions{.server_args = {"-extension", "RANDR"}});
    XClient& x = session.client();
    ASSERT_FALSE(xcb_get_extension_data(x.connection(), &xcb_randr_id)->present);
    Docked docked;
    start_docked(session, docked, 5);
    const auto dock = window_box(x, docked.dock);
    ASSERT_TRUE(dock);
    const auto frame = open_and_wait(x, docked.dock, [&](const Box& f) {
        return inside(f, Box{0, 0, 1280, 1024}) && f.right() <= dock->x;
    });
    EXPECT_TRUE(frame && inside(*frame, Box{0, 0, 1280, 1024}) && frame->right() <= dock->x &&
                frame->right() >= dock->x - 8)
        << "popup frame " << text(frame) << ", dock " << text(dock);
    EXPECT_TRUE(docked.quarlet->process().running()) << docked.quarlet->stderr_text();
}

// A server with Xinerama but without RandR: its screens are the monitors. Xvfb
// puts both heads at the origin, a 640x480 one inside the 1280x1024 one; the
// dock's centre lies on both and the smaller is its monitor. Fourteen cores,
// one column 504 pixels high on the whole screen, go into columns that fit the
// small head beside the dock.
TEST(PopupOnXineramaHeads, StaysOnTheSmallerHeadHoldingTheDock) {
    Session session(SessionOptions{
        .window_manager = false,
        .server_args = {"+xinerama", "-extension", "RANDR", "-screen", "1", "640x480x24"}});
    XClient& x = session.client();
    ASSERT_FALSE(xcb_get_extension_data(x.connection(), &xcb_randr_id)->present);
    TempDir dir;
    std::ofstream(dir.path() / "stat") << proc_stat_text(14);
    auto quarlet = start_with_proc_stat(session, dir.path() / "stat", {});
    const xcb_window_t dock = x.wait_for_window("Quarlet");
    ASSERT_TRUE(wait_until([&] { return x.viewable(dock); }));
    const auto dock_box = window_box(x, dock);
    ASSERT_TRUE(dock_box && inside(*dock_box, Box{0, 0, 640, 480})) << text(dock_box);

    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto box = window_box(x, *popup);
    ASSERT_TRUE(box);
    // The box with its one-pixel border on the small head, right of the dock.
    const Box frame{box->x - 1, box->y - 1, box->width + 2, box->height + 2};
    EXPECT_TRUE(inside(frame, Box{0, 0, 640, 480})) << "popup frame " << text(frame);
    EXPECT_EQ(frame.x, dock_box->right() + 4) << "popup frame " << text(frame);
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
}

// ---- A screen that changes size -------------------------------------------------------

// Xvfb starts at 1920x1200 (its largest size) and shrinks to 1280x1024 while
// the program runs; Fluxbox moves the slit to the new right edge.
class ScreenShrunk : public testing::Test {
  protected:
    static constexpr Box SMALL{0, 0, 1280, 1024};
    Session session{
        SessionOptions{.screen = "1920x1200x24",
                       .before_window_manager = {xrandr({"--output", "screen", "--off"})}}};
    XClient& x = session.client();
    Docked docked;

    void SetUp() override { start_docked(session, docked, 5); }

    void shrink() {
        session.run(xrandr({"--fb", "1280x1024"}));
        const auto geometry = x.geometry(x.root());
        ASSERT_TRUE(geometry && geometry->width == 1280) << "xrandr --fb did not shrink the screen";
    }
};

TEST_F(ScreenShrunk, APopupOpenedAfterwardsIsPlacedOnTheScreenAsItIsNow) {
    ASSERT_NO_FATAL_FAILURE(shrink());
    std::optional<Box> dock;
    ASSERT_TRUE(wait_until([&] {
        dock = window_box(x, docked.dock);
        return dock && inside(*dock, SMALL);
    })) << "the slit did not move onto the smaller screen: dock at "
        << text(dock);

    // At start-up's width there was room right of the dock (x 1282 on a
    // screen 1920 wide); now it goes left of it.
    const auto frame = open_and_wait(
        x, docked.dock, [&](const Box& f) { return inside(f, SMALL) && f.right() <= dock->x; });
    EXPECT_TRUE(frame && inside(*frame, SMALL) && frame->right() <= dock->x &&
                frame->right() >= dock->x - 8)
        << "popup frame " << text(frame) << ", dock " << text(dock);
}

TEST_F(ScreenShrunk, AnOpenPopupLeftOffTheScreenComesBackOnIt) {
    const auto frame = open_and_wait(x, docked.dock, [&](const Box& f) { return f.x > 1280; });
    ASSERT_TRUE(frame && frame->x > 1280) << "popup frame " << text(frame);

    ASSERT_NO_FATAL_FAILURE(shrink());
    std::optional<Box> now;
    EXPECT_TRUE(wait_until([&] {
        const auto popup = find_popup(x, docked.dock);
        now = popup ? outer_box(x, *popup) : std::nullopt;
        return now && inside(*now, SMALL);
    })) << "popup frame "
        << text(now);
    EXPECT_TRUE(docked.quarlet->process().running()) << docked.quarlet->stderr_text();
}

// Without a window manager no work area tells of the change: the root's size
// as it is now does. The dock where a slit at the right edge of the smaller
// screen would hold it; the popup, right of it at start-up's width, goes left.
TEST(ScreenShrunkUnmanaged, APopupOpenedAfterwardsIsPlacedOnTheScreenAsItIsNow) {
    Session session(SessionOptions{.screen = "1920x1200x24", .window_manager = false});
    XClient& x = session.client();
    session.run(xrandr({"--output", "screen", "--off"}));
    TempDir dir;
    std::ofstream(dir.path() / "stat") << proc_stat_text(5);
    auto quarlet = start_with_proc_stat(session, dir.path() / "stat", {});
    const xcb_window_t dock = x.wait_for_window("Quarlet");
    const std::uint32_t at[] = {1182, 400};
    xcb_configure_window(x.connection(), dock, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
    x.sync();
    session.run(xrandr({"--fb", "1280x1024"}));
    const auto root = x.geometry(x.root());
    ASSERT_TRUE(root && root->width == 1280) << "xrandr --fb did not shrink the screen";
    ASSERT_TRUE(wait_until([&] { return x.viewable(dock); }));

    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto box = window_box(x, *popup);
    ASSERT_TRUE(box);
    // The box is inside its one-pixel border, which lies on the screen too;
    // the window (its border's corner) 4 pixels left of the dock's width.
    EXPECT_LE(box->right() + 1, 1280) << "popup " << text(box);
    EXPECT_EQ(box->x - 1, 1182 - box->width - 4) << "popup " << text(box);
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
}

// Clicks and screen changes in quick succession: popups opened, reopened
// and closed while the screen changes under them never end the program.
TEST_F(ScreenShrunk, ChangesWhileThePopupOpensNeverEndTheProgram) {
    for (int round = 0; round < 6; ++round) {
        x.click(docked.dock, 40, 40);
        session.run(xrandr({"--fb", round % 2 == 0 ? "1280x1024" : "1920x1200"}));
    }
    x.click(docked.dock, 40, 40);
    // Still answering: a reload is confirmed.
    reload_by_sighup(*docked.quarlet);
    EXPECT_TRUE(docked.quarlet->process().running()) << docked.quarlet->stderr_text();
    EXPECT_EQ(docked.quarlet->stderr_text().find("Error"), std::string::npos)
        << docked.quarlet->stderr_text();
}

// ---- A slit shared with another dockapp ---------------------------------------------

// Quarlet first, then a 64-pixel dockapp right of it in a horizontal slit.
// The popup never covers the slit: below it at the top, above it at the
// bottom (and above the toolbar there), inside the work area. With
// "maximize over" the slit reserves no strut, so the work area takes it in
// and only the slit's own frame keeps the popup off it.
struct SharedSlitCase {
    const char* placement;
    bool max_over;
};

void PrintTo(const SharedSlitCase& c, std::ostream* os) {
    *os << "slit " << c.placement << (c.max_over ? ", no strut" : ", with its strut");
}

class PopupBesideSharedSlit : public testing::TestWithParam<SharedSlitCase> {};

TEST_P(PopupBesideSharedSlit, NeverCoversTheSlit) {
    const SharedSlitCase c = GetParam();
    const std::string placement = c.placement;
    Session session(SessionOptions{.fluxbox_init = {"session.screen0.slit.placement: " + placement,
                                                    "session.screen0.slit.direction: Horizontal",
                                                    std::string("session.screen0.slit.maxOver: ") +
                                                        (c.max_over ? "true" : "false"),
                                                    "session.screen0.toolbar.visible: true"}});
    XClient& x = session.client();
    Docked docked;
    start_docked(session, docked, 5);
    Child neighbour = Child::spawn({QUARLET_DOCKAPP_EXE, "64"}, session.environment());
    const xcb_window_t other = x.wait_for_window("XDockapp");
    ASSERT_TRUE(session.wait_reparented(other));
    std::optional<Box> slit;
    ASSERT_TRUE(wait_until([&] {
        slit = outer_box(x, docked.dock);
        return slit && slit->width > 96 + 64;
    })) << "the slit did not take both: "
        << text(slit);
    const bool top = placement.starts_with("Top");
    std::optional<Box> area;
    // Without a strut the work area reaches over the slit's rows.
    ASSERT_TRUE(wait_until([&] {
        area = work_area(x);
        return area && (!c.max_over || (top ? area->y < slit->bottom() : area->bottom() > slit->y));
    })) << "work area "
        << text(area) << ", slit " << text(slit);

    const auto placed = [&](const Box& f) {
        return !overlap(f, *slit) && inside(f, *area) &&
               (top ? f.y >= slit->bottom() : f.bottom() <= slit->y);
    };
    const auto frame = open_and_wait(x, docked.dock, placed);
    EXPECT_TRUE(frame && placed(*frame))
        << "popup frame " << text(frame) << ", slit " << text(slit) << ", work area " << text(area);
    EXPECT_TRUE(docked.quarlet->process().running()) << docked.quarlet->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Slits, PopupBesideSharedSlit,
    testing::Values(SharedSlitCase{"TopLeft", false}, SharedSlitCase{"BottomCenter", false},
                    SharedSlitCase{"TopLeft", true}, SharedSlitCase{"BottomCenter", true}),
    [](const auto& info) {
        return std::string(info.param.placement) + (info.param.max_over ? "WithoutStrut" : "");
    });

// ---- The work area, border included ---------------------------------------------------

// A slit at the bottom right: with the toolbar the popup's frame ends inside
// the work area, above the toolbar; without one on the screen, its border
// included (beside the slit, the band the slit's own strut takes from the
// work area is the popup's too).
struct WorkAreaCase {
    const char* placement;
    bool toolbar;
};

void PrintTo(const WorkAreaCase& c, std::ostream* os) {
    *os << "slit " << c.placement << (c.toolbar ? ", toolbar shown" : ", no toolbar");
}

class PopupInsideWorkArea : public testing::TestWithParam<WorkAreaCase> {};

TEST_P(PopupInsideWorkArea, ItsFrameEndsInsideIt) {
    const WorkAreaCase c = GetParam();
    Session session(SessionOptions{
        .fluxbox_init = {std::string("session.screen0.slit.placement: ") + c.placement,
                         std::string("session.screen0.toolbar.visible: ") +
                             (c.toolbar ? "true" : "false")}});
    XClient& x = session.client();
    Docked docked;
    start_docked(session, docked, 5);
    std::optional<Box> area;
    ASSERT_TRUE(wait_until([&] {
        area = work_area(x);
        return area && (!c.toolbar || area->height < 1024);
    })) << text(area);
    if (!c.toolbar)
        area = Box{0, 0, 1280, 1024};

    const auto frame =
        open_and_wait(x, docked.dock, [&](const Box& f) { return inside(f, *area); });
    EXPECT_TRUE(frame && inside(*frame, *area))
        << "popup frame " << text(frame) << ", work area " << text(area);
}

INSTANTIATE_TEST_SUITE_P(Slits, PopupInsideWorkArea,
                         testing::Values(WorkAreaCase{"RightBottom", true},
                                         WorkAreaCase{"BottomRight", false}),
                         [](const auto& info) {
                             return std::string(info.param.placement) +
                                    (info.param.toolbar ? "WithToolbar" : "");
                         });

// ---- Xft.dpi ------------------------------------------------------------------------

// The popup's size from the font, as the program works it out at 96 dpi.
std::pair<std::uint32_t, std::uint32_t> popup_size_at_96(std::size_t cores) {
    return {popup_width(text_extent(program_font(), POPUP_WIDTH_SAMPLE, 24.0f)),
            one_column_height(cores)};
}

void set_resources(XClient& x, const std::string& resources) {
    xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, x.root(), XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, std::uint32_t(resources.size()), resources.data());
    x.sync();
}

// Opens the popup, waits for its face, and closes it again; its picture.
Image popup_picture(XClient& x, xcb_window_t dock) {
    x.click(dock, 40, 40);
    const auto popup = wait_for_popup(x, dock);
    if (!popup)
        throw std::runtime_error("no popup");
    if (!wait_until([&] { return shows(x.get_image(*popup), DEFAULT_COLOR); }))
        throw std::runtime_error("the popup was not painted");
    // The picture once it holds still (a paint before the frame was mapped
    // is painted again on its Expose).
    Image picture = x.get_image(*popup);
    x.click(dock, 40, 40);
    if (!wait_popup_gone(x, dock))
        throw std::runtime_error("the popup did not close");
    return picture;
}

TEST(PopupScale, FollowsXftDpiReadAtEachOpening) {
    Session session(SessionOptions{.screen = "1920x1080x24"});
    XClient& x = session.client();
    Docked docked;
    start_docked(session, docked, 2);
    const auto [width, height] = popup_size_at_96(2);

    const Image plain = popup_picture(x, docked.dock);
    ASSERT_EQ(plain.width, width);
    ASSERT_EQ(plain.height, height);

    // Twice the dpi: twice the size, and the text with it.
    set_resources(x, "Xft.antialias:\t1\nXft.dpi:\t192\n");
    const Image doubled = popup_picture(x, docked.dock);
    EXPECT_EQ(doubled.width, 2 * width);
    EXPECT_EQ(doubled.height, 2 * height);
    // The separator's row, 72 at 96 dpi, is 144.
    EXPECT_EQ(doubled.at(24, 144), (Rgb{0, 200, 0}));

    // 96, and values that make no sense, give exactly the plain popup.
    for (const char* resources :
         {"Xft.dpi: 96\n", "Xft.dpi: big\n", "Xft.dpi: 0\n", "Xft.dpi: -192\n", "Xft.dpi:\n"}) {
        SCOPED_TRACE(resources);
        set_resources(x, resources);
        const Image again = popup_picture(x, docked.dock);
        EXPECT_EQ(again.width, plain.width);
        EXPECT_EQ(again.height, plain.height);
        EXPECT_TRUE(again.pixels == plain.pixels);
    }

    // Far too large: held at four times, and the monitor goes on.
    set_resources(x, "Xft.dpi: 10000\n");
    const Image held = popup_picture(x, docked.dock);
    EXPECT_LE(held.width, 4 * width);
    EXPECT_TRUE(docked.quarlet->process().running()) << docked.quarlet->stderr_text();
}

// ---- A size the screen cannot show ----------------------------------------------------

TEST(DockSize, LargerThanTheScreenIsReducedToItsSmallerSideWithOneLine) {
    Session session(SessionOptions{.screen = "800x600x24"});
    XClient& x = session.client();
    const std::string written = "size = 1024\n";
    session.write_config(written);

    auto [quarlet, dock] = session.start_docked({});
    const auto geometry = x.geometry(dock);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 600u);
    EXPECT_EQ(geometry->height, 600u);
    ASSERT_TRUE(wait_until([&] {
        return quarlet.stderr_text().find("running (600x600)") != std::string::npos;
    })) << quarlet.stderr_text();
    EXPECT_EQ(count_lines(quarlet.stderr_text(),
                          "Quarlet: size 1024 does not fit the 800x600 screen; using 600"),
              1u)
        << quarlet.stderr_text();
    EXPECT_EQ(read_text(session.config_path()), written);
    EXPECT_TRUE(quarlet.process().running());
}

} // namespace
