// SPDX-License-Identifier: MIT
// The monitor when the world around it fails: the X server or the window
// manager killed under it, a storm of signals, a flood of click commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "../support/processes.hpp"
#include "drawing/dock_face.hpp"
#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;
using namespace interaction;

namespace {

const Rgb FACE_CORNER = bevel_rings(DEFAULT_BEVEL)[0].dark;
const std::string SIGHUP_LINE = "Quarlet: config reloaded (SIGHUP)";
const std::string RELOAD_LINE = "Quarlet: config reloaded";

Rgb corner(XClient& x, xcb_window_t window) {
    return x.get_image(window, 0, 0, 1, 1).at(0, 0);
}

std::size_t error_lines(const Quarlet& quarlet) {
    const auto lines = quarlet.stderr_lines();
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [](const std::string& l) { return l.starts_with("Error: "); }));
}

// A middle click without a command reloads in the pass that handles it; once
// its line is there, every pass before that one has run to its end.
void wait_for_a_middle_click_reload(XClient& x, xcb_window_t dock, Quarlet& quarlet) {
    const std::size_t before = count_lines(quarlet.stderr_text(), RELOAD_LINE);
    x.click(dock, 48, 48, 2);
    ASSERT_TRUE(
        wait_until([&] { return count_lines(quarlet.stderr_text(), RELOAD_LINE) > before; }, 30s))
        << quarlet.stderr_text();
}

} // namespace

TEST(Fault, XServerKilledWhileDrawingLargeWithThePopupOpenEndsWithOneError) {
    Session session;
    XClient& x = session.client();
    auto [quarlet, dock] = session.start_docked({"--size", "1024", "--interval", "1"});
    ASSERT_TRUE(wait_until([&] { return corner(x, dock) == FACE_CORNER; }, 30s));
    x.click(dock, 48, 48);
    ASSERT_TRUE(wait_for_popup(x, dock, 30s)) << quarlet.stderr_text();

    ::kill(session.server().pid(), SIGKILL);
    // A generous limit: the program notices at its next poll of the connection.
    const auto status = quarlet.wait_exit(30s);
    ASSERT_TRUE(status) << "still running after its X server was killed";
    EXPECT_EQ(*status, 1) << quarlet.stderr_text();
    EXPECT_EQ(error_lines(quarlet), 1u) << quarlet.stderr_text();
    EXPECT_TRUE(quarlet.stderr_lines().back().starts_with("Error: ")) << quarlet.stderr_text();
}

TEST(Fault, WindowManagerKilledAndStartedAgainTakesTheDockIntoItsNewSlit) {
    Session session;
    XClient& x = session.client();
    auto [quarlet, dock] = session.start_docked({"--quiet"});

    // The server hands the dock back to the root window when the slit goes.
    session.kill_window_manager();
    ASSERT_TRUE(wait_until([&] { return x.parent(dock) == x.root(); }, 30s));
    session.start_window_manager();
    EXPECT_TRUE(session.wait_reparented(dock, 30s))
        << "the dock is not in the new window manager's slit";

    // Still drawing: the face comes back after the window was cleared with an exposure.
    x.clear_area(dock, true);
    EXPECT_TRUE(wait_until([&] { return corner(x, dock) == FACE_CORNER; }, 30s));
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(error_lines(quarlet), 0u) << quarlet.stderr_text();
}

TEST(Fault, ASighupStormIsNeverFatalAndReloadsAtMostOncePerPass) {
    Session session;
    XClient& x = session.client();
    auto [quarlet, dock] = session.start_docked({});
    ASSERT_TRUE(wait_until([&] { return corner(x, dock) == FACE_CORNER; }, 30s));

    // A thousand signals spread over about two seconds: ten passes' worth.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) {
        ::kill(quarlet.process().pid(), SIGHUP);
        if (i % 50 == 49)
            std::this_thread::sleep_for(100ms); // pacing the storm, not waiting for anything
    }
    // The pass after the second click's pass has handled the first click, and
    // the first click arrived after the last signal: every reload the storm
    // caused is on standard error now.
    wait_for_a_middle_click_reload(x, dock, quarlet);
    wait_for_a_middle_click_reload(x, dock, quarlet);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(error_lines(quarlet), 0u) << quarlet.stderr_text();
    // Reloads for SIGHUPs are at least 200 ms apart, so no more than this fit
    // into the time the storm and its tail took; one reload per signal would
    // be a thousand.
    const auto reloads = count_lines(quarlet.stderr_text(), SIGHUP_LINE);
    const auto passes = static_cast<std::size_t>(elapsed / 200ms) + 1;
    EXPECT_GE(reloads, 1u);
    EXPECT_LE(reloads, passes) << "in " << passes << " spans of 200 ms at most";

    // And it still reloads on the next signal.
    const std::size_t before = reloads;
    ::kill(quarlet.process().pid(), SIGHUP);
    EXPECT_TRUE(
        wait_until([&] { return count_lines(quarlet.stderr_text(), SIGHUP_LINE) > before; }, 30s));
}

TEST(Fault, AThousandClickCommandsLeaveNoZombieAndNoDescriptorBehind) {
    Session session;
    XClient& x = session.client();
    TempDir dir;
    const auto count_file = dir.path() / "count";
    session.write_config("right_click = echo x >> " + count_file.string() + "\n");
    auto [quarlet, dock] = session.start_docked({"--quiet"});
    ASSERT_TRUE(wait_until([&] { return corner(x, dock) == FACE_CORNER; }, 30s));
    const pid_t pid = quarlet.process().pid();
    const auto descriptors_before = test_support::open_descriptors(pid);
    ASSERT_TRUE(descriptors_before);

    for (int i = 0; i < 1000; ++i)
        x.click(dock, 48, 48, 3);
    ASSERT_TRUE(wait_until([&] { return count_lines(read_text(count_file), "x") == 1000; }, 120s))
        << count_lines(read_text(count_file), "x") << " commands ran";
    EXPECT_TRUE(wait_until(
        [&] {
            return test_support::zombie_children(pid).empty() &&
                   test_support::open_descriptors(pid) == descriptors_before;
        },
        30s))
        << test_support::zombie_children(pid).size() << " zombies, "
        << test_support::open_descriptors(pid).value_or(0) << " descriptors open, "
        << *descriptors_before << " before";
    EXPECT_TRUE(quarlet.process().running());
}
