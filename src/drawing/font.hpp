// SPDX-License-Identifier: MIT
#pragma once
// Parsing the one font file of the run (finding and reading it is fontfind/'s work).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "base/error.hpp"
#include "base/file_read.hpp"
#include "base/unique_fd.hpp"

// A FreeType library and the one face opened in it, owned together: the face
// is closed before its library, always. Empty (nullptr) when nothing is open.
class FreeTypeFace {
  public:
    FreeTypeFace() = default;
    FreeTypeFace(FT_Library library, FT_Face face) : library_(library), face_(face) {}
    FreeTypeFace(FreeTypeFace&& other) noexcept
        : library_(std::exchange(other.library_, nullptr)),
          face_(std::exchange(other.face_, nullptr)) {}
    FreeTypeFace& operator=(FreeTypeFace&& other) noexcept {
        if (this != &other) {
            reset();
            library_ = std::exchange(other.library_, nullptr);
            face_ = std::exchange(other.face_, nullptr);
        }
        return *this;
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    ~FreeTypeFace() { reset(); }

    FT_Face get() const { return face_; }
    FT_Face operator->() const { return face_; }
    FT_Library library() const { return library_; }
    explicit operator bool() const { return face_ != nullptr; }
    friend bool operator==(const FreeTypeFace& open, std::nullptr_t) {
        return open.face_ == nullptr;
    }

    // Closes the face, then the library.
    void reset();

  private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// One glyph at one pixel size, from its unhinted outline in font units.
struct GlyphShape {
    bool has_outline = false;                     // the glyph slot holds an outline with points
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0; // exact outline bounds, pixels, y up
    std::int32_t left = 0, bottom = 0;            // floor(xmin), floor(ymin)
    std::uint32_t width = 0, height = 0;          // the coverage bitmap
    float advance = 0;                            // unrounded advance, pixels
};

// A glyph measured at one pixel size and, once it has been drawn and is small
// enough, its whole coverage bitmap (width × height bytes, row 0 at the top).
// Glyphs land at whole pixels, so the bitmap is the same wherever it goes.
struct CachedGlyph {
    GlyphShape shape;
    bool has_bitmap = false;
    std::vector<std::uint8_t> bitmap;
};

// The glyphs the faces draw, keyed by glyph index and pixel size. The cache
// never holds more than GLYPH_CACHE_MAX_ENTRIES glyphs nor more than
// GLYPH_CACHE_MAX_BYTES (bitmaps plus GLYPH_CACHE_ENTRY_COST per glyph); it
// starts afresh when one more would pass either bound. A bitmap larger than
// GLYPH_CACHE_MAX_BITMAP is never kept: such a glyph is rasterized, as far as
// it is visible, each time it is drawn.
inline constexpr std::size_t GLYPH_CACHE_MAX_ENTRIES = 512;
inline constexpr std::size_t GLYPH_CACHE_MAX_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t GLYPH_CACHE_MAX_BITMAP = std::size_t{64} << 10;
inline constexpr std::size_t GLYPH_CACHE_ENTRY_COST = 128;

struct GlyphCache {
    bool enabled = true; // off: every glyph is measured and rasterized each time
    // The font file changed under the program: the glyphs held are another
    // font's. They are no longer used and are dropped before the next text.
    bool stale = false;
    std::unordered_map<std::uint64_t, CachedGlyph> glyphs;
    std::size_t bytes = 0;
};

// FreeType's reader of a font file, through the file's kept block (see
// BlockCachedFile). `record` comes first: FreeType hands its address back to
// the read function, which finds the rest from it.
struct FontStream {
    FT_StreamRec record{};
    BlockCachedFile file;
    timespec modified{}; // the file's modification time when its size was taken
};

// The parsed face 0 of a font file. FreeType reads the outlines straight from
// `bytes` or through `stream` from `file`, so the face must close before them:
// it is declared first, so that moving a font over another closes the old face
// before the old data goes, and the destructor closes it before the members
// go. Moving keeps the data where the face reads it (the bytes' buffer, the
// stream on the heap, the descriptor). Once every glyph the faces draw is
// cached, the FreeType face (and its copies of the font's tables) can be
// closed; font_face opens it again when a glyph is missing. The text
// operations change the font (its glyph cache, its face opened again), so
// they take it as non-const.
struct Font {
    FreeTypeFace face;
    std::vector<std::uint8_t> bytes;
    UniqueFd file;
    std::unique_ptr<FontStream> stream;
    bool face_used = false; // font_face was called since close_idle_face
    bool face_lost = false; // the data did not open as the same face this pass
    // Filled by the text operations as they meet glyphs.
    GlyphCache glyphs;
    // Looked up once, when the font is parsed: the glyph of each ASCII
    // character and the measures that every text needs, so that a text whose
    // glyphs are cached is drawn without a call into FreeType.
    // Taken again when the font file is rewritten under the program.
    std::array<FT_UInt, 128> ascii_glyphs{};
    float units_per_em = 0;
    float ascender = 0; // hhea's, in font units (the face's without one)

    Font() = default;
    Font(Font&&) noexcept = default;
    Font& operator=(Font&&) noexcept = default;
    ~Font() { face.reset(); }
};

// A font file's contents: a regular file kept open (its size as it was when
// it was opened), which FreeType reads piece by piece as it needs them, or the
// bytes themselves (what a pipe or a device gave, or a test's own font).
struct FontData {
    std::vector<std::uint8_t> bytes;
    UniqueFd file; // when open, the font is read from here and `bytes` is unused
    std::uint64_t file_size = 0;
};

// Checks the font's structure (signature, collection header, table directory,
// head/hhea/maxp) and parses face 0; the error's text is the reason shown
// after "Failed to parse font: ". A file that shrinks or changes later only
// makes the glyphs that are read from it afterwards fail to load.
std::expected<Font, Error> parse_font(FontData data);
std::expected<Font, Error> parse_font(std::vector<std::uint8_t> bytes);

// The font's FreeType face, opened again from the font's data when it was
// closed. A font file that was rewritten since (a package update copying a
// new version over it) is read anew from what it holds now: its measures are
// taken again, the glyphs cached from the old contents are marked stale, and
// one line on standard error says so. nullptr when the data does not open as
// a face, in which case glyphs that are not cached are not drawn.
FT_Face font_face(Font& font);

// While the face is open, reads the font anew (as font_face does) when its
// file was rewritten since it was opened. Only for the start of a text
// operation: the face and the glyphs loaded into it may change.
void check_font_file(Font& font);

// Closes the FreeType face unless font_face was called since the last call;
// true when it closed it. The glyph cache and the parse-time measures stay.
// Called once a pass: a face that could not be opened is tried again after it.
bool close_idle_face(Font& font);
// Closes the FreeType face now, used or not (once every glyph wanted is
// cached); true when there was one to close.
bool close_face(Font& font);
