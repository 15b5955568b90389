/*
 * Walks the text one multibyte character at a time in the current locale, copying printable
 * characters as they are and spelling every other byte out in hex.
 */
#include "base/safe_text.hpp"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace kelprs {

std::string printable(std::string_view text) {
    std::string out;
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t wc = 0;
        std::size_t n = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (n == 0) n = 1;  // an embedded NUL is shown as \x00 below
        // Invalid (-1) or cut-off (-2) sequences, NUL, unprintable characters and the backslash
        // each cost one byte, so ESC becomes \x1B; the shift state is reset so decoding starts
        // afresh at the next byte.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || wc == 0 ||
            !std::iswprint(static_cast<wint_t>(wc)) || wc == L'\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += hex;
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace kelprs
