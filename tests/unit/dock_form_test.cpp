// SPDX-License-Identifier: MIT
// Which window manager runs, told from its properties without a server; the
// dock's form and size under each; whether the user chose the size; the
// command a dock keeps.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli_run.hpp"
#include "config/config_file.hpp"
#include "frame/dock_form.hpp"
#include "settings_print.hpp"
#include "x11/dock_window.hpp"
#include "x11/window_manager.hpp"

namespace {

// The ids only have to be nonzero, as XCB_NONE is 0, and differ from each other, so that a
// property naming the wrong window shows as a mismatch.
constexpr xcb_window_t CHECK_WINDOW = 0x400127;
constexpr xcb_window_t OLD_CHECK_WINDOW = 0x200127;

} // namespace

TEST(WindowManagerName, OnlyTheTwoIconDocksByTheirOwnNames) {
    // The name has to begin with the whole word, and lower case will do: "IceWM 3.3.1" matches
    // because a space follows the word, "IceWMx" fails because a letter does, and " IceWM" fails
    // on its leading space.
    struct Case {
        const char* name;
        WindowManagerKind kind;
    };
    const Case cases[] = {
        {"IceWM 3.3.1 (Linux/x86_64)", WindowManagerKind::IceWm},
        {"IceWM", WindowManagerKind::IceWm},
        {"icewm 1.4", WindowManagerKind::IceWm},
        {"Window Maker", WindowManagerKind::WindowMaker},
        {"WindowMaker 0.96.0", WindowManagerKind::WindowMaker},
        // Odd names, or none, get the plain form.
        {"IceWMx", WindowManagerKind::Other},
        {"IceW", WindowManagerKind::Other},
        {" IceWM", WindowManagerKind::Other},
        {"Window Makers", WindowManagerKind::Other},
        {"Fluxbox", WindowManagerKind::Other},
        {"Openbox", WindowManagerKind::Other},
        {"", WindowManagerKind::Other},
        {"\xff\xfe\x00IceWM", WindowManagerKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kind_from_name(c.name), c.kind);
    }
}

