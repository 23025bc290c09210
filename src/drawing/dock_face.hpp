// SPDX-License-Identifier: MIT
#pragma once
// The picture of the dock window.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drawing/face_input.hpp"
#include "drawing/font.hpp"
#include "drawing/pixel_buffer.hpp"

// The face's layout on a 128-pixel design grid, scaled by the window height.
struct DockGeometry {
    float scale = 0.0f;
    std::int32_t margin = 0;
    float large_px = 0.0f;
    float small_px = 0.0f;
    float label_x = 0.0f;
    float value_right_x = 0.0f;
    float row1_y = 0.0f;
    float row2_y = 0.0f;
    float row3_y = 0.0f;
    float row4_y = 0.0f;
    std::int32_t separator_y = 0;
    std::int32_t bar_top = 0;
    std::int32_t bar_bottom = 0;
    std::int32_t bar_left = 0;
    std::int32_t bar_right = 0;
    std::int32_t bar_inner_width = 0;
};

DockGeometry dock_geometry(std::uint32_t width, std::uint32_t height);

// The grid's geometry with the text rows fitted to the font: a row whose
// glyphs would reach into the bevel, or into the one row kept clear above it,
// is raised by whole pixels, and each row above it is raised as far as keeps
// one clear row between the two. The faces of 96 and 128 pixels, the sizes
// the grid was drawn for, keep the grid's rows exactly.
DockGeometry fitted_dock_geometry(Font& font, std::uint32_t width, std::uint32_t height);

// How a right-aligned figure is drawn beside its label: at its row's size
// when its glyphs stay `figure_gap` pixels clear of the label's, otherwise at
// the largest of 31/32, 30/32, ... of that size that does, on the label's
// baseline (at 1/32 of the size when even that one is too wide).
struct FittedFigure {
    float px = 0.0f;
    float y = 0.0f;
    friend bool operator==(const FittedFigure&, const FittedFigure&) = default;
};
// The clear columns kept between a label and its figure: one on small faces,
// more as the face grows (8 at 1024 pixels).
std::int32_t figure_gap(const DockGeometry& g);
FittedFigure fit_figure(Font& font, const DockGeometry& g, std::string_view label, float label_px,
                        std::string_view figure, float px, float y);

inline constexpr int BEVEL_RINGS = 4;

struct BevelRing {
    Rgb dark;
    Rgb light;
};

// Ring 0 is the outermost.
std::array<BevelRing, BEVEL_RINGS> bevel_rings(const BevelScheme& scheme);

// A usage in percent rounded half away from zero, saturated into 0..4294967295.
std::uint32_t percent_value(double usage);
// "{percent}%"
std::string format_percent(double usage);
// A load average with exactly two decimals: "0.52", "12.00".
std::string format_load(double load);

// Puts every glyph a face of this size can show into the font's glyph cache
// (the labels, and the digits, point and percent sign of the figures), so
// that painting it later needs no FreeType work.
void cache_dock_face_glyphs(Font& font, std::uint32_t width, std::uint32_t height);

// Draws the whole face into the buffer (no X involved).
void paint_dock_face(PixelBuffer& buffer, Font& font, const Palette& palette,
                     const Figures& figures);

// Everything a face of a given size and font shows: two faces with equal
// records are the same pixels.
struct DockFaceShown {
    std::string percent;
    std::int32_t bar_fill = 0;
    std::array<std::string, 3> loads;
    Palette palette;
    friend bool operator==(const DockFaceShown&, const DockFaceShown&) = default;
};

DockFaceShown dock_face_shown(std::uint32_t width, std::uint32_t height, const Palette& palette,
                              const Figures& figures);

// Paints the face unless `last` says the buffer already holds this very face
// (the figures unchanged since the last paint into it); keeps `last` up to
// date. The caller empties `last` whenever the buffer's bytes were changed
// by anything else.
void paint_dock_face_if_changed(PixelBuffer& buffer, Font& font, const Palette& palette,
                                const Figures& figures, std::optional<DockFaceShown>& last);
