// Code page 437, the character set of the issue files and of the screen cells: the one table of
// its glyphs, used both ways by the reader (showing cells, reading typed keys), by kelissue
// (building issues from UTF-8 sources, and listing and extracting them) and by the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"

namespace kelprs {

// The Unicode glyph that the screen shows for a code page 437 byte: 0x01-0x1F and 0x7F are
// symbols (U+263A for 0x01, U+2302 for 0x7F), 0x00 and 0xFF are blanks.
char32_t cp437_to_unicode(std::uint8_t c);
// A plain ASCII stand-in, for terminals without a UTF-8 locale.
char cp437_to_ascii(std::uint8_t c);
// Text of code page 437 bytes as UTF-8, glyph by glyph, except that 0xFF becomes the no-break
// space U+00A0 so that converting back gives the same bytes.
std::string cp437_to_utf8(std::string_view bytes);
// The code page 437 byte of a character, or -1 when it has none. ASCII, its control characters
// included, is itself; every other glyph of the table is its byte (U+263A is 0x01, U+2302 is
// 0x7F, U+00A0 is 0xFF).
int unicode_to_cp437(char32_t cp);

// Upper-case letters outside ASCII and their lower-case partners: the pairs that Unicode's
// simple case mapping joins inside the code page.
inline constexpr std::uint8_t kCp437CasePairs[][2] = {
    {0x80, 0x87},  // Ç ç
    {0x9A, 0x81},  // Ü ü
    {0x90, 0x82},  // É é
    {0x8E, 0x84},  // Ä ä
    {0x8F, 0x86},  // Å å
    {0x92, 0x91},  // Æ æ
    {0x99, 0x94},  // Ö ö
    {0xA5, 0xA4},  // Ñ ñ
    {0xE4, 0xE5},  // Σ σ
    {0xE8, 0xED},  // Φ φ
};

inline constexpr std::array<std::uint8_t, 256> kCp437Folded = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) table[b] = static_cast<std::uint8_t>(b);
    for (std::size_t b = 'A'; b <= 'Z'; ++b) table[b] = static_cast<std::uint8_t>(b + 0x20);
    for (const auto& pair : kCp437CasePairs) table[pair[0]] = pair[1];
    return table;
}();

// The byte that a search without regard to case compares in place of `c`: the lower-case partner
// of an upper-case letter where code page 437 holds both (A-Z, Ç Ü É Ä Å Æ Ö Ñ, Σ Φ), the byte
// itself otherwise; accents are never dropped. A pager ignoring case folds the same pairs in a
// UTF-8 locale.
constexpr std::uint8_t cp437_fold(std::uint8_t c) {
    return kCp437Folded[c];
}

// A character of UTF-8 text that code page 437 cannot hold: one without a glyph in the table, or
// a malformed byte (ch.valid false, ch.cp the byte).
struct Unencodable {
    std::size_t column = 0;  // characters from 1
    std::size_t offset = 0;  // of its first byte in the UTF-8 text
    Utf8Char ch;
};
// UTF-8 text converted to code page 437: one byte per character, '?' in place of each that
// cannot be held, and those listed in order.
struct Cp437Text {
    std::string bytes;
    std::vector<Unencodable> unencodable;
    bool ok() const { return unencodable.empty(); }
};
Cp437Text utf8_to_cp437(std::string_view utf8);

}  // namespace kelprs
