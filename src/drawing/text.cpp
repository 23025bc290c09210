#include "drawing/text.hpp"

std::vector<GlyphPlacement> layout_text(const Font&, std::string_view, float, float, float) {
    return {};
}
float text_extent(const Font&, std::string_view, float) { return 0.0f; }
void draw_text(PixelBuffer&, bool, const Font&, std::string_view, Rgb, float, float, float) {}
void draw_text_right(PixelBuffer&, bool, const Font&, std::string_view, Rgb, float, float, float) {}
