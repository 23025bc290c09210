// SPDX-License-Identifier: MIT
// The annotated text and how it reaches the disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "../support/child_process.hpp"
#include "cli_run.hpp"
#include "config/config_file.hpp"
#include "config/config_writer.hpp"
#include "settings_print.hpp"

namespace {

Settings everything_changed() {
    Settings s;
    s.interval = 10;
    s.size = 1024;
    s.font = "/usr/share/fonts/x y.ttf";
    s.theme = "dark";
    s.color = {1, 2, 3};
    s.dim_color = {255, 0, 7};
    s.left_click = "xterm -e 'top -d 1'";
    s.middle_click = "a=b # c";
    s.right_click = "htop";
    s.background = s.verbose = s.quiet = true;
    return s;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    EXPECT_EQ(start, text.size()) << "the text ends with a line feed";
    return out;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(ConfigWriter, EveryKeyLineWhenChanged) {
    std::vector<std::string> got = lines(render_config_text(everything_changed()));
    ASSERT_EQ(got.size(), 36u);
    const std::pair<int, const char*> key_lines[] = {
        {5, "interval = 10"},
        {8, "size = 1024"},
        {11, "font = /usr/share/fonts/x y.ttf"},
        {14, "theme = dark"},
        {17, "color = 1, 2, 3"},
        {20, "dim_color = 255, 0, 7"},
        {24, "left_click = xterm -e 'top -d 1'"},
        {26, "middle_click = a=b # c"},
        {27, "right_click = htop"},
        {30, "background = true"},
        {33, "verbose = true"},
        {36, "quiet = true"},
    };
    for (auto [number, text] : key_lines)
        EXPECT_EQ(got[number - 1], text);
    // The comment lines do not depend on the values.
    std::vector<std::string> defaults = lines(render_config_text(Settings::defaults()));
    for (std::size_t i = 0; i < 36; ++i) {
        if (std::ranges::none_of(key_lines, [&](auto k) { return k.first == int(i + 1); })) {
            EXPECT_EQ(got[i], defaults[i]) << "line " << i + 1;
        }
    }
}

TEST(ConfigWriter, TextReadsBackToTheSameSettings) {
    Settings s = everything_changed();
    Settings back;
    apply_config_text(back, render_config_text(s));
    EXPECT_EQ(back, s);

    // Equal to the default means commented, wherever the value came from.
    Settings d;
    apply_config_text(d, "interval = 2\ncolor = 0, 255, 0\n");
    EXPECT_EQ(render_config_text(d), cli::DEFAULT_CONFIG_TEXT);

    // Empty texts from the command line give lines that read back as unset.
    Settings empty;
    empty.font = "";
    empty.theme = "";
    std::string text = render_config_text(empty);
    EXPECT_NE(text.find("\nfont = \n"), std::string::npos);
    EXPECT_NE(text.find("\ntheme = \n"), std::string::npos);
    Settings reread;
    apply_config_text(reread, text);
    EXPECT_EQ(reread, Settings::defaults());
}

TEST(ConfigWriter, ReplacesTheFileBehindALinkAndKeepsItsMode) {
    cli::TempDir dir;
    std::string real = dir / "real.conf";
    std::string link = dir / "link.conf";
    cli::write_file(real, "old\n");
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink("real.conf", link);

    Settings s;
    s.size = 128;
    ASSERT_TRUE(write_config_file(link, s));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(cli::read_file(real), render_config_text(s));
    EXPECT_EQ(mode_of(real), 0640u);

    // A dangling link gets the file it names.
    std::string dangling = dir / "dangling";
    std::filesystem::create_symlink("sub/target", dangling);
    std::filesystem::create_directory(dir / "sub");
    ASSERT_TRUE(write_config_file(dangling, s));
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(cli::read_file(dir / "sub/target"), render_config_text(s));

    // Only the three files: no temporary file is left.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++count;
    EXPECT_EQ(count, 4u); // real.conf, link.conf, dangling, sub
}

TEST(ConfigWriter, TargetNamesUpToTheNameLimitCanBeWritten) {
    cli::TempDir dir;
    for (std::size_t length : {239u, 255u}) {
        std::string path = dir / std::string(length, 'c');
        Settings s;
        ASSERT_TRUE(write_config_file(path, s)) << length; // created
        s.size = 128;
        auto replaced = write_config_file(path, s);
        ASSERT_TRUE(replaced) << replaced.error().text; // replaced
        EXPECT_EQ(cli::read_file(path), render_config_text(s));
    }
}

// A directory that refuses new files holding a config file, both owned by
// root when the test runs as root. Root ignores permission bits, so the write
// then runs in a child that has given up root for the "nobody" user; as any
// other user the directory is made read-only and the child keeps the user.
TEST(ConfigWriter, AWritableFileInADirectoryThatRefusesNewFilesIsRewrittenInPlace) {
    const bool root = ::geteuid() == 0;
    const uid_t nobody = 65534;
    cli::TempDir dir;
    std::string locked = dir / "locked";
    std::string path = locked + "/config";
    std::filesystem::create_directory(locked);
    ::chmod(dir.path().c_str(), 0755);

    Settings s;
    s.size = 128;
    auto write_as_user = [&](const std::string& target) -> std::expected<void, Error> {
        auto end = test_support::run_in_child([&] {
            if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
                ::_exit(77);
            auto written = write_config_file(target, s);
            // The error text goes back through a file beside the test.
            cli::write_file(dir / "error", written ? "" : written.error().text);
            return bool(written);
        });
        if (end.status == 77)
            return std::unexpected(Error{Error::Kind::Message, "no setuid"});
        if (!end.ok())
            return std::unexpected(Error{Error::Kind::System, cli::read_file(dir / "error")});
        return {};
    };
    ::chmod(dir.path().c_str(), 0777); // the child may leave its error text here

    // Writable: rewritten in place, the same file with the same mode.
    cli::write_file(path, "size = 64\n# a longer old text than the new one would need ...\n");
    ::chmod(path.c_str(), 0606);
    ::chmod(locked.c_str(), root ? 0755 : 0555); // the file is in place first
    // Open again at the end, so that the temporary directory can be removed.
    struct Reopen {
        std::string dir;
        ~Reopen() { ::chmod(dir.c_str(), 0755); }
    } reopen{locked};
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    auto written = write_as_user(path);
    if (!written && written.error().text == "no setuid")
        GTEST_SKIP() << "root cannot become another user here";
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(cli::read_file(path), render_config_text(s));
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(locked))
        ++count;
    EXPECT_EQ(count, 1u);

    // Through a link from a directory that would take a new file: the file
    // the link names is what is rewritten, in place, and the link stays.
    const std::string link = dir / "link";
    std::filesystem::create_symlink(path, link);
    s.size = 64;
    written = write_as_user(link);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(cli::read_file(path), render_config_text(s));
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);

