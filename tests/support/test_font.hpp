// SPDX-License-Identifier: MIT
#pragma once
// The font the drawing tests and benchmarks use, parsed once per process.
//
// The tests check DejaVu Sans Mono's exact metrics and pixels, so it is that
// font, wherever the system keeps it: the first of the program's own fallback
// locations that holds it. A test that needs it starts with
// QUARLET_SKIP_WITHOUT_TEST_FONT(), which skips it, saying why, on a system
// without the font (a build chroot, say).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "drawing/font.hpp"
#include "fontfind/find_font.hpp"

namespace test_support {

inline const char* find_test_font() {
    for (const char* path : FALLBACK_FONT_PATHS) {
        std::error_code error;
        if (std::string_view(path).ends_with("/DejaVuSansMono.ttf") &&
            std::filesystem::is_regular_file(path, error))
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

// The parsed font, or nullptr with the reason in *why.
inline Font* test_font(std::string* why = nullptr) {
    static std::string reason;
    static std::optional<Font> font = []() -> std::optional<Font> {
        auto bytes = read_font_file(TEST_FONT_PATH);
        if (!bytes) {
            reason = bytes.error().text;
            return std::nullopt;
        }
        auto parsed = parse_font(std::move(*bytes));
        if (!parsed) {
            reason = parsed.error().text;
            return std::nullopt;
        }
        return std::move(*parsed);
    }();
    if (why != nullptr)
        *why = reason;
    return font ? &*font : nullptr;
}

} // namespace test_support

// Skips the test when the test font is missing (from a test body or SetUp).
#define QUARLET_SKIP_WITHOUT_TEST_FONT()                                                           \
    if (const std::string missing = ::test_support::missing_test_font(); !missing.empty())         \
    GTEST_SKIP() << missing
