// The terminal back end on ncursesw: shows the cell model on the user's terminal and turns the
// terminal's keys into the PC's key codes. The only code that includes curses.
#include "console/terminal.hpp"

#include <langinfo.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "console/cell.hpp"
#include "console/console.hpp"
#include "console/cp437.hpp"
#include "console/posix_fd.hpp"
#include "console/signals.hpp"

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>
// terminfo names its capabilities as macros; this one clashes with the model.
#undef cursor_visible

namespace kelprs {
namespace {

constexpr int kEscDelayMs = 25;

// PC colour numbers 0-7 to the terminal's ANSI colours, by meaning (PC 1 blue, ANSI 4 blue...).
constexpr std::array<short, 8> kAnsiOf = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                          COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The entries that stand in for a terminal type this machine's terminfo does not know: today's
// terminal emulators all understand xterm's sequences, and tmux understands screen's.
std::vector<std::string> stand_ins(std::string_view term) {
    if (term.starts_with("tmux") || term.starts_with("screen"))
        return {"screen-256color", "screen"};
    for (std::string_view family :
         {"xterm", "kitty", "foot", "alacritty", "wezterm", "ghostty", "rio", "contour"})
        if (term.find(family) != std::string_view::npos) return {"xterm-256color"};
    return {};
}

bool entry_usable(const char* name, int& err) {
    err = 0;
    if (setupterm(name, STDOUT_FILENO, &err) != OK) return false;
    return true;
}

// Looks up the terminal's type (or its stand-in) in terminfo. On success `entry` names the
// entry to use and `note` says when it is a stand-in.
bool terminal_known(std::string& why, std::string& entry, std::string& note) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "kelprs: standard input and output must be a terminal";
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        why =
            "kelprs: TERM is not set; set it to your terminal's type (for example xterm-256color)";
        return false;
    }
    int err = 0;
    entry = term;
    if (!entry_usable(term, err)) {
        const int first_err = err;
        bool found = false;
        for (const std::string& stand_in : stand_ins(term)) {
            if (entry_usable(stand_in.c_str(), err)) {
                entry = stand_in;
                note = std::string("kelprs: the terminal type '") + term +
                       "' is not known to terminfo; '" + stand_in + "' stood in for it";
                found = true;
                break;
            }
        }
        if (!found) {
            why = first_err == 0
                      ? std::string("kelprs: the terminal type '") + term +
                            "' is not known to terminfo"
                      : std::string("kelprs: no terminfo database found for '") + term + "'";
            return false;
        }
    }
    bool addressable = tigetstr("cup") != nullptr && tigetstr("cup") != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        why = std::string("kelprs: the terminal type '") + term +
              "' cannot place the cursor; a full-screen terminal is needed";
        return false;
    }
    return true;
}

// Cells written as code page 437 bytes for terminals that show that code page and not the
// locale's encoding (BBS terminals): curses cannot send a byte that is not a character of the
// locale, so these rows go out directly, with the colours and cursor movement of the
// terminal's terminfo entry. Curses keeps the rest: modes, keys, the cursor's shape, the end.
class Cp437Writer {
  public:
    void open(int colours);
    // Appends the cells of one row from column `first` (0-based) to `out`.
    void row(std::string& out, int row, int first, const Cell* cells, int n);
    void move(std::string& out, int row, int col);
    // Back to the terminal's normal attributes, as curses leaves them between updates.
    void end(std::string& out);
    // The bottom-right cell would scroll the whole screen on this terminal.
    bool last_cell_scrolls() const { return last_cell_scrolls_; }

  private:
    struct Pen {
        int fg = -1, bg = -1;  // ANSI colour numbers, -1: the terminal's own
        bool bold = false, blink = false, reverse = false;
        bool operator==(const Pen&) const = default;
    };
    void put(std::string& out, const char* cap);
    void set_pen(std::string& out, std::uint8_t attr);

    int colours_ = 0;
    bool last_cell_scrolls_ = false;
    bool pen_known_ = false;
    Pen pen_;
    const char *cup_ = nullptr, *sgr0_ = nullptr, *bold_ = nullptr, *blink_ = nullptr,
               *rev_ = nullptr, *setaf_ = nullptr, *setab_ = nullptr;
};

