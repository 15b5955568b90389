// Fuzz target: PSF font files as the special-font loader reads the font (kelprs.psf),
// and the saved-font state that the font reset reads back. Besides the sanitizers it checks that
// a font taken has the glyph data its header promises, that every Unicode entry names a glyph of
// the font, and that the console's layout of it is as large as the console expects.
//
// Input: one byte choosing what the rest is (even: a PSF file, odd: a state file), then its bytes.
#include <cstdint>
#include <span>

#include "companions/console_font.hpp"
#include "media/psf.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using kelprs::fuzz::require;

void check_console_font(const kelprs::ConsoleFont& font) {
    require(font.width >= 1 && font.width <= kelprs::kPsfMaxWidth && font.height >= 1 &&
                font.height <= kelprs::kPsfMaxHeight && font.glyph_count >= 1 &&
                font.glyph_count <= kelprs::kPsfMaxGlyphs,
            "a console font of a size the console does not take");
    const std::size_t row = (font.width + 7) / 8;
    require(font.data.size() >= std::size_t{font.glyph_count} * kelprs::kConsoleGlyphRows * row,
            "console glyph data shorter than its glyphs");
    require(kelprs::same_glyphs(font, font), "a font differs from itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    if (data[0] % 2 == 1) {
        if (const auto font = kelprs::decode_font_state(bytes)) {
            check_console_font(*font);
            const auto again = kelprs::decode_font_state(kelprs::encode_font_state(*font));
            require(again && kelprs::same_glyphs(*again, *font), "a state does not read back");
        }
        return 0;
    }
    kelprs::PsfFont font;
    try {
        font = kelprs::parse_psf(bytes);
    } catch (const kelprs::PsfError&) {
        return 0;
    }
    require(font.bytes_per_row == (font.width + 7) / 8, "bytes per row do not fit the width");
    require(font.bitmaps.size() == std::size_t{font.glyph_count} * font.height * font.bytes_per_row,
            "glyph data not as large as the header says");
    for (const kelprs::PsfMapping& m : font.unicode) {
        require(m.glyph < font.glyph_count, "a Unicode entry names no glyph of the font");
        require(m.unicode <= 0x10FFFF, "a Unicode entry beyond U+10FFFF");
    }
    for (unsigned g = 0; g < font.glyph_count; ++g)
        require(font.glyph(g).size() == std::size_t{font.height} * font.bytes_per_row,
                "a glyph of the wrong size");
    check_console_font(kelprs::console_font_from_psf(font));
    return 0;
}
