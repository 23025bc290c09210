#include "drawing/pixel_buffer.hpp"

PixelBuffer::PixelBuffer(std::uint32_t w, std::uint32_t h)
    : bytes(std::size_t{w} * h * 4, 0), width(w), height(h) {}
void clear_buffer(PixelBuffer&) {}
void put_pixel(PixelBuffer&, std::int32_t, std::int32_t, Rgb, bool, float) {}
void draw_hline(PixelBuffer&, std::int32_t, std::int32_t, std::int32_t, Rgb, bool) {}
void draw_vline(PixelBuffer&, std::int32_t, std::int32_t, std::int32_t, Rgb, bool) {}
void fill_rect(PixelBuffer&, std::int32_t, std::int32_t, std::int32_t, std::int32_t, Rgb, bool) {}
std::expected<void, Error> upload_image(xcb_connection_t*, xcb_window_t, xcb_gcontext_t,
                                        std::uint8_t, const PixelBuffer&) {
    return {};
}
