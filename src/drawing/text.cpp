// SPDX-License-Identifier: MIT
#include "drawing/text.hpp"

#include <algorithm>
#include <bit>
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

bool usable_pixel_size(float px) {
    return px > 0.0f && px <= MAX_PIXEL_SIZE;
}

// Font units to pixels at pixel size px; a size that is not usable (0 or
// less, too large, not a number) scales everything to 0.
struct Scale {
    float px;
    float units_per_em;
    float operator()(float units) const {
        return usable_pixel_size(px) ? units * px / units_per_em : 0.0f;
    }
};

// Glyph bounds beyond this many pixels from the origin are taken for a broken
// outline: such a glyph has no ink, and no conversion to an integer can overflow.
constexpr float MAX_GLYPH_REACH = 1073741824.0f; // 2^30

// Loads the glyph into the face's slot unscaled and measures it. A glyph
// that does not load (an index outside the font, or a font file that changed
// under the program) has no ink and no advance; *loaded tells whether it did.
GlyphShape measure_glyph(FT_Face face, FT_UInt glyph, Scale scale, std::vector<FT_Vector>& points,
                         bool* loaded = nullptr) {
    GlyphShape shape;
    if (loaded != nullptr)
        *loaded = false;
    if (!usable_pixel_size(scale.px) || face == nullptr)
        return shape;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return shape;
    if (loaded != nullptr)
        *loaded = true;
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
    float xmin = scale(static_cast<float>(box.xMin) / 64.0f);
    float ymin = scale(static_cast<float>(box.yMin) / 64.0f);
    float xmax = scale(static_cast<float>(box.xMax) / 64.0f);
    float ymax = scale(static_cast<float>(box.yMax) / 64.0f);
    for (float bound : {xmin, ymin, xmax, ymax})
        if (!(std::fabs(bound) < MAX_GLYPH_REACH))
            return shape;
    shape.has_outline = true;
    shape.xmin = xmin;
    shape.ymin = ymin;
    shape.xmax = xmax;
    shape.ymax = ymax;
    float left = std::floor(shape.xmin);
    float bottom = std::floor(shape.ymin);
    shape.left = static_cast<std::int32_t>(left);
    shape.bottom = static_cast<std::int32_t>(bottom);
    shape.width = static_cast<std::uint32_t>(std::ceil(shape.xmax) - left);
    shape.height = static_cast<std::uint32_t>(std::ceil(shape.ymax) - bottom);
    return shape;
}

// Renders the part `window` of the glyph's coverage bitmap (shape.width ×
// shape.height, bottom-left corner at (left, bottom) in pixels) from the
// outline in the face's slot (loaded by measure_glyph) into `bitmap`,
// window.width × window.height bytes, row 0 at the top. The outline keeps its
// rows and moves by whole columns only, and the rasterizer is told to clip, so
// every byte equals the one at the same place in the whole bitmap.
void rasterize_glyph(FT_Library library, FT_Face face, const GlyphShape& shape, Scale scale,
                     const GlyphClip& window, std::vector<FT_Vector>& points,
                     std::vector<std::uint8_t>& bitmap) {
    bitmap.assign(std::size_t{window.width} * window.height, 0);
    if (bitmap.empty())
        return;
    const FT_Outline& source = face->glyph->outline;
    // 26.6 pixels relative to the whole bitmap's bottom-left corner.
    double factor = 64.0 * scale.px / scale.units_per_em;
    double dx = 64.0 * shape.left;
    double dy = 64.0 * shape.bottom;
    std::size_t count = static_cast<std::size_t>(source.n_points);
    points.resize(2 * count); // the placed outline, then the one moved for a strip
    for (std::size_t i = 0; i < count; ++i) {
        // Font units, far inside the range a double holds exactly.
        double x = static_cast<double>(source.points[i].x) * factor - dx;
        double y = static_cast<double>(source.points[i].y) * factor - dy;
        if (!(std::fabs(x) < 0x1p52) || !(std::fabs(y) < 0x1p52))
            return; // control points of a broken outline: no ink
        points[i].x = std::lround(x);
        points[i].y = std::lround(y);
    }

    // Rows are counted upward from the whole bitmap's bottom edge, as the
    // rasterizer does.
    struct Target {
        std::uint8_t* bitmap;
        std::int64_t first, width; // the strip's first column in the window, its width
        std::int64_t top_row, stride, height;
    } target{bitmap.data(), 0, 0, std::int64_t{shape.height} - 1 - window.row, window.width,
             window.height};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.user = &target;
    params.gray_spans = [](int y, int spans_count, const FT_Span* spans, void* user) {
        auto* t = static_cast<Target*>(user);
        std::int64_t r = t->top_row - y;
        if (r < 0 || r >= t->height)
            return;
        std::uint8_t* row = t->bitmap + r * t->stride + t->first;
        for (int i = 0; i < spans_count; ++i) {
            std::int64_t from = std::max<std::int64_t>(spans[i].x, 0);
            std::int64_t to = std::min<std::int64_t>(spans[i].x + spans[i].len, t->width);
            if (from < to)
                std::fill(row + from, row + to, spans[i].coverage);
        }
    };
    params.clip_box.yMax = static_cast<FT_Pos>(shape.height) - window.row;
    params.clip_box.yMin = params.clip_box.yMax - window.height;

    // Spans report columns as 16-bit numbers, so the window is rendered in
    // strips, each with the outline moved left by whole pixels to put the
    // strip's first column at 0.
    constexpr std::uint32_t STRIP = 16384;
    for (std::uint32_t first = 0; first < window.width; first += STRIP) {
        target.first = first;
        target.width = std::min(STRIP, window.width - first);
        FT_Pos shift = 64 * (static_cast<FT_Pos>(window.column) + first);
        for (std::size_t i = 0; i < count; ++i)
            points[count + i] = FT_Vector{points[i].x - shift, points[i].y};
        FT_Outline outline = source;
        outline.points = points.data() + count;
        params.source = &outline;
        params.clip_box.xMin = 0;
        params.clip_box.xMax = target.width;
        if (FT_Outline_Render(library, &outline, &params) != 0) {
            std::fill(bitmap.begin(), bitmap.end(), 0);
            return;
        }
    }
}

