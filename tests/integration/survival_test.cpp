// SPDX-License-Identifier: MIT
// The whole program where its surroundings are unusual: images longer than one
// X request, memory short, standard error closed, SIGHUPs during start-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include "../support/test_font.hpp"
#include "drawing/dock_face.hpp"
#include "fontfind/find_font.hpp"
#include "harness.hpp"
#include "interaction_support.hpp"

using namespace harness;
using namespace interaction;

namespace {

// Clears the window and has the server ask for a repaint: only a program that
// still draws brings its face back.
bool repaints(XClient& x, xcb_window_t window) {
    x.clear_area(window, true);
    return wait_until([&] { return shows(x.get_image(window), DEFAULT_COLOR); });
}

// Quarlet started by a shell that closes its standard error first; standard
// output goes to a file in the session's home.
Quarlet start_without_stderr(Session& session, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&-", QUARLET_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto out = session.home() / "no-stderr.stdout";
    return Quarlet(Child::spawn(argv, session.environment(), out), out);
}

// The signal dispositions of a process from /proc/{pid}/status ("SigIgn", "SigCgt").
std::uint64_t signal_mask(pid_t pid, const std::string& field) {
    std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field + ":"))
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

std::uint64_t bit(int signal) {
    return std::uint64_t{1} << (signal - 1);
}

// The address space a running process may take, lowered to what it takes now
// plus `headroom_kib`; the old limit is given back when the object ends.
class AddressSpaceLimit {
  public:
    AddressSpaceLimit(pid_t pid, long headroom_kib) : pid_(pid) {
        const auto size = virtual_kib(pid);
        if (!size || ::prlimit(pid, RLIMIT_AS, nullptr, &old_) != 0)
            throw std::runtime_error("cannot read the address space of " + std::to_string(pid));
        const rlimit lowered{static_cast<rlim_t>(*size + headroom_kib) * 1024, old_.rlim_max};
        if (::prlimit(pid, RLIMIT_AS, &lowered, nullptr) != 0)
            throw std::runtime_error("cannot limit the address space of " + std::to_string(pid));
    }
    ~AddressSpaceLimit() { ::prlimit(pid_, RLIMIT_AS, &old_, nullptr); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

  private:
    pid_t pid_;
    rlimit old_{};
};

} // namespace

// ---- Images longer than one request ---------------------------------------------

// 5000 cores on a 3840x2160 screen make a popup of about 3808 x 2112 pixels,
// more than the 16 MiB a request may carry on the usual server.
TEST(LongImages, PopupForThousandsOfCoresOpensAndTheMonitorGoesOn) {
    Session session({.screen = "3840x2160x24"});
    XClient& x = session.client();
    TempDir dir;
    std::ofstream(dir.path() / "stat") << proc_stat_text(5000);
    auto quarlet = start_with_proc_stat(session, dir.path() / "stat", {});
    const xcb_window_t dock = wait_docked(session, quarlet);

    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock, 10000ms);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    const auto geometry = x.geometry(*popup);
    ASSERT_TRUE(geometry);
    // Laid out in columns to fit the screen, still an image longer than one request.
    const PopupLayout layout = expected_popup_layout(x, 5000);
    EXPECT_EQ(geometry->width, layout.width);
    EXPECT_EQ(geometry->height, layout.height);
    EXPECT_GT(std::uint64_t{layout.width} * layout.height * 4, 16u << 20);

    // The part of the popup on the screen, read from the root window.
    const auto at = x.root_position(*popup);
    ASSERT_TRUE(at);
    const auto screen = x.geometry(x.root());
    ASSERT_TRUE(screen);
    const std::int32_t left = std::max(at->first, 0);
    const std::int32_t top = std::max(at->second, 0);
    const std::int32_t right = std::min<std::int32_t>(at->first + std::int32_t(geometry->width),
                                                      std::int32_t(screen->width));
    const std::int32_t bottom = std::min<std::int32_t>(at->second + std::int32_t(geometry->height),
                                                       std::int32_t(screen->height));
    ASSERT_LT(left, right);
    ASSERT_LT(top, bottom);
    EXPECT_TRUE(wait_until([&] {
        return shows(x.get_image(x.root(), left, top, std::uint32_t(right - left),
                                 std::uint32_t(bottom - top)),
                     DEFAULT_COLOR);
    })) << quarlet.stderr_text();

    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
    EXPECT_TRUE(repaints(x, dock));
    EXPECT_EQ(quarlet.stderr_text().find("Error"), std::string::npos) << quarlet.stderr_text();
}

