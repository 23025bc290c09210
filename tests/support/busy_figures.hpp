// SPDX-License-Identifier: MIT
#pragma once
// Made-up figures for painting faces without /proc: a busy machine with
// `cores` cores of different loads.

#include <cstddef>

#include "drawing/face_input.hpp"

namespace test_support {

inline Figures busy_figures(std::size_t cores) {
    Figures f{.usage = 42.7, .load = {3.52, 12.01, 99.99}, .cores = {}};
    f.cores.resize(cores);
    for (std::size_t k = 0; k < cores; ++k)
        f.cores[k] = static_cast<double>((k * 37) % 101);
    return f;
}

} // namespace test_support
