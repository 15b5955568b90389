// Drawing a picture in the terminal with chafa: what the terminal can show, where the picture
// goes, and the bytes that draw it and wipe it again.
#pragma once

#include <string>

#include "companions/gal/picture.hpp"

namespace kelprs {

enum class PixelMode { symbols, sixels, kitty };
enum class ColourDepth { direct, indexed240, indexed16, indexed16_8, indexed8, two };

struct GraphicsCaps {
    PixelMode pixels = PixelMode::symbols;
    ColourDepth colours = ColourDepth::indexed16;
    bool linux_console = false;  // only the block glyphs that console fonts carry
    bool alternate_screen = true;
};

// The terminal's size in cells and, when it reports them, the pixels of one cell.
struct TerminalGeometry {
    int cols = 80;
    int rows = 24;
    int cell_width = 0;
    int cell_height = 0;
};

// Where a picture lands, in cells counted from 0.
struct Placement {
    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
};

// What the terminal named by the environment can show. Graphics protocols are used only where
// the terminal is known for them and reports its cell size; tmux, screen and the Linux console
// get block symbols.
GraphicsCaps detect_graphics(char** envp, const TerminalGeometry& geometry);

// The largest area with the picture's proportions that fits the terminal, centred.
Placement fit_picture(unsigned width, unsigned height, const TerminalGeometry& geometry,
                      PixelMode pixels);

// Bytes that clear the screen to black and draw the picture fitted and centred.
std::string draw_picture(const Picture& picture, const GraphicsCaps& caps,
                         const TerminalGeometry& geometry, char** envp);

// Bytes that take the terminal into the show and back out of it (images deleted, screen
// cleared, cursor shown).
std::string enter_sequence(const GraphicsCaps& caps);
std::string leave_sequence(const GraphicsCaps& caps);

}  // namespace kelprs
