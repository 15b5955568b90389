// Code page 437 glyphs as Unicode, for showing and for dumping screens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelprs {

// The Unicode glyph of a code page 437 byte (0x00 and 0xFF are blanks).
char32_t cp437_to_unicode(std::uint8_t c);
// A plain ASCII stand-in, for terminals without a UTF-8 locale.
char cp437_to_ascii(std::uint8_t c);
void append_utf8(std::string& out, char32_t cp);
std::string cp437_to_utf8(std::string_view bytes);
// The code page 437 byte of a Unicode glyph, or -1 when it has none.
int unicode_to_cp437(char32_t cp);

}  // namespace kelprs
