// SPDX-License-Identifier: MIT
// The command line: help, unknown options, modes, the slit number and the
// --write-config flow, mostly through the real executable.

#include <gtest/gtest.h>

#include "../support/processes.hpp"
#include "../support/silent_fifo.hpp"
#include "../support/test_font_path.hpp"
#include "cli_run.hpp"
#include "config/command_line.hpp"
#include "config/save_modes.hpp"
#include "settings_print.hpp"

using cli::TempDir;

namespace {

// The help text is compared as a whole with what the program prints, so a new option, a changed
// default or even other spacing there needs the same change here.
const std::string USAGE =
    "Quarlet - CPU monitor dockapp for the Fluxbox slit\n"
    "\n"
    "Usage: Quarlet [OPTIONS]\n"
    "\n"
    "Options:\n"
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)\n"
    "  --font PATH            Path to a TTF/OTF font file\n"
    "  --interval SECONDS     Update interval (minimum 1, default 2)\n"
    "  --theme THEME          Color theme (e.g. zenburn)\n"
    "  --background           Run in background\n"
    "  --dock N               Open in slit N under Wenloch (ignored elsewhere)\n"
    "  --verbose              Show extra informational messages\n"
    "  --quiet                Suppress all non-error output\n"
    "  --write-config [PATH]  Write annotated config file and exit\n"
    "  --configure            Interactive configuration wizard\n"
    "  --config PATH          Load config from PATH (default:\n"
    "                         $XDG_CONFIG_HOME/Quarlet/config)\n"
    "  --help                 Show this help message\n"
    "\n"
    "Behavior:\n"
    "  Displays CPU usage percentage, bar graph, and 1-minute load average.\n"
    "  CPU data is read from /proc/stat and /proc/loadavg.\n"
    "  Left-click shows a popup with per-core usage details.\n"
    "\n"
    "Config: ${XDG_CONFIG_HOME:-~/.config}/Quarlet/config\n";

// The parsing functions skip index 0, so a list without the program name would lose its first
// argument.
Args with_name(std::vector<std::string> rest) {
    rest.insert(rest.begin(), "quarlet");
    return rest;
}

} // namespace

// Help wins over a bad option, a write request and --quiet, and ends with status 0 although the
// text goes to standard error. The runs share one home directory, so the single check after the
// loop shows that --write-config left no file there.
TEST(Cli, HelpGoesToStandardErrorAndWinsOverEverything) {
    TempDir home;
    // A config path that is a directory would be noticed if --help read it.
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                          {"--bogus", "--help"},
                                          {"--write-config", "--help"},
                                          {"--quiet", "--help"}}) {
        cli::Result r = cli::run(args, cli::home_env(home));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, USAGE);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(cli::default_config_path(home)));
}

