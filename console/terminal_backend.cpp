// The terminal back end on ncursesw: the terminal's life (set up, handed to a child program,
// given back at every end) and the output of the cell model through curses. The keys are in
// terminal_keys.cpp, the terminal's type in terminal_type.cpp, the code page 437 output in
// cp437_writer.cpp.
#include "console/terminal_backend.hpp"

#include <langinfo.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/cp437.hpp"
#include "base/posix_fd.hpp"
#include "base/signals.hpp"
#include "base/terminal_limits.hpp"
#include "console/console.hpp"
#include "console/terminal_type.hpp"

namespace kelprs {
namespace {

// What the idle limit's timer signal needs: the terminal, the end of the idle time and since
// when a write to the terminal has been going on (monotonic nanoseconds, 0: none).
int g_watched_fd = -1;
std::atomic<std::int64_t> g_idle_end_ns{0};
std::atomic<std::int64_t> g_writing_since_ns{0};
std::atomic<bool> g_timer_set{false};
int g_writing_depth = 0;
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
// A write that has not ended after this long has stopped; past the idle time it is dropped,
// and the timer looks again this often.
constexpr std::int64_t kStoppedNs = 1'000'000'000;
constexpr std::int64_t kLookAgainNs = 250'000'000;

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void set_timer(std::int64_t ns) {
    itimerval v{};
    v.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    v.it_value.tv_usec = static_cast<suseconds_t>(ns % 1'000'000'000 / 1000 + 1);
    setitimer(ITIMER_REAL, &v, nullptr);
}

// The timer: until the idle time is over it only sets itself again for its end (keys move the
// end on); after it, a write that has stood still for a second loses what the terminal has not
// taken, and the output is started again should it have been stopped. The signal also breaks
// off a read that curses makes while it waits for the rest of a mouse report.
extern "C" void on_idle_timer(int) {
    const int saved = errno;
    g_timer_set = false;
    const std::int64_t end = g_idle_end_ns.load();
    if (end != 0) {
        const std::int64_t now = now_ns();
        if (now < end) {
            g_timer_set = true;
            set_timer(end - now);
        } else {
            const std::int64_t since = g_writing_since_ns.load();
            if (since != 0 && now - since >= kStoppedNs) {
                tcflush(g_watched_fd, TCOFLUSH);
                tcflow(g_watched_fd, TCOON);
                g_writing_since_ns = now;
            }
            g_timer_set = true;
            set_timer(kLookAgainNs);
        }
    }
    errno = saved;
}

// What gives the terminal back when the reader aborts (std::terminate, or a library that gives
// up on memory): the modes it was found in and the bytes that leave curses' screen, kept where
// a signal handler can reach them.
struct AbortRestore {
    termios modes{};
    std::array<char, 128> leave{};
    std::size_t leave_size = 0;
    volatile std::sig_atomic_t armed = 0;
};
AbortRestore g_abort;

extern "C" void on_abort(int sig) {
    if (g_abort.armed) {
        write_all(STDOUT_FILENO, g_abort.leave.data(), g_abort.leave_size);
        tcsetattr(STDIN_FILENO, TCSANOW, &g_abort.modes);
    }
    raise(sig);  // installed with SA_RESETHAND: the abort goes on as it would have
}

}  // namespace

void OutputDeadline::open(int out_fd) {
    g_watched_fd = out_fd;
    struct sigaction sa {};
    sa.sa_handler = on_idle_timer;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // interrupts the waits, which all look at the time again
    sigaction(SIGALRM, &sa, nullptr);
}

void OutputDeadline::start(std::chrono::milliseconds limit) {
    if (limit.count() <= 0 || g_watched_fd < 0) {
        g_idle_end_ns = 0;
        return;
    }
    const std::int64_t ns = std::chrono::nanoseconds(limit).count();
    g_idle_end_ns = now_ns() + ns;
    if (!g_timer_set.exchange(true)) set_timer(ns);
}

OutputDeadline::Writing::Writing() {
    if (g_writing_depth++ == 0) g_writing_since_ns = now_ns();
}

OutputDeadline::Writing::~Writing() {
    if (--g_writing_depth == 0) g_writing_since_ns = 0;
}

bool TerminalBackend::open(std::string& why) {
    std::setlocale(LC_ALL, "");
    std::string entry;
    if (!terminal_known(why, entry, entry_note_)) return false;
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    install_signal_handlers();  // before curses, which then leaves SIGWINCH to us
    std::fflush(stdout);
    termios found{};
    const bool modes_known = tcgetattr(STDIN_FILENO, &found) == 0;
    const TerminalSize size = terminal_size();
    if (size.rows > 0) {
        const TerminalSize given = curses_size(size);
        size_variables_.set(given.rows, given.cols);
    }
    screen_ = newterm(entry.c_str(), stdout, stdin);
    if (screen_ == nullptr) {
        why = "kelprs: the terminal could not be set up";
        return false;
    }
    active_ = true;
    // No flow control while the reader runs: Ctrl-S would stop its output, and a reader held in
    // a stopped write waits for nothing else (the idle limit included). Ctrl-S and Ctrl-Q are
    // keys like any other then. Turned off before curses writes anything (curses keeps the modes
    // it found for the end), and turning it off starts output a Ctrl-S typed ahead had stopped.
    // Curses is told, so that the modes it sets from here on keep it off.
    termios modes{};
    if (tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }
    keys_.open(STDIN_FILENO, cp437_);
    // Cells are drawn straight into curses' picture of the screen to come (newscr), the
    // copy that refreshing stdscr would fill: stdscr is only where keys are read, and as
    // a single cell it saves a third copy of the screen (56 KiB at 80x25). Once refreshed,
    // it is never touched again, so reading a key never refreshes it over newscr.
    wresize(stdscr, 1, 1);
    wnoutrefresh(stdscr);
    apply_size(size.rows > 0 ? size : TerminalSize{LINES, COLS});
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
    if (cp437_) cp437_writer_.open(colors_);
    place_screen();
    idle_deadline_.open(STDOUT_FILENO);
    // Until curses has once come back from shell mode it writes after every cursor movement;
    // passing through shell mode now makes each update go out in one piece.
    def_prog_mode();
    endwin();
    doupdate();
    if (modes_known) arm_abort_restore(found);
    // The lines of the full-size stdscr lie freed among what curses keeps: their pages go
    // back to the system.
    malloc_trim(0);
    return true;
}

// An abort leaves what curses set up: the colours, the hidden cursor, the keypad and mouse
// modes, the alternate screen, the terminal's modes.
void TerminalBackend::arm_abort_restore(const termios& found) {
    std::string leave;
    for (const char* name : {"sgr0", "cnorm", "rmkx"}) append_capability(leave, capability(name));
    leave += "\x1b[?1006l\x1b[?1000l";  // mouse reports off, as curses asks for them
    append_capability(leave, capability("rmcup"));
    g_abort.modes = found;
    g_abort.leave_size = std::min(leave.size(), g_abort.leave.size());
    std::copy_n(leave.begin(), g_abort.leave_size, g_abort.leave.begin());
    struct sigaction sa {};
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGABRT, &sa, nullptr);
    g_abort.armed = 1;
}

TerminalBackend::~TerminalBackend() {
    restore(true);
}

void TerminalBackend::restore(bool clear_own_screen) {
    if (screen_ == nullptr) return;
    g_abort.armed = 0;
    OutputDeadline::Writing writing;
    if (active_) {
        curs_set(1);
        endwin();
        active_ = false;
        // Curses leaves its scrolling region; a terminal it did not get the size of gets its
        // whole height back.
        if (const char* region = capability("csr"); oversize_ && region != nullptr) {
            std::string reset;
            append_capability(reset, tiparm(region, 0, real_size_.rows - 1));
            write_all(STDOUT_FILENO, reset.data(), reset.size());
        }
    }
    // A terminal with a screen of its own for programs (the alternate screen) shows the user's
    // screen again by itself. One without it (the Linux console) still shows the reader's: the
    // screen is cleared, and the cursor goes home for the prompt that follows, where curses
    // leaves it on the bottom row.
    const char* clear = capability("clear");
    if (clear_own_screen && capability("rmcup") == nullptr && clear != nullptr) putp(clear);
    delscreen(screen_);
    screen_ = nullptr;
    size_variables_.restore();
    std::fflush(stdout);
    if (!entry_note_.empty()) {
        entry_note_ += '\n';
        write_all(STDERR_FILENO, entry_note_.data(), entry_note_.size());
        entry_note_.clear();
    }
}

// The terminal's size as it reports it; {0, 0} when it does not say and none is known yet.
TerminalSize TerminalBackend::terminal_size() const {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return {ws.ws_row, ws.ws_col};
    return real_size_;
}

// Curses takes the terminal's size, unless that is larger than any screen: curses keeps two
// copies of the screen, so a reported size must not choose what it allocates. Such a terminal
// is given the notice only, drawn in its top-left corner with curses set to a small size.
TerminalSize TerminalBackend::curses_size(TerminalSize size) {
    if (size.rows <= kMostTerminalCells && size.cols <= kMostTerminalCells) return size;
    return {std::min(size.rows, kScreenRows), std::min(size.cols, kScreenCols)};
}

void TerminalBackend::apply_size(TerminalSize size) {
    real_size_ = size;
    oversize_ = size.rows > kMostTerminalCells || size.cols > kMostTerminalCells;
    const TerminalSize given = curses_size(size);
    size_variables_.set(given.rows, given.cols);
    if (given.rows != LINES || given.cols != COLS) resize_term(given.rows, given.cols);
    place_screen();
}

void CursesSizeVariables::set(int rows, int cols) {
    if (!saved_) {
        for (std::size_t i = 0; i < kNames.size(); ++i)
            if (const char* value = std::getenv(kNames[i])) old_[i] = value;
        saved_ = true;
    }
    setenv(kNames[0], std::to_string(rows).c_str(), 1);
    setenv(kNames[1], std::to_string(cols).c_str(), 1);
}

void CursesSizeVariables::restore() {
    if (!saved_) return;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (old_[i])
            setenv(kNames[i], old_[i]->c_str(), 1);
        else
            unsetenv(kNames[i]);
        old_[i].reset();
    }
    saved_ = false;
}

