// SPDX-License-Identifier: MIT
#pragma once
// What the faces are drawn from: the figures of one sample and the colours
// they are shown in. Plain values: whoever paints a face fills them in.

#include <array>
#include <vector>

#include "base/rgb.hpp"

// The figures of one sample.
struct Figures {
    double usage = 0.0;                        // all cores together, in percent
    std::array<double, 3> load{0.0, 0.0, 0.0}; // the 1-, 5- and 15-minute load averages
    std::vector<double> cores{};               // each core's usage, in percent, in order
    friend bool operator==(const Figures&, const Figures&) = default;
};

// Start (outermost ring) and end (innermost ring) colours of the two bevel gradients.
struct BevelScheme {
    Rgb dark_start; // top and left edges
    Rgb dark_end;
    Rgb light_start; // bottom and right edges
    Rgb light_end;
    friend bool operator==(const BevelScheme&, const BevelScheme&) = default;
};

inline constexpr BevelScheme DEFAULT_BEVEL{
    {30, 30, 30}, {55, 55, 55}, {160, 160, 160}, {120, 120, 120}};
inline constexpr BevelScheme ZENBURN_BEVEL{
    {35, 32, 28}, {60, 55, 48}, {160, 145, 125}, {130, 118, 100}};

// The faces' colours: the main one for the figures, the dim one for labels,
// lines and the smaller figures, and the dock's bevel.
struct Palette {
    Rgb main;
    Rgb dim;
    BevelScheme bevel = DEFAULT_BEVEL;
    friend bool operator==(const Palette&, const Palette&) = default;
};