// Arguments are examined from left to right and the first bad one is reported, so --a and not --b.
// A value gets no exemption: after --font, the word --x is still judged as an option. Names must
// match exactly, which rules out --size=96 and --Help.
TEST(Cli, FirstUnknownOptionIsReported) {
    TempDir home;
    struct Case {
        std::vector<std::string> args;
        std::string reported;
    };
    for (const Case& c : std::vector<Case>{{{"--bogus"}, "--bogus"},
                                           {{"--"}, "--"},
                                           {{"--size=96"}, "--size=96"},
                                           {{"--font", "--x"}, "--x"},
                                           {{"--quiet", "--a", "--b"}, "--a"},
                                           {{"--write-config", "--Help"}, "--Help"},
                                           // Control characters and bytes that are not
                                           // UTF-8 never reach the terminal raw.
                                           {{"--\x1b[31mx"}, "--\\u{1b}[31mx"},
                                           {{"--\x9b"
                                             "2J\xc2\x85\n"},
                                            "--\\x9b2J\\u{85}\\n"},
                                           {{"--say=\"hi\"\\"}, "--say=\"hi\"\\"}}) {
        cli::Result r = cli::run(c.args, cli::home_env(home));
        EXPECT_EQ(r.status, 1) << c.reported;
        EXPECT_EQ(r.err, "Quarlet: unknown option '" + c.reported +
                             "'\nTry 'Quarlet --help' for usage information.\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(cli::default_config_path(home)));
}

TEST(Cli, SingleDashWordsAndValuesPass) {
    // An unknown option has to begin with two dashes, so -h passes without being an option, as do
    // a lone dash and an empty text.
    EXPECT_EQ(find_unknown_option(with_name({"-h", "word", "--font", "-x", "-", ""})),
              std::nullopt);
    // Index 0 is never examined.
    EXPECT_EQ(find_unknown_option({"--odd-name"}), std::nullopt);
}

// When several mode options are given, help is taken before configure and configure before
// write-config. The x is a value and has no say in the mode.
TEST(Cli, ModeChoice) {
    EXPECT_EQ(choose_mode(with_name({})), Mode::Run);
    EXPECT_EQ(choose_mode(with_name({"--write-config", "x"})), Mode::WriteConfig);
    EXPECT_EQ(choose_mode(with_name({"--write-config", "--configure"})), Mode::Configure);
    EXPECT_EQ(choose_mode(with_name({"--configure", "--help"})), Mode::Help);
}

// The number must fit 32 bits without a sign: 4294967295 is the largest, and 4294967296 gives no
// slit rather than wrapping round to 0. The first --dock decides alone, so a bad first value is
// not made good by a later --dock 2.
TEST(Cli, DockSlitNumber) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::uint32_t> slit;
    };
    for (const Case& c : std::vector<Case>{
             {{"--dock", "3"}, 3},
             {{"--dock", "+3"}, 3},
             {{"--dock", "4294967295"}, 4294967295u},
             {{"--dock", "4294967296"}, std::nullopt},
             {{"--dock", "-1"}, std::nullopt},
             {{"--dock", "x"}, std::nullopt},
             {{"--dock", ""}, std::nullopt},
             {{"--dock", "+"}, std::nullopt},
             {{"--dock"}, std::nullopt},
             {{"--dock", "x", "--dock", "2"}, std::nullopt},
             {{"--size", "128"}, std::nullopt},
         })
        EXPECT_EQ(find_dock_slit(with_name(c.args)), c.slit) << c.args.size();
}

TEST(WriteConfig, DefaultsGiveTheExactTextAndCreateTheDirectory) {
    TempDir home;
    cli::Result r = cli::run({"--write-config"}, cli::home_env(home));
    std::string path = cli::default_config_path(home);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Config written to " + path + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(cli::read_file(path), cli::DEFAULT_CONFIG_TEXT);
    EXPECT_EQ(cli::DEFAULT_CONFIG_TEXT.size(), 727u);
}

