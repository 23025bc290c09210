// SPDX-License-Identifier: MIT
// Settings, colours, the theme rule, the file syntax, the command-line
// overrides and where the file is looked for.

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "../support/child_process.hpp"
#include "../support/silent_fifo.hpp"
#include "cli_run.hpp"
#include "config/config_file.hpp"
#include "config/config_writer.hpp"
#include "config/wizard.hpp"
#include "settings_print.hpp"

namespace {

using Change = std::function<void(Settings&)>;

// Each expected value is the defaults plus the named changes, and whole settings are compared, so
// a test also fails if a field it does not mention was altered.
Settings with(const Change& change) {
    Settings s = Settings::defaults();
    change(s);
    return s;
}

Settings from_text(std::string_view text) {
    Settings s = Settings::defaults();
    apply_config_text(s, text);
    return s;
}

// Sets or unsets an environment variable for one scope.
struct EnvVar {
    std::string name;
    // No value means that the variable was not set before. The destructor then removes it again
    // rather than leaving it empty, which for HOME would give another result.
    std::optional<std::string> saved;
    EnvVar(std::string n, std::optional<std::string> value) : name(std::move(n)) {
        // The old text is copied before setenv is called, since the pointer from getenv may not
        // stay valid after that.
        if (const char* old = std::getenv(name.c_str()))
            saved = old;
        set(value);
    }
    ~EnvVar() { set(saved); }
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

TEST(Settings, Defaults) {
    Settings s = Settings::defaults();
    EXPECT_EQ(s.interval, 2u);
    EXPECT_EQ(s.size, 96u);
    EXPECT_FALSE(s.font || s.theme || s.left_click || s.middle_click || s.right_click);
    EXPECT_FALSE(s.background || s.verbose || s.quiet);
    EXPECT_EQ(s.color, (Rgb{0, 255, 0}));
    EXPECT_EQ(s.dim_color, (Rgb{0, 200, 0}));
}

// There must be exactly three numbers from 0 to 255, each with an optional plus, leading zeros and
// white space around it but not inside. A trailing comma makes a fourth, empty part and spoils the
// whole.
TEST(Settings, ParseRgb) {
    EXPECT_EQ(parse_rgb("0, 255, 0"), (Rgb{0, 255, 0}));
    EXPECT_EQ(parse_rgb(" 220 ,193, 153 "), (Rgb{220, 193, 153}));
    EXPECT_EQ(parse_rgb("+10,0,0"), (Rgb{10, 0, 0}));
    EXPECT_EQ(parse_rgb("007,8,9"), (Rgb{7, 8, 9}));
    EXPECT_EQ(parse_rgb("\u00a01\u3000,2,\u20033"), (Rgb{1, 2, 3}));
    for (const char* bad : {"0,255", "0,255,0,", "0,256,0", "-1,0,0", "0x10,0,0", "1,,2", "+,1,2",
                            "", "1 0,2,3", ",,", "1,2,3,4"})
        EXPECT_EQ(parse_rgb(bad), std::nullopt) << bad;
}

// The interval and size rules, and the three places that apply them: the
// file, the command line and the wizard take and refuse the same numbers, and
// the wizard remarks on exactly those out of range.
TEST(Settings, IntervalAndSizeRulesAreTheSameEverywhere) {
    using Result = std::expected<std::uint64_t, NumberFault>;
    // NotANumber also covers numbers too large for 64 bits: 18446744073709551615 is still a valid
    // interval, and one more is no number at all. The wizard's remarks depend on this difference.
    const Result nan = std::unexpected(NumberFault::NotANumber);
    const Result out = std::unexpected(NumberFault::OutOfRange);
    struct Case {
        std::string text;
        Result interval;
        Result size;
    };
    // Both limits of the size are inclusive: 63 and 1025 are out, 64 and 1024 are in. An interval
    // only has to be at least 1.
    const Case cases[] = {
        {"0", out, out},
        {"1", 1u, out},
        {"+5", 5u, out},
        {"007", 7u, out},
        {"63", 63u, out},
        {"64", 64u, 64u},
        {"+0128", 128u, 128u},
        {"1024", 1024u, 1024u},
        {"1025", 1025u, out},
        {"18446744073709551615", UINT64_MAX, out},
        {"18446744073709551616", nan, nan},
        {"", nan, nan},
        {"+", nan, nan},
        {"-", nan, nan},
        {"-5", nan, nan},
        {"-0", nan, nan},
        {"++5", nan, nan},
        {"abc", nan, nan},
        {"1 0", nan, nan},
        {"0x40", nan, nan},
        {"96.0", nan, nan},
        {"\xd9\xa1", nan, nan}, // ARABIC-INDIC DIGIT ONE
    };
    const Settings before = Settings::defaults();
    for (const Case& c : cases) {
        EXPECT_EQ(parse_interval(c.text), c.interval) << c.text;
        EXPECT_EQ(parse_size(c.text), c.size) << c.text;

        // A refused number leaves the value that was there. For 1025 the interval becomes 1025
        // while the size stays at 96.
        const std::uint64_t interval = c.interval.value_or(before.interval);
        const std::uint64_t size = c.size.value_or(before.size);
        Settings file = from_text("interval = " + c.text + "\nsize = " + c.text + "\n");
        EXPECT_EQ(file.interval, interval) << c.text;
        EXPECT_EQ(file.size, size) << c.text;

        Settings line = before;
        apply_command_line(
            line,
            parse_command_line({"quarlet", "--interval", c.text, "--size", c.text}).overrides);
        EXPECT_EQ(line.interval, interval) << c.text;
        EXPECT_EQ(line.size, size) << c.text;

        std::string said;
        int asked = 0;
        WizardConsole console{
            [&](std::string_view) {
                // The first two questions are those for interval and size and get the number under
                // test; later ones get an empty reply, so that they add nothing to the remarks.
                return Reply{++asked <= 2 ? c.text : "", false};
            },
            [&](std::string_view text) { said += text; },
            [] { return std::nullopt; },
        };
        Settings wizard = ask_wizard_questions(before, console);
        EXPECT_EQ(wizard.interval, interval) << c.text;
        EXPECT_EQ(wizard.size, size) << c.text;
        std::string remarks;
        // Only a number out of range earns a remark; a text that is no number keeps the old value
        // silently. So 0 yields both lines, 63 only the one about the size, and abc none.
        if (c.interval == out)
            remarks += "  Minimum interval is 1 second, keeping 2\n";
        if (c.size == out)
            remarks += "  Invalid size, keeping 96\n";
        EXPECT_EQ(said, remarks) << c.text;
    }
}

TEST(Settings, ZenburnThemeTest) {
    for (const char* yes : {"zenburn", "Zenburn", "ZENBURN", "zEnBuRn"})
        EXPECT_TRUE(is_zenburn_theme(std::string(yes))) << yes;
    for (const char* no : {"", "zen", "zenburn2", " zenburn", "zenburn "})
        EXPECT_FALSE(is_zenburn_theme(std::string(no))) << no;
    EXPECT_FALSE(is_zenburn_theme(std::nullopt));
}

TEST(ConfigFile, LinesKeysAndValues) {
    struct Case {
        const char* text;
        Change expected;
    };
    // A refused number or colour leaves the earlier value, so 1024 survives the two bad sizes
    // after it. A switch works otherwise: it needs the exact word true, and a later TRUE or empty
    // value turns it off again. A hash behind a value starts no comment, so "96 # classic" is
    // refused as a number. An empty change stands for the plain defaults.
    const Case cases[] = {
        {"size = 96 # classic\nsize = 2000\n", [](Settings&) {}},
        {"size = +128", [](Settings& s) { s.size = 128; }},
        {"size=64", [](Settings& s) { s.size = 64; }},
        {"size = 1024\nsize = 63\nsize = 1025", [](Settings& s) { s.size = 1024; }},
        {"interval = 0", [](Settings&) {}},
        {"interval = 5\ninterval = x\ninterval = -1\ninterval = 1 0",
         [](Settings& s) { s.interval = 5; }},
        {"interval = 18446744073709551616", [](Settings&) {}},
        {"quiet = yes", [](Settings&) {}},
        {"quiet = yes\nquiet = true", [](Settings& s) { s.quiet = true; }},
        {"quiet = true\nquiet =", [](Settings&) {}},
        {"background = true\nverbose = true\nbackground = TRUE",
         [](Settings& s) { s.verbose = true; }},
        {"font =\ntheme =\nleft_click =", [](Settings&) {}},
        {"font = /a b.ttf\nfont =", [](Settings& s) { s.font = "/a b.ttf"; }},
        {"left_click = xterm -e top", [](Settings& s) { s.left_click = "xterm -e top"; }},
        {"right_click = a=b\nmiddle_click = \"quoted\"",
         [](Settings& s) {
             // The line is split at its first equals sign, and quotes are kept as part of the
             // value.
             s.right_click = "a=b";
             s.middle_click = "\"quoted\"";
         }},
        {"   # note\n#size = 128\nSize = 128\nsize\n size 128 \n= 128", [](Settings&) {}},
        {"color = 1, 2, 3 # red\ndim_color = 4,5,6",
         [](Settings& s) {
             s.dim_color = {4, 5, 6};
         }},
        // Windows line ends, a last line without a line feed, Unicode white space.
        {"size = 128\r\ninterval = 5\r\nquiet = true\r\n",
         [](Settings& s) {
             s.size = 128;
             s.interval = 5;
             s.quiet = true;
         }},
        {"\u3000size\u00a0=\u2003128\u3000\n\u2028interval = 7",
         [](Settings& s) {
             s.size = 128;
             s.interval = 7;
         }},
        // A byte order mark from an editor, at the very start only.
        {"\xEF\xBB\xBFsize = 128\ninterval = 5",
         [](Settings& s) {
             s.size = 128;
             s.interval = 5;
         }},
        {"\xEF\xBB\xBF\xEF\xBB\xBFsize = 128\n\xEF\xBB\xBFinterval = 5", [](Settings&) {}},
        // Only the lines that are not valid UTF-8 are skipped, whatever they hold.
        {"# Farbe f\xfcr den Balken\nsize = 128\n\xff\n", [](Settings& s) { s.size = 128; }},
        {"size = 128\nsize = 256 \xe9\nfont = /caf\xe9.ttf\ninterval = 5\xc2\r\n",
         [](Settings& s) { s.size = 128; }},
        {"theme = zenburn\ncolor = 1, 2, 3\xa0\n",
         [](Settings& s) {
             // The skipped colour line does not count as naming a colour, so the theme still fills
             // in both.
             s.theme = "zenburn";
             s.color = ZENBURN_COLOR;
             s.dim_color = ZENBURN_DIM_COLOR;
         }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(from_text(c.text), with(c.expected)) << c.text;
}

// A NUL byte is an ordinary character that no key or number accepts.
TEST(ConfigFile, NulAndLongLinesAreHarmless) {
    // The length is given because the text would otherwise end at its first NUL byte, right after
    // "size = 12".
    std::string text("size = 12\0 8\nfont = a\0b\n", 24);
    // The first long line has no equals sign and is passed over; the second is a valid setting
    // behind 300000 spaces, all of which must be stripped.
    text += std::string(300000, 'x') + "\n" + std::string(300000, ' ') + "interval = 9\n";
    Settings s = from_text(text);
    EXPECT_EQ(s.size, 96u);
    EXPECT_EQ(s.font, std::string("a\0b", 3));
    EXPECT_EQ(s.interval, 9u);
}

TEST(ConfigFile, ThemeRule) {
    struct Case {
        const char* text;
        Change expected;
    };
    const Case cases[] = {
        {"theme = ZenBurn",
         [](Settings& s) {
             s.theme = "ZenBurn";
             s.color = ZENBURN_COLOR;
             s.dim_color = ZENBURN_DIM_COLOR;
         }},
        // An explicit colour wins, colour by colour, wherever it stands.
        {"theme = zenburn\ncolor = 1, 2, 3",
         [](Settings& s) {
             s.theme = "zenburn";
             s.color = {1, 2, 3};
             s.dim_color = ZENBURN_DIM_COLOR;
         }},
        {"dim_color = 4, 5, 6\ntheme = zenburn",
         [](Settings& s) {
             s.theme = "zenburn";
             s.color = ZENBURN_COLOR;
             s.dim_color = {4, 5, 6};
         }},
        // An explicit colour equal to the default still counts; an invalid one does not.
        {"color = 0, 255, 0\ndim_color = 1,2\ntheme = zenburn",
         [](Settings& s) {
             // The colour in the text equals the default, yet the theme must not replace it. The
             // reader therefore has to remember that a colour was named and cannot find out by
             // comparing values. The dim colour has only two parts, is refused and falls to the
             // theme.
             s.theme = "zenburn";
             s.dim_color = ZENBURN_DIM_COLOR;
         }},
        {"theme = solarized", [](Settings& s) { s.theme = "solarized"; }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(from_text(c.text), with(c.expected)) << c.text;
}

TEST(ConfigFile, CommandLineOverrides) {
    struct Case {
        const char* file;
        Args args;       // after the program name
        Change expected; // the result, as changes to the defaults
    };
    const Case cases[] = {
        {"size = 128", {"--size", "50"}, [](Settings& s) { s.size = 128; }},
        {"size = 128", {"--size", "200"}, [](Settings& s) { s.size = 200; }},
        {"interval = 5", {"--interval", "0"}, [](Settings& s) { s.interval = 5; }},
        {"interval = 5",
         {"--interval", "+3", "--interval", "4"},
         [](Settings& s) { s.interval = 4; }},
        {"quiet = false", {"--quiet"}, [](Settings& s) { s.quiet = true; }},
        {"background = true\nverbose = true",
         {},
         [](Settings& s) {
             s.background = true;
             s.verbose = true;
         }},
        {"",
         {"--background", "--verbose"},
         [](Settings& s) {
             s.background = true;
             s.verbose = true;
         }},
        {"color = 1, 2, 3",
         {"--theme", "zenburn"},
         [](Settings& s) {
             // On the command line the theme beats even a colour the file names, while a theme
             // line in the same file would give way to it.
             s.theme = "zenburn";
             s.color = ZENBURN_COLOR;
             s.dim_color = ZENBURN_DIM_COLOR;
         }},
        // Another theme name keeps the colours the file's theme gave.
        {"theme = zenburn",
         {"--theme", "other"},
         [](Settings& s) {
             s.theme = "other";
             s.color = ZENBURN_COLOR;
             s.dim_color = ZENBURN_DIM_COLOR;
         }},
        {"theme = a\nfont = /f.ttf",
         {"--theme"},
         [](Settings& s) {
             s.theme = "a";
             s.font = "/f.ttf";
         }},
        {"theme = a\nfont = /f.ttf",
         {"--theme", "", "--font", ""},
         [](Settings& s) {
             // An empty text is taken from the command line, whereas the same empty value in the
             // file is ignored.
             s.theme = "";
             s.font = "";
         }},
        // A value that is itself an option name is also taken as that option.
        {"",
         {"--font", "--size", "128"},
         [](Settings& s) {
             s.font = "--size";
             s.size = 128;
         }},
    };
    for (const Case& c : cases) {
        Settings s = from_text(c.file);
        Args args = c.args;
        args.insert(args.begin(), "quarlet");
        apply_command_line(s, parse_command_line(args).overrides);
        EXPECT_EQ(s, with(c.expected)) << c.file;
    }
}

TEST(ConfigFile, ResolvePath) {
    struct Case {
        Args args;
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<std::string> path;
    };
    // A non-empty --config comes first, then XDG_CONFIG_HOME if it is neither empty nor invalid
    // UTF-8, then HOME. HOME is treated differently: empty, it gives a relative path, and invalid,
    // it gives no path at all. A slash at the end is not doubled.
    const Case cases[] = {
        {{"--config", "my.conf"}, "/x", "/h", "my.conf"},
        {{"--config", "a", "--config", "b"}, "/x", "/h", "a"},
        {{"--config", "", "--config", "b"}, "/x", "/h", "/x/Quarlet/config"},
        {{"--config"}, std::nullopt, "/h", "/h/.config/Quarlet/config"},
        {{}, "/x/", "/h", "/x/Quarlet/config"},
        {{}, "", "/h/", "/h/.config/Quarlet/config"},
        {{}, "\xff", "/h", "/h/.config/Quarlet/config"},
        {{}, std::nullopt, "", ".config/Quarlet/config"},
        {{}, std::nullopt, "/h\xff", std::nullopt},
        {{}, "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Both objects live for one round, so the next row starts from the real environment again.
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        Args args = c.args;
        args.insert(args.begin(), "quarlet");
        EXPECT_EQ(resolve_config_path(parse_command_line(args)), c.path)
            << c.xdg.value_or("-") << " " << c.home.value_or("-");
    }
}

TEST(ConfigFile, UnusableFilesGiveTheDefaults) {
    cli::TempDir dir;
    std::string huge = dir / "huge";
    // The file passes the limit by the 11 bytes of its first line. That line is valid, yet it must
    // not take effect: a file that is too large is dropped whole.
    cli::write_file(huge, "size = 128\n" + std::string(MAX_CONFIG_FILE_SIZE, '#'));
    std::string binary = dir / "binary";
    std::string bytes;
    // 131 has no factor in common with 256, so 256 steps in a row yield each byte value once,
    // including the line feed that cuts the garbage into lines.
    for (int i = 0; i < 4096; ++i)
        bytes += static_cast<char>((i * 131 + 7) % 256);
    cli::write_file(binary, "size = 128\n" + bytes);
    std::string fifo = dir / "fifo"; // no writer: must not block
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // /dev/zero never reports an end, so the reading has to stop by itself at a limit.
    for (const std::string& path :
         {huge, fifo, dir.path().string(), dir / "missing", std::string("/dev/zero")}) {
        EXPECT_EQ(load_settings(parse_command_line({"quarlet", "--config", path})),
                  Settings::defaults())
            << path;
    }

    std::string fine = dir / "fine";
    cli::write_file(fine, "size = 128\n");
    EXPECT_EQ(load_settings(parse_command_line({"quarlet", "--config", fine})).size, 128u);
    // Binary garbage after a good line costs only its own lines.
    EXPECT_EQ(load_settings(parse_command_line({"quarlet", "--config", binary})),
              with([](Settings& s) { s.size = 128; }));
}

TEST(ConfigFile, APipeThatGivesNoEndWithinTheWaitGivesTheDefaults) {
    cli::TempDir dir;
    test_support::SilentFifo silent(dir / "silent");
    // The complete line that did arrive must not be used, since nothing says that the file is
    // finished.
    test_support::SilentFifo half(dir / "half", "size = 128\n"); // data, then silence
    // A pipe that ends, as process substitution gives, is read as before.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The 11 bytes fit into the pipe's buffer, so the write returns before there is a reader.
    // Closing the writing end afterwards is what gives the reader its end of file.
    ASSERT_EQ(::write(ends[1], "size = 200\n", 11), 11);
    ::close(ends[1]);
    // The child inherits the descriptor, so the same path works there. It must stay open in this
    // process until the child has run.
    std::string ended = "/proc/self/fd/" + std::to_string(ends[0]);

    // In a child, so that a read that never ends fails the test instead of hanging it.
    auto end = test_support::run_in_child([&] {
        // Failed expectations in the child are not counted in this process; they only print there,
        // and the result has to travel back in ok.
        bool ok = true;
        for (const std::string& path : {silent.path, half.path}) {
            Settings loaded = load_settings(parse_command_line({"quarlet", "--config", path}));
            EXPECT_EQ(loaded, Settings::defaults()) << path;
            ok = ok && loaded == Settings::defaults();
        }
        ok = ok && load_settings(parse_command_line({"quarlet", "--config", ended})).size == 200u;
        return ok;
    });
    ::close(ends[0]);
    EXPECT_TRUE(end.ok()) << end.describe();
}
