// SPDX-License-Identifier: MIT
#include "frame/face_input.hpp"

Figures dock_figures_of(const CpuSampler& sampler) {
    return {.usage = sampler.usage, .load = sampler.load, .cores = {}};
}

// The cores keep the sampler's order, so entry i is the usage of its core i. Reserving first lets
// the loop append without reallocating.
Figures figures_of(const CpuSampler& sampler) {
    Figures figures = dock_figures_of(sampler);
    figures.cores.reserve(sampler.cores.size());
    for (const CoreUsage& core : sampler.cores)
        figures.cores.push_back(core.usage);
    return figures;
}

Palette palette_of(const Settings& settings) {
    return {.main = settings.color,
            .dim = settings.dim_color,
            .bevel = is_zenburn_theme(settings.theme) ? ZENBURN_BEVEL : DEFAULT_BEVEL};
}