    // Not writable either: today's error about the temporary file, file untouched.
    cli::write_file(path, "old\n");
    ::chmod(path.c_str(), 0444);
    written = write_as_user(path);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().text.starts_with("cannot create " + locked + "/.quarlet-"))
        << written.error().text;
    EXPECT_TRUE(written.error().text.ends_with(": Permission denied (os error 13)"))
        << written.error().text;
    EXPECT_EQ(cli::read_file(path), "old\n");
}

TEST(ConfigWriter, NewFilesAndDirectoriesFollowTheUmask) {
    cli::TempDir dir;
    mode_t old = ::umask(027);
    std::string path = dir / "a/b/config";
    auto written = write_config_file(path, Settings::defaults());
    ::umask(old);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(mode_of(dir / "a"), 0750u);
    EXPECT_EQ(mode_of(dir / "a/b"), 0750u);
    EXPECT_EQ(cli::read_file(path), cli::DEFAULT_CONFIG_TEXT);
}

TEST(ConfigWriter, DevicesAreWrittenIntoNotReplaced) {
    ASSERT_TRUE(write_config_file("/dev/null", Settings::defaults()));
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A pipe behind a /proc link, as /dev/stdout can be.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto written =
        write_config_file("/proc/self/fd/" + std::to_string(fds[1]), Settings::defaults());
    ::close(fds[1]);
    EXPECT_TRUE(written) << (written ? "" : written.error().text);
    std::string text(1000, '\0');
    ssize_t n = ::read(fds[0], text.data(), text.size());
    ::close(fds[0]);
    EXPECT_EQ(text.substr(0, n < 0 ? 0 : static_cast<std::size_t>(n)), cli::DEFAULT_CONFIG_TEXT);
}

TEST(ConfigWriter, FailureNamesWhatFailed) {
    cli::TempDir dir;
    std::string file = dir / "file";
    cli::write_file(file, "x");
    auto written = write_config_file(file + "/config", Settings::defaults());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, Error::Kind::System);
    EXPECT_EQ(written.error().text,
              "cannot create directory " + file + ": Not a directory (os error 20)");
    EXPECT_EQ(cli::read_file(file), "x");
}

