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

using CheckRun = support::ShellRun;

// Runs the check over `src`, with its standard output and error together.
CheckRun check_layers(const fs::path& src) {
    return support::shell_run("'" QUARLET_SOURCE_DIR "/scripts/check-layers' '" + src.string() +
                              "' 2>&1");
}

// A copy of the tree's src/ in `scratch`.
fs::path copy_of_sources(const support::TempDir& scratch) {
    const fs::path src = scratch.path() / "src";
    fs::copy(QUARLET_SOURCE_DIR "/src", src, fs::copy_options::recursive);
    return src;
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
        {"drawing/speaks.cpp", "// draws with xcb_put_image", "drawing/speaks.cpp mentions xcb"},
        {"x11/paints.cpp", "#include \"drawing/dock_face.hpp\"",
         "x11/paints.cpp includes drawing/dock_face.hpp; x11/ takes from drawing/ only "
         "pixel_buffer.hpp"},
        {"x11/popup.hpp", " # include \"drawing/font.hpp\"",
         "x11/popup.hpp includes drawing/font.hpp; x11/ takes from drawing/ only pixel_buffer.hpp"},
        {"x11/pushes.cpp", "#include \"drawing/pixel_buffer.hpp\"", nullptr},
    };
    support::TempDir scratch("quarlet-layers");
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
    support::TempDir scratch("quarlet-layers");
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