const char* capability(const char* name) {
    const char* s = tigetstr(name);
    return s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

std::string* g_cap_out = nullptr;  // where tputs appends, for the one writer at work
int append_cap_byte(int c) {
    g_cap_out->push_back(static_cast<char>(c));
    return c;
}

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
    if (cap == nullptr) return;
    g_cap_out = &out;
    tputs(cap, 1, append_cap_byte);
    g_cap_out = nullptr;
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
    if (last_cell_scrolls_ && row == kScreenRows - 1 && first + n == kScreenCols) --n;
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

// Cursor and editing keys come as "ESC [ x" or "ESC O x" depending on the terminal's keypad
// mode, which not every terminal follows; both forms are taken everywhere.
void define_both_key_forms() {
    constexpr std::array<std::pair<char, int>, 6> kKeys = {{{'A', KEY_UP},
                                                            {'B', KEY_DOWN},
                                                            {'C', KEY_RIGHT},
                                                            {'D', KEY_LEFT},
                                                            {'H', KEY_HOME},
                                                            {'F', KEY_END}}};
    for (auto [final_byte, key] : kKeys) {
        const char csi[] = {'\x1b', '[', final_byte, '\0'};
        const char ss3[] = {'\x1b', 'O', final_byte, '\0'};
        define_key(csi, key);
        define_key(ss3, key);
    }
}

class TerminalBackend final : public Backend {
  public:
    explicit TerminalBackend(Charset charset) : cp437_(charset == Charset::cp437) {
        made_cells_.reserve(256);
    }
    bool open(std::string& why);
    ~TerminalBackend() override;

    void present(ConsoleModel& model) override;
    int read_key() override;
    void set_idle_limit(std::chrono::milliseconds limit) override { idle_limit_ = limit; }
    void suspend() override;
    void resume() override;
    void mouse(bool on) override;
    [[noreturn]] void terminate(int status, std::string_view message) override;

  private:
    void restore();
    bool too_small() const { return LINES < kScreenRows || COLS < kScreenCols; }
    void place_screen();
    void paint_margins(int first_row, int last_row);
    void apply_mouse();
    int mouse_key();
    void handle_resize();
    cchar_t curses_cell(Cell cell);
    void draw_row(int row, const CellRow& cells);
    void apply_scroll(const ScrollEvent& ev);
    void show_size_notice();
    void forget_screen();
    attr_t attrs_of(std::uint8_t attr, short& pair);
    short pair_of_eight(int fg, int bg);
    bool unknown_sequence_follows();
    int map_key(int rc, wint_t ch);

    SCREEN* screen_ = nullptr;
    bool active_ = false;  // curses owns the terminal
    bool utf8_ = false;
    bool cp437_ = false;  // cells go out as code page 437 bytes through cp437_writer_
    Cp437Writer cp437_writer_;
    std::string cp437_out_;
    int colors_ = 0;  // 0 (none), 8 or 16
    // The curses cells made so far, found through an open-addressed table of their keys: the
    // reader's screens use a few hundred (character, attribute) pairs, so a small table and only
    // the cells in use keep this to a few pages. An issue's picture of more distinct cells than
    // the table holds empties it, and its cells are made again.
    struct MadeCell {
        std::uint16_t key;
        cchar_t cc;
    };
    static constexpr std::size_t kMadeCellsMax = 768;
    std::array<std::uint16_t, 1024> made_slot_{};  // 1 + index into made_cells_, 0: free
    std::vector<MadeCell> made_cells_;
    std::array<short, 64> eight_pairs_{};  // pair of each 8-colour combination, 0: none yet
    short next_pair_ = 1;
    CellGrid shown_{};                       // what the terminal shows of the model
    std::array<bool, kScreenRows> known_{};  // the terminal's row is what shown_ holds
    int cursor_state_ = -1;
    ConsoleModel* model_ = nullptr;
    std::chrono::milliseconds idle_limit_{0};  // zero: wait for a key for ever
    // In a terminal larger than 80x25 the screen stands centred, with blank black margins.
    int left_ = 0, top_ = 0;  // terminal column and row of the screen's top-left cell
    bool margins_known_ = false;
    bool mouse_wanted_ = false;
    bool mouse_asked_ = false;  // curses' mouse was ever switched on
    std::string entry_note_;    // told on standard error once the terminal is given back
};

bool TerminalBackend::open(std::string& why) {
    std::setlocale(LC_ALL, "");
    std::string entry;
    if (!terminal_known(why, entry, entry_note_)) return false;
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    install_signal_handlers();  // before curses, which then leaves SIGWINCH to us
    std::fflush(stdout);
    screen_ = newterm(entry.c_str(), stdout, stdin);
    if (screen_ == nullptr) {
        why = "kelprs: the terminal could not be set up";
        return false;
    }
    active_ = true;
    set_escdelay(kEscDelayMs);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    define_both_key_forms();
    mouseinterval(0);  // a press is reported at once, not held back to make a click of it
    meta(stdscr, TRUE);
    // Cells are drawn straight into curses' picture of the screen to come (newscr), the
    // copy that refreshing stdscr would fill: stdscr is only where keys are read, and as
    // a single cell it saves a third copy of the screen (56 KiB at 80x25). Once refreshed,
    // it is never touched again, so reading a key never refreshes it over newscr.
    wresize(stdscr, 1, 1);
    wnoutrefresh(stdscr);
    idlok(newscr, TRUE);
    typeahead(-1);  // an update goes out whole, in one write, not broken off to look for keys
    scrollok(newscr, FALSE);
    if (has_colors() && start_color() == OK) {
        // Every cell names its colours explicitly; the terminal's defaults are only what curses
        // returns to between updates, which then costs the fewest bytes.
        use_default_colors();
        colors_ = (COLORS >= 16 && COLOR_PAIRS > 128) ? 16 : 8;
        if (colors_ == 16) {
            for (int bg = 0; bg < 8; ++bg)
                for (int fg = 0; fg < 16; ++fg)
                    init_pair(static_cast<short>(1 + bg * 16 + fg),
                              static_cast<short>(kAnsiOf[fg & 7] + (fg >= 8 ? 8 : 0)), kAnsiOf[bg]);
        }
        // With 8 colours there are 64 combinations for 63 pairs (pair 0 is the terminal's own
        // default): each combination gets a pair when it is first shown.
    }
    place_screen();
    // Until curses has once come back from shell mode it writes after every cursor movement;
    // passing through shell mode now makes each update go out in one piece.
    def_prog_mode();
    endwin();
    doupdate();
    if (cp437_) cp437_writer_.open(colors_);
    // The lines of the full-size stdscr lie freed among what curses keeps: their pages go
    // back to the system.
    malloc_trim(0);
    return true;
}

TerminalBackend::~TerminalBackend() {
    restore();
}

void TerminalBackend::restore() {
    if (screen_ == nullptr) return;
    if (active_) {
        curs_set(1);
        endwin();
        active_ = false;
    }
    delscreen(screen_);
    screen_ = nullptr;
    std::fflush(stdout);
    if (!entry_note_.empty()) {
        entry_note_ += '\n';
        write_all(STDERR_FILENO, entry_note_.data(), entry_note_.size());
        entry_note_.clear();
    }
}

void TerminalBackend::place_screen() {
    left_ = COLS > kScreenCols ? (COLS - kScreenCols) / 2 : 0;
    top_ = LINES > kScreenRows ? (LINES - kScreenRows) / 2 : 0;
    margins_known_ = false;
}

// Blanks in black the margin cells of terminal rows first_row..last_row (0-based).
void TerminalBackend::paint_margins(int first_row, int last_row) {
    const cchar_t blank = curses_cell(Cell{' ', make_attr(7, 0)});
    for (int r = first_row; r <= last_row; ++r) {
        if (r < top_ || r >= top_ + kScreenRows) {
            mvwhline_set(newscr, r, 0, &blank, COLS);
            continue;
        }
        if (left_ > 0) mvwhline_set(newscr, r, 0, &blank, left_);
        const int right = left_ + kScreenCols;
        if (right < COLS) mvwhline_set(newscr, r, right, &blank, COLS - right);
    }
}

short TerminalBackend::pair_of_eight(int fg, int bg) {
    short& pair = eight_pairs_[static_cast<std::size_t>(bg * 8 + fg)];
    if (pair == 0 && next_pair_ < COLOR_PAIRS) {
        pair = next_pair_++;
        init_pair(pair, kAnsiOf[fg], kAnsiOf[bg]);
    }
    return pair;
}

attr_t TerminalBackend::attrs_of(std::uint8_t attr, short& pair) {
    int fg = attr_fg(attr), bg = attr_bg(attr);
    attr_t a = attr_blink(attr) ? A_BLINK : A_NORMAL;
    if (colors_ == 16) {
        pair = static_cast<short>(1 + bg * 16 + fg);
    } else if (colors_ == 8) {
        pair = pair_of_eight(fg & 7, bg);
        if (fg >= 8) a |= A_BOLD;
    } else {
        pair = 0;
        if (bg != 0) a |= A_REVERSE;  // the highlight bars stay visible without colours
        if (fg >= 8) a |= A_BOLD;
    }
    return a;
}

cchar_t TerminalBackend::curses_cell(Cell cell) {
    // Making a curses cell costs more than all the rest of an update, so each one is made once.
    const auto key = static_cast<std::uint16_t>(cell.ch << 8 | cell.attr);
    constexpr std::size_t mask = std::tuple_size_v<decltype(made_slot_)> - 1;
    std::size_t slot = (key * 2654435761u >> 22) & mask;
    for (; made_slot_[slot] != 0; slot = (slot + 1) & mask) {
        const MadeCell& made = made_cells_[made_slot_[slot] - 1u];
        if (made.key == key) return made.cc;
    }
    if (made_cells_.size() == kMadeCellsMax) {  // the table stays sparse: start afresh
        made_cells_.clear();
        made_slot_.fill(0);
        slot = (key * 2654435761u >> 22) & mask;
    }
    short pair = 0;
    attr_t a = attrs_of(cell.attr, pair);
    wchar_t text[2] = {utf8_ ? static_cast<wchar_t>(cp437_to_unicode(cell.ch))
                             : static_cast<wchar_t>(cp437_to_ascii(cell.ch)),
                       L'\0'};
    cchar_t cc;
    setcchar(&cc, text, a, pair, nullptr);
    made_cells_.push_back(MadeCell{key, cc});
    made_slot_[slot] = static_cast<std::uint16_t>(made_cells_.size());
    return cc;
}

// Copies the changed stretch of a row into curses in one call; the copy goes straight into the
// window, so every cell is drawable, the screen's bottom-right one included.
void TerminalBackend::draw_row(int row, const CellRow& cells) {
    auto& shown = shown_[static_cast<std::size_t>(row)];
    bool& known = known_[static_cast<std::size_t>(row)];
    if (known && shown == cells) return;
    int first = 0, last = kScreenCols - 1;
    if (known) {
        while (shown[first] == cells[first]) ++first;
        while (shown[last] == cells[last]) --last;
    }
    if (cp437_) {
        cp437_writer_.row(cp437_out_, top_ + row, left_ + first, &cells[first], last - first + 1);
        shown = cells;
        known = true;
        return;
    }
    std::array<cchar_t, kScreenCols> span;
    for (int c = first; c <= last; ++c)
        span[static_cast<std::size_t>(c - first)] = curses_cell(cells[c]);
    shown = cells;
    known = true;
    mvwadd_wchnstr(newscr, top_ + row, left_ + first, span.data(), last - first + 1);
}

void TerminalBackend::apply_scroll(const ScrollEvent& ev) {
    const Rect& a = ev.area;
    if (a.left != 1 || a.right != kScreenCols || a.top >= a.bottom) return;
    wsetscrreg(newscr, top_ + a.top - 1, top_ + a.bottom - 1);
    scrollok(newscr, TRUE);
    wscrl(newscr, ev.up ? 1 : -1);
    scrollok(newscr, FALSE);
    wsetscrreg(newscr, 0, LINES - 1);
    // The row that came in is blank in the terminal's colours, its margins included.
    const int entered = top_ + (ev.up ? a.bottom : a.top) - 1;
    if (COLS > kScreenCols) paint_margins(entered, entered);
    // Keep the record of what is shown in step with the terminal.
    if (ev.up) {
        for (int r = a.top; r < a.bottom; ++r) {
            shown_[r - 1] = shown_[r];
            known_[r - 1] = known_[r];
        }
        known_[a.bottom - 1] = false;
    } else {
        for (int r = a.bottom; r > a.top; --r) {
            shown_[r - 1] = shown_[r - 2];
            known_[r - 1] = known_[r - 2];
        }
        known_[a.top - 1] = false;
    }
}

// After anything that may have changed the terminal behind curses' back: every row is drawn
// again and the cursor shape set again at the next update.
void TerminalBackend::forget_screen() {
    known_.fill(false);
    cursor_state_ = -1;
    margins_known_ = false;
}

void TerminalBackend::show_size_notice() {
    werase(newscr);
    char line[96];
    std::snprintf(line, sizeof line,
                  "kelprs needs a terminal of at least %dx%d; this one is %dx%d.", kScreenCols,
                  kScreenRows, COLS, LINES);
    mvwaddnstr(newscr, 0, 0, line, COLS);
    mvwaddnstr(newscr, 1, 0, "Make the window larger to go on.", COLS);
    if (cp437_) clearok(curscr, TRUE);  // curses does not know what the cells show
    curs_set(0);
    forget_screen();
    doupdate();
}

void TerminalBackend::present(ConsoleModel& model) {
    model_ = &model;
    if (!active_) return;
    if (too_small()) {
        model.scroll_count = 0;
        model.scroll_overflow = false;
        model.bells = 0;
        show_size_notice();
        return;
    }
    // Curses looks for moved lines only when the model moved some: that search costs more than
    // the rest of a page update, and a page has no lines to move.
    const bool scrolled = model.scroll_count > 0 && !model.scroll_overflow && !cp437_;
    idlok(newscr, scrolled ? TRUE : FALSE);
    if (scrolled)
        for (int i = 0; i < model.scroll_count; ++i) apply_scroll(model.scrolls[i]);
    model.scroll_count = 0;
    model.scroll_overflow = false;
    if (!margins_known_) {
        if (LINES > kScreenRows || COLS > kScreenCols) paint_margins(0, LINES - 1);
        margins_known_ = true;
    }
    int want = model.cursor_visible ? 1 : 0;
    if (want != cursor_state_) {
        curs_set(want);
        cursor_state_ = want;
    }
    const int cy = std::clamp(model.cy, 1, kScreenRows), cx = std::clamp(model.cx, 1, kScreenCols);
    if (cp437_) {
        // Whatever curses still has to do (a clear after a resize or a picture show) goes first.
        if (is_wintouched(newscr)) doupdate();
        cp437_out_.clear();
        for (int r = 0; r < kScreenRows; ++r) draw_row(r, model.cells[static_cast<std::size_t>(r)]);
        cp437_writer_.end(cp437_out_);
        cp437_writer_.move(cp437_out_, top_ + cy - 1, left_ + cx - 1);
        write_all(STDOUT_FILENO, cp437_out_.data(), cp437_out_.size());
    } else {
        for (int r = 0; r < kScreenRows; ++r) draw_row(r, model.cells[static_cast<std::size_t>(r)]);
    }
    if (model.bells > 0) beep();
    model.bells = 0;
    if (cp437_) return;
    wmove(newscr, top_ + cy - 1, left_ + cx - 1);
    doupdate();
}

void TerminalBackend::handle_resize() {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    place_screen();
    werase(newscr);
    clearok(curscr, TRUE);
    forget_screen();
    if (model_ != nullptr) present(*model_);
}

int TerminalBackend::map_key(int rc, wint_t ch) {
    if (rc == KEY_CODE_YES) {
        if (ch >= static_cast<wint_t>(KEY_F(1)) && ch <= static_cast<wint_t>(KEY_F(10)))
            return kExtendedKey | (scan::F1 + static_cast<int>(ch - KEY_F(1)));
        switch (ch) {
            case KEY_UP:
                return kExtendedKey | scan::Up;
            case KEY_DOWN:
                return kExtendedKey | scan::Down;
            case KEY_PPAGE:
                return kExtendedKey | scan::PgUp;
            case KEY_NPAGE:
                return kExtendedKey | scan::PgDn;
            case KEY_HOME:
                return kExtendedKey | scan::Home;
            case KEY_END:
                return kExtendedKey | scan::End;
            case KEY_LEFT:
                return kExtendedKey | scan::Left;
            case KEY_RIGHT:
                return kExtendedKey | scan::Right;
            case KEY_IC:
                return kExtendedKey | scan::Ins;
            case KEY_DC:
                return kExtendedKey | scan::Del;
            case KEY_MOUSE:
                return mouse_key();
            case KEY_ENTER:
                return 13;
            case KEY_BACKSPACE:
                return 8;
            default:
                return -1;
        }
    }
    if (ch == L'\n' || ch == L'\r') return 13;
    if (ch == 127) return 8;
    if (ch < 0x80) return static_cast<int>(ch);
    // Typed text is text: a glyph whose code page 437 byte lies in the control range ("←" is
    // 27) must not act as Esc, Enter or Backspace. Without a code page 437 form it is ignored.
    int byte = unicode_to_cp437(static_cast<char32_t>(ch));
    return byte < 32 || byte == 127 ? -1 : byte;
}

// An Esc that arrives together with more bytes is the start of a sequence curses does not know
// (Alt with a letter, Ctrl with an arrow...): the whole burst is dropped, so that such a key
// is ignored instead of acting as Esc.
bool TerminalBackend::unknown_sequence_follows() {
    wtimeout(stdscr, 0);
    wint_t ch = 0;
    int rc = wget_wch(stdscr, &ch);
    if (rc == ERR) return false;
    if (rc == OK && ch == 27) {  // Esc pressed twice: both count
        unget_wch(ch);
        return false;
    }
    while (wget_wch(stdscr, &ch) != ERR) {
    }
    return true;
}

int TerminalBackend::read_key() {
    int idle_errors = 0;
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + idle_limit_;
    for (;;) {
        if (int sig = take_exit_signal()) terminate(128 + sig, {});
        if (take_resize()) handle_resize();
        // Keys that curses has already read come first; then wait for the terminal or a signal.
        wtimeout(stdscr, 0);
        wint_t ch = 0;
        int rc = wget_wch(stdscr, &ch);
        if (rc != ERR) {
            idle_errors = 0;
            if (rc == KEY_CODE_YES && ch == static_cast<wint_t>(KEY_RESIZE)) {
                handle_resize();
                continue;
            }
            if (rc == OK && ch == 27 && unknown_sequence_follows()) continue;
            int key = map_key(rc, ch);
            if (key < 0 || too_small()) continue;  // keys are held back while the screen is cut
            return key;
        }
        int timeout_ms = -1;
        if (idle_limit_.count() > 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now());
            if (left.count() <= 0) return kIdleKey;
            timeout_ms =
                static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60000));
        }
        std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {signal_wakeup_fd(), POLLIN, 0}}};
        int n = poll(fds.data(), fds[1].fd >= 0 ? 2 : 1, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) continue;
            terminate(128 + SIGHUP, {});
        }
        if (fds[1].revents & POLLIN) drain_signal_wakeup();
        short in = fds[0].revents;
        if (in & (POLLHUP | POLLERR | POLLNVAL)) terminate(128 + SIGHUP, {});  // terminal gone
        // Readable but curses got nothing twice in a row: the input is at its end.
        if ((in & POLLIN) && ++idle_errors > 2) terminate(128 + SIGHUP, {});
    }
}

