// SPDX-License-Identifier: MIT
// The real program under the other window managers whose docks take it: the
// Openbox dock and the Blackbox slit. Each takes the dock window in (as a
// dockapp, not as a framed client), the face is drawn, and a left click opens
// the popup beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;
using namespace interaction;

namespace {

// The outermost ring of the bevel: dark top and left, light bottom and right.
constexpr Rgb OUTER_DARK{30, 30, 30};
constexpr Rgb OUTER_LIGHT{160, 160, 160};

struct Case {
    const char* name;
    WindowManager which;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

class OtherWindowManager : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(OtherWindowManager, TakesTheDockInDrawsItsFaceAndALeftClickOpensThePopupBesideIt) {
    constexpr std::int32_t size = 96;
    Session session({.window_manager = true, .which = GetParam().which});
    XClient& x = session.client();
    auto [quarlet, dock] = session.start_docked({"--size", std::to_string(size)});

    // Taken in as a dockapp: its parent is a top-level window of the window
    // manager that holds it with at most a thin border (a client frame would
    // add a title bar), it is no managed client, and it got no frame extents.
    const auto holder = x.parent(dock);
    ASSERT_TRUE(holder);
    EXPECT_EQ(x.parent(*holder), x.root());
    const auto held = x.geometry(*holder);
    ASSERT_TRUE(held);
    EXPECT_GE(held->width, static_cast<std::uint32_t>(size));
    EXPECT_LE(held->width, static_cast<std::uint32_t>(size + 12));
    EXPECT_GE(held->height, static_cast<std::uint32_t>(size));
    EXPECT_LE(held->height, static_cast<std::uint32_t>(size + 12));
    if (auto clients = x.property(x.root(), "_NET_CLIENT_LIST")) {
        const auto listed = clients->words();
        EXPECT_EQ(std::find(listed.begin(), listed.end(), dock), listed.end());
    }
    EXPECT_FALSE(x.property(dock, "_NET_FRAME_EXTENTS"));
    const auto dock_at = x.root_position(dock);
    ASSERT_TRUE(dock_at);
    EXPECT_LE(dock_at->first + size, 1280) << "the dock is at the right edge";
    EXPECT_GE(dock_at->first + size, 1280 - 12) << "the dock is at the right edge";

    // The face as the server shows it: the bevel's outer corners and the
    // main colour of the bar and the figures.
    ASSERT_TRUE(wait_until([&] {
        const Image face = x.get_image(dock);
        return face.at(0, 0) == OUTER_DARK && face.at(size - 1, size - 1) == OUTER_LIGHT &&
               shows(face, DEFAULT_COLOR);
    })) << quarlet.stderr_text();

    // A left click opens the popup to the left of the dock, at its height.
    x.click(dock, size / 2, size / 2);
    const auto popup = interaction::wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto popup_at = x.root_position(*popup);
    const auto popup_size = x.geometry(*popup);
    ASSERT_TRUE(popup_at && popup_size);
    EXPECT_LE(popup_at->first + static_cast<std::int32_t>(popup_size->width), dock_at->first);
    EXPECT_LT(popup_at->second, dock_at->second + size);
    EXPECT_GT(popup_at->second + static_cast<std::int32_t>(popup_size->height), dock_at->second);
    EXPECT_TRUE(wait_until([&] { return shows(x.get_image(*popup), DEFAULT_COLOR); }));

    // A second left click on the dock closes it, and the monitor goes on.
    x.click(dock, size / 2, size / 2);
    EXPECT_TRUE(interaction::wait_popup_gone(x, dock));
    EXPECT_TRUE(quarlet.process().running());
}

INSTANTIATE_TEST_SUITE_P(Docks, OtherWindowManager,
                         ::testing::Values(Case{"OpenboxDock", WindowManager::Openbox},
                                           Case{"BlackboxSlit", WindowManager::Blackbox}),
                         case_name);

// The popup's manners as Openbox reads them: no taskbar or pager entry, and
// the Motif hints offer moving and closing only, so Openbox allows no
// maximizing (and draws no maximize button). Its other properties are as
// before.
TEST(OpenboxPopup, HasNoTaskbarEntryAndOffersOnlyMovingAndClosing) {
    Session session({.window_manager = true, .which = WindowManager::Openbox});
    XClient& x = session.client();
    auto [quarlet, dock] = session.start_docked({"--quiet"});
    x.click(dock, 48, 48);
    const auto popup = interaction::wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();

    auto atoms_of = [&](std::string_view name) {
        auto property = x.property(*popup, name);
        return property && property->type == XCB_ATOM_ATOM ? property->words()
                                                           : std::vector<std::uint32_t>{};
    };
    auto has = [](const std::vector<std::uint32_t>& list, xcb_atom_t atom) {
        return std::find(list.begin(), list.end(), atom) != list.end();
    };
    // Openbox rewrites the state of the windows it manages, keeping these two.
    const auto state = atoms_of("_NET_WM_STATE");
    EXPECT_TRUE(has(state, x.atom("_NET_WM_STATE_SKIP_TASKBAR")));
    EXPECT_TRUE(has(state, x.atom("_NET_WM_STATE_SKIP_PAGER")));

    auto motif = x.property(*popup, "_MOTIF_WM_HINTS");
    ASSERT_TRUE(motif);
    EXPECT_EQ(motif->type, x.atom("_MOTIF_WM_HINTS"));
    EXPECT_EQ(motif->format, 32);
    EXPECT_EQ(motif->words(), (std::vector<std::uint32_t>{1, 4 | 32, 0, 0, 0}));

    std::vector<std::uint32_t> allowed;
    ASSERT_TRUE(
        wait_until([&] { return !(allowed = atoms_of("_NET_WM_ALLOWED_ACTIONS")).empty(); }));
    EXPECT_TRUE(has(allowed, x.atom("_NET_WM_ACTION_MOVE")));
    EXPECT_TRUE(has(allowed, x.atom("_NET_WM_ACTION_CLOSE")));
    EXPECT_FALSE(has(allowed, x.atom("_NET_WM_ACTION_MAXIMIZE_HORZ")));
    EXPECT_FALSE(has(allowed, x.atom("_NET_WM_ACTION_MAXIMIZE_VERT")));
    EXPECT_FALSE(has(allowed, x.atom("_NET_WM_ACTION_RESIZE")));

    // Nothing else about it changed.
    auto transient = x.property(*popup, XCB_ATOM_WM_TRANSIENT_FOR);
    ASSERT_TRUE(transient);
    EXPECT_EQ(transient->words(), std::vector<std::uint32_t>{dock});
    EXPECT_EQ(atoms_of("_NET_WM_WINDOW_TYPE"),
              std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
    EXPECT_EQ(atoms_of("WM_PROTOCOLS"), std::vector<std::uint32_t>{x.atom("WM_DELETE_WINDOW")});
    auto name = x.property(*popup, XCB_ATOM_WM_NAME);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), "Quarlet");
    EXPECT_FALSE(x.property(*popup, XCB_ATOM_WM_CLASS));
    EXPECT_FALSE(x.property(*popup, XCB_ATOM_WM_HINTS));
    EXPECT_TRUE(quarlet.process().running());
}
