#include "drawing/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.hpp"

#include FT_BBOX_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

namespace {

// Decodes the code point at text[pos] and moves pos past it; a byte that
// does not start a valid UTF-8 sequence becomes U+FFFD on its own.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
    char32_t c;
    std::size_t len = decode_utf8(text, pos, c);
    if (len == 0) {
        pos += 1;
        return U'\uFFFD';
    }
    pos += len;
    return c;
}

// Font units to pixels at pixel size px; a size of 0 or less scales everything to 0.
struct Scale {
    float px;
    float units_per_em;
    float operator()(float units) const { return px > 0.0f ? units * px / units_per_em : 0.0f; }
};

// One glyph at one pixel size, from its unhinted outline in font units.
struct GlyphShape {
    bool has_outline = false; // the glyph slot holds an outline with points
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0; // exact outline bounds, pixels, y up
    std::int32_t left = 0, bottom = 0;            // floor(xmin), floor(ymin)
    std::uint32_t width = 0, height = 0;          // the coverage bitmap
    float advance = 0;                            // unrounded advance, pixels
};

// Loads the glyph into the face's slot unscaled and measures it. A glyph
// that does not load (an index outside the font) has no ink and no advance.
GlyphShape measure_glyph(FT_Face face, FT_UInt glyph, Scale scale,
                         std::vector<FT_Vector>& points) {
    GlyphShape shape;
    if (!(scale.px > 0.0f))
        return shape;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return shape;
    FT_GlyphSlot slot = face->glyph;
    shape.advance = scale(static_cast<float>(slot->metrics.horiAdvance));
    const FT_Outline& source = slot->outline;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || source.n_points <= 0)
        return shape;

    // Exact bounds of the curves (not of their control points), measured in
    // 1/64 font units so that the extrema of curves keep their fractions.
    points.assign(source.points, source.points + source.n_points);
    for (FT_Vector& p : points) {
        p.x *= 64;
        p.y *= 64;
    }
    FT_Outline outline = source;
    outline.points = points.data();
    FT_BBox box;
    if (FT_Outline_Get_BBox(&outline, &box) != 0)
        return shape;
    shape.has_outline = true;
    shape.xmin = scale(static_cast<float>(box.xMin) / 64.0f);
    shape.ymin = scale(static_cast<float>(box.yMin) / 64.0f);
    shape.xmax = scale(static_cast<float>(box.xMax) / 64.0f);
    shape.ymax = scale(static_cast<float>(box.yMax) / 64.0f);
    float left = std::floor(shape.xmin);
    float bottom = std::floor(shape.ymin);
    shape.left = static_cast<std::int32_t>(left);
    shape.bottom = static_cast<std::int32_t>(bottom);
    shape.width = static_cast<std::uint32_t>(std::ceil(shape.xmax) - left);
    shape.height = static_cast<std::uint32_t>(std::ceil(shape.ymax) - bottom);
    return shape;
}

// Renders the outline in the face's slot (loaded by measure_glyph) into
// `bitmap`, width × height bytes, row 0 at the top, whose bottom-left corner
// is (left, bottom) in pixels.
void rasterize_glyph(FT_Library library, FT_Face face, const GlyphShape& shape, Scale scale,
                     std::vector<FT_Vector>& points, std::vector<std::uint8_t>& bitmap) {
    bitmap.assign(std::size_t{shape.width} * shape.height, 0);
    if (bitmap.empty())
        return;
    const FT_Outline& source = face->glyph->outline;
    // 26.6 pixels relative to the bitmap's corner.
    double factor = 64.0 * scale.px / scale.units_per_em;
    double dx = 64.0 * shape.left;
    double dy = 64.0 * shape.bottom;
    points.resize(static_cast<std::size_t>(source.n_points));
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i].x = std::lround(source.points[i].x * factor - dx);
        points[i].y = std::lround(source.points[i].y * factor - dy);
    }
    FT_Outline outline = source;
    outline.points = points.data();
    FT_Bitmap target;
    FT_Bitmap_Init(&target);
    target.rows = shape.height;
    target.width = shape.width;
    target.pitch = static_cast<int>(shape.width);
    target.buffer = bitmap.data();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(library, &outline, &target) != 0)
        std::fill(bitmap.begin(), bitmap.end(), 0);
}

