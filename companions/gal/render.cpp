// Picture drawing with chafa. Symbols are written row by row at absolute positions, so a picture
// never scrolls the screen; pixel images are placed once at their top-left cell.
#include "companions/gal/render.hpp"

#include "base/terminal_limits.hpp"
#include "companions/gal/frame.hpp"
#include "media/sixel.hpp"

#include <chafa.h>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace kelprs {
namespace {

// Deleter for unique_ptr that calls the chafa release function given as its template argument.
// Each chafa object held this way is released exactly once when its holder leaves scope, early
// returns included.
template <auto Free>
struct ChafaFree {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using TermInfo = std::unique_ptr<ChafaTermInfo, ChafaFree<chafa_term_info_unref>>;
using CanvasConfig = std::unique_ptr<ChafaCanvasConfig, ChafaFree<chafa_canvas_config_unref>>;
using Canvas = std::unique_ptr<ChafaCanvas, ChafaFree<chafa_canvas_unref>>;
using SymbolMap = std::unique_ptr<ChafaSymbolMap, ChafaFree<chafa_symbol_map_unref>>;

// Removes every kitty image and frees its data; clearing the screen alone may leave them.
constexpr const char* kKittyDeleteAll = "\x1b_Ga=d,d=A\x1b\\";
// Cells are taken as twice as tall as wide when the terminal does not say.
constexpr float kDefaultFontRatio = 0.5f;

// The block glyphs of code page 437, which every console font carries.
constexpr std::array<gunichar, 6> kConsoleBlocks = {0x20, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590};

// Scans the "NAME=value" entries for `name`. The character after the name must be '=', so that
// asking for TERM never matches TERMINFO=... A null envp, a missing name and an empty value all
// give an empty view. The view points into the environment's own string.
std::string_view env_value(char** envp, std::string_view name) {
    if (!envp) return {};
    for (char** e = envp; *e; ++e) {
        std::string_view entry(*e);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return {};
}

// A fresh lookup in chafa's default terminal database. chafa_print takes its own copy each time
// because it may change one sequence in it.
TermInfo detect_term_info(char** envp) {
    return TermInfo(chafa_term_db_detect(chafa_term_db_get_default(), envp));
}

// Maps the show's colour depths one to one onto chafa's canvas modes. The return after the switch
// covers a value outside the enum.
ChafaCanvasMode canvas_mode(ColourDepth depth) {
    switch (depth) {
        case ColourDepth::direct:
            return CHAFA_CANVAS_MODE_TRUECOLOR;
        case ColourDepth::indexed240:
            return CHAFA_CANVAS_MODE_INDEXED_240;
        case ColourDepth::indexed16:
            return CHAFA_CANVAS_MODE_INDEXED_16;
        case ColourDepth::indexed16_8:
            return CHAFA_CANVAS_MODE_INDEXED_16_8;
        case ColourDepth::indexed8:
            return CHAFA_CANVAS_MODE_INDEXED_8;
        case ColourDepth::two:
            return CHAFA_CANVAS_MODE_FGBG;
    }
    return CHAFA_CANVAS_MODE_INDEXED_16;
}

// The same one-to-one mapping for pixel modes, falling back to symbols for a value outside the
// enum.
ChafaPixelMode chafa_pixel_mode(PixelMode mode) {
    switch (mode) {
        case PixelMode::symbols:
            return CHAFA_PIXEL_MODE_SYMBOLS;
        case PixelMode::sixels:
            return CHAFA_PIXEL_MODE_SIXELS;
        case PixelMode::kitty:
            return CHAFA_PIXEL_MODE_KITTY;
    }
    return CHAFA_PIXEL_MODE_SYMBOLS;
}

// The screen around the picture is the terminal's own black, in every colour mode, like the
// border of a VGA screen.
std::string black_background(ColourDepth depth) {
    // In two-colour mode the attributes are only reset. In every other mode a black background
    // (SGR 40) is also set, so the following clear paints the screen black.
    return depth == ColourDepth::two ? "\x1b[0m" : "\x1b[0;40m";
}

// Cursor position sequences count from 1 and take the row first. For example, col 0, row 2 gives
// "\x1b[3;1H".
std::string cursor_to(int col, int row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// The console gets exactly the six block code points, each added as a range of one. Elsewhere,
// block, space and solid symbols are taken, minus wide and bad ones, so every symbol fills one
// cell.
SymbolMap symbol_map(const GraphicsCaps& caps) {
    SymbolMap map(chafa_symbol_map_new());
    if (caps.linux_console) {
        for (gunichar c : kConsoleBlocks) chafa_symbol_map_add_by_range(map.get(), c, c);
    } else {
        chafa_symbol_map_add_by_tags(
            map.get(),
            static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE |
                                         CHAFA_SYMBOL_TAG_SOLID));
        chafa_symbol_map_remove_by_tags(
            map.get(), static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_BAD));
    }
    return map;
}

// A multiplexer is recognised by a non-empty TMUX or STY, or by a TERM such as "screen-256color"
// or "tmux-256color".
bool is_multiplexer(char** envp) {
    std::string_view term = env_value(envp, "TERM");
    return !env_value(envp, "TMUX").empty() || !env_value(envp, "STY").empty() ||
           term.starts_with("screen") || term.starts_with("tmux");
}

// Matches "linux" itself and its variants such as "linux-16color".
bool is_linux_console(std::string_view term) {
    return term == "linux" || term.starts_with("linux-");
}

}  // namespace

// An absent or empty TERM counts as a terminal that must not be asked.
bool may_ask_terminal(char** envp) {
    std::string_view term = env_value(envp, "TERM");
    return !term.empty() && term != "dumb" && !is_linux_console(term) && !is_multiplexer(envp);
}

// The cell size comes from the uncapped counts. For example, 1920x1080 pixels over 240x60 cells
// gives 8x18. Without pixel sizes the cell stays 0x0, meaning not known.
TerminalGeometry geometry_of(int cols, int rows, int x_pixels, int y_pixels) {
    TerminalGeometry g;
    g.cols = std::clamp(cols, 1, kMostTerminalCells);
    g.rows = std::clamp(rows, 1, kMostTerminalCells);
    // The cell's pixels from the terminal's own numbers of cells, before these were capped.
    if (x_pixels > 0 && y_pixels > 0 && cols > 0 && rows > 0) {
        g.cell_width = believed(x_pixels / cols, kMostCellWidth);
        g.cell_height = believed(y_pixels / rows, kMostCellHeight);
    }
    return g;
}

// A cell size the system already gave wins. Otherwise the reported cell is used. Failing that, the
// text area is divided by the cell counts, but only when it has at least one pixel per cell:
// 1600x900 on 200x50 cells gives 8x18.
TerminalGeometry with_reported_cells(TerminalGeometry geometry, const TerminalReport& report) {
    if (geometry.cell_width > 0 && geometry.cell_height > 0) return geometry;
    if (report.cell.width > 0 && report.cell.height > 0) {
        geometry.cell_width = believed(report.cell.width, kMostCellWidth);
        geometry.cell_height = believed(report.cell.height, kMostCellHeight);
    } else if (report.text_area.width >= geometry.cols &&
               report.text_area.height >= geometry.rows && geometry.cols > 0 && geometry.rows > 0) {
        geometry.cell_width = believed(report.text_area.width / geometry.cols, kMostCellWidth);
        geometry.cell_height = believed(report.text_area.height / geometry.rows, kMostCellHeight);
    }
    return geometry;
}

// Colours follow the richest foreground/background sequence chafa knows for this terminal. Kitty
// is preferred over sixels, and sixels are also taken from the terminal's own answer when chafa
// does not know them. Pixel modes need a known cell size, since the cell geometry and frame are
// built from it.
GraphicsCaps detect_graphics(char** envp, const TerminalGeometry& geometry,
                             const TerminalReport& report) {
    TermInfo info = detect_term_info(envp);
    std::string_view term = env_value(envp, "TERM");
    GraphicsCaps caps;
    caps.linux_console = is_linux_console(term);
    bool multiplexer = is_multiplexer(envp);
    caps.alternate_screen = !caps.linux_console && term != "dumb";

    if (caps.linux_console) {
        caps.colours = ColourDepth::indexed16_8;
    } else if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
        caps.colours = ColourDepth::direct;
    } else if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
        caps.colours = ColourDepth::indexed240;
    } else if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_SET_COLOR_FGBG_16)) {
        caps.colours = ColourDepth::indexed16;
    } else if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_SET_COLOR_FGBG_8)) {
        caps.colours = ColourDepth::indexed8;
    } else {
        caps.colours = ColourDepth::two;
    }

    bool cell_size_known = geometry.cell_width > 0 && geometry.cell_height > 0;
    if (!caps.linux_console && !multiplexer && cell_size_known) {
        if (chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
            caps.pixels = PixelMode::kitty;
        } else if (report.sixel ||
                   chafa_term_info_have_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
            caps.pixels = PixelMode::sixels;
        }
    }
    // The 256-register default stays unless the terminal reported a positive count.
    if (report.colour_registers > 0) caps.colour_registers = report.colour_registers;
    caps.max_image = report.max_sixel;
    return caps;
}

