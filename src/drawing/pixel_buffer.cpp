#include "drawing/pixel_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "x11/xcb_util.hpp"

namespace {

// The four bytes of the pixel value 0x00RRGGBB in the server's image byte order.
inline void store_pixel(std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                        bool lsb_first) {
    if (lsb_first) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 0;
    } else {
        p[0] = 0;
        p[1] = r;
        p[2] = g;
        p[3] = b;
    }
}

// channel x coverage in single precision, clamped to 0..255 and truncated.
// Written so that a not-a-number product lands on 0 instead of an undefined cast.
inline std::uint8_t scale_channel(std::uint8_t channel, float coverage) {
    const float value = static_cast<float>(channel) * coverage;
    if (!(value > 0.0f)) return 0;
    if (value >= 255.0f) return 255;
    return static_cast<std::uint8_t>(value);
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
void fill_clipped(PixelBuffer& buffer, Span xs, Span ys, Rgb color, bool lsb_first) {
    if (xs.lo > xs.hi || ys.lo > ys.hi) return;
    std::uint8_t pixel[4];
    store_pixel(pixel, color.r, color.g, color.b, lsb_first);
    const std::size_t row_bytes = static_cast<std::size_t>(xs.hi - xs.lo + 1) * 4;
    for (std::int64_t y = ys.lo; y <= ys.hi; ++y) {
        std::uint8_t* row =
            buffer.bytes.data() + (static_cast<std::size_t>(y) * buffer.width + xs.lo) * 4;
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

void clear_buffer(PixelBuffer& buffer) { std::fill(buffer.bytes.begin(), buffer.bytes.end(), 0); }

void put_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, Rgb color, bool lsb_first,
               float coverage) {
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= buffer.width ||
        static_cast<std::uint32_t>(y) >= buffer.height)
        return;
    std::uint8_t* p = buffer.bytes.data() +
                      (static_cast<std::size_t>(y) * buffer.width + static_cast<std::uint32_t>(x)) * 4;
    if (coverage == 1.0f) {
        store_pixel(p, color.r, color.g, color.b, lsb_first);
        return;
    }
    store_pixel(p, scale_channel(color.r, coverage), scale_channel(color.g, coverage),
                scale_channel(color.b, coverage), lsb_first);
}

void draw_hline(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y, Rgb color,
                bool lsb_first) {
    fill_clipped(buffer, clip_span(x0, x1, buffer.width), clip_span(y, y, buffer.height), color,
                 lsb_first);
}

void draw_vline(PixelBuffer& buffer, std::int32_t x, std::int32_t y0, std::int32_t y1, Rgb color,
                bool lsb_first) {
    fill_clipped(buffer, clip_span(x, x, buffer.width), clip_span(y0, y1, buffer.height), color,
                 lsb_first);
}

void fill_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t x1, std::int32_t y0,
               std::int32_t y1, Rgb color, bool lsb_first) {
    fill_clipped(buffer, clip_span(x0, x1, buffer.width), clip_span(y0, y1, buffer.height), color,
                 lsb_first);
}

std::uint32_t put_image_rows(std::uint32_t width, std::uint32_t height,
                             std::uint32_t short_max_units, std::uint32_t max_units) {
    // A PutImage is a 6-unit header and one unit per pixel; the extended
    // length form adds one unit for its 32-bit length.
    constexpr std::uint64_t HEADER_UNITS = 6;
    const std::uint64_t row_units = std::max<std::uint64_t>(width, 1);
    const std::uint64_t image_units = HEADER_UNITS + row_units * height;
    if (image_units <= short_max_units || image_units + 1 <= max_units)
        return height;
    auto rows_within = [&](std::uint64_t limit, std::uint64_t header) -> std::uint64_t {
        return limit > header ? (limit - header) / row_units : 0;
    };
    const std::uint64_t rows = std::max(rows_within(short_max_units, HEADER_UNITS),
                                        rows_within(max_units, HEADER_UNITS + 1));
    // A single row longer than any request still goes out alone; the client
    // library then reports the length error.
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rows, 1, height));
}

std::expected<void, Error> upload_image(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_gcontext_t gc, std::uint8_t depth,
                                        const PixelBuffer& buffer) {
    const std::size_t row_bytes = std::size_t{buffer.width} * 4;
    // The server's full maximum is asked for only when the image is too long for
    // the ordinary length form, as the client library itself would; it was
    // prefetched when the connection was opened.
    const std::uint32_t short_max = xcb_get_setup(connection)->maximum_request_length;
    const std::uint64_t image_units = 6 + std::uint64_t{buffer.width} * buffer.height;
    const std::uint32_t max =
        image_units <= short_max ? short_max : xcb_get_maximum_request_length(connection);
    const std::uint32_t band = buffer.height == 0
                                   ? 1
                                   : put_image_rows(buffer.width, buffer.height, short_max, max);
    // An image that fits is one request of all its rows; libxcb switches to the
    // BIG-REQUESTS length form by itself when a request needs it.
    std::uint32_t y = 0;
    do {
        const std::uint32_t rows = std::min(band, buffer.height - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                      static_cast<std::uint16_t>(buffer.width), static_cast<std::uint16_t>(rows),
                      0, static_cast<std::int16_t>(y), 0, depth,
                      static_cast<std::uint32_t>(row_bytes * rows),
                      buffer.bytes.data() + row_bytes * y);
        y += rows;
        // The destination row is a signed 16-bit offset; rows further down than
        // that cannot be addressed and keep the window's background.
    } while (y < buffer.height && y <= std::numeric_limits<std::int16_t>::max());
    const int flushed = xcb_flush(connection);
    const int code = xcb_connection_has_error(connection);
    if (code != 0) return std::unexpected(connection_error(code));
    if (flushed <= 0)
        return std::unexpected(system_error("the X connection failed while sending an image"));
    return {};
}
