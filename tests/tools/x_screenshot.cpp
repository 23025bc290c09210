// x_screenshot OUTPUT.png: saves the root window of $DISPLAY as a PNG file.
// Used by scripts/run-quarlet to show what a private X server displayed.

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <xcb/xcb.h>

#include "../support/picture.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: x_screenshot OUTPUT.png\n", stderr);
        return 2;
    }
    int screen_number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection)) {
        std::fputs("x_screenshot: cannot connect to the X server\n", stderr);
        return 1;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number; ++i)
        xcb_screen_next(&screens);
    const xcb_screen_t* screen = screens.data;

    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                      screen->width_in_pixels, screen->height_in_pixels, ~0u),
        &error);
    if (reply == nullptr) {
        std::fprintf(stderr, "x_screenshot: GetImage failed (X error %d)\n",
                     error != nullptr ? error->error_code : 0);
        std::free(error);
        xcb_disconnect(connection);
        return 1;
    }

    PixelBuffer buffer;
    buffer.width = screen->width_in_pixels;
    buffer.height = screen->height_in_pixels;
    const std::uint8_t* data = xcb_get_image_data(reply);
    const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply));
    if (length != std::size_t{buffer.width} * buffer.height * 4) {
        std::fputs("x_screenshot: only 32-bit pixels are supported\n", stderr);
        std::free(reply);
        xcb_disconnect(connection);
        return 1;
    }
    buffer.bytes.assign(data, data + length);
    std::free(reply);
    const bool lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    xcb_disconnect(connection);

    const std::vector<std::uint8_t> png = picture::encode_png(buffer, lsb_first);
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    if (!file) {
        std::fprintf(stderr, "x_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