void TerminalBackend::place_screen() {
    left_ = COLS > kScreenCols ? (COLS - kScreenCols) / 2 : 0;
    top_ = LINES > kScreenRows ? (LINES - kScreenRows) / 2 : 0;
    margins_known_ = false;
    cp437_writer_.set_size(LINES, COLS);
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
    OutputDeadline::Writing writing;
    werase(newscr);
    char size[96];
    if (oversize_)
        std::snprintf(size, sizeof size,
                      "kelprs can use a terminal of at most %dx%d; this one is %dx%d.",
                      kMostTerminalCells, kMostTerminalCells, real_size_.cols, real_size_.rows);
    else
        std::snprintf(size, sizeof size,
                      "kelprs needs a terminal of at least %dx%d; this one is %dx%d.", kScreenCols,
                      kScreenRows, COLS, LINES);
    const std::string_view way_on =
        oversize_ ? "Make the window smaller to go on, or press Esc or q to end kelprs."
                  : "Make the window larger to go on, or press Esc or q to end kelprs.";
    // Each sentence starts a row, its words wrapped at the terminal's width, which may be
    // narrow.
    int row = 0;
    for (std::string_view sentence : {std::string_view(size), way_on}) {
        int col = 0;
        while (!sentence.empty() && row < LINES) {
            const std::size_t end = std::min(sentence.find(' '), sentence.size());
            const std::string_view word = sentence.substr(0, end);
            const int width = static_cast<int>(word.size());
            if (col > 0 && col + 1 + width > COLS) {
                ++row;
                col = 0;
            }
            if (row >= LINES) break;
            if (col > 0) ++col;
            mvwaddnstr(newscr, row, col, word.data(), std::min(width, COLS - col));
            col += width;
            sentence.remove_prefix(std::min(end + 1, sentence.size()));
        }
        ++row;
    }
    if (cp437_) clearok(curscr, TRUE);  // curses does not know what the cells show
    curs_set(0);
    forget_screen();
    doupdate();
}