Scale font_scale(const Font& font, float px) {
    return Scale{px, font.units_per_em};
}

float ascent_pixels(const Font& font, Scale scale) {
    return std::ceil(scale(font.ascender));
}

FT_UInt glyph_index(Font& font, char32_t c) {
    if (c < font.ascii_glyphs.size())
        return font.ascii_glyphs[c];
    FT_Face face = font_face(font);
    return face != nullptr ? FT_Get_Char_Index(face, c) : 0;
}

// ---------------------------------------------------------------------------
// The font's glyph cache

std::uint64_t glyph_key(FT_UInt glyph, float px) {
    return (std::uint64_t{glyph} << 32) | std::bit_cast<std::uint32_t>(px);
}

// The cached glyph, or nullptr.
CachedGlyph* cached_glyph(Font& font, FT_UInt glyph, float px) {
    if (!font.glyphs.enabled || font.glyphs.stale)
        return nullptr;
    auto found = font.glyphs.glyphs.find(glyph_key(glyph, px));
    return found == font.glyphs.glyphs.end() ? nullptr : &found->second;
}

// Makes room for one more glyph holding `bitmap_bytes` more bytes: the cache
// starts afresh when either bound would be passed.
void make_room(GlyphCache& cache, std::size_t entries, std::size_t bitmap_bytes) {
    if (cache.glyphs.size() + entries > GLYPH_CACHE_MAX_ENTRIES ||
        cache.bytes + entries * GLYPH_CACHE_ENTRY_COST + bitmap_bytes > GLYPH_CACHE_MAX_BYTES) {
        cache.glyphs.clear();
        cache.bytes = 0;
    }
}

// The glyph's measures, from the cache or from FreeType (then kept when the
// glyph loaded). *in_slot tells whether the glyph's outline is now loaded in
// the face's slot.
GlyphShape glyph_shape(Font& font, FT_UInt glyph, Scale scale, std::vector<FT_Vector>& points,
                       bool* in_slot) {
    *in_slot = false;
    if (const CachedGlyph* cached = cached_glyph(font, glyph, scale.px))
        return cached->shape;
    bool loaded = false;
    GlyphShape shape = measure_glyph(font_face(font), glyph, scale, points, &loaded);
    *in_slot = loaded;
    if (loaded && font.glyphs.enabled && !font.glyphs.stale) {
        make_room(font.glyphs, 1, 0);
        font.glyphs.glyphs.emplace(glyph_key(glyph, scale.px), CachedGlyph{shape, false, {}});
        font.glyphs.bytes += GLYPH_CACHE_ENTRY_COST;
    }
    return shape;
}

