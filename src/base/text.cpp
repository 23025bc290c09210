// SPDX-License-Identifier: MIT
#include "base/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

// Decodes, checks and repairs UTF-8, cuts it at Unicode white space, and parses decimal numbers.
// The strict decoder here is the base of the text half: trimming, splitting, validation and repair
// move through a string by the length it returns, and 0 marks bytes they must handle themselves.
// It reads text[pos] at once, so pos must lie below text.size(). Trimming and splitting return
// views into the caller's text, which must outlive them. The number parsers stand apart, read
// ASCII only and return nothing for malformed input.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& out) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    std::size_t len;
    char32_t cp;
    char32_t min;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to pos + len - 1. A sequence cut off by the end of
    // the text gives 0 and leaves `out` untouched.
    if (pos + len > text.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte cannot rule these out: E0 80 80 is an overlong zero, ED A0 80 is the surrogate
    // 0xD800, and F4 90 80 80 is 0x110000, past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return len;
}

namespace {

// Length of the white-space character that starts at pos, or 0.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    // Most text is ASCII, whose white space is tab to carriage return and space.
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80)
        return (b >= 0x09 && b <= 0x0D) || b == 0x20 ? 1 : 0;
    char32_t c;
    std::size_t len = decode_utf8(text, pos, c);
    return (len != 0 && is_white_space(c)) ? len : 0;
}

// Length of the white-space character that ends right before end, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    // Tries start positions backwards from `end`. For E3 80 80 the lengths 1 and 2 begin on a
    // continuation byte and fail, and 3 matches U+3000. Requiring the decoded length to equal len
    // rejects a sequence that does not stop exactly at `end`.
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        char32_t c;
        if (decode_utf8(text, end - len, c) == len)
            return is_white_space(c) ? len : 0;
    }
    return 0;
}

} // namespace

// Takes a decoded code point, not a byte: 0x85 and 0xA0 are white space here, while the same
// values as bytes can be the middle of other characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = white_space_at(text, begin);
        if (len == 0)
            break;
        begin += len;
    }
    // The front is already trimmed, so text that is all white space skips this loop and gives an
    // empty view.
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t len = white_space_before(text, end);
        if (len == 0 || end - len < begin)
            break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

std::string_view next_white_space_field(std::string_view text, std::size_t& pos) {
    while (pos < text.size()) {
        const std::size_t len = white_space_at(text, pos);
        if (len == 0)
            break;
        pos += len;
    }
    const std::size_t start = pos;
    // Stepping by bytes cannot split a character, because white_space_at returns 0 on a
    // continuation byte. `pos` stops on the white space itself, and the next call skips it.
    while (pos < text.size() && white_space_at(text, pos) == 0)
        ++pos;
    return text.substr(start, pos - start);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    for (std::string_view field; !(field = next_white_space_field(text, pos)).empty();)
        fields.push_back(field);
    return fields;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Eight ASCII bytes at a time, then one character.
        std::uint64_t eight;
        // `pos` never exceeds the size, so the subtraction cannot wrap. The bytes are copied out
        // because the address may not be aligned for a 64-bit read.
        while (text.size() - pos >= sizeof eight) {
            std::memcpy(&eight, text.data() + pos, sizeof eight);
            // Tests the top bit of each byte, so the machine's byte order does not matter.
            if ((eight & 0x8080808080808080u) != 0)
                break;
            pos += sizeof eight;
        }
        // The fast loop may have consumed everything, and decoding at the end would read past the
        // text.
        if (pos == text.size())
            break;
        char32_t c;
        std::size_t len = decode_utf8(text, pos, c);
        if (len == 0)
            return false;
        pos += len;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c;
        std::size_t len = decode_utf8(text, pos, c);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so a valid character right after a broken one survives. A
            // truncated E2 82 therefore becomes two replacement characters.
            ++pos;
        } else {
            out.append(text.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, as the product could wrap. With value 1844674407370955161,
        // digit 5 passes and gives the maximum, while digit 6 lowers the limit to ...160 and is
        // refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

namespace {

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

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> parse_decimal_f64(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        // from_chars takes no leading "+", so the sign is kept aside. A second sign, as in "+-1",
        // finds no digits below and is refused.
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
    // The index where the integer digits end, whether or not a point follows.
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
            // Stops growing at ten digits at most, far from overflow, while the remaining digits
            // are still consumed and counted.
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (text[i] - '0');
            ++i, ++exp_digits;
        }
        // Refuses "1e" and "1e+", where from_chars would stop before the "e" and accept the "1".
        if (exp_digits == 0)
            return std::nullopt;
        if (exp_negative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;

    double value = 0.0;
    auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code and leaves `value` unchanged,
    // so the text must tell which it was.
    if (ec == std::errc::result_out_of_range) {
        // Where the first significant digit sits, as a power of ten.
        long long magnitude = 0;
        for (std::size_t k = 0; k < mantissa_end; ++k) {
            if (text[k] != '0' && text[k] != '.') {
                // Counts as if the number were written 0.d...: "123" gives 3, and "0.001" gives
                // -(4 - 1) + 1 = -2.
                magnitude = k < point ? static_cast<long long>(point - k)
                                      : -static_cast<long long>(k - point) + 1;
                break;
            }
        }
        // "1e999" gives 1 + 999, hence infinity; "0.001e-400" gives -2 - 400, hence zero.
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    // Applied last, so "-0" and negative underflow keep their sign as -0.0.
    return sign * value;
}
