// SPDX-License-Identifier: MIT
#pragma once
// Saves a PixelBuffer as a PNG file so a person can look at a face. Test-only:
// a minimal encoder with stored (uncompressed) deflate blocks, no library.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/pixel_buffer.hpp"

namespace picture {

// The colour of one pixel (a host-order 0x00RRGGBB value).
inline Rgb read_pixel(const PixelBuffer& buffer, std::uint32_t x, std::uint32_t y) {
    std::uint32_t value = 0;
    std::memcpy(&value, &buffer.bytes.at((std::size_t{y} * buffer.width + x) * 4), 4);
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value)};
}

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size,
                           std::uint32_t crc = 0xffffffffu) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc;
}

inline void put_u32_be(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_chunk(std::vector<std::uint8_t>& out, const char* type,
                      const std::vector<std::uint8_t>& data) {
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32_be(out, crc32(out.data() + start, out.size() - start) ^ 0xffffffffu);
}

// The buffer as PNG bytes (8-bit RGB).
inline std::vector<std::uint8_t> encode_png(const PixelBuffer& buffer) {
    std::vector<std::uint8_t> raw; // filter byte 0, then RGB per row
    raw.reserve(std::size_t{buffer.height} * (1 + std::size_t{buffer.width} * 3));
    for (std::uint32_t y = 0; y < buffer.height; ++y) {
        raw.push_back(0);
        for (std::uint32_t x = 0; x < buffer.width; ++x) {
            const Rgb c = read_pixel(buffer, x, y);
            raw.insert(raw.end(), {c.r, c.g, c.b});
        }
    }

    std::vector<std::uint8_t> z{0x78, 0x01}; // zlib header, no compression
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0; // Adler-32
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_u32_be(z, (b << 16) | a);

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> header;
    put_u32_be(header, buffer.width);
    put_u32_be(header, buffer.height);
    header.insert(header.end(),
                  {8, 2, 0, 0, 0}); // 8-bit, truecolour, deflate, no filter, no interlace
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", z);
    put_chunk(png, "IEND", {});
    return png;
}

// The FNV-1a hash of a picture's bytes: what a test keeps of a picture that
// must not change by a single pixel.
inline std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (std::uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    }
    return hash;
}

// Writes {name}.png into the directory named by QUARLET_PICTURES, when that is set.
inline void save_if_asked(const PixelBuffer& buffer, std::string_view name) {
    const char* dir = std::getenv("QUARLET_PICTURES");
    if (dir == nullptr || *dir == '\0')
        return;
    std::filesystem::create_directories(dir);
    const std::vector<std::uint8_t> png = encode_png(buffer);
    std::ofstream file(std::filesystem::path(dir) / (std::string(name) + ".png"),
                       std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

} // namespace picture