// The written file holds the old file and the command line combined. Interval 7 from the command
// line beats 2 from the file, size 128 is kept from the file, and the theme supplies both colours,
// which the file did not name.
TEST(WriteConfig, ShowsTheEffectiveSettings) {
    TempDir home;
    std::string path = cli::default_config_path(home);
    std::filesystem::create_directories(home / ".config/Quarlet");
    cli::write_file(path, "interval = 2\r\nsize = 128\r\ntheme = Zenburn\nbogus line\n");

    cli::Result r = cli::run({"--write-config", "--interval", "7"}, cli::home_env(home), "y\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Config already exists at " + path + ". Overwrite? [y/N] Config written to " +
                         path + "\n");
    std::string text = cli::read_file(path);
    // The line feeds on both sides make each text match a whole line, so a commented-out "#
    // interval = 7" would not count. quiet is at its default and therefore stands in the file as a
    // comment.
    for (const char* line :
         {"\ninterval = 7\n", "\nsize = 128\n", "\ntheme = Zenburn\n", "\ncolor = 220, 193, 153\n",
          "\ndim_color = 180, 158, 125\n", "\n# quiet = false\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

// The word after --write-config is the path unless it begins with two dashes, so a single dash is
// a plain file name and not standard output. In the last row --size is read as an option and the
// file goes to the default path.
TEST(WriteConfig, ExplicitPathIsTheNextArgumentUnlessItIsAnOption) {
    TempDir home;
    TempDir work;
    struct Case {
        std::vector<std::string> args;
        std::string written; // relative to the working directory, or the default path
    };
    for (const Case& c : std::vector<Case>{{{"--write-config", "out.conf"}, "out.conf"},
                                           {{"--write-config", "-"}, "-"},
                                           {{"--write-config", "sub/dir/x"}, "sub/dir/x"},
                                           {{"--write-config", "--size", "128"}, ""}}) {
        cli::Run run;
        run.args = c.args;
        run.env = cli::home_env(home);
        run.cwd = work.path().string();
        cli::Result r = cli::run(run);
        std::string path = c.written.empty() ? cli::default_config_path(home) : c.written;
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "Config written to " + path + "\n");
        std::string full = c.written.empty() ? path : work / c.written;
        EXPECT_EQ(cli::read_file(full).size() > 0, true) << full;
    }
    EXPECT_NE(cli::read_file(cli::default_config_path(home)).find("\nsize = 128\n"),
              std::string::npos);
}

// The replies y, Y, yes and YES count, with white space around them ignored; the mixed form Yes,
// an empty line and the end of input mean no. Declining is not a failure, so the status is 0
// either way.
TEST(WriteConfig, OverwriteQuestion) {
    TempDir home;
    std::string path = home / "conf";
    struct Case {
        std::optional<std::string> input;
        bool overwrite;
    };
    // The limit counts the bytes before the line feed: y and MAX_REPLY_BYTES - 1 spaces make
    // exactly MAX_REPLY_BYTES and are accepted. With one more space the reply is refused, and the
    // yes on the following line must not be taken as a second answer.
    for (const Case& c :
         std::vector<Case>{{"y\n", true},
                           {"Y\n", true},
                           {"yes\n", true},
                           {" YES \n", true},
                           {"y", true}, // no line feed before the end
                           // The longest reply taken, and one byte more.
                           {"y" + std::string(MAX_REPLY_BYTES - 1, ' ') + "\n", true},
                           {"y" + std::string(MAX_REPLY_BYTES, ' ') + "\nyes\n", false},
                           {"Yes\n", false},
                           {"no\n", false},
                           {"\n", false},
                           {"", false},
                           {std::nullopt, false}}) {
        cli::write_file(path, "size = 64\n");
        // The same file is both read and overwritten. Its settings must be loaded before it is
        // replaced, or the size of 64 would be lost from the new text.
        cli::Result r =
            cli::run({"--config", path, "--write-config", path}, cli::home_env(home), c.input);
        std::string question = "Config already exists at " + path + ". Overwrite? [y/N] ";
        EXPECT_EQ(r.status, 0);
        if (c.overwrite) {
            EXPECT_EQ(r.err, question + "Config written to " + path + "\n");
            EXPECT_NE(cli::read_file(path).find("\nsize = 64\n"), std::string::npos);
            // Two bytes fewer than the default text of 727, although 64 has as many digits as 96:
            // a size that is set and one left at its default are written differently.
            EXPECT_EQ(cli::read_file(path).size(), 725u);
        } else {
            EXPECT_EQ(r.err, question + "Aborted.\n") << c.input.value_or("EOF");
            EXPECT_EQ(cli::read_file(path), "size = 64\n");
        }
    }
}

// With neither HOME nor XDG_CONFIG_HOME there is no default path to fall back on. In the second
// list --config begins with two dashes and so is no save path, and its empty value names no file
// either.
TEST(WriteConfig, NoPathWithoutHomeOrXdg) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--write-config"}, {"--write-config", "--config", ""}}) {
        cli::Result r = cli::run(args, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Cannot determine config path (HOME not set)\n");
    }
}

// Each failure must end with status 1 and a single error line, and must leave the old text as it
// was. The new text therefore cannot be written straight over the old file, because a write that
// breaks off half way would destroy it.
TEST(WriteConfig, FailuresReportAnErrorAndKeepTheOldFile) {
    TempDir home;
    std::string blocker = home / "plain-file";
    cli::write_file(blocker, "not a directory\n");
    std::string existing = home / "existing.conf";
    std::string old_text = "size = 64\n# hand-written notes\n";

    struct Case {
        std::string target;
        // The largest size a file may reach during the run. 300 is well below the 727 bytes of the
        // default text, so that write fails part of the way; the rows with -1 fail for other
        // reasons.
        long file_size_limit;
        std::string error; // the expected end of the "Error: " line
    };
    for (const Case& c : std::vector<Case>{
             // The parent of the target is a regular file.
             {blocker + "/config", -1, "Not a directory (os error 20)\n"},
             {blocker + "/sub/config", -1, "Not a directory (os error 20)\n"},
             // The target is a directory: asked, then refused.
             {home.path().string(), -1, "Is a directory (os error 21)\n"},
             // The disk "fills up" half way through the new text.
             {existing, 300, "File too large (os error 27)\n"},
         }) {
        cli::write_file(existing, old_text);
        cli::Run run;
        run.args = {"--write-config", c.target};
        run.env = cli::home_env(home);
        run.input = "y\n";
        run.file_size_limit = c.file_size_limit;
        cli::Result r = cli::run(run);
        EXPECT_EQ(r.status, 1) << c.target;
        // Without a question the error opens the output; after one it follows on the same line,
        // since the question has no line feed.
        EXPECT_TRUE(r.err.starts_with("Error: ") ||
                    r.err.find("Overwrite? [y/N] Error: ") != std::string::npos)
            << r.err;
        EXPECT_TRUE(r.err.ends_with(c.error)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(cli::read_file(existing), old_text);
    }
    // No temporary file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(home.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"existing.conf", "plain-file"}));
}

// The runs have no DISPLAY, so even a good font ends in status 1 at the step after the font. A bad
// font is reported instead of the missing display, which shows that it is parsed before the
// display is opened. --quiet removes the announcement but leaves both errors.
TEST(Monitor, AnnouncesTheChosenFontBeforeParsingItUnlessQuiet) {
    TempDir home;
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    const std::string good = test_support::TEST_FONT_PATH;
    const std::string bad = home / "bad.ttf";
    cli::write_file(bad, "not a font");
    const std::string no_display = "Error: cannot open display: DISPLAY is not set\n";
    const std::string bad_font =
        "Error: \"Failed to parse font: Face data must start with 0x00010000, 0x74727565, "
        "0x4F54544F or 0x74746366.\"\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--font", good}, "Quarlet: using font " + good + "\n" + no_display},
        {{"--font", good, "--quiet"}, no_display},
        {{"--font", bad}, "Quarlet: using font " + bad + "\n" + bad_font},
        {{"--font", bad, "--quiet"}, bad_font},
    };
    for (const Case& c : cases) {
        cli::Result r = cli::run(c.args, cli::home_env(home));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

namespace {

// The first font of the fixed list on this system.
const char* const FIXED_LIST_FONT = test_support::TEST_FONT_PATH;
// A run that ends with this message has got past the font step, so a usable font was found.
const std::string NO_DISPLAY = "Error: cannot open display: DISPLAY is not set\n";

// A directory with a fake fc-match running `body`, first on the PATH of `env()`.
struct FakeFcMatch {
    TempDir home;
    TempDir bin;
    explicit FakeFcMatch(const std::string& body) { cli::write_script(bin / "fc-match", body); }
    std::vector<std::string> env() const {
        return cli::home_env(home, bin.path().string() + ":/usr/bin:/bin");
    }
};

} // namespace

// An fc-match that does not finish, or that leaves a child holding its output:
// start-up gives it up after a short wait, kills all of it and goes on with the
// fixed list; its answer, if any, is not used.
TEST(Monitor, FcMatchThatDoesNotFinishIsKilledAndTheFixedListUsed) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir fonts;
    const std::string answer = fonts / "answer.ttf";
    // The answer is a font that would work, but under another path. If the program used it, the
    // announcement would name answer.ttf and the comparison would fail.
    std::filesystem::copy_file(FIXED_LIST_FONT, answer);
    const std::string pid_file = fonts / "pid";
    // exec replaces the shell without changing its process number, so the number stored from $$ is
    // that of the sleep itself; in the last script $! is the number of the background child. The
    // third script shows that the end of the output is not enough to go by, and the fourth that
    // the end of fc-match is not enough either.
    const std::string scripts[] = {
        // never ends
        "echo $$ > '" + pid_file + "'\nexec sleep 1000",
        // answers, then never ends
        "printf '%s\\n' '" + answer + "'\necho $$ > '" + pid_file + "'\nexec sleep 1000",
        // closes its output, then never ends
        "exec > /dev/null\necho $$ > '" + pid_file + "'\nexec sleep 1000",
        // answers and ends, but its background child keeps the output open
        "printf '%s\\n' '" + answer + "'\nsleep 1000 &\necho $! > '" + pid_file + "'",
    };
    for (const std::string& script : scripts) {
        // A number left by the script before would be checked in place of the new one.
        std::filesystem::remove(pid_file);
        FakeFcMatch fc_match(script);
        cli::Result r = cli::run({}, fc_match.env());
        EXPECT_EQ(r.status, 1) << script;
        EXPECT_EQ(r.err, "Quarlet: using font " + std::string(FIXED_LIST_FONT) + "\n" + NO_DISPLAY)
            << script;
        const std::string pid = cli::read_file(pid_file);
        // std::stoi throws on an empty text, so the test has to stop here if the script did not
        // store its number.
        ASSERT_FALSE(pid.empty()) << script;
        EXPECT_TRUE(test_support::ends_in_time(std::stoi(pid)))
            << script << "\nstill runs: " << pid;
    }
}

