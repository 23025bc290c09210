// SPDX-License-Identifier: MIT
#pragma once
// Parsing the one font file of the run (finding and reading it is fontfind/'s work).

#include <cstdint>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/error.hpp"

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
