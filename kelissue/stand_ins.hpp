// Plain-text stand-ins for the characters that word processors put into text and that code page
// 437 has no form for (or none that the reader can show as text: the bullet's byte is the bell):
// curly quotes, dashes, the ellipsis, special spaces, currency and trade marks, ligatures and
// accented Latin letters. The no-break space is not among them: code page 437 holds it as 0xFF,
// which the screen shows blank, and extract writes that byte back as it.
#pragma once

#include <optional>
#include <string_view>

namespace kelissue {

// What `build` writes for a character instead, with a warning; nullopt when it has no stand-in.
// An empty stand-in leaves the character out (a soft hyphen, a zero-width space).
std::optional<std::string_view> plain_stand_in(char32_t cp);

}  // namespace kelissue
