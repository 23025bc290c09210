// SPDX-License-Identifier: MIT
#include "fontfind/find_font.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/file_read.hpp"
#include "base/spawn.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"

namespace {

std::unexpected<Error> too_large(std::uint64_t size) {
    return std::unexpected(message_error("Font file too large (" + std::to_string(size) +
                                         " bytes, max " + std::to_string(MAX_FONT_FILE_SIZE) +
                                         " bytes)"));
}

} // namespace

std::expected<FontData, Error> open_font_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(os_error(errno));
    if (static_cast<std::uint64_t>(info.st_size) > MAX_FONT_FILE_SIZE)
        return too_large(static_cast<std::uint64_t>(info.st_size));

    // Without blocking, so that a FIFO without a writer cannot hold up the open.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file)
        return std::unexpected(os_error(errno));
    if (::fstat(file.get(), &info) != 0)
        return std::unexpected(os_error(errno));
    FontData data;
    if (S_ISREG(info.st_mode)) {
        // Kept open and read on demand: FreeType takes only what it draws.
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > MAX_FONT_FILE_SIZE)
            return too_large(size);
        data.file = std::move(file);
        data.file_size = size;
        return data;
    }
    // A pipe or a device is read whole, and a silent one gives up after
    // READ_WAIT_MS with EAGAIN. The limit holds while reading: a device must
    // not fill the memory.
    if (auto read = read_to_end(file.get(), data.bytes, MAX_FONT_FILE_SIZE, READ_WAIT_MS); !read) {
        if (read.error().os_code == EFBIG)
            return too_large(data.bytes.size());
        return pass_error(read);
    }
    return data;
}

namespace {

const std::string FC_MATCH_ARGV[] = {"fc-match", "--format", "%{file}", "monospace"};
// More than a path can be is no answer.
constexpr std::size_t FC_MATCH_LIMIT = 4096;

// fc-match's output as a path, or nothing when it failed or said nothing.
std::optional<std::string> answered_path(const std::expected<std::string, Error>& output) {
    if (!output)
        return std::nullopt;
    std::string decoded = to_valid_utf8(*output);
    std::string path(trim_white_space(decoded));
    if (path.empty())
        return std::nullopt;
    return path;
}

} // namespace

std::optional<std::string> query_monospace_font() {
    return answered_path(capture_output(FC_MATCH_ARGV, FC_MATCH_LIMIT));
}

FontQuery start_font_query(const std::optional<std::string>& configured) {
    FontQuery query;
    if (!configured) {
        // A query that cannot even start counts as one without an answer.
        if (auto capture = start_capture(FC_MATCH_ARGV))
            query.capture.emplace(std::move(*capture));
    }
    return query;
}

namespace {

std::expected<Font, Error> parse_font_file(FontData data) {
    auto font = parse_font(std::move(data));
    if (!font)
        return std::unexpected(message_error("Failed to parse font: " + font.error().text));
    return font;
}

// A discovered candidate: used only when it can be read and parsed.
std::optional<ChosenFont> try_font(std::string path) {
    auto read = open_font_file(path);
    if (!read)
        return std::nullopt;
    auto font = parse_font_file(std::move(*read));
    if (!font)
        return std::nullopt;
    return ChosenFont{std::move(path), std::move(font)};
}

} // namespace

std::expected<ChosenFont, Error> find_font(const std::optional<std::string>& configured,
                                           std::span<const char* const> fallback_paths) {
    return find_font(configured, start_font_query(configured), fallback_paths);
}

std::expected<ChosenFont, Error> find_font(const std::optional<std::string>& configured,
                                           FontQuery query,
                                           std::span<const char* const> fallback_paths) {
    if (configured) {
        auto read = open_font_file(*configured);
        if (!read)
            return std::unexpected(
                message_error("Cannot read font '" + *configured + "': " + read.error().text));
        return ChosenFont{*configured, parse_font_file(std::move(*read))};
    }
    // fontconfig may prefer a font this program cannot draw with (a bitmap
    // or Type 1 file); the fixed list is then tried as if it had no answer.
    std::optional<std::string> answer;
    if (query.capture)
        answer = answered_path(std::move(*query.capture).finish(FC_MATCH_LIMIT));
    if (auto path = std::move(answer)) {
        if (auto chosen = try_font(std::move(*path)))
            return std::move(*chosen);
    }
    for (const char* path : fallback_paths) {
        if (auto chosen = try_font(path))
            return std::move(*chosen);
    }
    return std::unexpected(
        message_error("No font found. Install a monospace font or use --font <path>"));
}
