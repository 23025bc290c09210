// SPDX-License-Identifier: MIT
// scripts/check-licence-lines run over copies of the tree outside any git
// checkout, as in an unpacked release tarball.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../support/shell_run.hpp"
#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Runs the copy of the check in `tree`, with its standard output and error
// together, where git finds no repository.
test_support::ShellRun check_licence_lines(const fs::path& tree) {
    return test_support::shell_run("cd '" + tree.string() + "' && GIT_CEILING_DIRECTORIES='" +
                                   tree.parent_path().string() +
                                   "' scripts/check-licence-lines 2>&1");
}

// The files the check looks at, copied from the tree into `scratch`/tree.
fs::path copy_of_tree(const test_support::TempDir& scratch) {
    const fs::path tree = scratch.path() / "tree";
    fs::create_directories(tree);
    for (const char* part : {"src", "scripts", "man", "bench", "CMakeLists.txt", "Makefile"})
        fs::copy(fs::path(QUARLET_SOURCE_DIR) / part, tree / part, fs::copy_options::recursive);
    // The fuzz targets without their corpora.
    fs::create_directories(tree / "fuzz");
    for (const auto& entry : fs::directory_iterator(fs::path(QUARLET_SOURCE_DIR) / "fuzz"))
        if (entry.is_regular_file())
            fs::copy(entry.path(), tree / "fuzz");
    fs::create_directories(tree / "tests/unit");
    fs::copy(fs::path(QUARLET_SOURCE_DIR) / "tests/CMakeLists.txt", tree / "tests");
    fs::create_directories(tree / ".ci");
    return tree;
}

} // namespace

TEST(LicenceCheck, WorksOutsideGitAndNamesEachFileWithoutTheLine) {
    const test_support::TempDir scratch("quarlet-licence");
    const fs::path tree = copy_of_tree(scratch);

    const test_support::ShellRun clean = check_licence_lines(tree);
    EXPECT_EQ(clean.status, 0) << clean.output;
    EXPECT_EQ(clean.output, "");

    // One file without the line, one with it too far down, one empty; fixtures
    // and the window managers' files need none.
    std::ofstream(tree / "src/base/no_line.cpp") << "int x;\n";
    std::ofstream(tree / "tests/unit/late_test.cpp")
        << "// one\n// two\n// three\n// SPDX-License-Identifier: MIT\n";
    std::ofstream(tree / "scripts/empty");
    fs::create_directories(tree / "tests/fixtures");
    std::ofstream(tree / "tests/fixtures/data") << "no line\n";
    const test_support::ShellRun faulty = check_licence_lines(tree);
    EXPECT_EQ(faulty.status, 1);
    EXPECT_EQ(faulty.output, "check-licence-lines: no SPDX line in:\n"
                             "scripts/empty\n"
                             "src/base/no_line.cpp\n"
                             "tests/unit/late_test.cpp\n");
}

// A tarball unpacked inside another git checkout (a home directory kept in
// git, say) is checked from its files on disk, not from that checkout's list,
// which holds none of them.
TEST(LicenceCheck, WorksInsideAnotherGitCheckout) {
    if (test_support::shell_run("git --version >/dev/null 2>&1").status != 0)
        GTEST_SKIP() << "git is not installed: no other checkout to unpack the tree in";
    const test_support::TempDir scratch("quarlet-licence");
    const fs::path tree = copy_of_tree(scratch);
    const test_support::ShellRun init =
        test_support::shell_run("git init -q '" + scratch.path().string() + "' 2>&1");
    ASSERT_EQ(init.status, 0) << init.output;
    const test_support::ShellRun run =
        test_support::shell_run("cd '" + tree.string() + "' && scripts/check-licence-lines 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
}

// Run from somewhere that is not the project's tree, it fails saying so
// instead of passing having checked nothing.
TEST(LicenceCheck, FailsSayingWhyWhereThereIsNoTree) {
    const test_support::TempDir scratch("quarlet-licence");
    const fs::path tree = scratch.path() / "tree";
    fs::create_directories(tree / "scripts");
    fs::copy(fs::path(QUARLET_SOURCE_DIR) / "scripts/check-licence-lines", tree / "scripts");
    const test_support::ShellRun run = check_licence_lines(tree);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("does not look like Quarlet's source tree; nothing checked"),
              std::string::npos)
        << run.output;
}
