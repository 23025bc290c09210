// SPDX-License-Identifier: MIT
#include "x11/upload.hpp"

#include <algorithm>
#include <limits>

#include "x11/xcb_util.hpp"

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

std::expected<void, Error> upload(XDisplay& display, ImageTarget target,
                                  const PixelBuffer& buffer) {
    xcb_connection_t* connection = display.connection.get();
    const std::uint8_t* bytes = buffer.bytes.data();
    if (!display.packing.as_is) {
        // The scratch buffer keeps its memory once it is large enough.
        display.image_scratch.resize(buffer.bytes.size());
        pack_pixels(display.packing, buffer.bytes, display.image_scratch);
        bytes = display.image_scratch.data();
    }
    const std::size_t row_bytes = std::size_t{buffer.width} * 4;
    // The server's full maximum is asked for only when the image is too long for
    // the ordinary length form, as the client library itself would; it was
    // prefetched when the connection was opened.
    const std::uint32_t short_max = xcb_get_setup(connection)->maximum_request_length;
    const std::uint64_t image_units = 6 + std::uint64_t{buffer.width} * buffer.height;
    const std::uint32_t max =
        image_units <= short_max ? short_max : xcb_get_maximum_request_length(connection);
    const std::uint32_t band =
        buffer.height == 0 ? 1 : put_image_rows(buffer.width, buffer.height, short_max, max);
    // An image that fits is one request of all its rows; libxcb switches to the
    // BIG-REQUESTS length form by itself when a request needs it.
    std::uint32_t y = 0;
    do {
        const std::uint32_t rows = std::min(band, buffer.height - y);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target.window, target.gc,
                      static_cast<std::uint16_t>(buffer.width), static_cast<std::uint16_t>(rows), 0,
                      static_cast<std::int16_t>(y), 0, display.depth,
                      static_cast<std::uint32_t>(row_bytes * rows), bytes + row_bytes * y);
        y += rows;
        // The destination row is a signed 16-bit offset; rows further down than
        // that cannot be addressed and keep the window's background.
    } while (y < buffer.height && y <= std::numeric_limits<std::int16_t>::max());
    return flush_connection(connection);
}