TEST(WindowManagerIdentity, ALiveCheckWindowAndItsNameOrNoticeboardTell) {
    using Kind = WindowManagerKind;
    struct Case {
        const char* what;
        // `check` is the window announced as the check window and `check_of_check` the one that
        // window names in turn; an empty optional stands for a property that gave nothing. A
        // manager counts as running only when both hold the same window and it is not XCB_NONE.
        std::optional<xcb_window_t> check, check_of_check;
        std::optional<std::string_view> name;
        // Looked at only when there is no name, and then it must equal the live check window:
        // CHECK_WINDOW gives WindowMaker, OLD_CHECK_WINDOW gives Other.
        std::optional<xcb_window_t> noticeboard;
        // `{}` means that no manager runs. That is not the same as kind Other, where the result
        // still carries the live check window.
        RunningWindowManager expected;
    };
    const Case cases[] = {
        {"none ever ran", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {"IceWM",
         CHECK_WINDOW,
         CHECK_WINDOW,
         "IceWM 3.3.1 (Linux/x86_64)",
         std::nullopt,
         {CHECK_WINDOW, Kind::IceWm}},
        {"Fluxbox",
         CHECK_WINDOW,
         CHECK_WINDOW,
         "Fluxbox",
         std::nullopt,
         {CHECK_WINDOW, Kind::Other}},
        {"Window Maker names none",
         CHECK_WINDOW,
         CHECK_WINDOW,
         std::nullopt,
         CHECK_WINDOW,
         {CHECK_WINDOW, Kind::WindowMaker}},
        // It names its check window before its noticeboard.
        {"Window Maker starting",
         CHECK_WINDOW,
         CHECK_WINDOW,
         std::nullopt,
         std::nullopt,
         {CHECK_WINDOW, Kind::Other}},
        {"a dead Window Maker's noticeboard",
         CHECK_WINDOW,
         CHECK_WINDOW,
         std::nullopt,
         OLD_CHECK_WINDOW,
         {CHECK_WINDOW, Kind::Other}},
        {"nameless",
         CHECK_WINDOW,
         CHECK_WINDOW,
         std::nullopt,
         std::nullopt,
         {CHECK_WINDOW, Kind::Other}},
        {"the name wins over a noticeboard",
         CHECK_WINDOW,
         CHECK_WINDOW,
         "Openbox",
         CHECK_WINDOW,
         {CHECK_WINDOW, Kind::Other}},
        // A check window that is gone, or does not name itself, is a dead one's.
        {"stale", CHECK_WINDOW, std::nullopt, std::nullopt, CHECK_WINDOW, {}},
        {"stale with a name", CHECK_WINDOW, std::nullopt, "IceWM", std::nullopt, {}},
        {"not its own", CHECK_WINDOW, OLD_CHECK_WINDOW, "IceWM", std::nullopt, {}},
        {"window none", XCB_NONE, XCB_NONE, "IceWM", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(identify_from(c.check, c.check_of_check, c.name, c.noticeboard), c.expected);
    }
}

TEST(DockShapeUnder, IconDocksTakeAnIconWindowOfTheTileSizeUnlessTheUserChoseOne) {
    using Kind = WindowManagerKind;
    const Args command{"quarlet", "--dock", "2"};
    struct Case {
        const char* what;
        std::uint32_t size;
        bool chosen;
        Kind kind;
        DockForm form;
        // Only a size the user did not choose is replaced: 96 becomes 64 under both icon docks. A
        // chosen size stays as it is, so IceWM gives up the icon form at 96 while Window Maker
        // keeps it even at 200.
        std::uint32_t shaped;
    };
    const Case cases[] = {
        {"elsewhere, as ever", 96, false, Kind::Other, DockForm::Plain, 96},
        {"elsewhere, chosen", 128, true, Kind::Other, DockForm::Plain, 128},
        {"Window Maker's tile", 96, false, Kind::WindowMaker, DockForm::IconWindow, 64},
        {"Window Maker, chosen", 96, true, Kind::WindowMaker, DockForm::IconWindow, 96},
        {"Window Maker, chosen large", 200, true, Kind::WindowMaker, DockForm::IconWindow, 200},
        {"IceWM's tile", 96, false, Kind::IceWm, DockForm::IconWindow, 64},
        {"IceWM, chosen to fit", 64, true, Kind::IceWm, DockForm::IconWindow, 64},
        // IceWM's dock shows no larger icon window: a framed window is better
        // than none.
        {"IceWM, chosen too large", 96, true, Kind::IceWm, DockForm::Plain, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Designated initializers must follow the order in which DockPlan declares its members, so
        // reordering them there stops this from compiling.
        const DockPlan plan{.size = c.size, .size_chosen = c.chosen, .slit = 2, .command = command};
        const DockShape shape = dock_shape(plan, c.kind);
        EXPECT_EQ(shape.form, c.form);
        EXPECT_EQ(shape.size, c.shaped);
        // The slit comes through unchanged in both forms, unlike the command, which the plain form
        // drops.
        EXPECT_EQ(shape.slit, std::optional<std::uint32_t>(2));
        // The command only where a dock keeps it.
        EXPECT_EQ(shape.command, c.form == DockForm::IconWindow ? command : Args{});
    }
}

TEST(DockCommand, EveryArgumentEndsWithAZeroByte) {
    // The length is given because a std::string made from a bare literal would stop at the first
    // zero byte: 8 + 7 + 3 = 18 bytes, each argument with its zero. The literal is split before
    // "64" because "\064" would be read as one octal escape, the character '4'.
    EXPECT_EQ(command_property({"quarlet", "--size", "64"}), std::string("quarlet\0--size\0"
                                                                         "64\0",
                                                                         18));
    // An empty argument still leaves its own zero byte, so it is not lost: 16 characters, one zero
    // to end them and one for the empty argument make 18.
    EXPECT_EQ(command_property({"/usr/bin/quarlet", ""}), std::string("/usr/bin/quarlet\0\0", 18));
    // With no arguments there is nothing to end, so not even a single zero byte is written.
    EXPECT_EQ(command_property({}), "");
}

TEST(StartSettings, TheSizeIsChosenByAValidFileLineOrOption) {
    cli::TempDir dir;
    struct Case {
        const char* file;
        std::vector<std::string> options;
        // Not the same as "differs from the default": "size = 96" counts as chosen though 96 is
        // also what an empty file gives. A value that is refused, such as 20, "big" or 5000,
        // chooses nothing, and a bad option leaves the file's valid 64 both in force and chosen.
        bool chosen;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"", {}, false, 96},
        {"size = 64\n", {}, true, 64},
        {"size = 96\n", {}, true, 96}, // the default, but chosen
        {"size = 20\n", {}, false, 96},
        {"size = big\n", {}, false, 96},
        {"", {"--size", "128"}, true, 128},
        {"", {"--size", "5000"}, false, 96},
        {"size = 64\n", {"--size", "nope"}, true, 64},
        {"color = 1, 2, 3\n", {"--quiet"}, false, 96},
    };
    // Gives each case a config file of its own, config1, config2 and so on, so no case reads the
    // lines of an earlier one.
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir / ("config" + std::to_string(++n));
        cli::write_file(path, c.file);
        Args args{"quarlet", "--config", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // back() on an empty vector is undefined behaviour, hence the test for cases without
        // options.
        SCOPED_TRACE(std::string(c.file) + " " + (c.options.empty() ? "" : c.options.back()));
        const CommandLine command_line = parse_command_line(args);
        const EffectiveSettings start = effective_settings(command_line);
        EXPECT_EQ(start.size_chosen, c.chosen);
        EXPECT_EQ(start.settings.size, c.size);
        // Everything else as load_settings and apply_command_line make it.
        Settings plain = load_settings(command_line);
        // The overrides go on after the file is loaded, so that an option wins over the file's
        // line. The whole Settings are then compared, which also catches a difference in a setting
        // that the table does not list.
        apply_command_line(plain, command_line.overrides);
        EXPECT_EQ(start.settings, plain);
    }
}
