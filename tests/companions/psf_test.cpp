// Reading PSF fonts, the console's layout of a font and the saved-font state file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "companions/console_font.hpp"
#include "media/psf.hpp"

namespace kelprs {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v as two bytes, low byte first, as PSF1 stores its Unicode table; bits above 16 are
// dropped, so 0x0391 goes in as 0x91, 0x03.
void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Little-endian, like every PSF2 header field: 32 goes in as 0x20, 0, 0, 0.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A PSF1 font whose glyph g has every row set to g's low byte.
Bytes psf1(std::uint8_t mode, std::uint8_t height) {
    // The two PSF1 magic bytes, then mode and glyph height. Bit 0 of mode picks 512 glyphs over
    // 256. Each glyph is one byte per row because PSF1 glyphs are 8 pixels wide, so a height of 0
    // gives glyphs with no bytes at all.
    Bytes b = {0x36, 0x04, mode, height};
    unsigned count = (mode & 1) ? 512 : 256;
    // The row value is g cut to a byte, so glyph 511 reads 0xFF; the 512-glyph test checks for
    // exactly that.
    for (unsigned g = 0; g < count; ++g) b.insert(b.end(), height, static_cast<std::uint8_t>(g));
    return b;
}

// The PSF2 header fields that follow the magic, in file order. A glyph_size of 0 asks psf2 to
// compute it, and the defaults describe four 8x16 glyphs after a 32-byte header.
struct Psf2Header {
    std::uint32_t version = 0, header_size = 32, flags = 0, length = 4, glyph_size = 0, height = 16,
                  width = 8;
};

// A PSF2 font of `h.length` glyphs whose bytes are all g + 1, with `extra` header bytes.
Bytes psf2(Psf2Header h, unsigned extra = 0) {
    // Rows are padded to whole bytes: width 12 and height 24 give 24 * 2 = 48 bytes, the size the
    // wide-glyph test expects.
    if (h.glyph_size == 0) h.glyph_size = h.height * ((h.width + 7) / 8);
    // The PSF2 magic bytes.
    Bytes b = {0x72, 0xb5, 0x4a, 0x86};
    // header_size counts the extra bytes, so the parser can only reach the glyphs by skipping the
    // whole stated header.
    for (std::uint32_t v :
         {h.version, h.header_size + extra, h.flags, h.length, h.glyph_size, h.height, h.width}) {
        put32(b, v);
    }
    // Padding after the 32-byte header. If it were read as glyph data, glyph 0 would come out as
    // 0xEE instead of 1.
    b.insert(b.end(), extra, 0xEE);
    for (unsigned g = 0; g < h.length; ++g) {
        // g + 1 makes even glyph 0 nonzero, so the console layout test can tell real glyph rows
        // from its blank padding rows.
        b.insert(b.end(), h.glyph_size, static_cast<std::uint8_t>(g + 1));
    }
    return b;
}

// Raw bytes with no terminator; tables are built from these strings and from 0xFF and 0xFE
// separators.
void append(Bytes& b, std::string_view utf8) {
    b.insert(b.end(), utf8.begin(), utf8.end());
}

// A copy with the 32-bit header field at `offset` changed.
Bytes patched(Bytes b, std::size_t offset, std::uint32_t v) {
    // In the default header, offset 16 holds the glyph count and offset 24 the height. The other
    // fields are kept as they are, so glyph_size stays 16 while the patched field becomes huge.
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}

TEST(Psf, Psf1WithTableGivesGlyphsAndSingleCodePoints) {
    // Mode 0x02 with bit 0 clear gives 256 glyphs of 14 rows followed by a table. Each glyph's
    // entry ends with 0xFFFF.
    Bytes font = psf1(0x02, 14);
    // Only glyph 'A' gets code points. Everything after 0xFFFE is a sequence, so the test expects
    // exactly two mappings, both to glyph 'A'.
    for (unsigned g = 0; g < 256; ++g) {
        if (g == 'A') {
            put16(font, 'A');
            put16(font, 0x0391);  // Greek capital alpha drawn with the same glyph
            put16(font, 0xFFFE);  // a sequence follows: not a single code point
            put16(font, 'A');
            put16(font, 0x0301);
        }
        put16(font, 0xFFFF);
    }
    PsfFont f = parse_psf(font);
    EXPECT_EQ(f.width, 8u);
    EXPECT_EQ(f.height, 14u);
    EXPECT_EQ(f.glyph_count, 256u);
    ASSERT_EQ(f.glyph(200).size(), 14u);
    EXPECT_EQ(f.glyph(200)[13], 200);
    ASSERT_EQ(f.unicode.size(), 2u);
    EXPECT_EQ(f.unicode[0].unicode, U'A');
    EXPECT_EQ(f.unicode[0].glyph, 'A');
    EXPECT_EQ(f.unicode[1].unicode, U'\u0391');
    EXPECT_EQ(f.unicode[1].glyph, 'A');
}

TEST(Psf, Psf1With512GlyphsAndNoTable) {
    // Mode 0x01 gives 512 glyphs and no table, so the mapping list must stay empty.
    PsfFont f = parse_psf(psf1(0x01, 16));
    EXPECT_EQ(f.glyph_count, 512u);
    EXPECT_EQ(f.glyph(511)[0], 511 & 0xFF);
    EXPECT_TRUE(f.unicode.empty());
}

TEST(Psf, Psf2WideGlyphsLongHeaderAndUtf8Table) {
    Psf2Header h;
    h.flags = 1;
    h.width = 12;
    h.height = 24;
    h.length = 3;
    // Eight padding bytes, three 12x24 glyphs and a UTF-8 table (flags bit 0). The table entries
    // are: glyph 0 'a'; glyph 1 é and █, then a sequence after 0xFE; glyph 2 U+1F600.
    Bytes font = psf2(h, 8);
    append(font, "a\xFF");
    append(font,
           "\xC3\xA9\xE2\x96\x88\xFE"
           "e\xCC\x81\xFF");               // é and █, then the sequence e + ́
    append(font, "\xF0\x9F\x98\x80\xFF");  // beyond 16 bits
    PsfFont f = parse_psf(font);
    EXPECT_EQ(f.bytes_per_row, 2u);
    ASSERT_EQ(f.glyph(2).size(), 48u);
    // Glyph 2's bytes are 3 (2 + 1), which shows the eight padding bytes were skipped.
    EXPECT_EQ(f.glyph(2)[0], 3);
    // Four single code points: a, é, █ and U+1F600. The e + U+0301 sequence is dropped.
    ASSERT_EQ(f.unicode.size(), 4u);
    EXPECT_EQ(f.unicode[1].unicode, U'\u00E9');
    EXPECT_EQ(f.unicode[2].unicode, U'\u2588');
    EXPECT_EQ(f.unicode[2].glyph, 1);
    EXPECT_EQ(f.unicode[3].unicode, U'\U0001F600');

    ConsoleFont console = console_font_from_psf(f);
    // Only U+1F600 is lost, so a, é and █ remain.
    EXPECT_EQ(console.unimap.size(), 3u) << "the console map has no room beyond 16 bits";
}

TEST(Psf, RefusesForeignDamagedAndUnfitFiles) {
    Psf2Header with_table;
    with_table.flags = 1;
    // With four glyphs, the fourth entry "d" has no closing 0xFF, so the table ends early.
    Bytes psf2_table_short = psf2(with_table);
    append(psf2_table_short,
           "a\xFF"
           "b\xFF"
           "c\xFF"
           "d");
    // Glyph 1's entry is a lone continuation byte 0x80.
    Bytes psf2_bad_utf8 = psf2(with_table);
    append(psf2_bad_utf8,
           "a\xFF\x80\xFF"
           "c\xFF"
           "d\xFF");
    // The PSF1 table has one entry where 256 are needed.
    Bytes psf1_table_short = psf1(0x02, 16);
    put16(psf1_table_short, 'A');
    put16(psf1_table_short, 0xFFFF);
    Bytes psf1_glyphs_short = psf1(0x00, 16);
    psf1_glyphs_short.resize(psf1_glyphs_short.size() - 1);
    Bytes psf2_glyphs_short = psf2({});
    psf2_glyphs_short.pop_back();
    const Bytes plain = psf2({});
    // Builds a font from the default header with one field changed. psf2 still computes glyph_size
    // unless the change sets it.
    auto header = [](auto change) {
        Psf2Header h;
        change(h);
        return psf2(h);
    };

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // Each case must throw PsfError whose message contains reason. The huge-count case multiplies
    // 0xFFFFFFFF glyphs by 16 bytes, which cannot fit in 32 bits. A header_size of 4096 points
    // past the end of the file.
    const std::vector<Case> cases = {
        {"empty", {}, "not a PSF font"},
        {"PNG", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, "not a PSF font"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PSF font"},
        {"gzip", {0x1f, 0x8b, 8, 0}, "compressed"},
        {"PSF1 header cut", {0x36, 0x04, 0x00}, "header cut short"},
        {"PSF2 header cut", Bytes(plain.begin(), plain.begin() + 20), "header cut short"},
        {"PSF1 height 0", psf1(0x00, 0), "do not fit"},
        {"PSF1 height 33", psf1(0x00, 33), "do not fit"},
        {"PSF1 glyphs cut", psf1_glyphs_short, "glyph data cut short"},
        {"PSF1 table cut", psf1_table_short, "Unicode table cut short"},
        {"PSF2 version 1", header([](Psf2Header& h) { h.version = 1; }), "version 1"},
        {"PSF2 header size 16", header([](Psf2Header& h) { h.header_size = 16; }), "too small"},
        {"PSF2 header past end", header([](Psf2Header& h) { h.header_size = 4096; }),
         "glyph data cut short"},
        {"PSF2 width 0", header([](Psf2Header& h) { h.width = 0; }), "do not fit"},
        {"PSF2 width 33", header([](Psf2Header& h) { h.width = 33; }), "do not fit"},
        {"PSF2 no glyphs", header([](Psf2Header& h) { h.length = 0; }), "do not fit"},
        {"PSF2 513 glyphs", header([](Psf2Header& h) { h.length = 513; }), "do not fit"},
        {"PSF2 glyph size", header([](Psf2Header& h) { h.glyph_size = 17; }), "does not match"},
        {"PSF2 huge count", patched(plain, 16, 0xFFFFFFFF), "do not fit"},
        {"PSF2 huge height", patched(plain, 24, 0x80000000), "do not fit"},
        {"PSF2 glyphs cut", psf2_glyphs_short, "glyph data cut short"},
        {"PSF2 table cut", psf2_table_short, "Unicode table cut short"},
        {"PSF2 table not UTF-8", psf2_bad_utf8, "not UTF-8"},
    };
    // ADD_FAILURE runs only if parsing returned. An exception other than PsfError escapes and
    // fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            parse_psf(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const PsfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// Only well-formed UTF-8 names a character: neither an overlong form, a surrogate, a code point
// beyond U+10FFFF, a character that the end of the file cuts off, nor U+0000 maps a glyph.
TEST(Psf, Psf2TableTakesOnlyWellFormedCharacters) {
    Psf2Header with_table;
    with_table.flags = 1;
    using namespace std::string_view_literals;
    // The three entries before each bad string are well formed, so the failure can only come from
    // the fourth glyph's entry.
    for (const std::string_view bad : {"\xC1\x81\xFF"sv, "\xED\xA0\x80\xFF"sv,
                                       "\xF4\x90\x80\x80\xFF"sv, "\xE2\x96"sv, "\0\xFF"sv}) {
        SCOPED_TRACE(testing::PrintToString(std::string(bad)));
        Bytes font = psf2(with_table);
        append(font,
               "a\xFF"
               "b\xFF"
               "c\xFF");
        append(font, bad);
        try {
            parse_psf(font);
            ADD_FAILURE() << "accepted";
        } catch (const PsfError& e) {
            EXPECT_STREQ(e.what(), "Unicode table is not UTF-8");
        }
    }
}

TEST(Psf, ReadingAFileThatIsNotThereOrNotAFile) {
    // Both a missing path and a directory must throw PsfError.
    EXPECT_THROW(read_psf_file("/nonexistent/kelprs.psf"), PsfError);
    EXPECT_THROW(read_psf_file("/"), PsfError);
}

// The special font must draw every character the reader shows, in code page 437 order, with
// no more than 256 glyphs so that the console keeps sixteen foreground colours.
TEST(SpecialFont, CoversCodePage437InOrder) {
    PsfFont f = read_psf_file(KELPRS_SPECIAL_FONT);
    EXPECT_EQ(f.glyph_count, 256u);
    EXPECT_EQ(f.width, 8u);
    EXPECT_EQ(f.height, 16u);
    // Indexed by code point, with -1 for unmapped. The assertion keeps every index inside the
    // 0x10000 entries.
    std::vector<int> glyph_of(0x10000, -1);
    for (const PsfMapping& m : f.unicode) {
        ASSERT_LT(m.unicode, 0x10000u);
        EXPECT_EQ(glyph_of[m.unicode], -1)
            << "U+" << std::hex << static_cast<std::uint32_t>(m.unicode) << " mapped twice";
        glyph_of[m.unicode] = m.glyph;
    }
    // Bytes 0 and 255 are left out of the check.
    for (int b = 1; b < 255; ++b) {
        char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_EQ(glyph_of[u], b) << "code page 437 byte " << b;
    }
}

TEST(ConsoleFontLayout, GlyphsTakeThirtyTwoRowsAndCompareByTheirOwnRows) {
    Psf2Header h;
    // Width 10 needs 2 bytes per row and height 3 gives 3 rows, so each glyph has 6 bytes. The
    // console layout pads every glyph to 32 rows, which is 64 bytes per glyph.
    h.width = 10;
    h.height = 3;
    h.length = 2;
    PsfFont psf = parse_psf(psf2(h));
    ConsoleFont font = console_font_from_psf(psf);
    ASSERT_EQ(font.data.size(), 2u * 32 * 2);
    EXPECT_EQ(font.data[0], 1);
    // Bytes 0 to 5 are glyph 0's three rows, all equal to g + 1 = 1.
    EXPECT_EQ(font.data[5], 1);
    EXPECT_EQ(font.data[6], 0) << "rows below the glyph are blank";
    EXPECT_EQ(font.data[64], 2) << "the second glyph starts 32 rows on";

    ConsoleFont same = font;
    // Byte 10 is row 5, below the three drawn rows.
    same.data[10] = 0xFF;  // below the glyph height: not part of what is drawn
    EXPECT_TRUE(same_glyphs(font, same));
    // Byte 65 is the second byte of glyph 1's first row, which is drawn.
    same.data[65] ^= 1;
    EXPECT_FALSE(same_glyphs(font, same));
    ConsoleFont taller = font;
    // With the same bytes but a different height, the fonts still compare unequal.
    taller.height = 4;
    EXPECT_FALSE(same_glyphs(font, taller));
}

TEST(FontState, RoundTripAndRefusals) {
    Psf2Header h;
    h.length = 3;
    h.flags = 1;
    Bytes bytes = psf2(h);
    // Glyph 0 maps 'a', glyph 1 maps 'b' and é, and glyph 2 has an empty entry. That makes three
    // unimap pairs.
    append(bytes,
           "a\xFF"
           "b\xC3\xA9\xFF"
           "\xFF");
    ConsoleFont font = console_font_from_psf(parse_psf(bytes));
    ASSERT_EQ(font.unimap.size(), 3u);

    Bytes state = encode_font_state(font);
    std::optional<ConsoleFont> back = decode_font_state(state);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, font.width);
    EXPECT_EQ(back->height, font.height);
    EXPECT_EQ(back->glyph_count, font.glyph_count);
    EXPECT_EQ(back->data, font.data);
    ASSERT_EQ(back->unimap.size(), 3u);
    // The third pair is é, which belongs to glyph 1.
    EXPECT_EQ(back->unimap[2].unicode, 0xE9);
    EXPECT_EQ(back->unimap[2].glyph, 1);

    // Refused states: one byte short, one byte extra, a changed first byte, a glyph index equal to
    // glyph_count, and an empty state. Each must decode to nullopt rather than throw.
    Bytes cut(state.begin(), state.end() - 1);
    Bytes longer = state;
    longer.push_back(0);
    Bytes foreign = state;
    foreign[0] = 'X';
    Bytes glyph_out_of_range = state;
    glyph_out_of_range[glyph_out_of_range.size() - 2] = 3;  // the last pair names glyph 3 of 3
    for (const Bytes& bad : {cut, longer, foreign, glyph_out_of_range, Bytes{}}) {
        EXPECT_FALSE(decode_font_state(bad));
    }
}

}  // namespace
}  // namespace kelprs