// The glyph's whole coverage bitmap from the cache, rasterized now and kept
// if it is not there yet; nullptr when the glyph is not cached or its bitmap
// is too large to keep.
const std::vector<std::uint8_t>* cached_bitmap(Font& font, FT_UInt glyph, const GlyphShape& shape,
                                               Scale scale, bool in_slot,
                                               std::vector<FT_Vector>& points) {
    CachedGlyph* cached = cached_glyph(font, glyph, scale.px);
    if (cached == nullptr)
        return nullptr;
    if (cached->has_bitmap)
        return &cached->bitmap;
    std::size_t size = std::size_t{shape.width} * shape.height;
    if (size > GLYPH_CACHE_MAX_BITMAP)
        return nullptr;
    if (!in_slot) {
        bool loaded = false;
        measure_glyph(font_face(font), glyph, scale, points, &loaded);
        if (!loaded)
            return nullptr;
    }
    std::vector<std::uint8_t> bitmap;
    FT_Face face = font_face(font); // open: the glyph is in its slot
    rasterize_glyph(font.face.library(), face, shape, scale,
                    GlyphClip{0, 0, shape.width, shape.height}, points, bitmap);
    GlyphCache& cache = font.glyphs;
    if (cache.bytes + size > GLYPH_CACHE_MAX_BYTES) {
        make_room(cache, 1, size);
        auto placed =
            cache.glyphs.emplace(glyph_key(glyph, scale.px), CachedGlyph{shape, false, {}});
        cache.bytes += GLYPH_CACHE_ENTRY_COST;
        cached = &placed.first->second;
    }
    cached->bitmap = std::move(bitmap);
    cached->has_bitmap = true;
    cache.bytes += size;
    return &cached->bitmap;
}

// One laid-out glyph: its index, its measures and whether its outline is
// loaded in the face's slot.
struct LaidGlyph {
    FT_UInt glyph = 0;
    GlyphShape shape;
    bool in_slot = false;
};