// For example, take 100x30 cells of 10x20 pixels. The frame may use 100 columns and 29 rows. With
// a sixel limit of 800x480 it shrinks to 80x24 cells, placed at column (100-80)/2 = 10 and row
// (29-24)/2 = 2.
PixelPlacement place_pixels(unsigned width, unsigned height, const TerminalGeometry& geometry,
                            const GraphicsCaps& caps) {
    PixelPlacement place;
    int cw = geometry.cell_width, ch = geometry.cell_height;
    // Without a cell size the placement stays empty, and draw_pixels draws nothing beyond its
    // clearing.
    if (cw < 1 || ch < 1) return place;
    int cols = std::min(geometry.cols, kMostFramePixels / cw);
    int rows = std::min(geometry.rows - 1, kMostFramePixels / ch);
    if (caps.pixels == PixelMode::sixels && caps.max_image.width > 0 && caps.max_image.height > 0) {
        cols = std::min(cols, caps.max_image.width / cw);
        rows = std::min(rows, caps.max_image.height / ch);
    }
    // Too small a window or sixel limit for one whole cell leaves the placement empty as well.
    if (cols < 1 || rows < 1) return place;
    place.cells = {(geometry.cols - cols) / 2, (geometry.rows - 1 - rows) / 2, cols, rows};
    place.frame = {cols * cw, rows * ch};
    PixelSize size = fit_shape(display_shape(width, height), place.frame);
    // Centred in the whole window, moved up or aside only as far as the frame needs.
    int left = (geometry.cols * cw - size.width) / 2 - place.cells.col * cw;
    int top = (geometry.rows * ch - size.height) / 2 - place.cells.row * ch;
    place.picture = {std::clamp(left, 0, place.frame.width - size.width),
                     std::clamp(top, 0, place.frame.height - size.height), size.width, size.height};
    return place;
}

