// SPDX-License-Identifier: MIT
// Reading the configuration again while the monitor runs.

#include <gtest/gtest.h>

#include "../support/child_process.hpp"
#include "../support/silent_fifo.hpp"
#include "cli_run.hpp"
#include "config/config_file.hpp"
#include "config/config_writer.hpp"
#include "config/reload.hpp"
#include "settings_print.hpp"

namespace {

// The command line is parsed afresh on each call and `settings` is changed in place. The returned
// string is everything written to stderr in between, so callers compare whole messages in their
// order.
std::string reload(Settings& settings, const Args& args, ReloadTrigger trigger) {
    testing::internal::CaptureStderr();
    reload_settings(settings, parse_command_line(args), trigger);
    return testing::internal::GetCapturedStderr();
}

} // namespace

TEST(Reload, RecreatesAMissingFileFromTheRunningSettings) {
    cli::TempDir dir;
    std::string path = dir / "conf/config";
    struct Case {
        Args extra;
        std::string confirmation;
    };
    for (const Case& c :
         std::vector<Case>{{{}, "Quarlet: config reloaded (SIGHUP)\n"}, {{"--quiet"}, ""}}) {
        // On the first pass there is nothing to remove. On the second this deletes the file the
        // first pass wrote, since otherwise no file would be missing.
        std::filesystem::remove(path);
        Args args{"quarlet", "--config", path, "--size", "128"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Settings running = effective_settings(parse_command_line(args)).settings;
        // No argument sets this, so it can outlast the reload only by being written to the new
        // file and read back.
        running.left_click = "from an older file";

        const Settings before = running;

        std::string err = reload(running, args, ReloadTrigger::Sighup);
        EXPECT_EQ(err, "Quarlet: wrote default config to " + path + "\n" + c.confirmation);
        EXPECT_EQ(cli::read_file(path), render_config_text(before));
        EXPECT_EQ(running, before); // it read back what it wrote
    }
}

TEST(Reload, ReplacesTheWholeRecordAndConfirms) {
    cli::TempDir dir;
    std::string path = dir / "config";
    Args args{"quarlet", "--config", path, "--theme", "zenburn"};
    Settings running = effective_settings(parse_command_line(args)).settings;
    // Neither the arguments nor any file below sets left_click, so it must be gone after the first
    // step; a reload that merged into the old record would keep it.
    running.left_click = "stale";

    struct Step {
        std::string file;
        ReloadTrigger trigger;
        std::string err;
    };
    // The newly read quiet value decides whether the confirmation appears: the second step
    // silences its own reload, and the third prints although the running settings were quiet until
    // then.
    for (const Step& s : std::vector<Step>{
             {"color = 1, 2, 3\n", ReloadTrigger::MiddleClick, "Quarlet: config reloaded\n"},
             {"quiet = true\n", ReloadTrigger::Sighup, ""},
             {"quiet = false\n", ReloadTrigger::Sighup, "Quarlet: config reloaded (SIGHUP)\n"},
         }) {
        cli::write_file(path, s.file);
        EXPECT_EQ(reload(running, args, s.trigger), s.err) << s.file;
        // Built from the same file and arguments but without the running record, so a reload must
        // end where a fresh load does.
        Settings expected = effective_settings(parse_command_line(args)).settings;
        EXPECT_EQ(running, expected);
        EXPECT_EQ(running.color, ZENBURN_COLOR); // the command line keeps winning
        EXPECT_FALSE(running.left_click);
    }
}

TEST(Reload, AFileThatCannotBeCreatedIsReportedAndTheReloadGoesOn) {
    cli::TempDir dir;
    std::string blocker = dir / "file";
    cli::write_file(blocker, "x");
    Args args{"quarlet", "--config", blocker + "/config", "--interval", "5"};
    Settings running;
    running.quiet = true; // neither message is informational
    running.size = 200;

    EXPECT_EQ(reload(running, args, ReloadTrigger::MiddleClick),
              "Quarlet: failed to write config: cannot create directory " + blocker +
                  ": Not a directory (os error 20)\nQuarlet: config reloaded\n");
    // Size 200 and quiet are gone: with no file to read, the result is the defaults plus the
    // command line's interval.
    Settings expected;
    expected.interval = 5;
    EXPECT_EQ(running, expected);
}

TEST(Reload, SettingsTheFileCannotHoldAreReportedAndTheReloadGoesOn) {
    cli::TempDir dir;
    std::string path = dir / "config";
    // Written out as it stands, this value would add a second line that reads back as size = 1024.
    Args args{"quarlet", "--config", path, "--font", "/tmp/a\nsize = 1024"};
    Settings running = effective_settings(parse_command_line(args)).settings;

    EXPECT_EQ(reload(running, args, ReloadTrigger::Sighup),
              "Quarlet: failed to write config: Cannot write font to the config file: its value "
              "contains a line break\nQuarlet: config reloaded (SIGHUP)\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(running.font, "/tmp/a\nsize = 1024");
    // The text after the line break stayed part of the font and never became a setting.
    EXPECT_EQ(running.size, 96u);
}

TEST(Reload, AConfigPipeWithASilentWriterDoesNotHoldTheLoop) {
    cli::TempDir dir;
    test_support::SilentFifo fifo(dir / "config");
    Args args{"quarlet", "--config", fifo.path, "--size", "128"};
    // Changes made in the child stay in that process, so the comparison happens there and only its
    // bool result comes back, through end.ok().
    auto end = test_support::run_in_child([&] {
        Settings running = Settings::defaults();
        // Must not survive: the expected record has the default colour, with only size taken from
        // the command line.
        running.color = {1, 2, 3};
        std::string err = reload(running, args, ReloadTrigger::Sighup);
        Settings expected = Settings::defaults();
        expected.size = 128;
        return err == "Quarlet: config reloaded (SIGHUP)\n" && running == expected;
    });
    EXPECT_TRUE(end.ok()) << end.describe();
}
