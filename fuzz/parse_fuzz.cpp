// SPDX-License-Identifier: MIT
// The text and number parsers against plain models built on the standard
// library: UTF-8 decoding and validation against the table of well-formed
// byte sequences, white-space trimming and splitting over that decoding,
// unsigned numbers against std::from_chars, floating-point numbers against
// strtod, and colours
// against a comma split of the models. The whole input is parsed, and so is
// every white-space separated field of it. Any disagreement aborts.
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "config/settings.hpp"
#include "fuzz_input.hpp"

namespace {

[[noreturn]] void disagree(const char* what, std::string_view input) {
    std::fprintf(stderr, "parse_fuzz: %s disagrees with the model for \"", what);
    for (char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
            std::fputc(byte, stderr);
        else
            std::fprintf(stderr, "\\x%02X", byte);
    }
    std::fputs("\"\n", stderr);
    std::abort();
}

// ---- UTF-8, from the table of well-formed byte sequences -----------------------

struct Range {
    unsigned char low;
    unsigned char high;
};

struct SequenceForm {
    Range lead;
    std::vector<Range> rest;
};

// Every well-formed UTF-8 byte sequence, by its lead byte.
const std::vector<SequenceForm> WELL_FORMED{
    {{0x00, 0x7F}, {}},
    {{0xC2, 0xDF}, {{0x80, 0xBF}}},
    {{0xE0, 0xE0}, {{0xA0, 0xBF}, {0x80, 0xBF}}},
    {{0xE1, 0xEC}, {{0x80, 0xBF}, {0x80, 0xBF}}},
    {{0xED, 0xED}, {{0x80, 0x9F}, {0x80, 0xBF}}},
    {{0xEE, 0xEF}, {{0x80, 0xBF}, {0x80, 0xBF}}},
    {{0xF0, 0xF0}, {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {{0xF1, 0xF3}, {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}},
    {{0xF4, 0xF4}, {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}},
};

bool in(Range range, char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= range.low && byte <= range.high;
}

struct Decoded {
    std::size_t length = 0; // 0: not a well-formed sequence
    char32_t code_point = 0;
};

Decoded model_decode(std::string_view text, std::size_t pos) {
    for (const SequenceForm& form : WELL_FORMED) {
        if (!in(form.lead, text[pos]))
            continue;
        if (text.size() - pos < 1 + form.rest.size())
            return {};
        for (std::size_t i = 0; i < form.rest.size(); ++i)
            if (!in(form.rest[i], text[pos + 1 + i]))
                return {};
        // The payload bits: all but the lead byte's length marker, then six a byte.
        const auto lead = static_cast<unsigned char>(text[pos]);
        const unsigned lead_bits[] = {0x7F, 0x1F, 0x0F, 0x07};
        char32_t cp = lead & lead_bits[form.rest.size()];
        for (std::size_t i = 1; i <= form.rest.size(); ++i)
            cp = cp * 64 + (static_cast<unsigned char>(text[pos + i]) - 0x80u);
        return {1 + form.rest.size(), cp};
    }
    return {};
}

// The White_Space property from the Unicode character database, as ranges.
constexpr std::pair<char32_t, char32_t> WHITE_SPACE[] = {
    {0x0009, 0x000D}, {0x0020, 0x0020}, {0x0085, 0x0085}, {0x00A0, 0x00A0}, {0x1680, 0x1680},
    {0x2000, 0x200A}, {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000},
};

bool model_white(char32_t c) {
    for (auto [first, last] : WHITE_SPACE)
        if (c >= first && c <= last)
            return true;
    return false;
}

// The text cut into characters, left to right; a byte that starts no
// well-formed sequence is a piece of its own and never white space.
struct Piece {
    std::size_t pos;
    std::size_t length;
    bool white;
};

std::vector<Piece> pieces(std::string_view text) {
    std::vector<Piece> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const Decoded d = model_decode(text, pos);
        if (d.length == 0) {
            out.push_back({pos, 1, false});
            ++pos;
        } else {
            out.push_back({pos, d.length, model_white(d.code_point)});
            pos += d.length;
        }
    }
    return out;
}

std::string_view model_trim(std::string_view text) {
    const std::vector<Piece> all = pieces(text);
    std::size_t first = 0;
    std::size_t last = all.size();
    while (first < last && all[first].white)
        ++first;
    while (last > first && all[last - 1].white)
        --last;
    if (first == last)
        return text.substr(text.size(), 0);
    return text.substr(all[first].pos, all[last - 1].pos + all[last - 1].length - all[first].pos);
}

std::vector<std::string_view> model_split(std::string_view text) {
    std::vector<std::string_view> fields;
    std::optional<std::size_t> start;
    for (const Piece& piece : pieces(text)) {
        if (piece.white && start) {
            fields.push_back(text.substr(*start, piece.pos - *start));
            start.reset();
        } else if (!piece.white && !start) {
            start = piece.pos;
        }
    }
    if (start)
        fields.push_back(text.substr(*start));
    return fields;
}

bool model_valid(std::string_view text) {
    for (const Piece& piece : pieces(text))
        if (piece.length == 1 && (static_cast<unsigned char>(text[piece.pos]) & 0x80) != 0)
            return false;
    return true;
}

std::string model_to_valid(std::string_view text) {
    std::string out;
    for (const Piece& piece : pieces(text)) {
        const std::string_view bytes = text.substr(piece.pos, piece.length);
        const bool invalid =
            piece.length == 1 && (static_cast<unsigned char>(bytes[0]) & 0x80) != 0;
        out += invalid ? std::string_view("\xEF\xBF\xBD") : bytes;
    }
    return out;
}

// ---- Numbers, from the standard library -------------------------------------------

std::optional<std::uint64_t> model_u64(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // from_chars takes no sign for an unsigned type; it only has to be told
    // that nothing may follow the digits.
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> model_f64(std::string_view text) {
    // strtod reads a superset of the grammar: white space before the number,
    // hexadecimal forms and "nan(...)". Without those, and only when it reads
    // the whole text, the text is a number of the grammar.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) ||
        text.find_first_of("xX(") != std::string_view::npos)
        return std::nullopt;
    const std::string copy(text); // NUL-terminated; an inner NUL ends the reading early
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size())
        return std::nullopt;
    return value; // out of range: strtod already gives infinity or the rounded tiny value
}

bool same_double(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

std::optional<Rgb> model_rgb(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    if (parts.size() != 3)
        return std::nullopt;
    std::uint8_t channel[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto value = model_u64(model_trim(parts[i]));
        if (!value || *value > 255)
            return std::nullopt;
        channel[i] = static_cast<std::uint8_t>(*value);
    }
    return Rgb{channel[0], channel[1], channel[2]};
}

// ---- The checks -------------------------------------------------------------------------

void check_numbers(std::string_view text) {
    if (parse_decimal_u64(text) != model_u64(text))
        disagree("parse_decimal_u64", text);

    const std::optional<double> got = parse_decimal_f64(text);
    const std::optional<double> want = model_f64(text);
    if (got.has_value() != want.has_value() || (got && !same_double(*got, *want))) {
        std::fprintf(stderr, "parse_decimal_f64: got %s%.17g, want %s%.17g\n",
                     got ? "" : "nothing ", got.value_or(0.0), want ? "" : "nothing ",
                     want.value_or(0.0));
        disagree("parse_decimal_f64", text);
    }

    if (parse_rgb(text) != model_rgb(text))
        disagree("parse_rgb", text);
}

void check_text(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        char32_t cp = 0xFFFFFFFF;
        const std::size_t length = decode_utf8(text, pos, cp);
        const Decoded want = model_decode(text, pos);
        if (length != want.length || (length != 0 && cp != want.code_point))
            disagree("decode_utf8", text.substr(pos, 4));
        if (length != 0 && is_white_space(cp) != model_white(cp))
            disagree("is_white_space", text.substr(pos, length));
    }
    if (is_valid_utf8(text) != model_valid(text))
        disagree("is_valid_utf8", text);
    const std::string repaired = to_valid_utf8(text);
    if (repaired != model_to_valid(text) || !model_valid(repaired))
        disagree("to_valid_utf8", text);

    // Views into the same text: the same bytes and the same place.
    const std::string_view trimmed = trim_white_space(text);
    const std::string_view want = model_trim(text);
    if (trimmed.data() - text.data() != want.data() - text.data() || trimmed.size() != want.size())
        disagree("trim_white_space", text);
    const std::vector<std::string_view> fields = split_white_space(text);
    const std::vector<std::string_view> want_fields = model_split(text);
    if (fields.size() != want_fields.size())
        disagree("split_white_space", text);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].data() != want_fields[i].data() || fields[i].size() != want_fields[i].size())
            disagree("split_white_space", text);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // strtod reads "." as the decimal point only in the C locale.
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_text(text);
    check_numbers(text);
    for (std::string_view field : model_split(text))
        check_numbers(field);
    return 0;
}
