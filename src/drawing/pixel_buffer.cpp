// SPDX-License-Identifier: MIT
#include "drawing/pixel_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The pixel value 0x00RRGGBB in the host's byte order.
inline void store_pixel(std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t value = pixel_value({r, g, b});
    std::memcpy(p, &value, sizeof value);
}

// channel x coverage in single precision, clamped to 0..255 and truncated.
// Written so that a not-a-number product lands on 0 instead of an undefined cast.
inline std::uint8_t scale_channel(std::uint8_t channel, float coverage) {
    const float value = static_cast<float>(channel) * coverage;
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(value);
}

// `color` at `coverage` into one pixel; full coverage is the colour itself.
inline void store_covered(std::uint8_t* p, Rgb color, float coverage) {
    if (coverage == 1.0f) {
        store_pixel(p, color.r, color.g, color.b);
        return;
    }
    store_pixel(p, scale_channel(color.r, coverage), scale_channel(color.g, coverage),
                scale_channel(color.b, coverage));
}

// The inclusive span [lo, hi] clipped to [0, limit - 1]; empty when lo > hi afterwards.
struct Span {
    std::int64_t lo;
    std::int64_t hi;
};
inline Span clip_span(std::int32_t lo, std::int32_t hi, std::uint32_t limit) {
    return {std::max<std::int64_t>(lo, 0), std::min<std::int64_t>(hi, std::int64_t{limit} - 1)};
}

// Writes one colour over the clipped rectangle, row by row.
void fill_clipped(PixelBuffer& buffer, Span xs, Span ys, Rgb color) {
    if (xs.lo > xs.hi || ys.lo > ys.hi)
        return;
    std::uint8_t pixel[4];
    store_pixel(pixel, color.r, color.g, color.b);
    const std::size_t row_bytes = static_cast<std::size_t>(xs.hi - xs.lo + 1) * 4;
    for (std::int64_t y = ys.lo; y <= ys.hi; ++y) {
        // Both spans are clipped to the buffer, so neither start is negative.
        std::uint8_t* row =
            buffer.bytes.data() +
            (static_cast<std::size_t>(y) * buffer.width + static_cast<std::size_t>(xs.lo)) * 4;
        // Double the written run until the row is full: a handful of memcpy calls per row.
        std::memcpy(row, pixel, 4);
        std::size_t done = 4;
        while (done < row_bytes) {
            const std::size_t chunk = std::min(done, row_bytes - done);
            std::memcpy(row + done, row, chunk);
            done += chunk;
        }
    }
}

} // namespace

PixelBuffer::PixelBuffer(std::uint32_t w, std::uint32_t h)
    : bytes(std::size_t{w} * h * 4, 0), width(w), height(h) {}

void clear_buffer(PixelBuffer& buffer) {
    std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0);
}

void put_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, Rgb color, float coverage) {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= buffer.width ||
        static_cast<std::uint32_t>(y) >= buffer.height)
        return;
    std::uint8_t* p =
        buffer.bytes.data() +
        (static_cast<std::size_t>(y) * buffer.width + static_cast<std::uint32_t>(x)) * 4;
    store_covered(p, color, coverage);
}

void put_coverage_run(PixelBuffer& buffer, std::int64_t x, std::int64_t y, Rgb color,
                      const std::uint8_t* coverage, std::size_t count) {
    if (y < 0 || y >= std::int64_t{buffer.height})
        return;
    // The columns of the run that fall inside the row.
    const std::int64_t first = std::clamp<std::int64_t>(-x, 0, static_cast<std::int64_t>(count));
    const std::int64_t end = std::clamp<std::int64_t>(std::int64_t{buffer.width} - x, first,
                                                      static_cast<std::int64_t>(count));
    std::uint8_t* row = buffer.bytes.data() + static_cast<std::size_t>(y) * buffer.width * 4;
    for (std::int64_t i = first; i < end; ++i) {
        if (coverage[i] != 0)
            store_covered(row + static_cast<std::size_t>(x + i) * 4, color,
                          static_cast<float>(coverage[i]) / 255.0f);
    }
}

void draw_hline(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y, Rgb color) {
    fill_clipped(buffer, clip_span(x0, x1, buffer.width), clip_span(y, y, buffer.height), color);
}

void draw_vline(PixelBuffer& buffer, std::int32_t x, std::int32_t y0, std::int32_t y1, Rgb color) {
    fill_clipped(buffer, clip_span(x, x, buffer.width), clip_span(y0, y1, buffer.height), color);
}

void fill_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y0,
               std::int32_t y1, Rgb color) {
    fill_clipped(buffer, clip_span(x0, x1, buffer.width), clip_span(y0, y1, buffer.height), color);
}
