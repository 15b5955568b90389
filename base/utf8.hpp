// UTF-8: the one encoder and decoder of the project (terminal glyphs, issue sources, font tables,
// screen pictures in the tests).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelprs {

void append_utf8(std::string& out, char32_t cp);

// One character decoded from UTF-8 text. A malformed sequence (a stray continuation byte, a
// sequence cut short or too long, a surrogate, beyond U+10FFFF) gives valid == false and
// length 1, so that decoding goes on at the next byte.
struct Utf8Char {
    char32_t cp = 0;
    std::size_t length = 1;  // bytes taken from the text
    bool valid = true;
};
// Decodes the character at byte `offset` (which must be inside `text`).
Utf8Char decode_utf8_at(std::string_view text, std::size_t offset);
// The characters of the text; a malformed byte comes out as U+FFFD.
std::u32string decode_utf8(std::string_view text);
// The number of characters, counting each malformed byte as one.
std::size_t utf8_length(std::string_view text);

}  // namespace kelprs