// chafa_calc_canvas_geometry shrinks the cell box to the picture's proportions under the font
// ratio; zoom is on, so small pictures are enlarged, and stretch is off. For example, a square
// picture on 80x24 cells with ratio 0.5 needs about twice as many columns as rows, roughly 48x24,
// centred at column 16.
Placement fit_picture(unsigned width, unsigned height, const TerminalGeometry& geometry,
                      PixelMode pixels) {
    // A pixel image reaching the last row could scroll the screen; symbols are placed exactly.
    int rows = geometry.rows - (pixels == PixelMode::symbols ? 0 : 1);
    int cols = geometry.cols;
    if (rows < 1 || cols < 1) return {};
    float font_ratio = kDefaultFontRatio;
    if (geometry.cell_width > 0 && geometry.cell_height > 0) {
        font_ratio = static_cast<float>(geometry.cell_width) / geometry.cell_height;
    }
    gint w = cols;
    gint h = rows;
    chafa_calc_canvas_geometry(static_cast<gint>(width), static_cast<gint>(height), &w, &h,
                               font_ratio, TRUE, FALSE);
    // Keeps the result inside the window and at least one cell on each side, whatever chafa
    // returned.
    w = std::clamp(w, 1, cols);
    h = std::clamp(h, 1, rows);
    return {(cols - w) / 2, (rows - h) / 2, w, h};
}

namespace {

// chafa's drawing of `pixels` (already at the canvas's pixel size in pixel modes, so that its
// own scaling has nothing to smooth) on a canvas of `cols` x `rows` cells.
std::string chafa_print(const Picture& pixels, int cols, int rows, const GraphicsCaps& caps,
                        const TerminalGeometry& geometry, char** envp, unsigned number = 0) {
    // Ordered dithering is used only for symbol output with 16 or fewer colours. The work factor
    // 1.0 is the highest chafa takes.
    CanvasConfig config(chafa_canvas_config_new());
    chafa_canvas_config_set_geometry(config.get(), cols, rows);
    chafa_canvas_config_set_canvas_mode(config.get(), canvas_mode(caps.colours));
    chafa_canvas_config_set_pixel_mode(config.get(), chafa_pixel_mode(caps.pixels));
    // In pixel modes chafa must know each cell's pixels to size the image it emits.
    if (caps.pixels != PixelMode::symbols) {
        chafa_canvas_config_set_cell_geometry(config.get(), geometry.cell_width,
                                              geometry.cell_height);
    }
    SymbolMap symbols = symbol_map(caps);
    chafa_canvas_config_set_symbol_map(config.get(), symbols.get());
    if (caps.pixels == PixelMode::symbols && caps.colours != ColourDepth::direct &&
        caps.colours != ColourDepth::indexed240) {
        chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_ORDERED);
    }
    chafa_canvas_config_set_work_factor(config.get(), 1.0f);