// A server that takes requests of at most 1 MiB gets the 4 MiB face of a
// 1024-pixel dock in several requests; every row arrives.
TEST(LongImages, LargestDockOnAServerWithOneMebibyteRequests) {
    Session session({.window_manager = false, .server_args = {"-maxbigreqsize", "1"}});
    XClient& x = session.client();
    Quarlet quarlet = session.start({"--size", "1024"});
    const xcb_window_t dock = x.wait_for_window("Quarlet");

    // The outermost bevel ring runs down the left edge and along the bottom.
    const BevelRing ring = bevel_rings(DEFAULT_BEVEL)[0];
    auto bevel_drawn = [&] {
        const auto geometry = x.geometry(dock);
        const auto attributes = x.attributes(dock);
        if (!geometry || geometry->height != 1024 || !attributes ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return false;
        const Image face = x.get_image(dock);
        for (std::uint32_t y = 0; y + 1 < face.height; ++y)
            if (face.at(0, y) != ring.dark)
                return false;
        for (std::uint32_t px = 0; px < face.width; ++px)
            if (face.at(px, face.height - 1) != ring.light)
                return false;
        return true;
    };
    EXPECT_TRUE(wait_until(bevel_drawn, 10000ms)) << quarlet.stderr_text();
    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
}

// ---- Memory short -------------------------------------------------------------------

// A sanitizer's shadow memory takes far more address space than these limits leave.
#define SKIP_WHEN_SANITIZED()                                                                      \
    if (QUARLET_SANITIZED)                                                                         \
    GTEST_SKIP() << "address-space limits do not fit a sanitized build"

// `ulimit -v` a little above what the program takes once running: reading a
// font as large as allowed does not fit. A regular file is not read into
// memory, so that font comes through a pipe, which is.
TEST(MemoryShort, AtStartUpIsOneErrorLineAndStatusOne) {
    SKIP_WHEN_SANITIZED();
    Session session({.window_manager = false});
    Quarlet running = session.start({"--quiet"});
    session.client().wait_for_window("Quarlet");
    const auto size = virtual_kib(running.process().pid());
    ASSERT_TRUE(size);

    // The same font, zeros, as a regular file: it is not read into memory,
    // so the program gets as far as parsing it.
    TempDir dir;
    const auto file = dir.path() / "large.ttf";
    std::ofstream(file).close();
    std::filesystem::resize_file(file, MAX_FONT_FILE_SIZE);
    const struct {
        std::string font;
        std::string error;
    } cases[] = {
        {"/dev/stdin", "Error: \"Out of memory\""},
        {file.string(), "Error: \"Failed to parse font: Face data must start with 0x00010000, "
                        "0x74727565, 0x4F54544F or 0x74746366.\""},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> argv{
            "sh",
            "-c",
            "ulimit -v \"$0\" && head -c \"$1\" /dev/zero | \"$2\" --font \"$3\"",
            std::to_string(*size + 2048),
            std::to_string(MAX_FONT_FILE_SIZE),
            QUARLET_EXE,
            c.font};
        const auto out = dir.path() / "limited.stderr";
        Quarlet limited(Child::spawn(argv, session.environment(), out), out);
        EXPECT_EQ(limited.wait_exit(), 1) << limited.stderr_text();
        const auto lines = limited.stderr_lines();
        EXPECT_EQ(std::ranges::count_if(
                      lines, [](const std::string& l) { return l.starts_with("Error: "); }),
                  1)
            << limited.stderr_text();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.error) << c.font;
        EXPECT_EQ(limited.stderr_text().find("terminate"), std::string::npos);
    }
}

