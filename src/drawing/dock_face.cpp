#include "drawing/dock_face.hpp"

void paint_dock_face(PixelBuffer&, const Font&, bool, const Settings&, const CpuSampler&) {}
std::expected<void, Error> draw_dock_face(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t g,
                                          std::uint8_t d, const Font& f, bool l,
                                          const Settings& s, const CpuSampler& cs,
                                          PixelBuffer& b) {
    paint_dock_face(b, f, l, s, cs);
    return upload_image(c, w, g, d, b);
}
