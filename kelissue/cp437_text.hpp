// Conversion between UTF-8 (the issue source) and code page 437 (the issue files), by iconv.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelissue {

// The result of converting one text to code page 437. When `ok` is false, `column` (from 1) is
// the character that failed and `problem` says why, e.g. "character U+20AC '€' has no code page
// 437 form" or "invalid UTF-8 byte 0xC3".
struct Cp437Text {
    bool ok = true;
    std::string bytes;
    std::size_t column = 0;
    std::string problem;
};

Cp437Text utf8_to_cp437(std::string_view utf8);
// Every byte of code page 437 has a UTF-8 form, so this never fails (0x00-0x1F and 0x7F come out
// as the control characters of the same numbers).
std::string cp437_to_utf8(std::string_view bytes);
// Number of characters (code points) of valid UTF-8 text.
std::size_t utf8_length(std::string_view utf8);

}  // namespace kelissue
