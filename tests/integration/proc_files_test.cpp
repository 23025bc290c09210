// SPDX-License-Identifier: MIT
// The whole program reading made-up kernel counters: time spent in virtual
// machines, and /proc files that never end.

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "../support/silent_fifo.hpp"
#include "drawing/dock_face.hpp"
#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;
using namespace interaction;

namespace {

// How many pixels of the bar's middle row are filled, on a 96-pixel dock.
std::uint32_t bar_fill(XClient& x, xcb_window_t dock) {
    const DockGeometry g = dock_geometry(96, 96);
    const Image row = x.get_image(dock, g.bar_left + 1, (g.bar_top + g.bar_bottom) / 2,
                                  static_cast<std::uint32_t>(g.bar_inner_width), 1);
    return static_cast<std::uint32_t>(std::ranges::count(row.pixels, DEFAULT_COLOR));
}

} // namespace

// A machine half busy running a guest and half idle: the kernel counts the
// guest's time in user time as well as in the guest column.
TEST(ProcFiles, GuestTimeIsCountedOnce) {
    Session session;
    XClient& x = session.client();
    TempDir dir;
    const auto stat = dir.path() / "stat";
    std::ofstream(stat) << "cpu  100 0 0 100 0 0 0 0 100 0\ncpu0 100 0 0 100 0 0 0 0 100 0\n";
    auto quarlet = start_with_proc_stat(session, stat, {"--interval", "1", "--quiet"});
    const xcb_window_t dock = wait_docked(session, quarlet);
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }))
        << quarlet.stderr_text();
    ASSERT_EQ(bar_fill(x, dock), 0u); // the first sample shows 0 %

    // Rewritten in place (the bound file keeps its inode); the next sample reads it.
    std::ofstream(stat, std::ios::trunc)
        << "cpu  200 0 0 200 0 0 0 0 200 0\ncpu0 200 0 0 200 0 0 0 0 200 0\n";
    const std::uint32_t half =
        static_cast<std::uint32_t>(dock_geometry(96, 96).bar_inner_width) / 2;
    std::uint32_t fill = 0;
    EXPECT_TRUE(wait_until([&] { return (fill = bar_fill(x, dock)) != 0; }, 10000ms));
    EXPECT_EQ(fill, half) << "the bar shows " << fill << " of "
                          << dock_geometry(96, 96).bar_inner_width << " pixels";
}

// A FIFO in place of a /proc file (or a hung file system under /proc): one
// without a writer would block the open, one with a silent writer the read.
// Either counts as unreadable after the bounded wait: the dock is drawn and
// SIGHUP still reloads.
struct NeverEnding {
    const char* name;
    bool stat_silent;    // /proc/stat: a silent writer, or none
    bool loadavg_silent; // /proc/loadavg: likewise
};

static void PrintTo(const NeverEnding& c, std::ostream* os) {
    *os << c.name;
}

class ProcFilesThatNeverEnd : public ::testing::TestWithParam<NeverEnding> {};

TEST_P(ProcFilesThatNeverEnd, TheDockIsDrawnAndReloads) {
    const NeverEnding& c = GetParam();
    Session session;
    XClient& x = session.client();
    TempDir dir;
    const auto stat = dir.path() / "stat";
    const auto loadavg = dir.path() / "loadavg";
    std::optional<test_support::SilentFifo> writers[2];
    for (auto [path, silent, writer] : {std::tuple{stat, c.stat_silent, &writers[0]},
                                        std::tuple{loadavg, c.loadavg_silent, &writers[1]}}) {
        if (silent)
            writer->emplace(path.string(), "0.5");
        else
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    auto quarlet =
        start_with_proc_files(session, {.stat = stat, .loadavg = loadavg}, {"--interval", "1"});
    const xcb_window_t dock = wait_docked(session, quarlet);
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }, 10000ms))
        << "the face was never drawn; " << quarlet.stderr_text();
    reload_by_sighup(quarlet);
    reload_by_sighup(quarlet);
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Fifos, ProcFilesThatNeverEnd,
                         ::testing::Values(NeverEnding{"StatWithoutWriter", false, true},
                                           NeverEnding{"LoadavgWithoutWriter", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