TEST(ConfigWriter, EveryWritableRecordReadsBackThroughTheFile) {
    auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    const std::pair<const char*, Settings> cases[] = {
        {"defaults", Settings{}},
        {"everything changed", everything_changed()},
        // Under the zenburn theme a default colour must be written out, or the
        // theme's colour would come back.
        {"zenburn, default colours", with([](Settings& s) { s.theme = "zenburn"; })},
        {"Zenburn, default main colour", with([](Settings& s) {
             s.theme = "ZenBurn";
             s.dim_color = ZENBURN_DIM_COLOR;
         })},
        {"zenburn, default dim colour", with([](Settings& s) {
             s.theme = "zenburn";
             s.color = ZENBURN_COLOR;
         })},
        {"zenburn, its own colours", with([](Settings& s) {
             s.theme = "zenburn";
             s.color = ZENBURN_COLOR;
             s.dim_color = ZENBURN_DIM_COLOR;
         })},
        // Inner white space, "=", "#", quotes and non-ASCII text stay as they are.
        {"inner characters", with([](Settings& s) {
             s.font = "/home/\xc3\xa9t\xc3\xa9/caf\xc3\xa9 mono.ttf";
             s.theme = "a\tb\xc2\xa0"
                       "c";
             s.left_click = "sh -c 'echo \"a  b\" # = x'";
             s.middle_click = "#not a comment";
             s.right_click = "x\xe2\x80\xa8y\x0b"
                             "z"; // line and tab breaks the reader keeps
         })},
    };
    cli::TempDir dir;
    std::string path = dir / "config";
    for (const auto& [name, settings] : cases) {
        ASSERT_TRUE(write_config_file(path, settings)) << name;
        Settings back = load_settings(parse_command_line({"quarlet", "--config", path}));
        EXPECT_EQ(back, settings) << name;
    }
    // Without the theme, a default colour stays commented, as before.
    std::string plain = render_config_text(Settings{});
    EXPECT_NE(plain.find("\n# color = 0, 255, 0\n"), std::string::npos);
    std::string zenburn = render_config_text(with([](Settings& s) { s.theme = "zenburn"; }));
    EXPECT_NE(zenburn.find("\ncolor = 0, 255, 0\n"), std::string::npos);
    EXPECT_NE(zenburn.find("\ndim_color = 0, 200, 0\n"), std::string::npos);
}

TEST(ConfigWriter, ValuesTheFileCannotHoldAreRefusedAndTheOldFileStays) {
    const std::pair<std::string, std::string> values[] = {
        {"/tmp/caf\xe9.ttf", "its value is not valid UTF-8"},
        {"\xc3", "its value is not valid UTF-8"},
        {"/tmp/a\nsize = 1024", "its value contains a line break"},
        {"a\rb", "its value contains a line break"},
        {"a\r", "its value contains a line break"},
        {"top\n", "its value contains a line break"},
        {" top", "its value begins or ends with white space"},
        {"top\t", "its value begins or ends with white space"},
        {"top\xc2\xa0", "its value begins or ends with white space"},     // no-break space
        {"\xe2\x80\xa8top", "its value begins or ends with white space"}, // line separator
        {"top\xe3\x80\x80", "its value begins or ends with white space"}, // ideographic space
    };
    const std::pair<const char*, std::optional<std::string> Settings::*> keys[] = {
        {"font", &Settings::font},
        {"theme", &Settings::theme},
        {"left_click", &Settings::left_click},
        {"middle_click", &Settings::middle_click},
        {"right_click", &Settings::right_click},
    };
    cli::TempDir dir;
    std::string path = dir / "config";
    for (auto [key, field] : keys) {
        for (const auto& [value, reason] : values) {
            Settings s;
            s.size = 128;
            s.*field = value;
            cli::write_file(path, "old\n");
            auto written = write_config_file(path, s);
            ASSERT_FALSE(written) << key << " " << value;
            EXPECT_EQ(written.error().kind, Error::Kind::Message);
            EXPECT_EQ(written.error().text,
                      std::string("Cannot write ") + key + " to the config file: " + reason);
            EXPECT_EQ(cli::read_file(path), "old\n");
            // Nothing is created either.
            EXPECT_FALSE(write_config_file(dir / "new/config", s));
            EXPECT_FALSE(std::filesystem::exists(dir / "new"));
        }
    }
}
