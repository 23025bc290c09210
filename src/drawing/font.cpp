// SPDX-License-Identifier: MIT
#include "drawing/font.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "base/error.hpp"
#include "base/output.hpp"

#include FT_TRUETYPE_TABLES_H

void FreeTypeFace::reset() {
    if (face_ != nullptr)
        FT_Done_Face(std::exchange(face_, nullptr));
    if (library_ != nullptr)
        FT_Done_FreeType(std::exchange(library_, nullptr));
}

namespace {

// ---------------------------------------------------------------------------
// Structure check of the font file before FreeType sees it

constexpr const char* OUT_OF_BOUNDS = "An attempt to read out of bounds detected.";
constexpr const char* BAD_SIGNATURE =
    "Face data must start with 0x00010000, 0x74727565, 0x4F54544F or 0x74746366.";
constexpr const char* NO_SUCH_FACE =
    "The face index is larger than the number of faces in the font.";

constexpr std::uint32_t tag(const char (&t)[5]) {
    return (std::uint32_t{static_cast<unsigned char>(t[0])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(t[1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(t[2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(t[3])};
}

constexpr std::uint32_t SFNT_TRUETYPE = 0x00010000;
constexpr std::uint32_t SFNT_APPLE = tag("true");
constexpr std::uint32_t SFNT_CFF = tag("OTTO");
constexpr std::uint32_t SFNT_COLLECTION = tag("ttcf");

// Reads the font's numbers either from its bytes or from its file (with
// pread, so a file that shrank under it reads as ending early).
class Reader {
  public:
    explicit Reader(const std::vector<std::uint8_t>& bytes)
        : bytes_(bytes.data()), size_(bytes.size()) {}
    Reader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // `count` bytes at `at` into `out`, or false when they cannot be had.
    bool read(std::uint64_t at, std::size_t count, std::uint8_t* out) const {
        if (!has(at, count))
            return false;
        if (count == 0)
            return true;
        if (bytes_ != nullptr) {
            std::memcpy(out, bytes_ + at, count);
            return true;
        }
        return read_at(fd_, at, count, out) == count;
    }
    // 0 when the bytes cannot be read (only a file that shrank since it was
    // opened gives that; later checks then find it too short).
    std::uint16_t u16(std::uint64_t at) const {
        std::uint8_t b[2] = {};
        read(at, 2, b);
        return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        std::uint8_t b[4] = {};
        read(at, 4, b);
        return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
               (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
    }

  private:
    const std::uint8_t* bytes_ = nullptr;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

struct RequiredTable {
    std::uint32_t tag;
    std::uint32_t min_length;
    const char* reason;
};

constexpr RequiredTable REQUIRED_TABLES[] = {
    {tag("head"), 54, "The head table is missing or malformed."},
    {tag("hhea"), 36, "The hhea table is missing or malformed."},
    {tag("maxp"), 6, "The maxp table is missing or malformed."},
};

// Checks what FreeType would either word differently or wrongly accept:
// the signature, a collection's face 0, the table directory and the tables
// every face needs. Returns the reason text of the first fault.
std::optional<std::string> check_font_structure(const Reader& in) {
    if (!in.has(0, 4))
        return OUT_OF_BOUNDS;
    std::uint64_t face_offset = 0;
    std::uint32_t signature = in.u32(0);
    if (signature == SFNT_COLLECTION) {
        // tag, major, minor, numFonts, then one 32-bit offset per font.
        if (!in.has(0, 12))
            return OUT_OF_BOUNDS;
        if (in.u32(8) == 0)
            return NO_SUCH_FACE;
        if (!in.has(12, 4))
            return OUT_OF_BOUNDS;
        face_offset = in.u32(12);
        if (!in.has(face_offset, 4))
            return OUT_OF_BOUNDS;
        signature = in.u32(face_offset);
    }
    if (signature != SFNT_TRUETYPE && signature != SFNT_APPLE && signature != SFNT_CFF)
        return BAD_SIGNATURE;

    // Offset table: version, numTables, searchRange, entrySelector, rangeShift;
    // then 16-byte records: tag, checksum, offset, length.
    if (!in.has(face_offset, 12))
        return OUT_OF_BOUNDS;
    std::uint16_t table_count = in.u16(face_offset + 4);
    std::uint64_t records = face_offset + 12;
    if (!in.has(records, std::uint64_t{table_count} * 16))
        return OUT_OF_BOUNDS;
    // The directory read in one go (at most 1 MiB), then looked through.
    std::vector<std::uint8_t> directory(std::size_t{table_count} * 16);
    if (!in.read(records, directory.size(), directory.data()))
        return OUT_OF_BOUNDS;
    Reader table_records(directory);

    for (const RequiredTable& required : REQUIRED_TABLES) {
        bool found = false;
        for (std::uint16_t i = 0; i < table_count && !found; ++i) {
            std::uint64_t record = std::uint64_t{i} * 16;
            if (table_records.u32(record) != required.tag)
                continue;
            found = true;
            std::uint32_t offset = table_records.u32(record + 8);
            std::uint32_t length = table_records.u32(record + 12);
            if (length < required.min_length || !in.has(offset, length))
                return required.reason;
            if (required.tag == tag("head")) {
                // Every scaled coordinate divides by unitsPerEm.
                std::uint16_t units_per_em = in.u16(std::uint64_t{offset} + 18);
                if (units_per_em < 16 || units_per_em > 16384)
                    return required.reason;
            }
        }
        if (!found)
            return required.reason;
    }
    return std::nullopt;
}

struct FreeTypeMessage {
    int code;
    const char* text;
};

// FreeType's own error texts, taken from its error list.
#undef FTERRORS_H_
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST constexpr FreeTypeMessage FREETYPE_MESSAGES[] = {
#define FT_ERROR_END_LIST                                                                          \
    }                                                                                              \
    ;
#include FT_ERRORS_H

std::string freetype_reason(FT_Error error) {
    std::string code = std::to_string(error);
    for (const FreeTypeMessage& message : FREETYPE_MESSAGES) {
        if (message.code == FT_ERROR_BASE(error))
            return std::string("FreeType cannot load the face: ") + message.text + " (error " +
                   code + ")";
    }
    return "FreeType cannot load the face (error " + code + ")";
}

// FreeType's reader of a font kept as a file: a short read (the file shrank)
// is an error FreeType reports for the one glyph or table it wanted.
unsigned long read_font_stream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                               unsigned long count) {
    if (count == 0) // a seek: 0 when the position is inside the font
        return offset <= stream->size ? 0 : 1;
    if (offset > stream->size)
        return 0;
    count = std::min<unsigned long>(count, stream->size - offset);
    auto* font_stream = reinterpret_cast<FontStream*>(stream);
    return read_cached(font_stream->file, offset, count, buffer);
}

// Opens FreeType and face 0 of the font's data into font.face.
std::expected<void, Error> open_face(Font& font) {
    FT_Library library = nullptr;
    if (FT_Error error = FT_Init_FreeType(&library))
        return std::unexpected(message_error(freetype_reason(error)));

    FT_Open_Args args{};
    if (font.stream) {
        font.stream->record.pos = 0;
        forget_block(font.stream->file);
        args.flags = FT_OPEN_STREAM;
        args.stream = &font.stream->record;
    } else {
        args.flags = FT_OPEN_MEMORY;
        args.memory_base = font.bytes.data();
        args.memory_size = static_cast<FT_Long>(font.bytes.size());
    }
    FT_Face face = nullptr;
    if (FT_Error error = FT_Open_Face(library, &args, 0, &face)) {
        FT_Done_FreeType(library);
        return std::unexpected(message_error(freetype_reason(error)));
    }
    font.face = FreeTypeFace(library, face);
    if (!FT_IS_SCALABLE(face))
        return std::unexpected(message_error("The font has no scalable outlines."));
    return {};
}

// The measures every text needs, taken from the open face.
void take_measures(Font& font) {
    FT_Face face = font.face.get();
    for (FT_ULong c = 0; c < font.ascii_glyphs.size(); ++c)
        font.ascii_glyphs[c] = FT_Get_Char_Index(face, c);
    font.units_per_em = static_cast<float>(face->units_per_EM);
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    font.ascender = static_cast<float>(hhea ? hhea->Ascender : face->ascender);
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the kept font file has another size or modification time than
// when it was last read; the new ones are recorded.
bool file_changed(FontStream& stream) {
    struct stat st {};
    if (::fstat(stream.file.fd, &st) != 0)
        return false;
    if (static_cast<unsigned long>(st.st_size) == stream.record.size &&
        same_time(st.st_mtim, stream.modified))
        return false;
    stream.record.size = static_cast<unsigned long>(st.st_size);
    stream.modified = st.st_mtim;
    forget_block(stream.file);
    return true;
}

// Reads the rewritten font file as a new font.
void read_changed_font(Font& font) {
    font.face.reset();
    font.glyphs.stale = true;
    if (auto fault = check_font_structure(Reader(font.file.get(), font.stream->record.size))) {
        write_stderr("Quarlet: the font file changed and is no longer a usable font (" +
                     escape_controls(*fault) + "); glyphs not drawn before are left out\n");
        font.face_lost = true;
        return;
    }
    if (auto opened = open_face(font); !opened) {
        font.face.reset();
        write_stderr("Quarlet: the font file changed and is no longer a usable font (" +
                     escape_controls(opened.error().text) +
                     "); glyphs not drawn before are left out\n");
        font.face_lost = true;
        return;
    }
    take_measures(font);
    write_stderr("Quarlet: the font file changed; text is drawn from its new contents\n");
}

} // namespace

FT_Face font_face(Font& font) {
    font.face_used = true;
    if (font.face || font.face_lost)
        return font.face.get();
    if (font.stream && file_changed(*font.stream)) {
        read_changed_font(font);
        return font.face.get();
    }
    // The file is checked again as it was at the first parse: it may have
    // changed on disk since. A face that opens with other measures is not the
    // one the cached glyphs and the glyph table were taken from.
    if ((font.stream && check_font_structure(Reader(font.file.get(), font.stream->record.size))) ||
        !open_face(font) || static_cast<float>(font.face->units_per_EM) != font.units_per_em) {
        font.face.reset();
        font.face_lost = true;
    }
    return font.face.get();
}

void check_font_file(Font& font) {
    if (font.face && font.stream && file_changed(*font.stream))
        read_changed_font(font);
}

bool close_idle_face(Font& font) {
    font.face_lost = false; // a file that is put back opens again in a later pass
    if (!font.face || std::exchange(font.face_used, false))
        return false;
    font.face.reset();
    return true;
}

bool close_face(Font& font) {
    close_idle_face(font); // from here, the face counts as unused
    return close_idle_face(font);
}

std::expected<Font, Error> parse_font(FontData data) {
    Font font;
    if (data.file) {
        if (auto fault = check_font_structure(Reader(data.file.get(), data.file_size)))
            return std::unexpected(message_error(std::move(*fault)));
        font.file = std::move(data.file);
        font.stream = std::make_unique<FontStream>();
        font.stream->file.fd = font.file.get();
        font.stream->record.descriptor.value = font.file.get();
        font.stream->record.size = static_cast<unsigned long>(data.file_size);
        font.stream->record.read = read_font_stream;
        struct stat st {};
        if (::fstat(font.file.get(), &st) == 0)
            font.stream->modified = st.st_mtim;
    } else {
        if (auto fault = check_font_structure(Reader(data.bytes)))
            return std::unexpected(message_error(std::move(*fault)));
        font.bytes = std::move(data.bytes);
    }

    if (auto opened = open_face(font); !opened)
        return std::unexpected(opened.error());
    take_measures(font);
    return font;
}

std::expected<Font, Error> parse_font(std::vector<std::uint8_t> bytes) {
    return parse_font(FontData{std::move(bytes), UniqueFd(), 0});
}
