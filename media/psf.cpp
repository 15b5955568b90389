// Reading PSF console fonts. Every size is checked against the file's length before use, so a
// truncated or foreign file is refused with a reason instead of being read past its end.
#include "media/psf.hpp"

#include "base/little_endian.hpp"
#include "base/posix_fd.hpp"
#include "base/utf8.hpp"

#include <array>
#include <string_view>

namespace kelprs {
namespace {

constexpr std::array<std::uint8_t, 2> kPsf1Magic = {0x36, 0x04};
constexpr std::array<std::uint8_t, 4> kPsf2Magic = {0x72, 0xb5, 0x4a, 0x86};
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeHasTab = 0x02;
constexpr std::uint8_t kPsf1ModeHasSeq = 0x04;
constexpr std::uint32_t kPsf2HasUnicodeTable = 0x01;
constexpr std::size_t kPsf2HeaderSize = 32;
// The largest font file read_psf_file accepts, 4 MiB; a bigger file is refused as too large for a
// font before any parsing.
constexpr std::size_t kMaxFileSize = 4 << 20;

// Bounds the dimensions and the count before any size is multiplied, so the product in
// take_bitmaps stays small: at most 512 glyphs of 32 rows of 4 bytes, 65536 bytes. Zero is refused
// as well.
void check_glyph_size(unsigned width, unsigned height, unsigned count) {
    if (width == 0 || height == 0 || width > kPsfMaxWidth || height > kPsfMaxHeight) {
        throw PsfError("glyphs of " + std::to_string(width) + "x" + std::to_string(height) +
                       " pixels do not fit the console");
    }
    if (count == 0 || count > kPsfMaxGlyphs) {
        throw PsfError(std::to_string(count) + " glyphs do not fit the console");
    }
}

// Copies the glyph bitmaps that start at `at`, refusing a file that ends before them.
void take_bitmaps(PsfFont& font, std::span<const std::uint8_t> bytes, std::size_t at) {
    // Rows are padded to whole bytes: width 8 gives 1 byte per row, width 9 gives 2.
    font.bytes_per_row = (font.width + 7) / 8;
    std::size_t size = std::size_t{font.glyph_count} * font.height * font.bytes_per_row;
    // Testing `at` against the size first keeps the subtraction from wrapping when a PSF2 header
    // size points past the end of the file.
    if (at > bytes.size() || bytes.size() - at < size) throw PsfError("glyph data cut short");
    font.bitmaps.assign(bytes.begin() + at, bytes.begin() + at + size);
}

void add_mapping(PsfFont& font, char32_t unicode, unsigned glyph) {
    font.unicode.push_back({unicode, static_cast<std::uint16_t>(glyph)});
}

// PSF1 table: per glyph, 16-bit code points up to 0xFFFF; 0xFFFE starts the sequences.
void read_psf1_table(PsfFont& font, std::span<const std::uint8_t> t) {
    // Each glyph's entry ends at 0xFFFF; the values after a 0xFFFE up to that end are sequences
    // and are skipped, so only single code points are mapped, in glyph order.
    std::size_t at = 0;
    for (unsigned glyph = 0; glyph < font.glyph_count; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            // `at` only grows after this check passes, so it never passes the table's end and the
            // subtraction cannot wrap; an odd trailing byte is reported as cut short.
            if (t.size() - at < 2) throw PsfError("Unicode table cut short");
            unsigned u = le16(t, at);
            at += 2;
            if (u == 0xFFFF) break;
            if (u == 0xFFFE) {
                in_sequence = true;
            } else if (!in_sequence) {
                add_mapping(font, u, glyph);
            }
        }
    }
}

// PSF2 table: per glyph, UTF-8 characters up to 0xFF; 0xFE starts the sequences. A malformed
// character, one cut short by the end of the table among them, and U+0000 (never a table entry)
// make the table not UTF-8.
void read_psf2_table(PsfFont& font, std::span<const std::uint8_t> t) {
    const std::string_view text(reinterpret_cast<const char*>(t.data()), t.size());
    std::size_t at = 0;
    for (unsigned glyph = 0; glyph < font.glyph_count; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            if (at >= t.size()) throw PsfError("Unicode table cut short");
            // 0xFF and 0xFE cannot begin a UTF-8 character, so they are tested as raw bytes before
            // any decoding.
            if (t[at] == 0xFF) {
                ++at;
                break;
            }
            if (t[at] == 0xFE) {
                ++at;
                in_sequence = true;
                continue;
            }
            const Utf8Char c = decode_utf8_at(text, at);
            if (!c.valid || c.cp == 0) throw PsfError("Unicode table is not UTF-8");
            at += c.length;
            if (!in_sequence) add_mapping(font, c.cp, glyph);
        }
    }
}

