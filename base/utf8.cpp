/*
 * Encodes code points as UTF-8 and decodes UTF-8 one character at a time; decode_utf8 and
 * utf8_length both step through text by the length decode_utf8_at returns, so an invalid byte is
 * always one step.
 */
#include "base/utf8.hpp"

#include <cstdint>

namespace kelprs {

// Picks 1 to 4 bytes by range; U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) =
// 0xA9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// offset must be below text.size(). Any failure returns the lead byte with length 1 and valid
// false, so a caller moves on by exactly one byte.
Utf8Char decode_utf8_at(std::string_view text, std::size_t offset) {
    const auto lead = static_cast<std::uint8_t>(text[offset]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length;
    char32_t cp;
    char32_t least;  // the smallest code point that needs this many bytes
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return {lead, 1, false};
    }
    if (offset + length > text.size()) return {lead, 1, false};
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<std::uint8_t>(text[offset + k]);
        if ((b & 0xC0) != 0x80) return {lead, 1, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below least 0x80), values beyond U+10FFFF and
    // UTF-16 surrogates.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {lead, 1, false};
    return {cp, length, true};
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decode_utf8_at(text, i);
        // Each invalid byte becomes one U+FFFD.
        out += c.valid ? c.cp : U'\uFFFD';
        i += c.length;
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    // Counts code points, each invalid byte counting as one.
    for (std::size_t i = 0; i < text.size(); ++n) i += decode_utf8_at(text, i).length;
    return n;
}

}  // namespace kelprs
