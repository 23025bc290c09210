#include "sampling/cpu_sampler.hpp"

StatSnapshot parse_proc_stat(std::string_view) { return {}; }
StatSnapshot read_proc_stat(const std::string&) { return {}; }
std::array<double, 3> parse_load_averages(std::string_view) { return {}; }
std::array<double, 3> read_load_averages(const std::string&) { return {}; }
CpuSampler::CpuSampler() = default;
CpuSampler::CpuSampler(std::string s, std::string l)
    : stat_path(std::move(s)), loadavg_path(std::move(l)) {}
void CpuSampler::update() {}
