// The stand-in table, sorted by code point.
#include "kelissue/stand_ins.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace kelissue {

namespace {

struct StandIn {
    char32_t cp;
    std::string_view text;
};

// One character a line, with what it is where its glyph does not say.
// clang-format off
constexpr StandIn kStandIns[] = {
    {0x00A8, "\""},  // diaeresis
    {0x00A9, "(c)"},
    {0x00AD, ""},  // soft hyphen
    {0x00AE, "(R)"},
    {0x00AF, "-"},  // macron
    {0x00B3, "3"},
    {0x00B4, "'"},  // acute accent
    {0x00B8, ","},  // cedilla
    {0x00B9, "1"},
    {0x00BE, "3/4"},
    {0x00C0, "A"},
    {0x00C1, "A"},
    {0x00C2, "A"},
    {0x00C3, "A"},
    {0x00C8, "E"},
    {0x00CA, "E"},
    {0x00CB, "E"},
    {0x00CC, "I"},
    {0x00CD, "I"},
    {0x00CE, "I"},
    {0x00CF, "I"},
    {0x00D0, "D"},
    {0x00D2, "O"},
    {0x00D3, "O"},
    {0x00D4, "O"},
    {0x00D5, "O"},
    {0x00D7, "x"},  // multiplication sign
    {0x00D8, "O"},
    {0x00D9, "U"},
    {0x00DA, "U"},
    {0x00DB, "U"},
    {0x00DD, "Y"},
    {0x00DE, "Th"},
    {0x00E3, "a"},
    {0x00F0, "d"},
    {0x00F5, "o"},
    {0x00F8, "o"},
    {0x00FD, "y"},
    {0x00FE, "th"},
    {0x0152, "OE"},
    {0x0153, "oe"},
    {0x0160, "S"},
    {0x0161, "s"},
    {0x0178, "Y"},
    {0x017D, "Z"},
    {0x017E, "z"},
    {0x02BC, "'"},  // modifier letter apostrophe
    {0x02C6, "^"},
    {0x02DC, "~"},
    {0x2002, " "},  // en space
    {0x2003, " "},  // em space
    {0x2007, " "},  // figure space
    {0x2009, " "},  // thin space
    {0x200A, " "},  // hair space
    {0x200B, ""},  // zero-width space
    {0x2010, "-"},  // hyphen
    {0x2011, "-"},  // non-breaking hyphen
    {0x2012, "-"},  // figure dash
    {0x2013, "-"},  // en dash
    {0x2014, "-"},  // em dash
    {0x2015, "-"},  // horizontal bar
    {0x2018, "'"},  // left single quotation mark
    {0x2019, "'"},  // right single quotation mark
    {0x201A, "'"},  // single low-9 quotation mark
    {0x201B, "'"},
    {0x201C, "\""},  // left double quotation mark
    {0x201D, "\""},  // right double quotation mark
    {0x201E, "\""},  // double low-9 quotation mark
    {0x201F, "\""},
    {0x2020, "+"},  // dagger
    {0x2022, "*"},  // bullet: code page 437's byte for it is the bell
    {0x2026, "..."},
    {0x202F, " "},  // narrow no-break space
    {0x2030, "%o"},
    {0x2032, "'"},  // prime
    {0x2033, "\""},  // double prime
    {0x2039, "<"},
    {0x203A, ">"},
    {0x2044, "/"},  // fraction slash
    {0x2060, ""},  // word joiner
    {0x20AC, "EUR"},
    {0x2122, "TM"},
    {0x2212, "-"},  // minus sign
    {0xFB01, "fi"},
    {0xFB02, "fl"},
    {0xFEFF, ""},  // zero-width no-break space (a byte order mark inside the text)
};
// clang-format on

constexpr bool sorted() {
    for (std::size_t i = 1; i < std::size(kStandIns); ++i)
        if (kStandIns[i - 1].cp >= kStandIns[i].cp) return false;
    return true;
}
static_assert(sorted(), "the table is searched by halves");

}  // namespace

std::optional<std::string_view> plain_stand_in(char32_t cp) {
    // Nearly every character of a text is below the table, ASCII above all.
    if (cp < std::begin(kStandIns)->cp) return std::nullopt;
    const auto* end = std::end(kStandIns);
    const auto* it = std::lower_bound(std::begin(kStandIns), end, cp,
                                      [](const StandIn& s, char32_t c) { return s.cp < c; });
    if (it == end || it->cp != cp) return std::nullopt;
    return it->text;
}

}  // namespace kelissue
