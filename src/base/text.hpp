// SPDX-License-Identifier: MIT
#pragma once
// UTF-8 text and decimal numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes Unicode white space from both ends of UTF-8 text. Bytes that are not
// valid UTF-8 are never taken for white space.
std::string_view trim_white_space(std::string_view text);

// Splits at runs of Unicode white space; no empty fields.
std::vector<std::string_view> split_white_space(std::string_view text);

// The next field of `text` from `pos` on, as split_white_space splits it, and
// `pos` moved past it; empty when no field is left.
std::string_view next_white_space_field(std::string_view text, std::size_t& pos);

// Decodes the UTF-8 sequence at text[pos] into `out`; returns its length in
// bytes, or 0 when the bytes there are not a valid sequence.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& out);

bool is_valid_utf8(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_valid_utf8(std::string_view text);

// A decimal number: an optional single "+", then one or more ASCII digits and
// nothing else, with a value that fits in 64 bits unsigned.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text);

// A decimal floating-point number: an optional sign, then "inf", "infinity" or
// "nan" in any case, or digits with an optional fraction ("1.", ".5", not ".")
// and an optional exponent. Correctly rounded; values too large become
// infinity, values too small become zero. Hexadecimal forms are refused.
std::optional<double> parse_decimal_f64(std::string_view text);
