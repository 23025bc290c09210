// SPDX-License-Identifier: MIT
// The real program under the window managers whose docks take only programs
// that name an icon window: Window Maker's Dock and IceWM's dock. The face is
// shown in the dock's tile and a click there opens the popup, whether the
// window manager ran first or started after the program; a window manager
// that ends or gives way to another one leaves the monitor running in the
// form the next one takes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;
using namespace interaction;

namespace {

// The outermost ring of the bevel: dark top and left, light bottom and right.
constexpr Rgb OUTER_DARK{30, 30, 30};
constexpr Rgb OUTER_LIGHT{160, 160, 160};
constexpr std::uint32_t TILE = 64;
constexpr std::uint32_t ICON_WINDOW_HINT = 8;

// The dock's windows as a client sees them: the window with Quarlet's class,
// its WM_HINTS, and the icon window they name (none in the plain form).
struct DockSeen {
    xcb_window_t leader = XCB_NONE;
    std::vector<std::uint32_t> hints;
    xcb_window_t icon = XCB_NONE;
};

std::optional<DockSeen> look_at_dock(XClient& x) {
    auto leader = x.find_window_by_class("Quarlet");
    if (!leader)
        return std::nullopt;
    auto hints = x.property(*leader, XCB_ATOM_WM_HINTS);
    if (!hints || hints->words().size() != 9)
        return std::nullopt;
    DockSeen seen{.leader = *leader, .hints = hints->words(), .icon = XCB_NONE};
    if ((seen.hints[0] & ICON_WINDOW_HINT) != 0)
        seen.icon = seen.hints[4];
    return seen;
}

// The face as the server shows it in `window`: the bevel's outer corners and
// the main colour of the bar and the figures.
bool shows_face(XClient& x, xcb_window_t window) {
    const auto geometry = x.geometry(window);
    if (!geometry || !x.viewable(window))
        return false;
    // A tile on its way into the dock may lie partly off the screen, where
    // the server shows nothing.
    try {
        const Image face = x.get_image(window);
        return face.at(0, 0) == OUTER_DARK &&
               face.at(face.width - 1, face.height - 1) == OUTER_LIGHT &&
               shows(face, DEFAULT_COLOR);
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Waits until the dock takes the icon-window form and its dock shows the
// icon window (mapped inside a window of the window manager) with the face.
DockSeen wait_icon_docked(XClient& x, Quarlet& quarlet) {
    std::optional<DockSeen> seen;
    const bool docked = wait_until(
        [&] {
            seen = look_at_dock(x);
            if (!seen || seen->icon == XCB_NONE || !x.viewable(seen->icon))
                return !quarlet.process().running();
            const auto parent = x.parent(seen->icon);
            return parent && *parent != x.root() && shows_face(x, seen->icon);
        },
        20s, 50ms);
    if (!docked || !seen || seen->icon == XCB_NONE)
        throw std::runtime_error("the dock never showed the icon window; Quarlet's output: " +
                                 quarlet.stderr_text());
    return *seen;
}

// IceWM lays its dock out once more just after it takes a tile in (the tile
// moves by a few pixels), and a click sent at that moment can miss the tile.
// So the right click is sent again, at most three times, until its command
// leaves one more mark; a command that never runs still fails.
bool right_click_lands(XClient& x, xcb_window_t window, const std::filesystem::path& marks) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (right_click_barrier(x, window, marks))
            return true;
    }
    return false;
}

// Waits until the dock takes the plain form: one viewable window that shows
// the face, taken into a slit when `in_slit`.
DockSeen wait_plain(XClient& x, Quarlet& quarlet, bool in_slit) {
    std::optional<DockSeen> seen;
    const bool plain = wait_until(
        [&] {
            seen = look_at_dock(x);
            if (!seen || seen->icon != XCB_NONE || !x.viewable(seen->leader))
                return false;
            const auto parent = x.parent(seen->leader);
            return parent && (*parent != x.root()) == in_slit && shows_face(x, seen->leader);
        },
        20s, 50ms);
    if (!plain || !seen)
        throw std::runtime_error("the dock never took the plain form; Quarlet's output: " +
                                 quarlet.stderr_text());
    return *seen;
}

struct Case {
    const char* name;
    WindowManager which;
    bool program_first; // the program starts on a bare server, the window manager after it
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class IconDock : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(IconDock, ShowsTheFaceInItsTileAndAClickThereOpensThePopup) {
    const Case& c = GetParam();
    Session session({.window_manager = !c.program_first, .which = c.which});
    XClient& x = session.client();
    Quarlet quarlet = session.start({"--quiet"});
    if (c.program_first) {
        // Alone on the server it is today's plain window, at the usual size.
        const DockSeen plain = wait_plain(x, quarlet, false);
        EXPECT_EQ(x.geometry(plain.leader)->width, 96u);
        session.start_window_manager(c.which);
    }
    const DockSeen dock = wait_icon_docked(x, quarlet);

    // A withdrawn window that names the icon window and leads its group, with
    // the command that starts the program again; both at the tile's size.
    EXPECT_EQ(dock.hints,
              (std::vector<std::uint32_t>{0x4b, 1, 0, 0, dock.icon, 0, 0, 0, dock.leader}));
    auto command = x.property(dock.leader, XCB_ATOM_WM_COMMAND);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->type, XCB_ATOM_STRING);
    EXPECT_EQ(command->text(), std::string(QUARLET_EXE) + std::string("\0--quiet\0", 9));
    auto wm_class = x.property(dock.leader, XCB_ATOM_WM_CLASS);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->text(), std::string("quarlet\0Quarlet\0", 16));
    auto normal = x.property(dock.leader, XCB_ATOM_WM_NORMAL_HINTS);
    ASSERT_TRUE(normal);
    ASSERT_EQ(normal->words().size(), 18u);
    EXPECT_EQ(normal->words()[5], TILE);
    EXPECT_EQ(normal->words()[7], TILE);
    const auto icon_size = x.geometry(dock.icon);
    ASSERT_TRUE(icon_size);
    EXPECT_EQ(icon_size->width, TILE);
    EXPECT_EQ(icon_size->height, TILE);
    EXPECT_FALSE(x.viewable(dock.leader)) << "the dock shows only the icon window";