void TerminalBackend::present_before_key(ConsoleModel& model) {
    model_ = &model;
    if (active_ && keys_waiting()) {
        present_pending_ = true;
        return;
    }
    present(model);
}

void TerminalBackend::present(ConsoleModel& model) {
    model_ = &model;
    present_pending_ = false;
    if (!active_) return;
    OutputDeadline::Writing writing;
    if (cut_off()) {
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

void TerminalBackend::suspend() {
    if (!active_) return;
    OutputDeadline::Writing writing;
    def_prog_mode();
    endwin();
    active_ = false;
    std::fflush(stdout);
    size_variables_.restore();  // the program started now gets the environment as it was
}

void TerminalBackend::resume() {
    if (active_) return;
    reset_prog_mode();
    // Curses reads the size again at its next update; the terminal may have changed meanwhile.
    if (const TerminalSize size = terminal_size(); size.rows > 0) apply_size(size);
    active_ = true;
    // The keys went to the program meanwhile (which the runner watches for the idle time): the
    // reader's own idle time starts again.
    idle_deadline_.start(idle_limit_);
    apply_mouse();
    werase(newscr);
    clearok(curscr, TRUE);
    forget_screen();
}

void TerminalBackend::terminate(int status, std::string_view message) {
    // An interrupted end leaves the screen as the normal end does; a fatal one keeps it, with
    // its message below.
    restore(message.empty());
    {
        OutputDeadline::Writing writing;
        write_all(STDOUT_FILENO, message.data(), message.size());
    }
    console_run_at_end();
    std::_Exit(status);
}

std::unique_ptr<Backend> open_terminal_backend(std::string& why, Charset charset) {
    auto backend = std::make_unique<TerminalBackend>(charset);
    if (!backend->open(why)) return nullptr;
    return backend;
}

}  // namespace kelprs
