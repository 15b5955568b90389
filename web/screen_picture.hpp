// A screen of cells as a picture, as the PC's text mode shows it: the glyphs of the VGA font, 8x16
// pixels each, in the sixteen colours (a blinking cell as it stands when shown).
#pragma once

#include "console/cell.hpp"
#include "media/picture.hpp"

namespace kelprs::web {

// The cells of rows top..bottom and columns left..right (from 1, inclusive), on a black picture
// of `width` x `height` pixels (at least as large as the cells) with the cells in its middle.
Picture screen_picture(const CellGrid& grid, const Rect& cells, unsigned width, unsigned height);

// The share picture of a page: the whole 80x25 screen, 640x400.
Picture share_picture(const CellGrid& grid);

}  // namespace kelprs::web