// A font fontconfig prefers but the program cannot draw with (a bitmap-only
// or Type 1 file, or no font at all) gives way to the fixed list; a font the
// user names is still fatal (see AnnouncesTheChosenFontBeforeParsingItUnlessQuiet).
TEST(Monitor, FontconfigFontThatDoesNotParseGivesWayToTheFixedList) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir fonts;
    // The first two files contain NUL bytes, so their lengths, 16 and 34, are given. Without them
    // each text would end at its first NUL, and the first file would be empty like the last.
    const std::pair<std::string, std::string> files[] = {
        {"Terminus.otb", std::string("\0\1\0\0\0\2\0\0\0\0\0\0EBDT", 16)},
        {"Courier.pfb", std::string("\x80\x01\x10\0\0\0%!PS-AdobeFont-1.0: Courier\n", 34)},
        {"notes.ttf", "not a font\n"},
        {"empty.ttf", ""},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = fonts / name;
        cli::write_file(path, bytes);
        FakeFcMatch fc_match("echo '" + path + "'");
        cli::Result r = cli::run({}, fc_match.env());
        EXPECT_EQ(r.status, 1) << name;
        // The whole output is compared, so the rejected font may not be announced either. A font
        // named with --font is announced and then parsed; one from fc-match has to parse first.
        EXPECT_EQ(r.err, "Quarlet: using font " + std::string(FIXED_LIST_FONT) + "\n" + NO_DISPLAY)
            << name;
    }
}