PsfFont parse_psf1(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) throw PsfError("header cut short");
    PsfFont font;
    // The PSF1 header is four bytes: the magic, a mode byte and the glyph height; the width is
    // always 8.
    std::uint8_t mode = bytes[2];
    font.width = 8;
    font.height = bytes[3];
    font.glyph_count = (mode & kPsf1Mode512) ? 512 : 256;
    check_glyph_size(font.width, font.height, font.glyph_count);
    take_bitmaps(font, bytes, 4);
    if (mode & (kPsf1ModeHasTab | kPsf1ModeHasSeq)) {
        // The table starts right after the bitmaps; take_bitmaps has already checked that this
        // offset lies within the file.
        read_psf1_table(font, bytes.subspan(4 + font.bitmaps.size()));
    }
    return font;
}

PsfFont parse_psf2(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kPsf2HeaderSize) throw PsfError("header cut short");
    std::uint32_t version = le32(bytes, 4);
    std::uint32_t header_size = le32(bytes, 8);
    std::uint32_t flags = le32(bytes, 12);
    std::uint32_t length = le32(bytes, 16);
    std::uint32_t glyph_size = le32(bytes, 20);
    std::uint32_t height = le32(bytes, 24);
    std::uint32_t width = le32(bytes, 28);
    if (version != 0) throw PsfError("PSF2 version " + std::to_string(version) + " is unknown");
    // A header size under 32 would put the bitmaps over the header's own fields; a larger one is
    // allowed, and its extra bytes are skipped.
    if (header_size < kPsf2HeaderSize) throw PsfError("PSF2 header size is too small");
    check_glyph_size(width, height, length);
    PsfFont font;
    font.width = width;
    font.height = height;
    font.glyph_count = length;
    // take_bitmaps works out the glyph size itself, so a stored size that differs is refused
    // instead of being used; 10x20 glyphs must give 20 * 2 = 40.
    if (glyph_size != font.height * ((font.width + 7) / 8)) {
        throw PsfError("glyph size does not match the glyph width and height");
    }
    take_bitmaps(font, bytes, header_size);
    if (flags & kPsf2HasUnicodeTable) {
        read_psf2_table(font, bytes.subspan(header_size + font.bitmaps.size()));
    }
    return font;
}

}  // namespace

PsfFont parse_psf(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= kPsf2Magic.size() &&
        std::equal(kPsf2Magic.begin(), kPsf2Magic.end(), bytes.begin())) {
        return parse_psf2(bytes);
    }
    if (bytes.size() >= kPsf1Magic.size() &&
        std::equal(kPsf1Magic.begin(), kPsf1Magic.end(), bytes.begin())) {
        return parse_psf1(bytes);
    }
    // A gzip signature gets its own reason, since read_psf_file does not unpack files.
    if (bytes.size() >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b) {
        throw PsfError("compressed font; unpack it first");
    }
    throw PsfError("not a PSF font");
}

PsfFont read_psf_file(const std::string& path) {
    const FileBytes file =
        read_whole_file(path.c_str(), {.max_size = kMaxFileSize, .regular_only = true});
    // The size failure gets a font-specific message; any other failure keeps its general reason.
    if (file.failure == ReadFailure::too_large) throw PsfError("too large for a font");
    if (!file) throw PsfError(failure_reason(file.failure, file.error));
    return parse_psf(file.bytes);
}

}  // namespace kelprs
