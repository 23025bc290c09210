// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const fs::path& path) {
    std::string text(1, '\'');
    text += path.string();
    text += '\'';
    return text;
}

// Runs a shell command line quietly; returns its exit status, or -1.
int run(const std::string& command) {
    int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every file below `root`, as paths relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory())
            files.insert(fs::relative(entry.path(), root).string());
    return files;
}

} // namespace

TEST(Install, PutsEverythingUnderDestdirAndUninstallRemovesIt) {
    const test_support::TempDir scratch("quarlet-install");
    const fs::path stage = scratch.path();
    const fs::path build = fs::path(QUARLET_EXE).parent_path();
    // A make that runs us must not pass its own variables down.
    const std::string make = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C " +
                             quoted(QUARLET_SOURCE_DIR) + " BUILD=" + quoted(build) +
                             " DESTDIR=" + quoted(stage) + " ";

    ASSERT_EQ(run(make + "install"), 0);
    const fs::path prefix = stage / "usr/local";
    const fs::path exe = prefix / "bin/quarlet";
    const fs::path man = prefix / "share/man/man1/quarlet.1";
    const fs::path doc = prefix / "share/doc/quarlet";
    const fs::path example = doc / "examples/quarlet.conf.example";
    EXPECT_EQ(read_file(exe), read_file(QUARLET_EXE));
    EXPECT_NE(fs::status(exe).permissions() & fs::perms::others_exec, fs::perms::none);
    EXPECT_EQ(read_file(man), read_file(QUARLET_SOURCE_DIR "/man/quarlet.1"));
    EXPECT_EQ(read_file(doc / "LICENSE"), read_file(QUARLET_SOURCE_DIR "/LICENSE"));
    EXPECT_EQ(read_file(doc / "README.md"), read_file(QUARLET_SOURCE_DIR "/README.md"));
    EXPECT_EQ(run(quoted(exe) + " --help"), 0);

    // The example is what the program itself writes with every setting at its default.
    const fs::path written = stage / "written.conf";
    ASSERT_EQ(run("env -u XDG_CONFIG_HOME HOME=" + quoted(stage) + " " + quoted(QUARLET_EXE) +
                  " --write-config " + quoted(written) + " </dev/null"),
              0);
    EXPECT_EQ(read_file(example), read_file(written));

    ASSERT_EQ(run(make + "uninstall"), 0);
    EXPECT_FALSE(fs::exists(exe));
    EXPECT_FALSE(fs::exists(man));
    EXPECT_FALSE(fs::exists(doc));
    EXPECT_TRUE(fs::exists(prefix / "share/doc"));
}

// What a distribution's build helper does: cmake --install with its own prefix
// and DESTDIR. It installs the same five files and nothing else, and the
// Makefile's uninstall removes exactly those, refusing a prefix they are not under.
TEST(Install, CmakeInstallPutsTheFilesUnderPrefixAndUninstallRemovesExactlyThose) {
    const test_support::TempDir scratch("quarlet-install");
    const fs::path stage = scratch.path();
    const fs::path build = fs::path(QUARLET_EXE).parent_path();
    // Something of another package's in the same tree, which must survive.
    fs::create_directories(stage / "opt/q/share/doc/other");
    std::ofstream(stage / "opt/q/share/doc/other/README") << "other\n";

    ASSERT_EQ(run("env -u MAKEFLAGS DESTDIR=" + quoted(stage) + " cmake --install " +
                  quoted(build) + " --prefix /opt/q"),
              0);
    EXPECT_EQ(files_under(stage),
              (std::set<std::string>{"opt/q/bin/quarlet", "opt/q/share/man/man1/quarlet.1",
                                     "opt/q/share/doc/quarlet/LICENSE",
                                     "opt/q/share/doc/quarlet/README.md",
                                     "opt/q/share/doc/quarlet/examples/quarlet.conf.example",
                                     "opt/q/share/doc/other/README"}));
    EXPECT_EQ(read_file(stage / "opt/q/bin/quarlet"), read_file(QUARLET_EXE));

    const std::string make = "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C " +
                             quoted(QUARLET_SOURCE_DIR) + " BUILD=" + quoted(build) +
                             " DESTDIR=" + quoted(stage) + " ";
    // The files were installed under /opt/q, not under /usr/local: nothing goes.
    EXPECT_NE(run(make + "uninstall"), 0);
    EXPECT_EQ(files_under(stage).size(), 6u);

    ASSERT_EQ(run(make + "PREFIX=/opt/q uninstall"), 0);
    EXPECT_EQ(files_under(stage), std::set<std::string>{"opt/q/share/doc/other/README"});
    EXPECT_FALSE(fs::exists(stage / "opt/q/share/doc/quarlet"));
}
