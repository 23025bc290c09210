// SPDX-License-Identifier: MIT
// The argument list read once into the command-line record, and the settings
// built from it.

#include <gtest/gtest.h>

#include <vector>

#include "cli_run.hpp"
#include "config/command_line.hpp"
#include "config/config_file.hpp"
#include "settings_print.hpp"

namespace {

Args named(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "quarlet");
    return rest;
}

} // namespace

TEST(CommandLine, EachFieldFollowsItsOwnRule) {
    // The groups are joined into one argument list and read in one pass, so each group must start
    // with an option of its own. Repeats follow different rules: the first --config and the first
    // --dock decide, the last valid --interval counts, and the last --theme gives the name.
    const std::vector<std::vector<std::string>> groups = {
        {"--config", "", "--config", "b"},   // an empty first value: no path, nor a later one
        {"--write-config", "--size", "128"}, // a value beginning with "--" is no save path
        {"--dock", "+7", "--dock", "8"},     // the first --dock only
        {"--theme", "zenburn", "--theme", "other"}, // zenburn's colours stay
        {"--interval", "5", "--interval", "0"},     // the last valid number counts
        {"--font", ""},                             // a text even when empty
        {"--quiet", "-x", "--bogus", "--nope"},     // the first unknown option only
    };
    Args args{"quarlet"};
    for (const auto& group : groups)
        args.insert(args.end(), group.begin(), group.end());
    const CommandLine read = parse_command_line(args);
    EXPECT_EQ(read.mode, Mode::WriteConfig);
    EXPECT_EQ(read.unknown_option, "--bogus");
    EXPECT_EQ(read.config_path, std::nullopt);
    EXPECT_EQ(read.save_path, std::nullopt);
    EXPECT_EQ(read.slit, 7u);
    // The theme name and the colours are recorded apart: zenburn switches the colours on, and the
    // later name replaces only the name.
    EXPECT_EQ(read.overrides, (SettingsOverrides{.background = false,
                                                 .verbose = false,
                                                 .quiet = true,
                                                 .interval = 5,
                                                 .size = 128,
                                                 .font = "",
                                                 .theme = "other",
                                                 .zenburn_colors = true}));
    EXPECT_EQ(read.arguments, args);

    // Help does not cut the reading short, so the other fields are still filled. The empty save
    // path is a value of its own here, unlike an empty --config, which counts as no path.
    const CommandLine plain = parse_command_line(
        named({"--config", "c", "--config", "d", "--write-config", "", "--help"}));
    EXPECT_EQ(plain.mode, Mode::Help);
    EXPECT_EQ(plain.config_path, "c");
    EXPECT_EQ(plain.save_path, "");
    EXPECT_EQ(plain.overrides, SettingsOverrides{});
}

TEST(CommandLine, StartUpReadsTheSettingsInForce) {
    cli::TempDir dir;
    const std::string path = dir / "config";
    cli::write_file(path, "size = 200\nfont = /f.ttf\ninterval = 3\ncolor = 1, 2, 3\n");
    const CommandLine command_line =
        parse_command_line(named({"--config", path, "--interval", "9", "--background", "--quiet"}));

    const EffectiveSettings effective = effective_settings(command_line);
    // The file is applied to the defaults and the command line on top of that, so interval 9
    // replaces the file's 3 while size, font and colour stay as the file has them.
    Settings expected;
    expected.size = 200;
    expected.font = "/f.ttf";
    expected.interval = 9;
    expected.color = {1, 2, 3};
    expected.background = true;
    expected.quiet = true;
    EXPECT_EQ(effective.settings, expected);
    // True because the file names a size, though no --size was given.
    EXPECT_TRUE(effective.size_chosen);

    const StartupSettings startup = startup_settings(effective);
    EXPECT_EQ(startup.size, 200u);
    EXPECT_TRUE(startup.size_chosen);
    EXPECT_EQ(startup.font, "/f.ttf");
    EXPECT_EQ(startup.interval, 9u);
    EXPECT_TRUE(startup.background);
}
