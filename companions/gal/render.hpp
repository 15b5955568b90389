// Drawing a picture in the terminal with chafa: what the terminal can show, where the picture
// goes, and the bytes that draw it and wipe it again.
#pragma once

#include <string>

#include "companions/gal/probe.hpp"
#include "media/picture.hpp"

namespace kelprs {

enum class PixelMode { symbols, sixels, kitty };
enum class ColourDepth { direct, indexed240, indexed16, indexed16_8, indexed8, two };

struct GraphicsCaps {
    PixelMode pixels = PixelMode::symbols;
    ColourDepth colours = ColourDepth::indexed16;
    bool linux_console = false;  // only the block glyphs that console fonts carry
    bool alternate_screen = true;
    int colour_registers = 256;    // sixel colour registers
    PixelSize max_image;           // the largest sixel image; 0x0: no limit known
    bool reset_registers = false;  // the show changed the number of colour registers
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

// The geometry of a terminal of `cols` x `rows` cells and (where not 0) `x_pixels` x `y_pixels`
// pixels, believed only as far as terminals go (base/terminal_limits.hpp): more cells are drawn
// on as if there were no more than that many, a larger cell as the largest there is.
TerminalGeometry geometry_of(int cols, int rows, int x_pixels, int y_pixels);

// Whether the terminal may be asked about its graphics: not the Linux console, nor a dumb
// terminal, nor tmux or screen (they answer for themselves and show no pixels of a program).
bool may_ask_terminal(char** envp);

// The geometry with the cell size the terminal told when the system did not know it, believed
// as far as geometry_of believes one.
TerminalGeometry with_reported_cells(TerminalGeometry geometry, const TerminalReport& report);

// What the terminal can show, from the environment and from the terminal's own answers.
// Graphics protocols are used only where the terminal has them and its cell size is known;
// tmux, screen and the Linux console get block symbols.
GraphicsCaps detect_graphics(char** envp, const TerminalGeometry& geometry,
                             const TerminalReport& report = {});

// Where a pixel image goes: its frame in whole cells (the last row is left free, since an
// image that reaches it scrolls the screen; no side longer than kMostFramePixels) and the
// picture's box in the frame's pixels, as near the window's centre as the frame allows.
struct PixelPlacement {
    Placement cells;
    PixelSize frame;
    PixelBox picture;
};
PixelPlacement place_pixels(unsigned width, unsigned height, const TerminalGeometry& geometry,
                            const GraphicsCaps& caps);

// The largest area with the picture's proportions that fits the terminal, centred.
Placement fit_picture(unsigned width, unsigned height, const TerminalGeometry& geometry,
                      PixelMode pixels);

// Bytes that draw the picture fitted and centred on black. Block symbols clear the screen
// first; a pixel image covers the whole frame, so the screen is cleared only when `clear` (the
// first picture, a new terminal size) and a picture replaces the last without a flash. A kitty
// image is stored as `number` (the picture's place in the show, from 1), and the one before it
// deleted once it is covered.
std::string draw_picture(const Picture& picture, const GraphicsCaps& caps,
                         const TerminalGeometry& geometry, char** envp, bool clear = true,
                         unsigned number = 1);

// Bytes that take the terminal into the show and back out of it (images deleted, screen
// cleared, cursor shown).
std::string enter_sequence(const GraphicsCaps& caps);
std::string leave_sequence(const GraphicsCaps& caps);

}  // namespace kelprs
