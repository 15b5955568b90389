// The code page 437 table both ways, and the UTF-8 decoder under it.
#include <gtest/gtest.h>

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <string>

#include "base/cp437.hpp"
#include "base/utf8.hpp"

namespace {

using kelprs::cp437_to_unicode;
using kelprs::unicode_to_cp437;

// Every glyph the screen shows is typed back as its own byte; only the blanks of 0x00 and 0xFF
// are read as the space (0xFF is typed as the no-break space).
TEST(Cp437Table, EveryGlyphIsItsOwnByte) {
    for (int b = 0; b < 256; ++b) {
        const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_EQ(unicode_to_cp437(glyph), b == 0 || b == 0xFF ? 0x20 : b) << "byte " << b;
    }
    EXPECT_EQ(unicode_to_cp437(U'\u263A'), 0x01);  // ☺
    EXPECT_EQ(unicode_to_cp437(U'\u2302'), 0x7F);  // ⌂
    EXPECT_EQ(unicode_to_cp437(U'\u00A0'), 0xFF);  // no-break space
    EXPECT_EQ(unicode_to_cp437(U'\a'), 0x07);      // ASCII control characters are themselves
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), -1);    // €
}

TEST(Cp437Table, TextBothWaysWithEachUnencodableCharacterPlaced) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = kelprs::cp437_to_utf8(all);
    const kelprs::Cp437Text back = kelprs::utf8_to_cp437(utf8);
    EXPECT_TRUE(back.ok());
    EXPECT_EQ(back.bytes, all);

    const kelprs::Cp437Text text = kelprs::utf8_to_cp437("a€b\xFF☕");
    EXPECT_EQ(text.bytes, "a?b??");
    ASSERT_EQ(text.unencodable.size(), 3u);
    EXPECT_EQ(text.unencodable[0].column, 2u);
    EXPECT_EQ(text.unencodable[0].offset, 1u);
    EXPECT_EQ(text.unencodable[0].ch.cp, U'\u20AC');
    EXPECT_EQ(text.unencodable[1].column, 4u);
    EXPECT_FALSE(text.unencodable[1].ch.valid);
    EXPECT_EQ(text.unencodable[1].ch.cp, 0xFFu);
    EXPECT_EQ(text.unencodable[2].column, 5u);
    EXPECT_EQ(text.unencodable[2].offset, 6u);
    EXPECT_EQ(text.unencodable[2].ch.cp, U'\u2615');
}

TEST(Utf8, DecodesAndRefusesMalformedSequencesOneByteAtATime) {
    struct Case {
        std::string text;
        std::u32string chars;
    };
    const Case cases[] = {
        {"aé─😀", U"aé─😀"},
        {"\xC3", U"\uFFFD"},                                // cut short
        {"\xC0\xAF", U"\uFFFD\uFFFD"},                      // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\x80z", U"\uFFFDz"},                              // a stray continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelprs::decode_utf8(c.text), c.chars) << c.text;
        EXPECT_EQ(kelprs::utf8_length(c.text), c.chars.size()) << c.text;
        std::string again;
        for (char32_t cp : c.chars) kelprs::append_utf8(again, cp);
        if (c.chars.find(U'\uFFFD') == std::u32string::npos) {
            EXPECT_EQ(again, c.text);
        }
    }
}

// Searching without regard to case joins exactly the bytes whose glyphs the C library's towlower
// joins in a UTF-8 locale (as a pager ignoring case matches them there): A-Z with a-z, the eight
// accented pairs and Σ σ, Φ φ; never a letter with its unaccented form.
TEST(Cp437Fold, JoinsWhatTheUtf8LocaleJoins) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    // The character a byte is in text: 0x00 is NUL and 0xFF the no-break space.
    auto text_char = [](int b) -> wint_t {
        if (b == 0) return 0;
        return b == 0xFF ? 0xA0 : cp437_to_unicode(static_cast<std::uint8_t>(b));
    };
    int joined = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = a + 1; b < 256; ++b) {
            const bool folded = kelprs::cp437_fold(static_cast<std::uint8_t>(a)) ==
                                kelprs::cp437_fold(static_cast<std::uint8_t>(b));
            const bool lowered = towlower_l(text_char(a), utf8) == towlower_l(text_char(b), utf8);
            EXPECT_EQ(folded, lowered) << "bytes " << a << " and " << b;
            joined += folded;
        }
    freelocale(utf8);
    EXPECT_EQ(joined, 26 + 10);
    EXPECT_EQ(kelprs::cp437_fold(0x80), 0x87);  // Ç is compared as ç
    EXPECT_EQ(kelprs::cp437_fold(0x87), 0x87);
    EXPECT_EQ(kelprs::cp437_fold(0x82), 0x82);  // é stays é, not e
}

}  // namespace