// A popup for a thousand cores needs a face of some 50 MB; with less address
// space left the popup is not opened, or closed when it cannot be repainted,
// and the monitor goes on without a window or GC left on the server.
TEST(MemoryShort, PopupThatCannotGetItsBufferIsGivenUpAndTheMonitorGoesOn) {
    SKIP_WHEN_SANITIZED();
    // Thousands of cores on a 5K screen: a face of about 57 MB, far beyond
    // the room the limits below leave (and beyond the size up to which the C
    // library may keep freed memory for later).
    Session session({.screen = "5120x2880x24"});
    XClient& x = session.client();
    TempDir dir;
    std::ofstream(dir.path() / "stat") << proc_stat_text(5000);
    auto quarlet = start_with_proc_stat(session, dir.path() / "stat", {});
    const pid_t pid = quarlet.process().pid();
    const xcb_window_t dock = wait_docked(session, quarlet);
    const auto resources = client_resources(x, dock);
    const std::string not_opened = "Quarlet: cannot open the popup: out of memory";
    const std::string closed = "Quarlet: closing the popup: out of memory";

    {
        AddressSpaceLimit limit(pid, 8192);
        for (std::size_t n = 1; n <= 2; ++n) {
            x.click(dock, 48, 48);
            ASSERT_TRUE(wait_until([&] {
                return count_lines(quarlet.stderr_text(), not_opened) == n;
            })) << quarlet.stderr_text();
        }
        EXPECT_FALSE(find_popup(x, dock));
        EXPECT_EQ(client_resources(x, dock), resources);
        EXPECT_TRUE(repaints(x, dock));
    }

    // With its memory back it opens; short again, an Expose it cannot answer
    // closes it. The face of the opening is let go once it has been sent.
    const auto before_open = virtual_kib(pid);
    ASSERT_TRUE(before_open);
    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock, 10000ms);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    ASSERT_TRUE(wait_until([&] { return virtual_kib(pid) < *before_open + 20 * 1024; }, 10000ms));
    {
        AddressSpaceLimit limit(pid, 8192);
        x.clear_area(*popup, true);
        ASSERT_TRUE(wait_until([&] { return count_lines(quarlet.stderr_text(), closed) == 1; }))
            << quarlet.stderr_text();
        EXPECT_TRUE(wait_popup_gone(x, dock));
        EXPECT_TRUE(wait_until([&] { return client_resources(x, dock) == resources; }));
        EXPECT_TRUE(repaints(x, dock));
    }
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(quarlet.stderr_text().find("Error"), std::string::npos) << quarlet.stderr_text();
}

// ---- Standard error closed ----------------------------------------------------------

TEST(ClosedStderr, RunsInTheSlitAndKeepsDrawing) {
    Session session;
    XClient& x = session.client();
    Quarlet quarlet = start_without_stderr(session, {});
    const xcb_window_t dock = x.wait_for_window("Quarlet", 10000ms);
    ASSERT_TRUE(session.wait_reparented(dock));
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }));

    // A reload writes its confirmation to the closed standard error.
    ::kill(quarlet.process().pid(), SIGHUP);
    EXPECT_TRUE(repaints(x, dock));
    EXPECT_TRUE(repaints(x, dock));
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(quarlet.stderr_text(), ""); // nothing strays onto standard output
}

TEST(ClosedStderr, QuietSurvivesAReloadThatRecreatesTheFile) {
    Session session;
    XClient& x = session.client();
    const auto config = session.config_path();
    Quarlet quarlet = start_without_stderr(session, {"--quiet"});
    const xcb_window_t dock = x.wait_for_window("Quarlet", 10000ms);
    ASSERT_TRUE(session.wait_reparented(dock));
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }));
    ASSERT_FALSE(std::filesystem::exists(config));

    x.click(dock, 48, 48, 2);
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(config); }));
    EXPECT_TRUE(repaints(x, dock));
    EXPECT_TRUE(repaints(x, dock));
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(quarlet.stderr_text(), "");
}

// ---- SIGHUP during start-up ---------------------------------------------------------

