// SPDX-License-Identifier: MIT
#pragma once
// A sampler with made-up figures for painting faces without /proc: a busy
// machine with `cores` cores of different loads.

#include <cstddef>

#include "sampling/cpu_sampler.hpp"

namespace test_support {

inline CpuSampler busy_sampler(std::size_t cores) {
    CpuSampler s("/nonexistent/stat", "/nonexistent/loadavg");
    s.usage = 42.7;
    s.load = {3.52, 12.01, 99.99};
    s.cores.resize(cores);
    for (std::size_t k = 0; k < cores; ++k)
        s.cores[k].usage = static_cast<double>((k * 37) % 101);
    return s;
}

} // namespace test_support