    Canvas canvas(chafa_canvas_new(config.get()));
    chafa_canvas_draw_all_pixels(canvas.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, pixels.rgba.data(),
                                 static_cast<gint>(pixels.width), static_cast<gint>(pixels.height),
                                 static_cast<gint>(pixels.width * 4));
    // When the image has a number, the terminal info's kitty begin sequence is replaced for this
    // call only; its placeholders are left for chafa to fill in.
    TermInfo info = detect_term_info(envp);
    if (caps.pixels == PixelMode::kitty && number > 0) {
        // The image gets a number, so that the one before can be deleted once it is covered;
        // the terminal answers nothing (the answers would come in as keys) and leaves the
        // cursor where it is.
        std::string begin =
            "\x1b_Ga=T,i=" + std::to_string(number) + ",q=2,C=1,f=%1,s=%2,v=%3,c=%4,r=%5,m=1\x1b\\";
        chafa_term_info_set_seq(info.get(), CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1,
                                begin.c_str(), nullptr);
    }
    // The GString's text is copied, then the GString is freed together with its buffer.
    GString* printed = chafa_canvas_print(canvas.get(), info.get());
    std::string text(printed->str, printed->len);
    g_string_free(printed, TRUE);
    return text;
}

// Each line of chafa's output goes to its own absolute cursor position at the placement's column.
// No newline is ever written, so the screen cannot scroll. Empty output leaves just the cleared
// screen.
std::string draw_symbols(const Picture& picture, const GraphicsCaps& caps,
                         const TerminalGeometry& geometry, char** envp) {
    std::string out = black_background(caps.colours) + "\x1b[2J";
    Placement place = fit_picture(picture.width, picture.height, geometry, caps.pixels);
    if (place.cols < 1 || place.rows < 1) return out;
    std::string printed = chafa_print(picture, place.cols, place.rows, caps, geometry, envp);
    std::string_view text = printed;
    int row = place.row;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        out += cursor_to(place.col, row++);
        out += text.substr(0, end);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Kitty images are deleted before the clear, since the clear alone may leave them. For sixels the
// show's own encoder is tried first. When it gives nothing, chafa draws the frame in sixel mode
// instead.
std::string draw_pixels(const Picture& picture, const GraphicsCaps& caps,
                        const TerminalGeometry& geometry, char** envp, bool clear,
                        unsigned number) {
    std::string out;
    if (clear) {
        if (caps.pixels == PixelMode::kitty) out += kKittyDeleteAll;
        out += black_background(caps.colours) + "\x1b[2J";
    }
    PixelPlacement place = place_pixels(picture.width, picture.height, geometry, caps);
    // Checking the columns suffices: place_pixels sets the cells only when both sides are at least
    // 1.
    if (place.cells.cols < 1) return out;
    Picture frame = compose_frame(picture, place.frame, place.picture);
    out += cursor_to(place.cells.col, place.cells.row);
    std::optional<std::string> sixels;
    if (caps.pixels == PixelMode::sixels) sixels = encode_sixel(frame, caps.colour_registers);
    if (sixels) {
        out += *sixels;
    } else {
        out += chafa_print(frame, place.cells.cols, place.cells.rows, caps, geometry, envp, number);
        // The previous image is deleted only after the new one is drawn over it, so no gap shows.
        // Picture 1 has no predecessor.
        if (caps.pixels == PixelMode::kitty && number > 1) {
            out += "\x1b_Ga=d,d=I,i=" + std::to_string(number - 1) + ",q=2\x1b\\";
        }
    }
    return out;
}

}  // namespace

// The trailing attribute reset keeps the black background from leaking into later output.
std::string draw_picture(const Picture& picture, const GraphicsCaps& caps,
                         const TerminalGeometry& geometry, char** envp, bool clear,
                         unsigned number) {
    std::string out = caps.pixels == PixelMode::symbols
                          ? draw_symbols(picture, caps, geometry, envp)
                          : draw_pixels(picture, caps, geometry, envp, clear, number);
    out += "\x1b[0m";
    return out;
}

// 1049h switches to the alternate screen when the terminal has one; 25l hides the cursor.
std::string enter_sequence(const GraphicsCaps& caps) {
    return std::string(caps.alternate_screen ? "\x1b[?1049h" : "") + "\x1b[?25l";
}

// Kitty images and changed colour registers are wiped while still on the show's screen. Only then
// is the alternate screen left, which brings back what was there before, and finally the cursor is
// shown again.
std::string leave_sequence(const GraphicsCaps& caps) {
    std::string out;
    if (caps.pixels == PixelMode::kitty) out += kKittyDeleteAll;
    if (caps.reset_registers) out += kResetRegisters;
    out += "\x1b[0m\x1b[2J\x1b[H";
    if (caps.alternate_screen) out += "\x1b[?1049l";
    out += "\x1b[?25h";
    return out;
}

}  // namespace kelprs
