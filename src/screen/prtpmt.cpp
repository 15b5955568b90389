// The pipe colour-code printer: "|0".."|9" and "|A".."|F" switch the foreground colour.
#include "console/console.hpp"
#include "src/screen/screen.hpp"
#include "src/screen/screen_text.hpp"

namespace kelprs {
namespace {

// The colour a code character selects, or -1 for a character that selects none.
int code_colour(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 55;
    return -1;
}

}  // namespace

void prtpmt(std::string_view s) {
    s = up_to_zero(s);
    const std::size_t length = s.size();
    std::size_t i = 0;
    while (i < length) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '|') {
            // The bar takes the next character as its code, whatever it is (the end included).
            auto code = i + 1 < length ? static_cast<unsigned char>(s[i + 1]) : '\0';
            if (int colour = code_colour(code); colour >= 0) textcolor(colour);
            i += 2;
        } else {
            putch(c);
            ++i;
        }
    }
}

int printed_width(std::string_view s) {
    return marked_up_width(s);
}

std::string printed_text(std::string_view s) {
    s = up_to_zero(s);
    std::string text;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '|')
            ++i;  // the bar and its code character
        else
            text += s[i];
    }
    return text;
}

void write_texts(std::span<const PlacedText> texts) {
    for (const PlacedText& t : texts) {
        gotoxy(t.x, t.y);
        prtpmt(t.text);
    }
}

}  // namespace kelprs
