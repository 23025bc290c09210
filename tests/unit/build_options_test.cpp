// SPDX-License-Identifier: MIT
// The build as a distribution configures it: its own flags and an empty build
// type, the C++ runtime shared. Only CMake's configuration is run, in a
// scratch directory; nothing is compiled.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../support/shell_run.hpp"
#include "../support/temp_dir.hpp"
#include "cli_run.hpp"

namespace fs = std::filesystem;

TEST(BuildOptions, AnEmptyBuildTypeAndASharedRuntimeLeaveOnlyTheGivenFlags) {
    const test_support::TempDir scratch("quarlet-configure");
    const fs::path build = scratch.path() / "obj";
    const test_support::ShellRun configure = test_support::shell_run(
        "env -u CMAKE_BUILD_TYPE -u CMAKE_GENERATOR CXXFLAGS='-O1 -DDISTRIBUTION_FLAG' "
        "cmake -S '" QUARLET_SOURCE_DIR "' -B '" +
        build.string() +
        "' -G 'Unix Makefiles' -DCMAKE_CXX_COMPILER='" QUARLET_CXX_COMPILER "' "
        "-DCMAKE_BUILD_TYPE= -DQUARLET_STATIC_RUNTIME=OFF -DQUARLET_CCACHE=OFF 2>&1");
    ASSERT_EQ(configure.status, 0) << configure.output;

    // The empty build type is kept, and no build type's flags are added to
    // the distribution's.
    const std::string cache = cli::read_file(build / "CMakeCache.txt");
    EXPECT_NE(cache.find("\nCMAKE_BUILD_TYPE:STRING=\n"), std::string::npos);
    const std::string flags = cli::read_file(build / "CMakeFiles/quarlet_core.dir/flags.make");
    EXPECT_NE(flags.find("-O1 -DDISTRIBUTION_FLAG"), std::string::npos) << flags;
    for (const char* added : {"-O3", "-O2", "-DNDEBUG", "-g "})
        EXPECT_EQ(flags.find(added), std::string::npos) << added << " in " << flags;

    // The program links the shared C++ runtime.
    const std::string link = cli::read_file(build / "CMakeFiles/quarlet.dir/link.txt");
    ASSERT_NE(link.find(" -o quarlet "), std::string::npos) << link;
    EXPECT_EQ(link.find("-static-libstdc++"), std::string::npos) << link;
    EXPECT_EQ(link.find("-static-libgcc"), std::string::npos) << link;
}
