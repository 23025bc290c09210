// SPDX-License-Identifier: MIT
#pragma once
// Finding, reading and parsing the one font file of the run.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/error.hpp"
#include "config/settings.hpp"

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

struct FtLibraryDeleter {
    void operator()(FT_Library library) const;
};
struct FtFaceDeleter {
    void operator()(FT_Face face) const;
};

// The parsed face 0 of a font file. FreeType reads the outlines straight from
// `bytes`, so the members are declared in the order that tears them down safely.
struct Font {
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter> library;
    std::unique_ptr<FT_FaceRec_, FtFaceDeleter> face;

    Font() = default;
    Font(Font&&) noexcept = default;
    // Member-wise assignment would free the old library (and with it the old
    // face) before the old face itself; the old font goes face first here.
    Font& operator=(Font&& other) noexcept {
        if (this != &other) {
            face.reset();
            library.reset();
            bytes = std::move(other.bytes);
            library = std::move(other.library);
            face = std::move(other.face);
        }
        return *this;
    }
};

// Checks the font's structure (signature, collection header, table directory,
// head/hhea/maxp) and parses face 0; the error's text is the reason shown
// after "Failed to parse font: ".
std::expected<Font, Error> parse_font(std::vector<std::uint8_t> bytes);

// The whole file; the error's text is the reason shown to the user.
std::expected<std::vector<std::uint8_t>, Error> read_font_file(const std::string& path);

// fontconfig's answer for "monospace", or nothing.
std::optional<std::string> query_monospace_font();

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
find_font(const Settings& settings,
          std::span<const char* const> fallback_paths = FALLBACK_FONT_PATHS);

// find_font's parsed font, or either failure.
std::expected<Font, Error> load_font(const Settings& settings);
