// The code page 437 writer: rows of cells as code page 437 bytes, with the colours and cursor
// movement of the terminal's terminfo entry.
#include "console/cp437_writer.hpp"

#include "base/cp437.hpp"
#include "console/terminal_type.hpp"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>
// terminfo names its capabilities as macros; this one clashes with the model.
#undef cursor_visible

namespace kelprs {

void Cp437Writer::open(int colours) {
    colours_ = colours;
    cup_ = capability("cup");
    sgr0_ = capability("sgr0");
    bold_ = capability("bold");
    blink_ = capability("blink");
    rev_ = capability("rev");
    setaf_ = capability("setaf");
    setab_ = capability("setab");
    last_cell_scrolls_ = tigetflag("am") == 1 && tigetflag("xenl") != 1;
}

void Cp437Writer::put(std::string& out, const char* cap) {
    append_capability(out, cap);
}

void Cp437Writer::set_pen(std::string& out, std::uint8_t attr) {
    const int fg = attr_fg(attr), bg = attr_bg(attr);
    Pen want;
    want.blink = attr_blink(attr);
    if (colours_ == 16) {
        want.fg = kAnsiOf[fg & 7] + (fg >= 8 ? 8 : 0);
        want.bg = kAnsiOf[bg];
    } else if (colours_ == 8) {
        want.fg = kAnsiOf[fg & 7];
        want.bg = kAnsiOf[bg];
        want.bold = fg >= 8;
    } else {
        want.bold = fg >= 8;
        want.reverse = bg != 0;  // the highlight bars stay visible without colours
    }
    if (pen_known_ && want == pen_) return;
    if (!pen_known_ || (pen_.bold && !want.bold) || (pen_.blink && !want.blink) ||
        (pen_.reverse && !want.reverse)) {
        put(out, sgr0_);
        pen_ = Pen{};
    }
    if (want.bold && !pen_.bold) put(out, bold_);
    if (want.blink && !pen_.blink) put(out, blink_);
    if (want.reverse && !pen_.reverse) put(out, rev_);
    if (want.fg >= 0 && want.fg != pen_.fg && setaf_ != nullptr) put(out, tiparm(setaf_, want.fg));
    if (want.bg >= 0 && want.bg != pen_.bg && setab_ != nullptr) put(out, tiparm(setab_, want.bg));
    pen_ = want;
    pen_known_ = true;
}

void Cp437Writer::move(std::string& out, int row, int col) {
    if (cup_ != nullptr) put(out, tiparm(cup_, row, col));
}

void Cp437Writer::row(std::string& out, int row, int first, const Cell* cells, int n) {
    if (last_cell_scrolls_ && row == rows_ - 1 && first + n == cols_) --n;
    if (n <= 0) return;
    move(out, row, first);
    for (int i = 0; i < n; ++i) {
        set_pen(out, cells[i].attr);
        // A byte the terminal would take as a control is shown by its stand-in; NUL as a blank.
        const std::uint8_t c = cells[i].ch;
        out.push_back(static_cast<char>(c == 0                    ? ' '
                                        : (c < 0x20 || c == 0x7F) ? cp437_to_ascii(c)
                                                                  : c));
    }
}

void Cp437Writer::end(std::string& out) {
    if (pen_known_) put(out, sgr0_);
    pen_known_ = false;
}

}  // namespace kelprs
