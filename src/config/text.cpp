/*
 * Turns raw bytes into code points and builds the text helpers on that: trimming, splitting,
 * validity checks and repair, plus a strict decimal parser that works on plain bytes. decode_utf8
 * is the single judge of what a character is, and its result of 0 means an invalid sequence, which
 * each caller handles in its own way. Trimming and splitting return views into the caller's text,
 * so that text must outlive them.
 */
#include "config/text.hpp"

// `pos` must be below text.size(), as the first byte is read unchecked. `out` is written only on
// success. For E2 82 AC the lead byte gives 0x2, the next makes it 0x82 and the last 0x20AC, with
// length 3.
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
    if (pos + len > text.size())
        return 0;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses what the lead byte alone cannot rule out: overlong forms (E0 80 80 gives 0, below
    // 0x800), surrogates (ED A0 80 gives 0xD800) and values past the last code point (F4 90 80 80
    // gives 0x110000).
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return len;
}

namespace {

// Length of the white-space character that starts at pos, or 0.
std::size_t white_space_at(std::string_view text, std::size_t pos) {
    char32_t c;
    std::size_t len = decode_utf8(text, pos, c);
    return (len != 0 && is_white_space(c)) ? len : 0;
}

// Length of the white-space character that ends right before end, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    // Tries longer and longer tails until one decodes to exactly its own length. For E3 80 80
    // (U+3000) the tries at 1 and 2 start on a continuation byte and fail, and 3 matches.
    for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
        char32_t c;
        if (decode_utf8(text, end - len, c) == len)
            return is_white_space(c) ? len : 0;
    }
    return 0;
}

} // namespace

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
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t len = white_space_before(text, end);
        if (len == 0 || end - len < begin)
            break;
        end -= len;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t len = white_space_at(text, pos);
        if (len != 0) {
            if (start != std::string_view::npos) {
                fields.push_back(text.substr(start, pos - start));
                start = std::string_view::npos;
            }
            pos += len;
        } else {
            if (start == std::string_view::npos)
                start = pos;
            // One byte at a time is enough: the remaining bytes of a character are continuation
            // bytes, which never decode as white space. Invalid bytes simply stay in the field.
            ++pos;
        }
    }
    if (start != std::string_view::npos)
        fields.push_back(text.substr(start));
    return fields;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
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
            // Each undecodable byte gets its own U+FFFD, so a text ending in the cut-off sequence
            // E2 82 gains two.
            out += "\xEF\xBF\xBD";
            ++pos;
        } else {
            out.append(text.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
    // One leading plus is allowed, but "+" alone, "++5" and any minus sign fail. Leading zeros are
    // accepted.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
        // Tests before multiplying, so the sum below cannot wrap. With value 1844674407370955161,
        // digit 5 passes and gives UINT64_MAX, while digit 6 lowers the limit to
        // 1844674407370955160 and fails.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}