// Signals from the moment the program's entry has begun (it ignores SIGPIPE
// first thing) until it says it runs: every one of them is a reload request.
TEST(EarlySighup, SignalsFromTheFirstMomentBecomeAReloadInTheFirstPass) {
    Session session;
    XClient& x = session.client();
    Quarlet quarlet = session.start({});
    const pid_t pid = quarlet.process().pid();
    const auto exe = std::filesystem::canonical(QUARLET_EXE);

    auto entered = [&] {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe &&
               (signal_mask(pid, "SigIgn") & bit(SIGPIPE)) != 0;
    };
    // Polled in short sleeps, not in a spin that would take a core from the
    // program starting on the other one.
    ASSERT_TRUE(wait_until(entered, 10000ms, 100us)) << quarlet.stderr_text();

    const std::string running = "Quarlet: running (96x96)";
    int sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (count_lines(quarlet.stderr_text(), running) == 0 && quarlet.process().running() &&
           std::chrono::steady_clock::now() < deadline) {
        ::kill(pid, SIGHUP);
        ++sent;
        std::this_thread::sleep_for(200us);
    }
    ASSERT_TRUE(quarlet.process().running())
        << "ended after " << sent << " SIGHUPs: " << quarlet.stderr_text();
    ASSERT_GT(sent, 0);

    const std::string reloaded = "Quarlet: config reloaded (SIGHUP)";
    ASSERT_TRUE(wait_until([&] { return count_lines(quarlet.stderr_text(), reloaded) >= 1; }))
        << quarlet.stderr_text();
    // The start-up lines come first, as in any run.
    const auto lines = quarlet.stderr_lines();
    const auto running_at = std::ranges::find(lines, running);
    const auto reload_at = std::ranges::find(lines, reloaded);
    EXPECT_LT(running_at, reload_at) << quarlet.stderr_text();

    const xcb_window_t dock = x.wait_for_window("Quarlet");
    EXPECT_TRUE(session.wait_reparented(dock));
    EXPECT_TRUE(repaints(x, dock));
    EXPECT_TRUE(quarlet.process().running());
    EXPECT_EQ(quarlet.stderr_text().find("Error"), std::string::npos) << quarlet.stderr_text();
}

// ---- The font file changed under the running program -------------------------

// The font file is read as glyphs are needed. Cut short after the first frame,
// then overwritten with other bytes, it must never bring the program down:
// the popup's 24-pixel glyphs, not drawn before, are read after each change.
TEST(FontChangedOnDisk, TruncatedThenRewrittenNeverKillsTheMonitor) {
    Session session;
    XClient& x = session.client();
    TempDir dir;
    const auto font = dir.path() / "font.ttf";
    std::filesystem::copy_file(test_support::TEST_FONT_PATH, font);
    auto [quarlet, dock] = session.start_docked({"--font", font.string()});
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }))
        << quarlet.stderr_text();

    // Whether the program is still there (a popup opened and closed, the
    // dock repainted); a signal that ended it is named.
    auto popup_opens_and_closes = [&](const char* when) {
        x.click(dock, 48, 48);
        const auto popup = wait_for_popup(x, dock, 5000ms);
        // A program killed by a signal ends with 128 + its number (SIGBUS: 135).
        if (const auto ended = quarlet.wait_exit(0ms)) {
            ADD_FAILURE() << when << ": ended with status " << *ended << "\n"
                          << quarlet.stderr_text();
            return false;
        }
        EXPECT_TRUE(popup) << when << "\n" << quarlet.stderr_text();
        x.click(dock, 48, 48);
        EXPECT_TRUE(wait_popup_gone(x, dock)) << when;
        EXPECT_TRUE(repaints(x, dock)) << when << "\n" << quarlet.stderr_text();
        return true;
    };
    std::filesystem::resize_file(font, 4096);
    ASSERT_TRUE(popup_opens_and_closes("after the font was cut short"));
    {
        const std::string other(std::filesystem::file_size(test_support::TEST_FONT_PATH) + 8192,
                                '\x5a');
        std::ofstream(font, std::ios::binary | std::ios::trunc) << other;
    }
    ::kill(quarlet.process().pid(), SIGHUP); // a reload repaints everything once more
    ASSERT_TRUE(popup_opens_and_closes("after the font was overwritten"));

    EXPECT_TRUE(quarlet.process().running()) << quarlet.stderr_text();
    EXPECT_EQ(quarlet.stderr_text().find("Error"), std::string::npos) << quarlet.stderr_text();
}

