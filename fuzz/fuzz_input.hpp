// SPDX-License-Identifier: MIT
#pragma once
// Splitting one fuzz input into the several pieces a target feeds the program.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input cut at every occurrence of `separator`; always at least one piece.
inline std::vector<std::string_view> split(std::string_view data, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t at = data.find(separator);
        if (at == std::string_view::npos) {
            pieces.push_back(data);
            return pieces;
        }
        pieces.push_back(data.substr(0, at));
        data.remove_prefix(at + separator.size());
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Takes `count` bytes off the front (zeros when the input is shorter).
inline std::uint32_t take(std::string_view& data, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = value << 8;
        if (!data.empty()) {
            value |= static_cast<std::uint8_t>(data.front());
            data.remove_prefix(1);
        }
    }
    return value;
}

// A configuration text and a command line from one input: the file's text,
// then after "\n\0\0\n" the arguments separated by NUL bytes.
struct ConfigInput {
    std::string_view file_text;
    std::vector<std::string> args{"quarlet"};
};

inline ConfigInput config_input(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string_view> parts =
        split(as_text(data, size), std::string_view("\n\0\0\n", 4));
    ConfigInput input{parts[0]};
    if (parts.size() > 1) {
        for (std::string_view arg : split(parts[1], std::string_view("\0", 1)))
            input.args.emplace_back(arg);
    }
    return input;
}

} // namespace fuzz