// Each value would come back changed if it were written: a line that is not UTF-8 is skipped on
// reading, the line break would turn the rest into a size setting of its own, and white space at
// the ends is stripped.
TEST(WriteConfig, AValueTheFileCannotHoldIsRefusedBeforeAnything) {
    TempDir home;
    std::string path = home / "existing.conf";
    const std::string old_text = "size = 64\n";
    struct Case {
        std::vector<std::string> args;
        std::string config; // the file read at start-up
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {{"--font", "/tmp/caf\xe9.ttf"},
              "",
              "Cannot write font to the config file: its value is not valid UTF-8"},
             {{"--font", "/tmp/a\nsize = 1024"},
              "",
              "Cannot write font to the config file: its value contains a line break"},
             {{"--theme", " zenburn"},
              "",
              "Cannot write theme to the config file: its value begins or ends with white space"},
         }) {
        cli::write_file(path, old_text);
        std::string config = home / "start.conf";
        cli::write_file(config, c.config);
        std::vector<std::string> args{"--config", config, "--write-config", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The reply y is ready, yet the expected error has no question in front of it: the values
        // are checked before the user is asked to give up the old file.
        cli::Result r = cli::run(args, cli::home_env(home), "y\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: \"" + c.error + "\"\n");
        EXPECT_EQ(cli::read_file(path), old_text);
    }
}

// A pipe with a silent writer as the configuration file or the font: the
// program goes on without it instead of waiting for ever.
TEST(Cli, PipesWithASilentWriterDoNotHoldUpStartUp) {
    TempDir home;
    test_support::SilentFifo config(home / "config");
    test_support::SilentFifo font(home / "font.ttf");
    std::string out = home / "out.conf";

    cli::Result r = cli::run({"--config", config.path, "--write-config", out, "--size", "128"},
                             cli::home_env(home));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Config written to " + out + "\n");
    Settings expected;
    expected.size = 128;
    EXPECT_EQ(cli::read_file(out), render_config_text(expected));

    // The font is read before the display is opened, so no server is needed.
    r = cli::run({"--config", config.path, "--font", font.path}, cli::home_env(home));
    EXPECT_EQ(r.status, 1);
    // A font named by the user has no fallback, so the run ends with an error, whereas the silent
    // configuration was simply dropped. No "using font" line appears, because the font is
    // announced only after it has been read.
    EXPECT_EQ(r.err, "Error: \"Cannot read font '" + font.path +
                         "': Resource temporarily unavailable (os error 11)\"\n");
}