// Lays the text out glyph by glyph; `visit` gets each placement and its glyph.
template <typename Visit>
void lay_out(Font& font, std::string_view text, float px, float x, float y,
             std::vector<FT_Vector>& points, Visit&& visit) {
    // A rewritten font file is read anew, and the glyphs of its old contents
    // dropped, before a text begins, while nothing points into the face or
    // the cache.
    check_font_file(font);
    if (font.glyphs.stale) {
        font.glyphs.glyphs.clear();
        font.glyphs.bytes = 0;
        font.glyphs.stale = false;
    }
    Scale scale = font_scale(font, px);
    float ascent = ascent_pixels(font, scale);
    float pen = 0.0f;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = next_code_point(text, pos);
        FT_UInt glyph = glyph_index(font, c);
        LaidGlyph laid{glyph, {}, false};
        if (c >= 32 && c != 127)
            laid.shape = glyph_shape(font, glyph, scale, points, &laid.in_slot);
        const GlyphShape& shape = laid.shape;
        float height = shape.ymax - shape.ymin;
        GlyphPlacement placement;
        placement.glyph = static_cast<std::uint16_t>(glyph);
        placement.px = px;
        placement.x = x + std::floor(pen + shape.xmin);
        placement.y = y + ascent + std::floor(-(shape.ymin + height));
        placement.width = shape.width;
        placement.height = shape.height;
        visit(placement, laid);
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

GlyphClip visible_glyph_clip(std::int64_t x0, std::int64_t y0, std::uint32_t width,
                             std::uint32_t height, std::int64_t buffer_width,
                             std::int64_t buffer_height) {
    std::int64_t first_column = std::clamp<std::int64_t>(-x0, 0, width);
    std::int64_t end_column = std::clamp<std::int64_t>(buffer_width - x0, first_column, width);
    std::int64_t first_row = std::clamp<std::int64_t>(-y0, 0, height);
    std::int64_t end_row = std::clamp<std::int64_t>(buffer_height - y0, first_row, height);
    GlyphClip window;
    window.column = static_cast<std::uint32_t>(first_column);
    window.row = static_cast<std::uint32_t>(first_row);
    window.width = static_cast<std::uint32_t>(end_column - first_column);
    window.height = static_cast<std::uint32_t>(end_row - first_row);
    if (window.width == 0 || window.height == 0)
        return GlyphClip{};
    return window;
}

std::vector<GlyphPlacement> layout_text(Font& font, std::string_view text, float px, float x,
                                        float y) {
    std::vector<GlyphPlacement> placements;
    std::vector<FT_Vector> points;
    lay_out(font, text, px, x, y, points, [&](const GlyphPlacement& placement, const LaidGlyph&) {
        placements.push_back(placement);
    });
    return placements;
}

float text_extent(Font& font, std::string_view text, float px) {
    float extent = 0.0f;
    std::vector<FT_Vector> points;
    lay_out(font, text, px, 0.0f, 0.0f, points,
            [&](const GlyphPlacement& placement, const LaidGlyph&) {
                extent = placement.x + static_cast<float>(placement.width);
            });
    return extent;
}

TextBox text_box(Font& font, std::string_view text, float px, float x, float y) {
    TextBox box;
    if (!usable_pixel_size(px))
        return box;
    std::vector<FT_Vector> points;
    lay_out(font, text, px, x, y, points, [&](const GlyphPlacement& placement, const LaidGlyph&) {
        if (placement.width == 0 || placement.height == 0)
            return;
        // Where draw_text puts the bitmap's top-left pixel.
        const std::int32_t x0 = to_pixel(placement.x);
        const std::int32_t y0 = to_pixel(placement.y);
        const auto far_edge = [](std::int32_t start, std::uint32_t size) {
            return static_cast<std::int32_t>(std::min<std::int64_t>(
                std::int64_t{start} + size - 1, std::numeric_limits<std::int32_t>::max()));
        };
        const TextBox glyph{x0, y0, far_edge(x0, placement.width), far_edge(y0, placement.height),
                            false};
        if (box.empty) {
            box = glyph;
            return;
        }
        box.left = std::min(box.left, glyph.left);
        box.top = std::min(box.top, glyph.top);
        box.right = std::max(box.right, glyph.right);
        box.bottom = std::max(box.bottom, glyph.bottom);
    });
    return box;
}

float text_ascent(const Font& font, float px) {
    if (!usable_pixel_size(px))
        return 0.0f;
    return ascent_pixels(font, font_scale(font, px));
}

void draw_text(PixelBuffer& buffer, Font& font, std::string_view text, Rgb color, float px, float x,
               float y) {
    if (!usable_pixel_size(px))
        return;
    Scale scale = font_scale(font, px);
    std::vector<FT_Vector> points;
    std::vector<std::uint8_t> bitmap;
    lay_out(
        font, text, px, x, y, points, [&](const GlyphPlacement& placement, const LaidGlyph& laid) {
            const GlyphShape& shape = laid.shape;
            if (!shape.has_outline || placement.width == 0 || placement.height == 0)
                return;
            std::int64_t x0 = to_pixel(placement.x);
            std::int64_t y0 = to_pixel(placement.y);
            // Only the rows and columns that land in the buffer are
            // rasterized; the rest would be clipped pixel by pixel anyway.
            GlyphClip window = visible_glyph_clip(x0, y0, placement.width, placement.height,
                                                  buffer.width, buffer.height);
            if (window.width == 0)
                return;
            // The window's rows start `stride` bytes apart in the coverage.
            const std::uint8_t* coverage = nullptr;
            std::size_t stride = window.width;
            if (const auto* whole =
                    cached_bitmap(font, laid.glyph, shape, scale, laid.in_slot, points)) {
                stride = placement.width;
                coverage = whole->data() + std::size_t{window.row} * stride + window.column;
            } else {
                if (!laid.in_slot) {
                    bool loaded = false;
                    measure_glyph(font_face(font), laid.glyph, scale, points, &loaded);
                    if (!loaded)
                        return;
                }
                FT_Face face = font_face(font); // open: the glyph is in its slot
                rasterize_glyph(font.face.library(), face, shape, scale, window, points, bitmap);
                coverage = bitmap.data();
            }
            for (std::int64_t r = 0; r < std::int64_t{window.height}; ++r, coverage += stride)
                put_coverage_run(buffer, x0 + window.column, y0 + window.row + r, color, coverage,
                                 window.width);
        });
}

void draw_text_right(PixelBuffer& buffer, Font& font, std::string_view text, Rgb color, float px,
                     float right_x, float y) {
    float extent = text_extent(font, text, px);
    draw_text(buffer, font, text, color, px, right_x - extent, y);
}

void cache_text_glyphs(Font& font, std::string_view text, float px) {
    if (!usable_pixel_size(px))
        return;
    Scale scale = font_scale(font, px);
    std::vector<FT_Vector> points;
    lay_out(font, text, px, 0.0f, 0.0f, points, [&](const GlyphPlacement&, const LaidGlyph& laid) {
        if (laid.shape.has_outline && laid.shape.width != 0 && laid.shape.height != 0)
            cached_bitmap(font, laid.glyph, laid.shape, scale, laid.in_slot, points);
    });
}
