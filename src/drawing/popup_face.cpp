#include "drawing/popup_face.hpp"

void paint_popup_face(PixelBuffer&, const Font&, bool, const Settings&, const CpuSampler&) {}
std::expected<void, Error> draw_popup_face(xcb_connection_t*, xcb_window_t, xcb_gcontext_t,
                                           std::uint16_t, std::uint16_t, std::uint8_t, bool,
                                           const Font&, const Settings&, const CpuSampler&) {
    return {};
}
