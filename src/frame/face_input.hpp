// SPDX-License-Identifier: MIT
#pragma once
// The faces' plain inputs, taken from the sampler and the settings.

#include "config/settings.hpp"
#include "drawing/face_input.hpp"
#include "sampling/cpu_sampler.hpp"

// The sampler's latest figures: the total, the loads and every core's usage.
Figures figures_of(const CpuSampler& sampler);

// The same without the cores, which only the popup shows: what the dock
// face is painted from on every sample, with nothing to allocate.
Figures dock_figures_of(const CpuSampler& sampler);

// The settings' colours, and the bevel of their theme (zenburn's for the
// zenburn theme, the default one for any other or none).
Palette palette_of(const Settings& settings);