// A package update copies the new version of a font over the old file: the
// same file, larger, another font. The popup's glyphs, not drawn before, are
// read from what the file holds now, and the program says the font changed.
TEST(FontChangedOnDisk, RewrittenInPlaceByAnotherFontThePopupStillHasText) {
    const std::filesystem::path other = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(other))
        GTEST_SKIP() << other << " is missing";
    Session session;
    XClient& x = session.client();
    TempDir dir;
    const auto font = dir.path() / "font.ttf";
    std::filesystem::copy_file(test_support::TEST_FONT_PATH, font);
    ASSERT_GT(std::filesystem::file_size(other), std::filesystem::file_size(font));
    auto [quarlet, dock] = session.start_docked({"--font", font.string()});
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }))
        << quarlet.stderr_text();

    auto inode = [&] {
        struct stat st {};
        return ::stat(font.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t before = inode();
    {
        std::ifstream in(other, std::ios::binary);
        std::ofstream(font, std::ios::binary | std::ios::trunc) << in.rdbuf(); // same inode
    }
    ASSERT_EQ(inode(), before);

    for (const char* when : {"opened after the change", "opened after a reload"}) {
        x.click(dock, 48, 48);
        const auto popup = wait_for_popup(x, dock);
        ASSERT_TRUE(popup) << when << "\n" << quarlet.stderr_text();
        EXPECT_TRUE(wait_until([&] { return shows(x.get_image(*popup), DEFAULT_COLOR); }))
            << when << "\n"
            << quarlet.stderr_text();
        x.click(dock, 48, 48);
        ASSERT_TRUE(wait_popup_gone(x, dock)) << when;
        ::kill(quarlet.process().pid(), SIGHUP);
        ASSERT_TRUE(wait_until([&] {
            return count_lines(quarlet.stderr_text(), "Quarlet: config reloaded (SIGHUP)") >= 1;
        }));
    }
    EXPECT_EQ(count_lines(quarlet.stderr_text(),
                          "Quarlet: the font file changed; text is drawn from its new contents"),
              1u)
        << quarlet.stderr_text();
    EXPECT_TRUE(quarlet.process().running());
}

// ---- Started with its signals blocked ----------------------------------------

// A launcher (a script's wrapper, a session manager) may leave signals
// blocked in the programs it starts. The monitor must still hear its X
// connection, its SIGHUPs and the end of its commands. The long interval
// keeps samples from waking it: only the signals can.
TEST(BlockedSignals, StartedWithThemBlockedItStillAnswersClicksAndHangUps) {
    Session session;
    XClient& x = session.client();
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal : {SIGIO, SIGHUP, SIGCHLD, SIGTERM})
        sigaddset(&blocked, signal);
    sigset_t previous;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previous), 0);
    auto started = session.start_docked({"--interval", "3600"}); // inherits the mask
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &previous, nullptr), 0);
    auto& [quarlet, dock] = started;
    ASSERT_TRUE(wait_until([&] { return shows(x.get_image(dock), DEFAULT_COLOR); }))
        << quarlet.stderr_text();

    x.click(dock, 48, 48);
    const auto popup = wait_for_popup(x, dock);
    ASSERT_TRUE(popup) << quarlet.stderr_text();
    x.click(dock, 48, 48);
    EXPECT_TRUE(wait_popup_gone(x, dock));

    ::kill(quarlet.process().pid(), SIGHUP);
    EXPECT_TRUE(wait_until([&] {
        return count_lines(quarlet.stderr_text(), "Quarlet: config reloaded (SIGHUP)") == 1;
    })) << quarlet.stderr_text();

    ::kill(quarlet.process().pid(), SIGTERM); // its default action still ends it
    EXPECT_TRUE(quarlet.wait_exit(15000ms)) << quarlet.stderr_text();
}
