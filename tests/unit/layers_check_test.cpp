// SPDX-License-Identifier: MIT
// scripts/check-layers run over copies of the source tree, each with one fault
// put in.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "../support/shell_run.hpp"
#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace {

using CheckRun = test_support::ShellRun;

// Runs the check over `src`, with its standard output and error together.
CheckRun check_layers(const fs::path& src) {
    return test_support::shell_run("'" QUARLET_SOURCE_DIR "/scripts/check-layers' '" +
                                   src.string() + "' 2>&1");
}

// A copy of the tree's src/ in `scratch`.
fs::path copy_of_sources(const test_support::TempDir& scratch) {
    const fs::path src = scratch.path() / "src";
    fs::copy(QUARLET_SOURCE_DIR "/src", src, fs::copy_options::recursive);
    return src;
}

// A copy of the tree's src/, tests/, fuzz/ (without its corpus) and bench/ in `scratch`.
fs::path copy_of_tree_for_layers(const test_support::TempDir& scratch) {
    const fs::path src = copy_of_sources(scratch);
    for (const char* top : {"tests", "bench"})
        fs::copy(fs::path(QUARLET_SOURCE_DIR) / top, scratch.path() / top,
                 fs::copy_options::recursive);
    fs::create_directory(scratch.path() / "fuzz");
    for (const auto& entry : fs::directory_iterator(QUARLET_SOURCE_DIR "/fuzz"))
        if (entry.is_regular_file())
            fs::copy(entry.path(), scratch.path() / "fuzz" / entry.path().filename());
    return src;
}

std::set<std::string> lines_of(const std::string& output) {
    std::istringstream lines(output);
    std::set<std::string> found;
    for (std::string line; std::getline(lines, line);)
        found.insert(line);
    return found;
}

std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(LayersCheck, NamesEachOffenderAndNothingElse) {
    // One copy of the tree with every fault put in at once (the tree as it is
    // passes: that is the "layers" test).
    struct Fault {
        const char* file; // relative to src/; appended to, or made
        const char* line;
        const char* finding; // the line the check prints; none for a file that may
    } faults[] = {
        {"frame/new_events.cpp", "#include <xcb/xcb.h>",
         "frame/new_events.cpp includes an xcb header, which only x11/ may"},
        {"main.cpp", "#include <xcb/xproto.h>",
         "main.cpp includes an xcb header, which only x11/ may"},
        {"config/settings.hpp", "  #  include <xcb/xcb.h>",
         "config/settings.hpp includes an xcb header, which only x11/ may"},
        {"x11/more.cpp", "#include <xcb/xcb.h>", nullptr},
        {"base/upward.cpp", "#include \"frame/run.hpp\"",
         "base/upward.cpp includes frame/, which is not below base/"},
        {"fontfind/sideways.cpp", "#include \"x11/popup.hpp\"",
         "fontfind/sideways.cpp includes x11/, which is not below fontfind/"},
        {"x11/finds.cpp", "#include \"fontfind/find_font.hpp\"",
         "x11/finds.cpp includes fontfind/, which is not below x11/"},
        {"fontfind/samples.cpp", "#include \"sampling/cpu_sampler.hpp\"",
         "fontfind/samples.cpp includes sampling/, which is not below fontfind/"},
        {"drawing/finds.cpp", "#include \"fontfind/find_font.hpp\"",
         "drawing/finds.cpp includes fontfind/, which is not below drawing/"},
        {"fontfind/parses.cpp", "#include \"drawing/font.hpp\"", nullptr},
        {"drawing/speaks.cpp", "// draws with xcb_put_image", "drawing/speaks.cpp mentions xcb"},
        {"x11/paints.cpp", "#include \"drawing/dock_face.hpp\"",
         "x11/paints.cpp includes drawing/dock_face.hpp; x11/ takes from drawing/ only "
         "pixel_buffer.hpp"},
        {"x11/popup.hpp", " # include \"drawing/font.hpp\"",
         "x11/popup.hpp includes drawing/font.hpp; x11/ takes from drawing/ only pixel_buffer.hpp"},
        {"x11/pushes.cpp", "#include \"drawing/pixel_buffer.hpp\"", nullptr},
    };
    test_support::TempDir scratch("quarlet-layers");
    const fs::path src = copy_of_sources(scratch);
    std::set<std::string> expected;
    for (const Fault& fault : faults) {
        std::ofstream(src / fault.file, std::ios::app) << fault.line << "\n";
        if (fault.finding)
            expected.insert(fault.finding);
    }
    CheckRun run = check_layers(src);
    EXPECT_EQ(run.status, 1);
    std::istringstream lines(run.output);
    std::set<std::string> findings;
    for (std::string line; std::getline(lines, line);)
        findings.insert(line);
    EXPECT_EQ(findings, expected) << run.output;
}