Scale font_scale(const Font& font, float px) {
    return Scale{px, static_cast<float>(font.face->units_per_EM)};
}

float ascent_pixels(const Font& font, Scale scale) {
    FT_Face face = font.face.get();
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    float ascender = static_cast<float>(hhea ? hhea->Ascender : face->ascender);
    return std::ceil(scale(ascender));
}

// Lays the text out glyph by glyph; `visit` gets each placement while the
// glyph's outline is still loaded in the face's slot.
template <typename Visit>
void lay_out(const Font& font, std::string_view text, float px, float x, float y,
             std::vector<FT_Vector>& points, Visit&& visit) {
    FT_Face face = font.face.get();
    Scale scale = font_scale(font, px);
    float ascent = ascent_pixels(font, scale);
    float pen = 0.0f;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = next_code_point(text, pos);
        FT_UInt glyph = FT_Get_Char_Index(face, c);
        GlyphShape shape;
        if (c >= 32 && c != 127)
            shape = measure_glyph(face, glyph, scale, points);
        float height = shape.ymax - shape.ymin;
        GlyphPlacement placement;
        placement.glyph = static_cast<std::uint16_t>(glyph);
        placement.px = px;
        placement.x = x + std::floor(pen + shape.xmin);
        placement.y = y + ascent + std::floor(-(shape.ymin + height));
        placement.width = shape.width;
        placement.height = shape.height;
        visit(placement, shape);
        pen += std::ceil(shape.advance);
    }
}

// Truncation toward zero that saturates at the ends of the 32-bit range.
std::int32_t to_pixel(float v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

} // namespace

std::vector<GlyphPlacement> layout_text(const Font& font, std::string_view text, float px,
                                        float x, float y) {
    std::vector<GlyphPlacement> placements;
    std::vector<FT_Vector> points;
    lay_out(font, text, px, x, y, points,
            [&](const GlyphPlacement& placement, const GlyphShape&) {
                placements.push_back(placement);
            });
    return placements;
}

float text_extent(const Font& font, std::string_view text, float px) {
    float extent = 0.0f;
    std::vector<FT_Vector> points;
    lay_out(font, text, px, 0.0f, 0.0f, points,
            [&](const GlyphPlacement& placement, const GlyphShape&) {
                extent = placement.x + static_cast<float>(placement.width);
            });
    return extent;
}

void draw_text(PixelBuffer& buffer, const Font& font, std::string_view text,
               Rgb color, float px, float x, float y) {
    if (!(px > 0.0f))
        return;
    Scale scale = font_scale(font, px);
    std::vector<FT_Vector> points;
    std::vector<std::uint8_t> bitmap;
    lay_out(font, text, px, x, y, points,
            [&](const GlyphPlacement& placement, const GlyphShape& shape) {
                if (!shape.has_outline || placement.width == 0 || placement.height == 0)
                    return;
                std::int64_t x0 = to_pixel(placement.x);
                std::int64_t y0 = to_pixel(placement.y);
                // A glyph wholly outside the buffer would write nothing.
                if (x0 >= std::int64_t{buffer.width} || y0 >= std::int64_t{buffer.height} ||
                    x0 + placement.width <= 0 || y0 + placement.height <= 0)
                    return;
                rasterize_glyph(font.library.get(), font.face.get(), shape, scale, points, bitmap);
                const std::uint8_t* coverage = bitmap.data();
                for (std::int64_t r = 0; r < placement.height; ++r) {
                    for (std::int64_t k = 0; k < placement.width; ++k, ++coverage) {
                        if (*coverage == 0)
                            continue;
                        put_pixel(buffer, static_cast<std::int32_t>(x0 + k),
                                  static_cast<std::int32_t>(y0 + r), color,
                                  static_cast<float>(*coverage) / 255.0f);
                    }
                }
            });
}

void draw_text_right(PixelBuffer& buffer, const Font& font, std::string_view text,
                     Rgb color, float px, float right_x, float y) {
    float extent = text_extent(font, text, px);
    draw_text(buffer, font, text, color, px, right_x - extent, y);
}
