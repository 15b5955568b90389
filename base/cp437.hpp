// Code page 437, the character set of the issue files and of the screen cells: the one table of
// its glyphs, used both ways by the reader (showing cells, reading typed keys), by kelissue
// (building issues from UTF-8 sources, and listing and extracting them) and by the tests.
#pragma once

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
