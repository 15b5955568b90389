// The pipe colour-code printer and the printed width that sizes the title rule.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "src/screen/screen.hpp"
#include "tests/screen/fixture.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::test {
namespace {

using namespace std::string_view_literals;

struct PrtpmtCase {
    const char* name;
    std::uint8_t start;      // attribute before the call
    std::string_view input;  // the marked-up string
    std::string glyphs;      // what row 1 shows from column 1
    std::string fg;          // foreground of each of those cells
    std::uint8_t after;      // attribute after the call

    friend void PrintTo(const PrtpmtCase& c, std::ostream* os) { *os << c.name; }
};

const PrtpmtCase kCases[] = {
    {"empty string", 0x1E, "", "", "", 0x1E},
    {"no bar keeps the colour", 0x1E, "Plain text", "Plain text", "EEEEEEEEEE", 0x1E},
    {"help line", 0x07, "|B[|FENTER|B]|F - Select", "[ENTER] - Select", "BFFFFFBFFFFFFFFF", 0x0F},
    {"every code", 0x07, "|0a|1b|2c|3d|4e|5f|6g|7h|8i|9j|Ak|Bl|Cm|Dn|Eo|Fp", "abcdefghijklmnop",
     "0123456789ABCDEF", 0x0F},
    {"code keeps the background", 0x47, "|2x|Ey", "xy", "2E", 0x4E},
    {"code clears blink", 0x87, "|Cz", "z", "C", 0x0C},
    {"lower-case codes swallowed", 0x07, "|aX|fY|cZ", "XYZ", "777", 0x07},
    {"letters past F swallowed", 0x07, "A|GB|ZC", "ABC", "777", 0x07},
    {"punctuation and space swallowed", 0x07, "A|!B| C|-D", "ABCD", "7777", 0x07},
    {"two bars swallow each other", 0x07, "A||B", "AB", "77", 0x07},
    {"a code after two bars is plain text", 0x07, "||FX", "FX", "77", 0x07},
    {"three bars and a code", 0x07, "|||Ex", "x", "E", 0x0E},
    {"bar at the end", 0x02, "AB|", "AB", "22", 0x02},
    {"a lone bar", 0x02, "|", "", "", 0x02},
    {"code at the very end", 0x07, "|BWriters|F", "Writers", "BBBBBBB", 0x0F},
    {"high bytes are never codes", 0x07, "\xC4|\xB5\xB0|\xC1\xDB"sv, "─░█", "777", 0x07},
    {"the string ends at a zero byte", 0x07, "AB\0|CD"sv, "AB", "77", 0x07},
};

class PrtpmtTable : public ConsoleTest, public ::testing::WithParamInterface<PrtpmtCase> {};

TEST_P(PrtpmtTable, WritesCellsAndLeavesColour) {
    const PrtpmtCase& c = GetParam();
    console_model().attr = c.start;
    prtpmt(c.input);

    const std::string bg(c.fg.size(), "0123456789ABCDEF"[(c.start >> 4) & 7]);
    EXPECT_TRUE(screen_matches(
        shown(), {.left = 1, .top = 1, .glyphs = {c.glyphs}, .fg = {c.fg}, .bg = {bg}}));
    const int written = static_cast<int>(c.fg.size());
    EXPECT_EQ(shown()[0][written], Cell{}) << "a cell past the text was written";
    EXPECT_EQ(wherex(), 1 + written);
    EXPECT_EQ(wherey(), 1);
    EXPECT_EQ(console_model().attr, c.after);
    // The width that sizes the rules is exactly what was written.
    EXPECT_EQ(printed_width(c.input), written);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrtpmtTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

using Prtpmt = ConsoleTest;

// Control characters act as the console defines them and the text wraps at the window's edge.
TEST_F(Prtpmt, ControlCharactersAndWrapFollowTheConsole) {
    prtpmt("ABC\rX\nY");
    EXPECT_TRUE(screen_matches(shown(), {.left = 1, .top = 1, .glyphs = {"XBC ", " Y  "}}));

    window(11, 5, 15, 6);
    prtpmt("|Eabcdefg");
    EXPECT_TRUE(screen_matches(
        shown(),
        {.left = 10, .top = 5, .glyphs = {" abcde ", " fg    "}, .fg = {"7EEEEE7", "7EE7777"}}));
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 2);
}

TEST(PrintedWidth, CountsWhatIsWritten) {
    EXPECT_EQ(printed_width("|F1|Est Anniversary Issue"), 21);
    EXPECT_EQ(printed_width("Section Selection"), 17);
    EXPECT_EQ(printed_width("|FOstrel Credits"), 14);
    EXPECT_EQ(printed_width("|4Ostrel |FHelp"), 11);
    EXPECT_EQ(printed_width(""), 0);
    EXPECT_EQ(printed_width("Title|"), 5);  // a trailing bar prints nothing
    EXPECT_EQ(printed_width("A||B"), 2);    // the second bar is the first one's code
    EXPECT_EQ(printed_width("|x|y|z"), 0);  // invalid codes are swallowed all the same
}

}  // namespace
}  // namespace kelprs::test
