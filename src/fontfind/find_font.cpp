// SPDX-License-Identifier: MIT
#include "fontfind/find_font.hpp"

#include <cerrno>
#include <utility>

#include <sys/stat.h>

#include "base/file_read.hpp"
#include "base/process.hpp"
#include "base/text.hpp"

std::expected<std::vector<std::uint8_t>, Error> read_font_file(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::unexpected(os_error(errno));
    auto too_large = [](std::uint64_t size) {
        return "Font file too large (" + std::to_string(size) + " bytes, max " +
               std::to_string(MAX_FONT_FILE_SIZE) + " bytes)";
    };
    if (static_cast<std::uint64_t>(info.st_size) > MAX_FONT_FILE_SIZE)
        return std::unexpected(message_error(too_large(static_cast<std::uint64_t>(info.st_size))));

    // Without blocking, so that neither a FIFO without a writer (at the open)
    // nor a silent one (at the read) can hold up start-up: a read that has
    // not ended after READ_WAIT_MS fails with EAGAIN. The limit also holds
    // while reading: a device or a file that grows after the size check must
    // not fill the memory.
    std::uint64_t refused_size = 0;
    auto bytes =
        read_file<std::vector<std::uint8_t>>(path, MAX_FONT_FILE_SIZE, READ_WAIT_MS, &refused_size);
    if (!bytes && bytes.error().os_code == EFBIG)
        return std::unexpected(message_error(too_large(refused_size)));
    return bytes;
}

std::optional<std::string> query_monospace_font() {
    static const std::string argv[] = {"fc-match", "--format", "%{file}", "monospace"};
    auto output = capture_output(argv);
    if (!output)
        return std::nullopt;
    std::string decoded = to_valid_utf8(*output);
    std::string path(trim_white_space(decoded));
    if (path.empty())
        return std::nullopt;
    return path;
}

namespace {

std::expected<Font, Error> parse_font_file(std::vector<std::uint8_t> bytes) {
    auto font = parse_font(std::move(bytes));
    if (!font)
        return std::unexpected(message_error("Failed to parse font: " + font.error().text));
    return font;
}

// A discovered candidate: used only when it can be read and parsed.
std::optional<ChosenFont> try_font(std::string path) {
    auto read = read_font_file(path);
    if (!read)
        return std::nullopt;
    auto font = parse_font_file(std::move(*read));
    if (!font)
        return std::nullopt;
    return ChosenFont{std::move(path), std::move(font)};
}

} // namespace

std::expected<ChosenFont, Error> find_font(const Settings& settings,
                                           std::span<const char* const> fallback_paths) {
    if (settings.font) {
        auto read = read_font_file(*settings.font);
        if (!read)
            return std::unexpected(
                message_error("Cannot read font '" + *settings.font + "': " + read.error().text));
        return ChosenFont{*settings.font, parse_font_file(std::move(*read))};
    }
    // fontconfig may prefer a font this program cannot draw with (a bitmap
    // or Type 1 file); the fixed list is then tried as if it had no answer.
    if (auto path = query_monospace_font()) {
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

std::expected<Font, Error> load_font(const Settings& settings) {
    auto chosen = find_font(settings);
    if (!chosen)
        return pass_error(chosen);
    return std::move(chosen->font);
}