// A left-button press on the screen as a click at its cell, a wheel step as the arrow key it
// stands for; anything else from the mouse is no key.
int TerminalBackend::mouse_key() {
    MEVENT ev{};
    if (getmouse(&ev) != OK) return -1;
    if (ev.bstate & BUTTON4_PRESSED) return kExtendedKey | scan::Up;
    if (ev.bstate & BUTTON5_PRESSED) return kExtendedKey | scan::Down;
    if (!(ev.bstate & BUTTON1_PRESSED)) return -1;
    const int col = ev.x - left_ + 1, row = ev.y - top_ + 1;
    if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return -1;
    return mouse_click(col, row);
}

void TerminalBackend::mouse(bool on) {
    mouse_wanted_ = on;
    apply_mouse();
}

// Asks the terminal for mouse reports (curses takes the SGR form where the terminal has it), or
// leaves the mouse to the terminal: its own text selection and wheel.
void TerminalBackend::apply_mouse() {
    if (!active_ || (!mouse_wanted_ && !mouse_asked_)) return;
    mouse_asked_ = true;
    mousemask(mouse_wanted_ ? BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED : 0, nullptr);
}

void TerminalBackend::suspend() {
    if (!active_) return;
    def_prog_mode();
    endwin();
    active_ = false;
    std::fflush(stdout);
}

void TerminalBackend::resume() {
    if (active_) return;
    reset_prog_mode();
    active_ = true;
    apply_mouse();
    werase(newscr);
    clearok(curscr, TRUE);
    forget_screen();
}

void TerminalBackend::terminate(int status, std::string_view message) {
    restore();
    write_all(STDOUT_FILENO, message.data(), message.size());
    console_run_at_end();
    std::_Exit(status);
}

}  // namespace

std::unique_ptr<Backend> open_terminal_backend(std::string& why, Charset charset) {
    auto backend = std::make_unique<TerminalBackend>(charset);
    if (!backend->open(why)) return nullptr;
    return backend;
}

}  // namespace kelprs
