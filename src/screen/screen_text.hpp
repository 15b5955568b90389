// Marked-up strings at compile time: where a string ends and how many characters it prints, so
// that the fixed texts of the screens can be checked against the columns they must fit.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace kelprs {

// A marked-up string ends at its first zero byte.
constexpr std::string_view up_to_zero(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

// The characters prtpmt writes: every bar swallows itself and the character after it.
constexpr int marked_up_width(std::string_view s) {
    s = up_to_zero(s);
    int width = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '|') {
            i += 2;
        } else {
            ++width;
            ++i;
        }
    }
    return width;
}

// The characters prtpmt writes for s, without its colour codes.
std::string printed_text(std::string_view s);

// A fixed text of a screen at its window position.
struct PlacedText {
    int x, y;
    std::string_view text;
};

// The reader system's own line of the credits, which the shelf's header shows too.
inline constexpr std::string_view kSystemLine = "|4Ostrel |FSystem 1.00.00";

// Writes each text at its position through the colour-code printer.
void write_texts(std::span<const PlacedText> texts);

}  // namespace kelprs
