#include "sampling/cpu_sampler.hpp"

#include <cerrno>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "config/text.hpp"
#include "frame/unique_fd.hpp"

namespace {

// The whole file as text; nothing when it cannot be read, is longer than
// MAX_PROC_FILE_SIZE or is not UTF-8. Files under /proc report a size of 0,
// so this reads until end of file.
std::optional<std::string> read_text_file(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    std::string text;
    if (read_to_end(file.get(), text, MAX_PROC_FILE_SIZE) != 0)
        return std::nullopt;
    if (!is_valid_utf8(text))
        return std::nullopt;
    return text;
}

// Calls visit for each line: lines end at "\n" or "\r\n"; a last line without
// terminator counts, and a final terminator yields no empty line after it.
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
        }
        visit(line);
    }
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point number: an optional sign, then "inf", "infinity" or
// "nan" in any case, or digits with an optional fraction ("1.", ".5", not ".")
// and an optional exponent. Correctly rounded; values too large become
// infinity, values too small become zero. Hexadecimal forms are refused.
std::optional<double> parse_decimal_f64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(text, "nan"))
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);

    // Check the grammar ourselves; from_chars is only handed what it must accept.
    std::size_t i = 0;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < text.size() && is_digit(text[i]))
        ++i, ++int_digits;
    std::size_t point = i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i]))
            ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0)
        return std::nullopt;
    std::size_t mantissa_end = i;
    // The decimal exponent, saturated; only needed to tell overflow from underflow.
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exp_negative = text[i++] == '-';
        std::size_t exp_digits = 0;
        while (i < text.size() && is_digit(text[i])) {
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i, ++exp_digits;
        }
        if (exp_digits == 0)
            return std::nullopt;
        if (exp_negative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;

    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                     std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Where the first significant digit sits, as a power of ten.
        long long magnitude = 0;
        for (std::size_t k = 0; k < mantissa_end; ++k) {
            if (text[k] != '0' && text[k] != '.') {
                magnitude = k < point ? static_cast<long long>(point - k)
                                      : -static_cast<long long>(k - point) + 1;
                break;
            }
        }
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return sign * value;
}

// Applies one (idle, total) pair to a usage record.
void advance(std::uint64_t idle, std::uint64_t total, std::uint64_t& prev_idle,
             std::uint64_t& prev_total, double& usage) {
    if (total > prev_total) {
        double d_total = static_cast<double>(total - prev_total);
        double d_idle = idle >= prev_idle ? static_cast<double>(idle - prev_idle) : 0.0;
        usage = (1.0 - d_idle / d_total) * 100.0;
    }
    prev_idle = idle;
    prev_total = total;
}

} // namespace

StatSnapshot parse_proc_stat(std::string_view text) {
    StatSnapshot snapshot;
    for_each_line(text, [&](std::string_view line) {
        if (!line.starts_with("cpu"))
            return;
        std::vector<std::string_view> fields = split_white_space(line);
        if (fields.size() < 5)
            return;
        std::vector<std::uint64_t> values;
        values.reserve(fields.size() - 1);
        for (std::size_t i = 1; i < fields.size(); ++i)
            if (auto value = parse_decimal_u64(fields[i]))
                values.push_back(*value);
        if (values.size() < 4)
            return;
        std::uint64_t idle = values[3] + (values.size() > 4 ? values[4] : 0);
        std::uint64_t total = 0;
        for (std::uint64_t value : values)
            total += value; // wraps like the kernel's counters would
        if (fields[0] == "cpu") {
            snapshot.idle = idle;
            snapshot.total = total;
        } else {
            snapshot.cores.emplace_back(idle, total);
        }
    });
    return snapshot;
}

StatSnapshot read_proc_stat(const std::string& path) {
    std::optional<std::string> text = read_text_file(path);
    return text ? parse_proc_stat(*text) : StatSnapshot{};
}

std::array<double, 3> parse_load_averages(std::string_view text) {
    std::array<double, 3> load{0.0, 0.0, 0.0};
    std::vector<std::string_view> fields = split_white_space(text);
    for (std::size_t i = 0; i < load.size() && i < fields.size(); ++i)
        load[i] = parse_decimal_f64(fields[i]).value_or(0.0);
    return load;
}

std::array<double, 3> read_load_averages(const std::string& path) {
    std::optional<std::string> text = read_text_file(path);
    return text ? parse_load_averages(*text) : std::array<double, 3>{0.0, 0.0, 0.0};
}

CpuSampler::CpuSampler() : CpuSampler(PROC_STAT_PATH, PROC_LOADAVG_PATH) {}

CpuSampler::CpuSampler(std::string stat, std::string loadavg)
    : stat_path(std::move(stat)), loadavg_path(std::move(loadavg)) {
    StatSnapshot snapshot = read_proc_stat(stat_path);
    prev_idle = snapshot.idle;
    prev_total = snapshot.total;
    cores.reserve(snapshot.cores.size());
    for (auto [idle, total] : snapshot.cores)
        cores.push_back(CoreUsage{idle, total, 0.0});
    load = read_load_averages(loadavg_path);
}

void CpuSampler::update() {
    StatSnapshot snapshot = read_proc_stat(stat_path);
    advance(snapshot.idle, snapshot.total, prev_idle, prev_total, usage);
    for (std::size_t i = 0; i < snapshot.cores.size(); ++i) {
        auto [idle, total] = snapshot.cores[i];
        if (i < cores.size())
            advance(idle, total, cores[i].prev_idle, cores[i].prev_total, cores[i].usage);
        else
            cores.push_back(CoreUsage{idle, total, 0.0});
    }
    load = read_load_averages(loadavg_path);
}
