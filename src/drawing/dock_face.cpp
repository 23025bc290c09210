// SPDX-License-Identifier: MIT
#include "drawing/dock_face.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "drawing/text.hpp"

namespace {

// Lays out and paints the dock window's picture: the usage with its bar, three load averages and a
// bevelled edge. The layout is scaled from the window height, then its lower text rows are fitted
// to the font. Figures and colours are first reduced to a DockFaceShown record, and painting takes
// its content from that record alone. Comparing two records therefore tells whether a repaint can
// be skipped.
std::int32_t trunc_to_i32(float value) {
    return static_cast<std::int32_t>(value);
}

// Rounded half away from zero, saturating; not-a-number gives 0.
std::int32_t round_to_i32_saturating(double value) {
    // Not-a-number and both limits are dealt with before the cast, because converting a double
    // that does not fit the integer type is undefined.
    if (std::isnan(value))
        return 0;
    const double rounded = std::round(value);
    if (rounded >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// Linear blend, truncated to a whole channel value. The difference is taken in float so that `end`
// may be below `start`: 160 to 120 at t = 1/3 gives 146.67, stored as 146.
std::uint8_t gradient_channel(std::uint8_t start, std::uint8_t end, float t) {
    const float from = start;
    const float value = from + (static_cast<float>(end) - from) * t;
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

Rgb gradient(Rgb start, Rgb end, float t) {
    return {gradient_channel(start.r, end.r, t), gradient_channel(start.g, end.g, t),
            gradient_channel(start.b, end.b, t)};
}

// Ring k lies k pixels inside the edge. The light lines are drawn after the dark ones, so the
// bottom-left and top-right corner pixels, which both share, end up light.
void draw_bevel(PixelBuffer& buffer, const BevelScheme& scheme) {
    const std::int32_t w = static_cast<std::int32_t>(buffer.width);
    const std::int32_t h = static_cast<std::int32_t>(buffer.height);
    const auto rings = bevel_rings(scheme);
    for (std::int32_t k = 0; k < BEVEL_RINGS; ++k) {
        const BevelRing& ring = rings[static_cast<std::size_t>(k)];
        draw_hline(buffer, k, w - 1 - k, k, ring.dark);
        draw_vline(buffer, k, k, h - 1 - k, ring.dark);
        draw_hline(buffer, k, w - 1 - k, h - 1 - k, ring.light);
        draw_vline(buffer, w - 1 - k, k, h - 1 - k, ring.light);
    }
}

} // namespace

// Only the height sets the scale; the width just moves the right-hand ends. A 64 by 64 window has
// scale 0.5, margin 4, the separator on row 13 and the bar's frame on rows 19 to 29 and columns 5
// to 58.
DockGeometry dock_geometry(std::uint32_t width, std::uint32_t height) {
    DockGeometry g;
    const float s = static_cast<float>(height) / 128.0f;
    const std::int32_t w = static_cast<std::int32_t>(width);
    g.scale = s;
    g.margin = trunc_to_i32(8.0f * s);
    const std::int32_t m = g.margin;
    g.large_px = 18.0f * s;
    g.small_px = 14.0f * s;
    g.label_x = 2.0f * s + static_cast<float>(m);
    g.value_right_x = static_cast<float>(w - m) - 2.0f * s;
    g.row1_y = 6.0f * s;
    g.row2_y = 68.0f * s;
    g.row3_y = 92.0f * s;
    g.row4_y = 110.0f * s;
    g.separator_y = trunc_to_i32(26.0f * s);
    g.bar_top = trunc_to_i32(38.0f * s);
    g.bar_bottom = trunc_to_i32(58.0f * s);
    g.bar_left = m + 1;
    g.bar_right = w - m - 2;
    // The columns strictly between the bar's side lines, margin + 2 to width - margin - 3: 52 of
    // them (6 to 57) in a 64 by 64 window.
    g.bar_inner_width = w - 2 * m - 4;
    return g;
}

namespace {

// Every glyph a row can show: its label and the characters of its figures.
constexpr std::string_view ROW2_GLYPHS = "LOAD0123456789.";
constexpr std::string_view ROW3_GLYPHS = "5m0123456789.";
constexpr std::string_view ROW4_GLYPHS = "15m0123456789.";

// The rows `y` must move up by for the glyphs of `glyphs` drawn from y to end
// on row `lowest` at the latest (0 when they already do).
float raise_to(Font& font, std::string_view glyphs, float px, float x, float y,
               std::int32_t lowest) {
    // Measured on the row's whole glyph set and not on the current figures, so the rows do not
    // move when the load changes.
    const TextBox box = text_box(font, glyphs, px, x, y);
    if (box.empty || box.bottom <= lowest)
        return 0.0f;
    return static_cast<float>(box.bottom - lowest);
}

// With nothing to draw the result is the largest integer, so the row above meets no practical
// limit, even after the caller subtracts 2.
std::int32_t top_of(Font& font, std::string_view glyphs, float px, float x, float y) {
    const TextBox box = text_box(font, glyphs, px, x, y);
    return box.empty ? std::numeric_limits<std::int32_t>::max() : box.top;
}

} // namespace

DockGeometry fitted_dock_geometry(Font& font, std::uint32_t width, std::uint32_t height) {
    DockGeometry g = dock_geometry(width, height);
    if (height == 96 || height == 128)
        return g;
    // The bevel's innermost ring is row H - BEVEL_RINGS; the row above it stays clear.
    const std::int32_t lowest = static_cast<std::int32_t>(height) - BEVEL_RINGS - 2;
    // The rows are fitted from the bottom up, because each one's limit is the top of the row below
    // after that row was raised. At height 64 `lowest` is 58: ring row 60 and clear row 59 stay
    // free. If row 4 then starts at 50, row 3 may reach 48, leaving 49 clear.
    g.row4_y -= raise_to(font, ROW4_GLYPHS, g.small_px, g.label_x, g.row4_y, lowest);
    const std::int32_t row4_top = top_of(font, ROW4_GLYPHS, g.small_px, g.label_x, g.row4_y);
    g.row3_y -= raise_to(font, ROW3_GLYPHS, g.small_px, g.label_x, g.row3_y, row4_top - 2);
    const std::int32_t row3_top = top_of(font, ROW3_GLYPHS, g.small_px, g.label_x, g.row3_y);
    g.row2_y -= raise_to(font, ROW2_GLYPHS, g.large_px, g.label_x, g.row2_y, row3_top - 2);
    return g;
}

std::int32_t figure_gap(const DockGeometry& g) {
    // Heights below 256 have a scale under 2 and so give 1; the minimum matters below 128, where
    // truncation would give 0.
    return std::max<std::int32_t>(1, trunc_to_i32(g.scale));
}

FittedFigure fit_figure(Font& font, const DockGeometry& g, std::string_view label, float label_px,
                        std::string_view figure, float px, float y) {
    const TextBox label_box = text_box(font, label, label_px, g.label_x, y);
    const std::int32_t gap = figure_gap(g);
    const auto clear_of_label = [&](float size, float origin_y) {
        // The figure ends at value_right_x, so a smaller size moves its left side to the right,
        // away from the label.
        const float left = g.value_right_x - text_extent(font, figure, size);
        const TextBox box = text_box(font, figure, size, left, origin_y);
        // Counts the free columns between the two boxes: a label ending at 30 and a figure
        // starting at 33 leave 2. The 64-bit arithmetic keeps the subtraction from overflowing.
        return label_box.empty || box.empty ||
               std::int64_t{box.left} - label_box.right - 1 >= std::int64_t{gap};
    };
    if (clear_of_label(px, y))
        return {px, y};
    // `y` is the top of the text, so the baseline lies one ascent below it. A smaller size has a
    // smaller ascent and must start lower to stay on that baseline.
    const float baseline = y + text_ascent(font, px);
    FittedFigure fitted{px, y};
    // Text widths shrink about in proportion to the size: the search starts
    // just above the share of the size that the room allows.
    const float room = g.value_right_x - static_cast<float>(label_box.right + 1 + gap);
    const float extent = text_extent(font, figure, px);
    int first = 31;
    // With room 40 and extent 50 the share is 25.6 of 32, so the search starts at 26. It never
    // starts above 31, since the full size has just failed. Without room or a measurable extent it
    // starts at 31.
    if (room > 0.0f && extent > 0.0f)
        first = std::clamp(static_cast<int>(32.0f * room / extent) + 1, 1, 31);
    // `fitted` is updated before the test, so when no size passes, the loop ends with the values
    // for k = 1.
    for (int k = first; k >= 1; --k) {
        fitted.px = px * static_cast<float>(k) / 32.0f;
        fitted.y = baseline - text_ascent(font, fitted.px);
        if (clear_of_label(fitted.px, fitted.y))
            break;
    }
    return fitted;
}

std::array<BevelRing, BEVEL_RINGS> bevel_rings(const BevelScheme& scheme) {
    std::array<BevelRing, BEVEL_RINGS> rings;
    for (int k = 0; k < BEVEL_RINGS; ++k) {
        // The divisor is BEVEL_RINGS - 1 and must change with it, or the innermost ring misses the
        // end colour. A dark gradient from 30 to 55 gives 30, 38, 46 and 55.
        const float t = static_cast<float>(k) / 3.0f;
        rings[static_cast<std::size_t>(k)] = {gradient(scheme.dark_start, scheme.dark_end, t),
                                              gradient(scheme.light_start, scheme.light_end, t)};
    }
    return rings;
}

std::uint32_t percent_value(double usage) {
    if (std::isnan(usage))
        return 0;
    // Negative and infinite values are caught by the two comparisons below, before the cast.
    const double rounded = std::round(usage);
    if (rounded <= 0.0)
        return 0;
    if (rounded >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

std::string format_percent(double usage) {
    char text[16];
    // One byte is held back from to_chars for the percent sign appended afterwards.
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, percent_value(usage));
    (void)ec; // ten digits always fit
    *end++ = '%';
    return std::string(text, end);
}

std::string format_load(double load) {
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, load, std::chars_format::fixed, 2);
    if (ec == std::errc{})
        return std::string(text, end);
    // Only absurdly large values need more room than the small buffer.
    std::string wide(400, '\0');
    // The largest double has 309 digits before the point; with a sign, the point and two decimals
    // that is 313 characters, so 400 suffice.
    auto [wide_end, wide_ec] =
        std::to_chars(wide.data(), wide.data() + wide.size(), load, std::chars_format::fixed, 2);
    (void)wide_ec;
    wide.resize(static_cast<std::size_t>(wide_end - wide.data()));
    return wide;
}

void cache_dock_face_glyphs(Font& font, std::uint32_t width, std::uint32_t height) {
    // The plain grid is enough here: fitting to the font moves rows but leaves both text sizes
    // alone.
    const DockGeometry g = dock_geometry(width, height);
    cache_text_glyphs(font, "CPULOAD0123456789.%", g.large_px);
    cache_text_glyphs(font, "5m15m0123456789.", g.small_px);
}

namespace {

// What a face with this geometry shows for these colours and figures.
DockFaceShown shown_on(const DockGeometry& g, const Palette& palette, const Figures& figures) {
    // The usage is reduced to the printed percentage and whole bar pixels, so a change that alters
    // neither yields an equal record. With 52 inner columns, 62.5 % is 32.5 and fills 33.
    return DockFaceShown{
        .percent = format_percent(figures.usage),
        .bar_fill =
            round_to_i32_saturating(figures.usage * static_cast<double>(g.bar_inner_width) / 100.0),
        .loads = {format_load(figures.load[0]), format_load(figures.load[1]),
                  format_load(figures.load[2])},
        .palette = palette,
    };
}

// Draws the whole face from what it shows: nothing else reaches the pixels.
void paint_shown(PixelBuffer& buffer, Font& font, const DockGeometry& g,
                 const DockFaceShown& shown) {
    const std::int32_t w = static_cast<std::int32_t>(buffer.width);
    const Rgb main = shown.palette.main;
    const Rgb dim = shown.palette.dim;

    clear_buffer(buffer);

    // A label at the left, its figure ending at the right, never over the label.
    const auto row = [&](std::string_view label, const std::string& figure, Rgb label_color,
                         Rgb figure_color, float px, float y) {
        draw_text(buffer, font, label, label_color, px, g.label_x, y);
        const FittedFigure fitted = fit_figure(font, g, label, px, figure, px, y);
        draw_text_right(buffer, font, figure, figure_color, fitted.px, g.value_right_x, fitted.y);
    };

    row("CPU", shown.percent, main, main, g.large_px, g.row1_y);

    draw_hline(buffer, g.margin, w - g.margin - 1, g.separator_y, dim);

    // In a very narrow window the right side can fall left of the left side: at 16 by 128 they are
    // columns 6 and 9. The horizontal lines are then left out.
    if (g.bar_left <= g.bar_right) {
        draw_hline(buffer, g.bar_left, g.bar_right, g.bar_top, dim);
        draw_hline(buffer, g.bar_left, g.bar_right, g.bar_bottom, dim);
    }
    if (g.bar_top <= g.bar_bottom) {
        draw_vline(buffer, g.bar_left, g.bar_top, g.bar_bottom, dim);
        draw_vline(buffer, g.bar_right, g.bar_top, g.bar_bottom, dim);
    }

    const std::int32_t filled = shown.bar_fill;
    if (filled > 0) {
        // A usage far above 100 % must not overflow the right edge's arithmetic; the
        // pixels past the buffer are clipped anyway.
        const std::int64_t right = std::int64_t{g.margin} + 1 + filled;
        const std::int32_t fill_right = static_cast<std::int32_t>(
            std::min<std::int64_t>(right, std::numeric_limits<std::int32_t>::max()));
        // The fill starts just inside the frame and is `filled` columns wide: margin 4 and 26
        // filled columns cover 6 to 31.
        fill_rect(buffer, g.margin + 2, fill_right, g.bar_top + 1, g.bar_bottom - 1, main);
    }

    row("LOAD", shown.loads[0], dim, main, g.large_px, g.row2_y);
    row("5m", shown.loads[1], dim, dim, g.small_px, g.row3_y);
    row("15m", shown.loads[2], dim, dim, g.small_px, g.row4_y);

    // Painted last, so that the rings cover whatever reached the outer four pixels.
    draw_bevel(buffer, shown.palette.bevel);
}

} // namespace

DockFaceShown dock_face_shown(std::uint32_t width, std::uint32_t height, const Palette& palette,
                              const Figures& figures) {
    // No font is needed: the record takes only bar_inner_width from the geometry, which fitting
    // leaves unchanged.
    return shown_on(dock_geometry(width, height), palette, figures);
}

void paint_dock_face_if_changed(PixelBuffer& buffer, Font& font, const Palette& palette,
                                const Figures& figures, std::optional<DockFaceShown>& last) {
    DockFaceShown shown = dock_face_shown(buffer.width, buffer.height, palette, figures);
    // Compared before the geometry is fitted, so an unchanged face costs no text measuring.
    if (last && *last == shown)
        return;
    paint_shown(buffer, font, fitted_dock_geometry(font, buffer.width, buffer.height), shown);
    // Moved only after painting, which still reads the record.
    last = std::move(shown);
}

// Paints unconditionally and updates no record: a caller that also uses paint_dock_face_if_changed
// on this buffer must empty its `last` itself.
void paint_dock_face(PixelBuffer& buffer, Font& font, const Palette& palette,
                     const Figures& figures) {
    const DockGeometry g = fitted_dock_geometry(font, buffer.width, buffer.height);
    paint_shown(buffer, font, g, shown_on(g, palette, figures));
}
