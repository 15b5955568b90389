// PSF console fonts (versions 1 and 2): header checks, glyph bitmaps and the Unicode table.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelprs {

// The largest glyphs and the most glyphs that the console's font interface takes.
inline constexpr unsigned kPsfMaxWidth = 32;
inline constexpr unsigned kPsfMaxHeight = 32;
inline constexpr unsigned kPsfMaxGlyphs = 512;

struct PsfMapping {
    char32_t unicode;
    std::uint16_t glyph;
};

struct PsfFont {
    unsigned width = 0;
    unsigned height = 0;
    unsigned glyph_count = 0;
    unsigned bytes_per_row = 0;         // (width + 7) / 8, leftmost pixel in the top bit
    std::vector<std::uint8_t> bitmaps;  // glyph_count * height * bytes_per_row, top row first
    std::vector<PsfMapping> unicode;    // single code points of the table; sequences are left out

    std::span<const std::uint8_t> glyph(unsigned index) const {
        std::size_t size = std::size_t{height} * bytes_per_row;
        return std::span<const std::uint8_t>(bitmaps).subspan(index * size, size);
    }
};

// A file that is not a font the console can take, or is cut short.
class PsfError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Reads a whole PSF1 or PSF2 file image; throws PsfError naming what is wrong.
PsfFont parse_psf(std::span<const std::uint8_t> bytes);
// Reads a PSF file from disk (no compressed files); throws PsfError.
PsfFont read_psf_file(const std::string& path);

// The special font's file in an issue folder, beside the loader and the reset that read it.
inline constexpr const char* kSpecialFontFile = "kelprs.psf";

}  // namespace kelprs
