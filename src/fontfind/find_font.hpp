// SPDX-License-Identifier: MIT
#pragma once
// Finding the one font file of the run: the configured file, fontconfig's
// answer or the fixed list, each read with a size limit and parsed.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/spawn.hpp"
#include "drawing/font.hpp"

inline constexpr std::uint64_t MAX_FONT_FILE_SIZE = 10485760;

inline constexpr const char* FALLBACK_FONT_PATHS[] = {
    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/liberation-mono/LiberationMono-Regular.ttf",
    "/usr/share/fonts/TTF/LiberationMono-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf",
    "/usr/share/fonts/noto/NotoSansMono-Regular.ttf",
    "/usr/share/fonts/google-noto/NotoSansMono-Regular.ttf",
};

// The font file, checked against MAX_FONT_FILE_SIZE: a regular file kept
// open, anything else (a pipe, a device) read whole, without waiting longer
// than READ_WAIT_MS. The error's text is the reason shown to the user.
std::expected<FontData, Error> open_font_file(const std::string& path);

// fontconfig's answer for "monospace", or nothing.
std::optional<std::string> query_monospace_font();

// fontconfig asked for "monospace" without waiting for its answer, when no
// font is configured; find_font reads the answer. Meanwhile the program may
// do other work (open the display) while fc-match runs.
struct FontQuery {
    std::optional<OutputCapture> capture;
};
FontQuery start_font_query(const std::optional<std::string>& configured);

// The font of the run and the file it came from.
struct ChosenFont {
    std::string path;
    // The parsed face, or the "Failed to parse font" error: a file the user
    // named is taken whatever it holds, a discovered one only when it parses.
    std::expected<Font, Error> font;
};

// The font of the run: the configured file; otherwise fontconfig's answer or
// else the first file of the fixed list that can be read and parsed.
std::expected<ChosenFont, Error>
find_font(const std::optional<std::string>& configured,
          std::span<const char* const> fallback_paths = FALLBACK_FONT_PATHS);
// The same, with fontconfig's answer from a query started earlier.
std::expected<ChosenFont, Error>
find_font(const std::optional<std::string>& configured, FontQuery query,
          std::span<const char* const> fallback_paths = FALLBACK_FONT_PATHS);