    // In the dock: Window Maker's Dock at the top right keeps Quarlet's tile
    // below its own (it slides the tile there); IceWM's dock sits at the right
    // edge. A Window Maker that starts after the program first met its plain
    // window: it may give the new one a free tile of its own instead (at the
    // bottom left), which the user can drag into the Dock.
    std::optional<std::pair<std::int32_t, std::int32_t>> icon_at;
    const std::pair<std::int32_t, std::int32_t> dock_tile{1280 - TILE, TILE};
    const std::pair<std::int32_t, std::int32_t> free_tile{0, 1024 - TILE};
    const bool in_place = wait_until([&] {
        icon_at = x.root_position(dock.icon);
        if (!icon_at)
            return false;
        if (c.which == WindowManager::IceWm)
            return icon_at->first + static_cast<std::int32_t>(TILE) == 1280;
        return *icon_at == dock_tile || (c.program_first && *icon_at == free_tile);
    });
    ASSERT_TRUE(icon_at);
    EXPECT_TRUE(in_place) << "the icon window at " << icon_at->first << "," << icon_at->second;

    // A left click on the tile opens the popup beside it, a second one
    // closes it, and the monitor goes on.
    x.click(dock.icon, TILE / 2, TILE / 2);
    const auto popup = wait_for_popup(x, dock.leader);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto popup_at = x.root_position(*popup);
    const auto popup_size = x.geometry(*popup);
    ASSERT_TRUE(popup_at && popup_size);
    EXPECT_TRUE(popup_at->first + static_cast<std::int32_t>(popup_size->width) <= icon_at->first ||
                popup_at->first >= icon_at->first + static_cast<std::int32_t>(TILE))
        << "the popup beside the tile";
    EXPECT_TRUE(wait_until([&] {
        try {
            // Its first lines: the frame a window manager puts around a
            // popup beside a tile at the screen's bottom may reach below it.
            return shows(x.get_image(*popup, 0, 0, popup_size->width, 40), DEFAULT_COLOR);
        } catch (const std::runtime_error&) {
            return false; // not yet on the screen
        }
    }));
    x.click(dock.icon, TILE / 2, TILE / 2);
    EXPECT_TRUE(wait_popup_gone(x, dock.leader));
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(quarlet.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Docks, IconDock,
    ::testing::Values(Case{"WindowMaker", WindowManager::WindowMaker, false},
                      Case{"WindowMakerAfterTheProgram", WindowManager::WindowMaker, true},
                      Case{"IceWm", WindowManager::IceWm, false},
                      Case{"IceWmAfterTheProgram", WindowManager::IceWm, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Window Maker dies with the face in its Dock; Fluxbox takes over, then IceWM.
// The monitor runs on throughout, in each one's form, its click commands and
// settings kept, and a size the user chose is kept everywhere.
TEST(IconDockHandover, AWindowManagerThatDiesOrGivesWayLeavesTheMonitorRunning) {
    Session session({.which = WindowManager::WindowMaker});
    XClient& x = session.client();
    TempDir dir;
    const auto marks = dir.path() / "marks";
    session.write_config(right_click_marks(marks) + "size = 64\n");
    Quarlet quarlet = session.start({"--quiet"});
    const DockSeen in_dock = wait_icon_docked(x, quarlet);

    // Gone without a word: the plain form, a window of its own on the bare
    // server, with today's hints and no command.
    session.kill_window_manager();
    const DockSeen alone = wait_plain(x, quarlet, false);
    EXPECT_NE(alone.leader, in_dock.leader);
    EXPECT_EQ(alone.hints, (std::vector<std::uint32_t>{0x43, 1, 0, 0, 0, 0, 0, 0, alone.leader}));
    EXPECT_FALSE(x.property(alone.leader, XCB_ATOM_WM_COMMAND));
    EXPECT_EQ(x.geometry(alone.leader)->width, TILE);

    // Fluxbox takes the plain window into its slit as it is.
    session.start_window_manager(WindowManager::Fluxbox);
    const DockSeen in_slit = wait_plain(x, quarlet, true);
    EXPECT_EQ(in_slit.leader, alone.leader);
    ASSERT_TRUE(right_click_barrier(x, in_slit.leader, marks));

    // IceWM after Fluxbox: its dock again, the right-click command still there.
    session.kill_window_manager();
    session.start_window_manager(WindowManager::IceWm);
    const DockSeen in_ice = wait_icon_docked(x, quarlet);
    EXPECT_TRUE(right_click_lands(x, in_ice.icon, marks));
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(quarlet.stderr_text(), "");
}

// Window managers that name themselves oddly or not at all, and a check window
// left by one that ended, get today's form: the program keeps its one window as
// it was. Only the same kind of announcement naming IceWM gives the icon-window
// form. The check windows are the test's own, so no dock shows the icon window.
TEST(IconDockNames, OddNamesNoNameAndStaleCheckWindowsKeepTheWindowAsItWas) {
    Session session({.window_manager = false});
    XClient& x = session.client();
    TempDir dir;
    const auto marks = dir.path() / "marks";
    session.write_config(right_click_marks(marks));
    Quarlet quarlet = session.start({"--quiet"});
    const DockSeen plain = wait_plain(x, quarlet, false);

    xcb_connection_t* c = x.connection();
    const xcb_atom_t check_atom = x.atom("_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name_atom = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    // A window manager's announcement: a check window with `name` that names
    // itself (unless `own` is false, as a dead one's), named on the root.
    const auto announce = [&](std::optional<std::string_view> name, bool own) {
        const xcb_window_t check = xcb_generate_id(c);
        xcb_create_window(c, 0, check, x.root(), -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, 0, 0,
                          nullptr);
        if (own)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, check_atom, XCB_ATOM_WINDOW, 32, 1,
                                &check);
        if (name)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, check, name_atom, utf8, 8,
                                static_cast<std::uint32_t>(name->size()), name->data());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x.root(), check_atom, XCB_ATOM_WINDOW, 32, 1,
                            &check);
        x.sync();
    };
    struct Announcement {
        const char* what;
        std::optional<std::string_view> name;
        bool own;
    };
    const Announcement odd[] = {
        {"a longer word", "IceWMx", true}, {"a shorter word", "Window Make", true},
        {"a space first", " IceWM", true}, {"an empty name", "", true},
        {"no name", std::nullopt, true},   {"a stale check window", "IceWM", false},
    };
    for (const Announcement& a : odd) {
        SCOPED_TRACE(a.what);
        announce(a.name, a.own);
        // The program reads its events in order: once the right click's
        // command has run, the announcement before it has been taken in.
        // A window that went cannot be clicked.
        bool clicked = false;
        try {
            clicked = right_click_barrier(x, plain.leader, marks);
        } catch (const std::runtime_error&) {
        }
        ASSERT_TRUE(clicked) << "no right click reached the window it had";
        const auto seen = look_at_dock(x);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->leader, plain.leader);
        EXPECT_EQ(seen->hints, plain.hints);
        EXPECT_FALSE(x.property(plain.leader, XCB_ATOM_WM_COMMAND));
        EXPECT_TRUE(x.viewable(plain.leader));
    }

    announce("IceWM 3.3.1 (Linux/x86_64)", true);
    EXPECT_TRUE(wait_until([&] {
        const auto seen = look_at_dock(x);
        return seen && seen->icon != XCB_NONE;
    })) << quarlet.stderr_text();
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(quarlet.stderr_text(), "");
}
