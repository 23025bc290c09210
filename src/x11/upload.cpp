#include "x11/upload.hpp"

#include "drawing/dock_face.hpp"
#include "drawing/popup_face.hpp"
#include "x11/xcb_util.hpp"

std::expected<void, Error> upload_image(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_gcontext_t gc, std::uint8_t depth,
                                        const PixelBuffer& buffer) {
    // One request for the whole image; libxcb switches to the BIG-REQUESTS length
    // form by itself when the image needs it.
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc,
                  static_cast<std::uint16_t>(buffer.width),
                  static_cast<std::uint16_t>(buffer.height), 0, 0, 0, depth,
                  static_cast<std::uint32_t>(buffer.bytes.size()), buffer.bytes.data());
    const int flushed = xcb_flush(connection);
    const int code = xcb_connection_has_error(connection);
    if (code != 0) return std::unexpected(connection_error(code));
    if (flushed <= 0)
        return std::unexpected(system_error("the X connection failed while sending an image"));
    return {};
}

std::expected<void, Error> draw_dock_face(xcb_connection_t* connection, xcb_window_t window,
                                          xcb_gcontext_t gc, std::uint8_t root_depth,
                                          const Font& font, const Settings& settings,
                                          const CpuSampler& sampler, PixelBuffer& buffer) {
    paint_dock_face(buffer, font, settings, sampler);
    return upload_image(connection, window, gc, root_depth, buffer);
}

std::expected<void, Error> draw_popup_face(xcb_connection_t* connection, xcb_window_t window,
                                           xcb_gcontext_t gc, std::uint16_t width,
                                           std::uint16_t height, std::uint8_t root_depth,
                                           bool lsb_first, const Font& font,
                                           const Settings& settings, const CpuSampler& sampler) {
    PixelBuffer buffer(width, height, lsb_first);
    paint_popup_face(buffer, font, settings, sampler);
    return upload_image(connection, window, gc, root_depth, buffer);
}
