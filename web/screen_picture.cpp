/*
 * Draws a rectangle of a cell grid as an RGBA picture the way text mode shows it: each cell
 * becomes an 8x16 glyph of the VGA font, set bits in the palette's foreground colour and the rest
 * in its background, centred on an opaque black picture at least as large as the cells.
 */
#include "web/screen_picture.hpp"

#include <algorithm>

#include "media/psf.hpp"
#include "web/fonts.hpp"
#include "web/palette.hpp"

namespace kelprs::web {
namespace {

constexpr unsigned kGlyphWidth = 8, kGlyphHeight = 16;

const PsfFont& font() {
    // Parsed once, on first use, and shared by every later call.
    static const PsfFont vga = parse_psf(vga_font());
    return vga;
}

void put(Picture& picture, unsigned x, unsigned y, const Rgb& colour) {
    // Four bytes per pixel, row by row: x=3, y=2 on a 640-wide picture starts at (2*640+3)*4 =
    // 5132.
    const std::size_t at = (std::size_t{y} * picture.width + x) * 4;
    picture.rgba[at] = colour.r;
    picture.rgba[at + 1] = colour.g;
    picture.rgba[at + 2] = colour.b;
    picture.rgba[at + 3] = 0xFF;
}

}  // namespace

Picture screen_picture(const CellGrid& grid, const Rect& cells, unsigned width, unsigned height) {
    const unsigned cols = static_cast<unsigned>(cells.right - cells.left + 1);
    const unsigned rows = static_cast<unsigned>(cells.bottom - cells.top + 1);
    Picture picture;
    picture.width = std::max(width, cols * kGlyphWidth);
    picture.height = std::max(height, rows * kGlyphHeight);
    picture.rgba.assign(std::size_t{picture.width} * picture.height * 4, 0);
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 0xFF;
    // Centres the cells: three cells (24 pixels) on a 32-wide icon leave left = 4.
    const unsigned left = (picture.width - cols * kGlyphWidth) / 2;
    const unsigned top = (picture.height - rows * kGlyphHeight) / 2;
    for (unsigned r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < cols; ++c) {
            const Cell& cell = grid[static_cast<std::size_t>(cells.top - 1) + r]
                                   [static_cast<std::size_t>(cells.left - 1) + c];
            const std::span<const std::uint8_t> glyph = font().glyph(cell.ch);
            const Rgb& fg = kPalette[attr_fg(cell.attr)];
            const Rgb& bg = kPalette[attr_bg(cell.attr)];
            for (unsigned y = 0; y < kGlyphHeight; ++y)
                for (unsigned x = 0; x < kGlyphWidth; ++x)
                    put(picture, left + c * kGlyphWidth + x, top + r * kGlyphHeight + y,
                        (glyph[y] & (0x80u >> x)) != 0 ? fg : bg);
        }
    }
    return picture;
}

Picture share_picture(const CellGrid& grid) {
    // Width and height 0 make the picture exactly the cells' size.
    return screen_picture(grid, Rect{}, 0, 0);
}

}  // namespace kelprs::web