TEST(LayersCheck, AFileThatStopsIncludingXcbMustLeaveTheAllowList) {
    test_support::TempDir scratch("quarlet-layers");
    const fs::path src = copy_of_sources(scratch);
    // Every file outside x11/ that still includes an xcb header loses those lines.
    std::set<std::string> expected;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string name = fs::relative(entry.path(), src).string();
        if (!entry.is_regular_file() || name.starts_with("x11/"))
            continue;
        std::istringstream lines(text_of(entry.path()));
        std::string kept, line;
        bool dropped = false;
        while (std::getline(lines, line)) {
            if (line.starts_with("#include <xcb/"))
                dropped = true;
            else
                kept += line + "\n";
        }
        if (!dropped)
            continue;
        std::ofstream(entry.path(), std::ios::trunc) << kept;
        expected.insert(name);
    }
    CheckRun run = check_layers(src);
    EXPECT_EQ(run.status, expected.empty() ? 0 : 1) << run.output;
    std::istringstream findings(run.output);
    std::string finding;
    std::set<std::string> named;
    while (std::getline(findings, finding)) {
        EXPECT_NE(finding.find(" no longer includes an xcb header: take it off XCB_ALLOWED"),
                  std::string::npos)
            << finding;
        named.insert(finding.substr(0, finding.find(' ')));
    }
    EXPECT_EQ(named, expected);
}

TEST(LayersCheck, TestsReachOnlyWhatTheirLayerMayUse) {
    // Each fault is a file made in a copy of the whole tree (the tree as it
    // is passes).
    struct Fault {
        const char* file; // relative to the tree; made
        const char* text;
        const char* finding; // none for a file that may
    } faults[] = {
        // A helper that needs X, shared by tests of several layers.
        {"tests/support/needs_x.hpp", "#include \"x11/popup.hpp\"\n", nullptr},
        {"tests/unit/drawing_with_x_test.cpp",
         "#include \"../support/needs_x.hpp\"\n#include \"drawing/text.hpp\"\n",
         "tests/unit/drawing_with_x_test.cpp reaches x11/ through tests/support/needs_x.hpp, "
         "which a test of drawing/ may not use"},
        // Through a helper that includes the one that needs X.
        {"tests/support/outer.hpp", "#include \"needs_x.hpp\"\n", nullptr},
        {"tests/unit/config_with_x_test.cpp",
         "#include \"config/settings.hpp\"\n#include \"../support/outer.hpp\"\n",
         "tests/unit/config_with_x_test.cpp reaches x11/ through tests/support/outer.hpp, "
         "which a test of config/ may not use"},
        // A test that includes x11/ itself is a test of x11/.
        {"tests/unit/x_test.cpp",
         "#include \"x11/upload.hpp\"\n#include \"../support/needs_x.hpp\"\n", nullptr},
        // A drawing test may reach what drawing/ uses, and what that uses.
        {"tests/support/settings_helper.hpp", "#include \"config/settings.hpp\"\n", nullptr},
        {"tests/unit/face_test.cpp",
         "#include \"drawing/dock_face.hpp\"\n#include \"../support/settings_helper.hpp\"\n",
         nullptr},
        // A test of both fontfind/ and x11/ stands above both.
        {"tests/unit/both_test.cpp",
         "#include \"fontfind/find_font.hpp\"\n#include \"x11/upload.hpp\"\n"
         "#include \"../support/needs_x.hpp\"\n#include \"../support/busy_sampler.hpp\"\n",
         nullptr},
        {"fuzz/drawing_fuzz.cpp",
         "#include \"drawing/text.hpp\"\n#include \"../tests/support/needs_x.hpp\"\n",
         "fuzz/drawing_fuzz.cpp reaches x11/ through tests/support/needs_x.hpp, which a test of "
         "drawing/ may not use"},
        {"bench/sampler_bench.cpp",
         "#include \"sampling/cpu_sampler.hpp\"\n#include \"../tests/support/test_font.hpp\"\n",
         "bench/sampler_bench.cpp reaches drawing/ through tests/support/test_font.hpp, which a "
         "test of sampling/ may not use"},
        {"tests/unit/harness_test.cpp", "#include \"../integration/harness.hpp\"\n",
         "tests/unit/harness_test.cpp includes tests/integration/harness.hpp; only the "
         "integration tests use their harness"},
        {"tests/support/upward.hpp", "#include \"../unit/cli_run.hpp\"\n",
         "tests/support/upward.hpp includes tests/unit/cli_run.hpp; tests/support/ stands below "
         "the tests"},
        // The integration tests run the program as a whole.
        {"tests/integration/drawn_test.cpp",
         "#include \"drawing/text.hpp\"\n#include \"../support/needs_x.hpp\"\n", nullptr},
    };
    test_support::TempDir scratch("quarlet-layers");
    const fs::path src = copy_of_tree_for_layers(scratch);
    std::set<std::string> expected;
    for (const Fault& fault : faults) {
        std::ofstream(scratch.path() / fault.file) << fault.text;
        if (fault.finding)
            expected.insert(fault.finding);
    }
    CheckRun run = check_layers(src);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(lines_of(run.output), expected) << run.output;
}
