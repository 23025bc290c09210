// SPDX-License-Identifier: MIT
#pragma once
// Where the test font is. The tests check DejaVu Sans Mono's exact metrics and
// pixels, so it is that font, wherever the system keeps it: the first of the
// program's own fallback locations for it that holds it. A test that needs it
// starts with QUARLET_SKIP_WITHOUT_TEST_FONT(), which skips it, saying why, on
// a system without the font (a build chroot, say).

#include <filesystem>
#include <string>

namespace test_support {

// DejaVu Sans Mono's places among the program's fallback font paths
// (font_test checks that they are all of them).
inline constexpr const char* TEST_FONT_LOCATIONS[] = {
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
};

inline const char* find_test_font() {
    for (const char* path : TEST_FONT_LOCATIONS) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            return path;
    }
    // Named in the messages of the tests that cannot run.
    return "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
}

inline const char* const TEST_FONT_PATH = find_test_font();

// Empty when the test font is there; otherwise why the tests that need it skip.
inline std::string missing_test_font() {
    std::error_code error;
    if (std::filesystem::is_regular_file(TEST_FONT_PATH, error))
        return {};
    return std::string("DejaVu Sans Mono is not installed (looked for ") + TEST_FONT_PATH +
           " and the other DejaVu locations of the fallback list; Debian: fonts-dejavu-core)";
}

} // namespace test_support

// Skips the test when the test font is missing (from a test body or SetUp).
#define QUARLET_SKIP_WITHOUT_TEST_FONT()                                                           \
    if (const std::string missing = ::test_support::missing_test_font(); !missing.empty())         \
    GTEST_SKIP() << missing
