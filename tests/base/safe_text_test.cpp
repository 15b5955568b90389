// Text from outside shown in a message: nothing of it reaches the terminal as a control.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/safe_text.hpp"

namespace {

// One row of the table: the input, the text printable must give back, and a name that is streamed
// after a failed expectation so the failing row can be told apart.
struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(Printable, ControlsAndBrokenTextAreShownAsBytes) {
    // The "letters of the locale" row expects multibyte letters to be kept, so LC_CTYPE must
    // decode UTF-8; the test stops here if that locale is missing rather than failing on that row.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const Case cases[] = {
        {"plain", "issue 13", "issue 13"},
        {"letters of the locale", "K\xC3\xA4se \xE2\x96\x88", "K\xC3\xA4se \xE2\x96\x88"},
        {"a window title", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"line ends", "a\nb\rc", "a\\x0Ab\\x0Dc"},
        {"C1 control",
         "\xC2\x9B"
         "31m",
         "\\xC2\\x9B31m"},
        {"broken UTF-8", "\xFF\xC3", "\\xFF\\xC3"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"backslash", "a\\x1B", "a\\x5Cx1B"},
    };
    // Each refused byte becomes \x plus two uppercase hex digits; a backslash is escaped too, so
    // escaped output cannot pass for original text.
    for (const Case& c : cases) EXPECT_EQ(kelprs::printable(c.in), c.out) << c.name;
}

}  // namespace
