// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/child_process.hpp"
#include "../support/silent_fifo.hpp"
#include "../support/temp_dir.hpp"
#include "../support/test_font.hpp"
#include "config/settings.hpp"
#include "drawing/font.hpp"
#include "fontfind/find_font.hpp"

namespace fs = std::filesystem;

namespace {

const char* const DEJAVU = test_support::TEST_FONT_PATH;

// The font find_font chooses, or either failure.
std::expected<Font, Error> found_font(const Settings& settings) {
    // Two failures are possible here: find_font itself fails when no font file is chosen, and a
    // chosen file may still hold a parse error in its own `font` result. Both come out as the one
    // error of the returned value, so callers can check a single result.
    auto chosen = find_font(settings.font);
    if (!chosen)
        return pass_error(chosen);
    return std::move(chosen->font);
}

// The caller must have skipped the test when the font is absent: a file that cannot be opened
// gives an empty vector, and the helpers below index the header without checking the size.
std::vector<std::uint8_t> dejavu_bytes() {
    std::ifstream in(DEJAVU, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opening for output truncates an existing file, so a test can write the same path again and leave
// nothing of the longer text before it.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Writes text.size() bytes, so NUL bytes inside a string built with an explicit length reach the
// file.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Renames the first table directory entry tagged `from` (face at offset 0).
std::vector<std::uint8_t> rename_table(std::vector<std::uint8_t> bytes, std::string_view from,
                                       std::string_view to) {
    // The table count is a big-endian 16-bit number at offset 4: bytes 0 and 17 give 17. The
    // records follow the 12-byte header, 16 bytes each, as tag, checksum, offset and length.
    std::size_t tables = (bytes[4] << 8) | bytes[5];
    for (std::size_t i = 0; i < tables; ++i) {
        std::uint8_t* record = &bytes[12 + i * 16];
        if (std::string_view(reinterpret_cast<char*>(record), 4) == from) {
            // Overwrites just the tag, so `to` has to be four characters like `from`; a longer one
            // would run into the checksum. The table's data stays where it was, reachable only
            // under the new name.
            std::copy(to.begin(), to.end(), record);
            return bytes;
        }
    }
    // ASSERT macros cannot be used in a function that returns a value. This marks the test as
    // failed and still hands back the unaltered bytes.
    ADD_FAILURE() << "no table " << from;
    return bytes;
}

// Big-endian, as font files store numbers: 00 00 01 1c gives 284. The first byte is widened before
// its shift because a byte of 0x80 or more, moved up 24 bits as a signed int, would reach the sign
// bit.
std::uint32_t get_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Each assignment keeps the low eight bits of the shifted value, so 0x7fffffff is stored as 7f ff
// ff ff.
void set_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = v >> 24, b[at + 1] = v >> 16, b[at + 2] = v >> 8, b[at + 3] = v;
}

// Sets the length field of the table tagged `name`.
std::vector<std::uint8_t> set_table_length(std::vector<std::uint8_t> bytes, std::string_view name,
                                           std::uint32_t length) {
    // Only the length in the directory changes, at byte 12 of the record; the table's data and the
    // file's size stay as they are. That makes a table look too short or reach past the end of the
    // file.
    std::size_t tables = (bytes[4] << 8) | bytes[5];
    for (std::size_t i = 0; i < tables; ++i)
        if (std::string_view(reinterpret_cast<char*>(&bytes[12 + i * 16]), 4) == name)
            set_u32(bytes, 12 + i * 16 + 12, length);
    return bytes;
}

// A one-font collection holding DejaVu Sans Mono: the face moves 16 bytes back.
std::vector<std::uint8_t> dejavu_collection() {
    // Table offsets count from the start of the whole file, even inside a collection. With a
    // 16-byte collection header put in front, each offset has to grow by 16 or it would point into
    // the wrong data.
    std::vector<std::uint8_t> face = dejavu_bytes();
    std::size_t tables = (face[4] << 8) | face[5];
    for (std::size_t i = 0; i < tables; ++i)
        set_u32(face, 12 + i * 16 + 8, get_u32(face, 12 + i * 16 + 8) + 16);
    // The header is the tag, version 0x00010000, a count of one font and that font's offset, 16,
    // which is the length of this header itself.
    std::vector<std::uint8_t> bytes = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    bytes.insert(bytes.end(), face.begin(), face.end());
    return bytes;
}

// A plain literal is measured up to its first NUL byte. Cases that need NULs inside the data pass
// a std::string with an explicit length instead.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

using test_support::TempDir;

// What `action` writes to standard error.
std::string capture_stderr(const std::function<void()>& action) {
    // Text still buffered from before must go to the real standard error, or it would be counted
    // as the action's output.
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    // Redirecting descriptor 2 itself, and not just the stdio stream, also catches what is written
    // to the descriptor directly. The copy kept here is what it is restored from.
    int saved = ::dup(2);
    ::dup2(::fileno(sink), 2);
    action();
    // Flushed again while descriptor 2 still leads to the sink; later, the buffered rest would
    // appear on the real standard error and be missing from the result.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    // The duplicated descriptor shares its file position with the sink, which therefore stands
    // after the last byte written.
    std::rewind(sink);
    // `c` is an int so that a byte of 0xff is not taken for EOF.
    for (int c; (c = std::fgetc(sink)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

// Puts a fake fc-match (a shell script with `body`) first on PATH while alive.
struct FakeFcMatch {
    TempDir dir;
    // The old value is copied before PATH changes. It also stays behind the fake's directory in
    // the new PATH, since the scripts themselves need commands such as head.
    std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    explicit FakeFcMatch(const std::string& body) {
        fs::path script = dir.path() / "fc-match";
        write_file(script, "#!/bin/sh\n" + body + "\n");
        // A newly written file has no execute permission, and without it the script could not be
        // run as a command.
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (dir.path().string() + ":" + saved_path).c_str(), 1);
    }
    // Runs before the members are destroyed, so PATH no longer names the directory by the time
    // `dir` goes away. An unset PATH comes back as an empty one.
    ~FakeFcMatch() { ::setenv("PATH", saved_path.c_str(), 1); }
};

std::string rendered(const std::expected<Font, Error>& result) {
    return result ? std::string("(loaded)") : render_error(result.error());
}

// The chosen file's path, or the rendered error.
std::string chosen(const std::expected<ChosenFont, Error>& result) {
    // A path here says only that a file was chosen. Whether it parsed is in `result->font`, which
    // the tests check separately through rendered().
    return result ? result->path : render_error(result.error());
}

// A starting value for results that are assigned inside a lambda. It is an error, so a lambda that
// never assigned would not pass for a success.
std::expected<ChosenFont, Error> not_yet() {
    return std::unexpected(message_error(""));
}

} // namespace

// ---------------------------------------------------------------------------
// parse_font

struct ParseCase {
    const char* name;
    // A function and not the bytes themselves, because the cases are built when the tests are
    // registered, before a missing test font can lead to a skip.
    std::function<std::vector<std::uint8_t>()> bytes;
    const char* reason;
    // Must be true for each case that calls dejavu_bytes(), as the test checks it before it asks
    // for the bytes.
    bool from_test_font = false; // the bytes are the test font's, altered
};

// The case's name, not its bytes, in GoogleTest's output.
static void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ParseFailure : public testing::TestWithParam<ParseCase> {};

// Each case goes through both ways into parse_font, bytes in memory and an open file, and both
// must give the same reason.
TEST_P(ParseFailure, GivesTheReasonText) {
    if (GetParam().from_test_font)
        QUARLET_SKIP_WITHOUT_TEST_FONT();
    auto result = parse_font(GetParam().bytes());
    ASSERT_FALSE(result) << GetParam().name;
    EXPECT_EQ(result.error().text, GetParam().reason);

    // The same bytes as a file, which is checked and parsed where it lies.
    TempDir tmp;
    fs::path path = tmp.path() / "font.ttf";
    write_file(path, GetParam().bytes());
    auto opened = open_font_file(path.string());
    // `file` being set shows that the regular file was kept open. Otherwise the second half would
    // only repeat the parse from memory.
    ASSERT_TRUE(opened && opened->file) << GetParam().name;
    auto from_file = parse_font(std::move(*opened));
    ASSERT_FALSE(from_file) << GetParam().name;
    EXPECT_EQ(from_file.error().text, GetParam().reason);
}

constexpr const char* OUT_OF_BOUNDS = "An attempt to read out of bounds detected.";
constexpr const char* BAD_SIGNATURE =
    "Face data must start with 0x00010000, 0x74727565, 0x4F54544F or 0x74746366.";

// The collection cases differ in the last word of the header, the face's offset. 256 lies beyond
// the 16 bytes given, while 0 leads back to the collection's own tag, which is not accepted as the
// start of a face. A length of 53 is one byte less than a head table has, and 0x7fffffff reaches
// past the end of the file from wherever hhea starts.
INSTANTIATE_TEST_SUITE_P(
    Font, ParseFailure,
    testing::Values(
        ParseCase{"empty", [] { return std::vector<std::uint8_t>{}; }, OUT_OF_BOUNDS},
        ParseCase{"text", [] { return bytes_of("hello, I am no font\n"); }, BAD_SIGNATURE},
        ParseCase{"bdf", [] { return bytes_of("STARTFONT 2.1\nFONT -misc-fixed\n"); },
                  BAD_SIGNATURE},
        ParseCase{"pcf", [] { return bytes_of("\1fcp\0\0\0\0"); }, BAD_SIGNATURE},
        ParseCase{"woff", [] { return bytes_of(std::string("wOFF\0\1\0\0", 8)); }, BAD_SIGNATURE},
        ParseCase{"type1", [] { return bytes_of("%!PS-AdobeFont-1.0: Foo\n"); }, BAD_SIGNATURE},
        ParseCase{"header cut short", [] { return std::vector<std::uint8_t>{0, 1, 0, 0, 0, 9}; },
                  OUT_OF_BOUNDS},
        ParseCase{"table directory cut short",
                  [] {
                      // The cut leaves 60 bytes, the header and three whole records, where 17
                      // records would need 12 + 17 * 16 = 284.
                      auto b = dejavu_bytes();
                      b.resize(12 + 16 * 3); // the header promises 17 records
                      return b;
                  },
                  OUT_OF_BOUNDS, true},
        // A directory of no records: nothing to read, and no table found.
        ParseCase{"no tables", [] { return bytes_of(std::string("\0\1\0\0\0\0\0\0\0\0\0\0", 12)); },
                  "The head table is missing or malformed."},
        ParseCase{"collection without fonts",
                  [] { return bytes_of(std::string("ttcf\0\1\0\0\0\0\0\0", 12)); },
                  "The face index is larger than the number of faces in the font."},
        ParseCase{"collection face beyond the end",
                  [] { return bytes_of(std::string("ttcf\0\1\0\0\0\0\0\1\0\0\1\0", 16)); },
                  OUT_OF_BOUNDS},
        ParseCase{"collection of a collection",
                  [] { return bytes_of(std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\0", 16)); },
                  BAD_SIGNATURE},
        ParseCase{"no head", [] { return rename_table(dejavu_bytes(), "head", "hexd"); },
                  "The head table is missing or malformed.", true},
        ParseCase{"no hhea", [] { return rename_table(dejavu_bytes(), "hhea", "hhex"); },
                  "The hhea table is missing or malformed.", true},
        ParseCase{"no maxp", [] { return rename_table(dejavu_bytes(), "maxp", "maxx"); },
                  "The maxp table is missing or malformed.", true},
        ParseCase{"short head", [] { return set_table_length(dejavu_bytes(), "head", 53); },
                  "The head table is missing or malformed.", true},
        ParseCase{"hhea past the end",
                  [] { return set_table_length(dejavu_bytes(), "hhea", 0x7fffffff); },
                  "The hhea table is missing or malformed.", true}),
    [](const testing::TestParamInfo<ParseCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "short
        // head" becomes "short_head". Case names must still differ after this replacement, since
        // duplicate test names are refused.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(Font, ParsesFontsAndCollections) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir tmp;
    // `bytes` is a copy of the list's element, whose originals are const, so it can be moved into
    // parse_font. It has to be written to the file before that.
    for (auto bytes : {dejavu_bytes(), dejavu_collection()}) {
        fs::path path = tmp.path() / "font.ttc";
        write_file(path, bytes);
        auto font = parse_font(std::move(bytes));
        ASSERT_TRUE(font) << font.error().text;
        EXPECT_EQ(font->face->units_per_EM, 2048);
        // Glyph index 0 stands for a missing character, so anything above it shows that the
        // character map was found and read.
        EXPECT_GT(FT_Get_Char_Index(font->face.get(), 'C'), 0u);
        // Read from the file as FreeType needs it, the glyphs are the same.
        auto opened = open_font_file(path.string());
        ASSERT_TRUE(opened && opened->file);
        auto from_file = parse_font(std::move(*opened));
        ASSERT_TRUE(from_file) << from_file.error().text;
        // Loading unscaled needs no size to be set on either face. Each face holds its own glyph
        // slot, so both outlines can be compared afterwards.
        EXPECT_EQ(FT_Load_Glyph(from_file->face.get(), 40, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(FT_Load_Glyph(font->face.get(), 40, FT_LOAD_NO_SCALE), 0);
        EXPECT_EQ(from_file->face->glyph->outline.n_points, font->face->glyph->outline.n_points);
    }
}

TEST(Font, APipeIsReadWholeAndAFileIsKeptOpen) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir tmp;
    std::string fifo = (tmp.path() / "font.ttf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writing end is open before the font is, so the reader waits for it.
    int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const auto bytes = dejavu_bytes();
    // A write blocks once the pipe is full, so the bytes are fed from a second thread while this
    // one reads. A write may also take only part of them, hence the loop. Closing the writer at
    // the end, after a failed write too, is what gives the reader its end of file.
    std::thread feed([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            ssize_t n = ::write(writer, bytes.data() + at, bytes.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
        ::close(writer);
    });
    auto piped = open_font_file(fifo);
    // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable ends the whole process.
    feed.join();
    ASSERT_TRUE(piped) << piped.error().text;
    // A pipe cannot be read at chosen offsets, so its content is held in `bytes` and no file is
    // kept. A regular file, below, is the reverse.
    EXPECT_FALSE(piped->file);
    EXPECT_TRUE(piped->bytes == bytes);

    auto file = open_font_file(DEJAVU);
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_TRUE(file->file);
    EXPECT_TRUE(file->bytes.empty());
    EXPECT_EQ(file->file_size, bytes.size());
}

// ---------------------------------------------------------------------------
// The tests find their font among the program's own fallback paths.
TEST(Font, TheTestFontLocationsAreTheDejaVuPathsOfTheFallbackList) {
    std::vector<std::string> dejavu;
    for (const char* path : FALLBACK_FONT_PATHS)
        if (std::string_view(path).ends_with("/DejaVuSansMono.ttf"))
            dejavu.emplace_back(path);
    const std::vector<std::string> locations(std::begin(test_support::TEST_FONT_LOCATIONS),
                                             std::end(test_support::TEST_FONT_LOCATIONS));
    // Compares order and number as well as the paths, so adding, dropping or moving a DejaVu path
    // in one list alone fails here.
    EXPECT_EQ(locations, dejavu);
}

// find_font with a configured path

TEST(Font, ConfiguredPathThatCannotBeReadIsFatal) {
    TempDir tmp;
    fs::path too_large = tmp.path() / "large.ttf";
    write_file(too_large, std::string());
    // One byte over the limit of 10 * 1024 * 1024 = 10485760. Growing an empty file sets its size
    // without writing ten megabytes.
    fs::resize_file(too_large, 10485761);
    struct Case {
        std::string path;
        std::string reason;
    } cases[] = {
        {(tmp.path() / "missing.ttf").string(), "No such file or directory (os error 2)"},
        {"", "No such file or directory (os error 2)"},
        {tmp.path().string(), "Is a directory (os error 21)"},
        {too_large.string(), "Font file too large (10485761 bytes, max 10485760 bytes)"},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.font = c.path;
        std::expected<ChosenFont, Error> result = not_yet();
        std::string printed = capture_stderr([&] { result = find_font(settings.font); });
        // The rendered error is wrapped in double quotes, with the path in single quotes inside
        // it.
        EXPECT_EQ(chosen(result), "\"Cannot read font '" + c.path + "': " + c.reason + "\"");
        EXPECT_EQ(printed, "") << c.path;
    }
}

TEST(Font, ConfiguredFontAtTheSizeLimitLoads) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir tmp;
    fs::path path = tmp.path() / "padded.ttf";
    auto bytes = dejavu_bytes();
    // Zeros after the font do no harm, as its tables are found by offset and length. The file is
    // exactly at the limit, which is still accepted; one byte more is refused in the test above.
    bytes.resize(10485760, 0);
    write_file(path, bytes);
    ASSERT_EQ(fs::file_size(path), MAX_FONT_FILE_SIZE);

    Settings settings;
    settings.font = path.string();
    std::expected<ChosenFont, Error> file = not_yet();
    std::string printed = capture_stderr([&] { file = find_font(settings.font); });
    ASSERT_TRUE(file) << chosen(file);
    EXPECT_EQ(file->path, path.string());
    EXPECT_EQ(printed, ""); // the caller announces the font
    ASSERT_TRUE(file->font) << rendered(file->font);
    // A regular file is kept open and read as FreeType needs it.
    ASSERT_TRUE(file->font->stream);
    EXPECT_EQ(file->font->stream->record.size, MAX_FONT_FILE_SIZE);
    EXPECT_TRUE(file->font->bytes.empty());
}

TEST(Font, ConfiguredFileThatDoesNotParseIsFatalAfterTheUsingLine) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir tmp;
    fs::path path = tmp.path() / "font.ttf";
    write_file(path, rename_table(dejavu_bytes(), "maxp", "maxx"));
    Settings settings;
    settings.font = path.string();
    // Both the list and the fake fc-match offer a font that works, so the result shows that a
    // configured path is never replaced by a fallback.
    const char* list[] = {DEJAVU};
    FakeFcMatch fake("echo " + std::string(DEJAVU));
    auto file = find_font(settings.font, list);
    // The outer result is a success that carries the path; the parse error sits in the inner one,
    // so a caller can name the file before it reports the failure.
    EXPECT_EQ(chosen(file), path.string());
    ASSERT_TRUE(file);
    EXPECT_EQ(rendered(file->font),
              "\"Failed to parse font: The maxp table is missing or malformed.\"");
}

TEST(Font, ReadingADeviceStopsAtTheLimit) {
    auto result = open_font_file("/dev/zero");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().text.starts_with("Font file too large (")) << result.error().text;
    // The size shown is how far the read got, past the limit by at most one chunk.
    std::uint64_t shown = std::stoull(result.error().text.substr(21));
    // The text before the number, "Font file too large (", is 21 characters long, and stoull stops
    // at the space after the digits. The accepted range is 10485761 to 10551296.
    EXPECT_GT(shown, MAX_FONT_FILE_SIZE);
    EXPECT_LE(shown, MAX_FONT_FILE_SIZE + 65536);
    EXPECT_TRUE(result.error().text.ends_with(" bytes, max 10485760 bytes)"))
        << result.error().text;
}

TEST(Font, APipeThatGivesNoEndWithinTheWaitIsUnreadable) {
    TempDir tmp;
    test_support::SilentFifo silent((tmp.path() / "silent.ttf").string());
    std::string lonely = (tmp.path() / "lonely.ttf").string(); // no writer at all
    ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);

    // The reads run in a child process so that one that never ends fails the test instead of
    // hanging it. Failed expectations in the child are not counted in this process, so the outcome
    // has to travel back as the returned bool.
    auto end = test_support::run_in_child([&] {
        Settings settings;
        settings.font = silent.path;
        std::expected<Font, Error> result = std::unexpected(message_error(""));
        std::string printed = capture_stderr([&] { result = found_font(settings); });
        EXPECT_EQ(rendered(result), "\"Cannot read font '" + silent.path +
                                        "': Resource temporarily unavailable (os error 11)\"");
        EXPECT_EQ(printed, "");
        bool ok = !result && printed.empty();

        // Without a writer the pipe is at its end at once: an empty font file.
        settings.font = lonely;
        printed = capture_stderr([&] { result = found_font(settings); });
        EXPECT_EQ(rendered(result),
                  "\"Failed to parse font: An attempt to read out of bounds detected.\"");
        return ok && !result;
    });
    EXPECT_TRUE(end.ok()) << end.describe();
}

// ---------------------------------------------------------------------------
// fontconfig and the fixed list

TEST(Font, QueryRunsFcMatchAndTrimsItsAnswer) {
    // Bytes that are not valid UTF-8 turn into U+FFFD. Trimming covers Unicode spaces too, here an
    // em space in front and a no-break space behind, but keeps a space inside the path. Output
    // counts only if the command exits with 0, and an answer of nothing but white space is none.
    // In the first script a wrong argument or readable input leads to exit 3 or 4, and so to a
    // mismatch.
    struct Case {
        const char* script;
        std::optional<std::string> answer;
    } cases[] = {
        // exactly these three arguments, stdin from the null device
        {R"([ "$#" = 3 ] && [ "$1" = --format ] && [ "$2" = '%{file}' ] && [ "$3" = monospace ] || exit 3
         read -r line && exit 4
         printf ' /fonts/mono.ttf\n\n')",
         "/fonts/mono.ttf"},
        {R"(printf '/f\377o\n')", "/f\uFFFDo"},
        {R"(printf '\342\200\203/a b\302\240\n')", "/a b"},
        // a chatty stderr must not block the answer
        {R"(head -c 1000000 /dev/zero >&2; printf /big.ttf)", "/big.ttf"},
        {R"(printf /x.ttf; exit 1)", std::nullopt},
        {R"(printf /x.ttf; kill -9 $$)", std::nullopt},
        {R"(printf ' \n')", std::nullopt},
        {R"(exit 0)", std::nullopt},
    };
    for (const Case& c : cases) {
        FakeFcMatch fake(c.script);
        EXPECT_EQ(query_monospace_font(), c.answer) << c.script;
    }

    // With an empty directory as the whole PATH there is no fc-match to run, which must give no
    // answer, just like a failing one.
    TempDir empty;
    std::string saved = std::getenv("PATH");
    ::setenv("PATH", empty.path().c_str(), 1);
    EXPECT_EQ(query_monospace_font(), std::nullopt);
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(Font, FontconfigAnswerIsUsedBeforeTheFixedList) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir tmp;
    // Two copies of one font, so both candidates would load and only the path tells which was
    // taken.
    fs::path answer = tmp.path() / "answer.ttf";
    fs::path listed = tmp.path() / "listed.ttf";
    fs::copy_file(DEJAVU, answer);
    fs::copy_file(DEJAVU, listed);
    const char* list[] = {listed.c_str()};

    FakeFcMatch fake("echo '" + answer.string() + "'");
    EXPECT_EQ(chosen(find_font(std::nullopt, list)), answer.string());
}

TEST(Font, FixedListIsTriedInOrderWhenFontconfigGivesNothingUsable) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir tmp;
    fs::path font = tmp.path() / "listed.ttf";
    fs::copy_file(DEJAVU, font);
    fs::path missing = tmp.path() / "missing.ttf";
    // A missing file and a directory come first and must be passed over. DEJAVU after the good
    // copy shows that the search stops at the first font that loads.
    const char* list[] = {missing.c_str(), tmp.path().c_str(), font.c_str(), DEJAVU};

    // The three ways fontconfig can be of no use: a failing exit status, the path of a file that
    // is not there, and success without any output.
    for (const std::string& script :
         {std::string("exit 1"), "echo '" + missing.string() + "'", std::string("true")}) {
        FakeFcMatch fake(script);
        EXPECT_EQ(chosen(find_font(std::nullopt, list)), font.string()) << script;
    }
}

TEST(Font, FontsThatDoNotParseAreSkippedUnlessNamed) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    TempDir tmp;
    fs::path bitmap_font = tmp.path() / "fixed.pcf";
    // The explicit length keeps the trailing NUL bytes, which a plain literal would lose.
    write_file(bitmap_font, std::string("\1fcp\x0b\0\0\0", 8));
    fs::path type1_font = tmp.path() / "font.pfb";
    write_file(type1_font, std::string("\x80\x01\x10\0\0\0%!PS-AdobeFont-1.0: Foo\n"));
    fs::path listed = tmp.path() / "listed.ttf";
    fs::copy_file(DEJAVU, listed);

    // fontconfig's answer and the fixed list alike: on to the next candidate.
    const char* list[] = {type1_font.c_str(), listed.c_str()};
    for (const fs::path& answer : {bitmap_font, type1_font}) {
        FakeFcMatch fake("echo " + answer.string());
        auto file = find_font(std::nullopt, list);
        EXPECT_EQ(chosen(file), listed.string()) << answer;
        ASSERT_TRUE(file);
        EXPECT_EQ(rendered(file->font), "(loaded)");
    }

    // Nothing that parses: no font at all, whatever could be read.
    const char* unusable[] = {type1_font.c_str()};
    // The fakes of the loop are gone by now and PATH is restored, so this one alone answers. Its
    // file can be read but not parsed, and the error must be the general one, not the parse
    // failure a configured font would give.
    FakeFcMatch fake("echo " + bitmap_font.string());
    EXPECT_EQ(chosen(find_font(std::nullopt, unusable)),
              "\"No font found. Install a monospace font or use --font <path>\"");
}

TEST(Font, NoCandidateIsFatal) {
    TempDir tmp;
    fs::path missing = tmp.path() / "missing.ttf";
    // Neither entry can be read as a font file: the first does not exist and the second is a
    // directory.
    const char* list[] = {missing.c_str(), tmp.path().c_str()};
    FakeFcMatch fake("exit 1");
    Settings settings;
    settings.quiet = true;
    std::expected<ChosenFont, Error> result = not_yet();
    std::string printed = capture_stderr([&] { result = find_font(settings.font, list); });
    EXPECT_EQ(chosen(result), "\"No font found. Install a monospace font or use --font <path>\"");
    EXPECT_EQ(printed, "");
}

TEST(Font, DefaultFixedListFindsTheInstalledFont) {
    QUARLET_SKIP_WITHOUT_TEST_FONT();
    FakeFcMatch fake("exit 1");
    Settings settings;
    settings.quiet = true;
    // found_font passes no list, so the default one is searched once the fake fc-match has failed.
    auto result = found_font(settings);
    ASSERT_TRUE(result) << rendered(result);
    ASSERT_TRUE(result->stream);
    // found_font drops the chosen path, so the file is recognised by its size.
    EXPECT_EQ(result->stream->record.size, fs::file_size(DEJAVU));
}
