#include "drawing/font.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/text.hpp"
#include "frame/unique_fd.hpp"

extern char** environ;

void FtLibraryDeleter::operator()(FT_Library library) const { FT_Done_FreeType(library); }
void FtFaceDeleter::operator()(FT_Face face) const { FT_Done_Face(face); }

namespace {

// ---------------------------------------------------------------------------
// Descriptors

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::optional<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// ---------------------------------------------------------------------------
// Structure check of the font file before FreeType sees it

constexpr const char* OUT_OF_BOUNDS = "An attempt to read out of bounds detected.";
constexpr const char* BAD_SIGNATURE =
    "Face data must start with 0x00010000, 0x74727565, 0x4F54544F or 0x74746366.";
constexpr const char* NO_SUCH_FACE = "The face index is larger than the number of faces in the font.";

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

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    std::uint16_t u16(std::uint64_t at) const {
        return static_cast<std::uint16_t>((bytes_[at] << 8) | bytes_[at + 1]);
    }
    std::uint32_t u32(std::uint64_t at) const {
        return (std::uint32_t{bytes_[at]} << 24) | (std::uint32_t{bytes_[at + 1]} << 16) |
               (std::uint32_t{bytes_[at + 2]} << 8) | std::uint32_t{bytes_[at + 3]};
    }

private:
    const std::vector<std::uint8_t>& bytes_;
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
std::optional<std::string> check_font_structure(const std::vector<std::uint8_t>& bytes) {
    Reader in(bytes);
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

    for (const RequiredTable& required : REQUIRED_TABLES) {
        bool found = false;
        for (std::uint16_t i = 0; i < table_count && !found; ++i) {
            std::uint64_t record = records + std::uint64_t{i} * 16;
            if (in.u32(record) != required.tag)
                continue;
            found = true;
            std::uint32_t offset = in.u32(record + 8);
            std::uint32_t length = in.u32(record + 12);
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
#define FT_ERROR_END_LIST };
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

void write_using_font(const Settings& settings, const std::string& path) {
    if (settings.quiet)
        return;
    std::string line = "Quarlet: using font " + path + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace

std::expected<Font, std::string> parse_font(std::vector<std::uint8_t> bytes) {
    if (auto fault = check_font_structure(bytes))
        return std::unexpected(std::move(*fault));

    Font font;
    font.bytes = std::move(bytes);
    FT_Library library = nullptr;
    if (FT_Error error = FT_Init_FreeType(&library))
        return std::unexpected(freetype_reason(error));
    font.library.reset(library);

    FT_Face face = nullptr;
    if (FT_Error error =
            FT_New_Memory_Face(library, font.bytes.data(), static_cast<FT_Long>(font.bytes.size()),
                               0, &face))
        return std::unexpected(freetype_reason(error));
    font.face.reset(face);
    if (!FT_IS_SCALABLE(face))
        return std::unexpected(std::string("The font has no scalable outlines."));
    return font;
}

std::expected<std::vector<std::uint8_t>, std::string> read_font_file(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(os_error_text(errno));
    auto too_large = [](std::uint64_t size) {
        return "Font file too large (" + std::to_string(size) + " bytes, max " +
               std::to_string(MAX_FONT_FILE_SIZE) + " bytes)";
    };
    if (static_cast<std::uint64_t>(info.st_size) > MAX_FONT_FILE_SIZE)
        return std::unexpected(too_large(static_cast<std::uint64_t>(info.st_size)));

    // Without blocking, so that neither a FIFO without a writer (at the open)
    // nor a silent one (at the read) can hold up start-up: a read that has
    // not ended after READ_WAIT_MS fails with EAGAIN.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        return std::unexpected(os_error_text(errno));

    // The limit also holds while reading: a device or a file that grows after
    // the size check must not fill the memory.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    if (int error = read_to_end(fd.get(), bytes, MAX_FONT_FILE_SIZE, READ_WAIT_MS);
        error == EFBIG)
        return std::unexpected(too_large(bytes.size()));
    else if (error != 0)
        return std::unexpected(os_error_text(error));
    return bytes;
}

std::optional<std::string> query_monospace_font() {
    auto out = make_pipe();
    auto err = make_pipe();
    if (!out || !err)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return std::nullopt;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
    // The program ignores SIGPIPE; fc-match gets the default back.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    bool ready = posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
                 posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF) == 0 &&
                 posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1) == 0 &&
                 posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2) == 0;

    char arg0[] = "fc-match";
    char arg1[] = "--format";
    char arg2[] = "%{file}";
    char arg3[] = "monospace";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    pid_t pid = -1;
    int spawned = ready ? posix_spawnp(&pid, "fc-match", &actions, &attributes, argv, environ) : -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return std::nullopt;

    // Only the child keeps the write ends, so both reads end when it does.
    out->write.reset();
    err->write.reset();

    std::string output;
    std::array<char, 4096> chunk;
    pollfd fds[2] = {{out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fds[i].fd = -1;
                continue;
            }
            if (i == 0)
                output.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

    // Closed before the wait, so a child still writing cannot block it.
    out->read.reset();
    err->read.reset();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;

    std::string decoded = to_valid_utf8(output);
    std::string path(trim_white_space(decoded));
    if (path.empty())
        return std::nullopt;
    return path;
}

std::expected<Font, Error> load_font_from(const Settings& settings,
                                          std::span<const char* const> fallback_paths) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (settings.font) {
        auto read = read_font_file(*settings.font);
        if (!read)
            return std::unexpected(
                message_error("Cannot read font '" + *settings.font + "': " + read.error()));
        write_using_font(settings, *settings.font);
        bytes = std::move(*read);
    }
    if (!bytes) {
        if (auto path = query_monospace_font()) {
            if (auto read = read_font_file(*path)) {
                write_using_font(settings, *path);
                bytes = std::move(*read);
            }
        }
    }
    for (std::size_t i = 0; !bytes && i < fallback_paths.size(); ++i) {
        std::string path = fallback_paths[i];
        if (auto read = read_font_file(path)) {
            write_using_font(settings, path);
            bytes = std::move(*read);
        }
    }
    if (!bytes)
        return std::unexpected(
            message_error("No font found. Install a monospace font or use --font <path>"));

    auto font = parse_font(std::move(*bytes));
    if (!font)
        return std::unexpected(message_error("Failed to parse font: " + font.error()));
    return std::move(*font);
}

std::expected<Font, Error> load_font(const Settings& settings) {
    return load_font_from(settings, FALLBACK_FONT_PATHS);
}
