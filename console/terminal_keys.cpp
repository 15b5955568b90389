// The terminal's keys: the wait for a key (with the idle limit, signals and resizes), and the
// bytes of today's terminals turned into the PC's key codes.
#include "console/terminal_keys.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cwchar>
#include <utility>

#include "base/cp437.hpp"
#include "base/signals.hpp"
#include "console/terminal_backend.hpp"
#include "console/terminal_type.hpp"

namespace kelprs {
namespace {

// The longest control sequence and control string passed over as one unknown key; what follows
// is taken as keys again.
constexpr int kLongestSequence = 256;
// Numbers in a mouse report are kept to this: no screen has more columns or rows.
constexpr int kMostReportedNumber = 99999;
// A mouse report is shorter than this; a longer one is no report.
constexpr int kLongestMouseReport = 32;
constexpr int kLongestString = 4096;

// A typed character as a key: ASCII as itself (Enter and Backspace in both their forms), any
// other glyph as its code page 437 byte. Typed text is text: a glyph whose code page 437 byte
// lies in the control range ("←" is 27) must not act as Esc, Enter or Backspace, and a glyph
// without a code page 437 form is no key.
int key_of_character(char32_t ch) {
    if (ch == U'\n' || ch == U'\r') return 13;
    if (ch == 127) return 8;
    if (ch < 0x80) return ch == 0 ? kNoKey : static_cast<int>(ch);
    const int byte = unicode_to_cp437(ch);
    return byte < 32 || byte == 127 ? kNoKey : byte;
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

}  // namespace

void TerminalKeys::open(int in_fd, bool cp437_bytes) {
    in_fd_ = in_fd;
    cp437_bytes_ = cp437_bytes;
    partial_size_ = 0;
    set_escdelay(kEscDelayMs);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    define_both_key_forms();
    forget_curses_mouse_keys();
    mouseinterval(0);  // a press is reported at once, not held back to make a click of it
    meta(stdscr, TRUE);
}

void TerminalKeys::ask_for_mouse(bool on) {
    mousemask(on ? BUTTON1_PRESSED | BUTTON4_PRESSED | BUTTON5_PRESSED : 0, nullptr);
    forget_curses_mouse_keys();  // asking may have taught curses a report's start again
    mouse_on_ = on;
}

// Curses reads a mouse report itself once it knows how one starts, and ncurses 6.4 keeps the
// numbers of an SGR report in nine places while writing as many as the report has semicolons:
// a report from a stranger's client overwrites its stack. So curses is told no report's start
// (the terminal type's, and xterm's two, where they start a mouse report and no other key); the
// reports then come as bytes, read here. The Linux console's mouse (gpm) comes through curses
// as events, not bytes, and stays with it.
void TerminalKeys::forget_curses_mouse_keys() {
    for (const char* start : {capability("kmous"), "\x1b[M", "\x1b[<"})
        if (start != nullptr && key_defined(start) == KEY_MOUSE) define_key(start, 0);
}

int TerminalKeys::next_input() {
    wtimeout(stdscr, 0);
    const int c = wgetch(stdscr);
    return c == ERR ? -1 : c;
}

int TerminalKeys::take() {
    if (int key = from_partial(); key != kNoKey) return key;
    for (;;) {
        const int c = next_input();
        if (c < 0) return kNoKey;
        int key = kNoKey;
        if (c >= KEY_MIN) {
            partial_size_ = 0;  // a key sequence cuts a character short
            key = from_curses_key(c);
        } else if (c == 27) {
            partial_size_ = 0;
            key = after_escape();
        } else {
            key = from_byte(c);
        }
        if (key != kNoKey) return key;
    }
}

// Curses' codes for the keys of the terminal type as the PC's extended keys; any other key it
// knows (Ctrl or Alt with an arrow, F11 on...) is no key of the reader.
int TerminalKeys::from_curses_key(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return kExtendedKey | (scan::F1 + code - KEY_F(1));
    switch (code) {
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
            return console_mouse_key();
        case KEY_ENTER:
            return 13;
        case KEY_BACKSPACE:
            return 8;
        default:
            return kNoKey;
    }
}

// One byte of a character. A code page 437 terminal sends one byte per glyph; elsewhere the
// bytes are gathered until they make a character of the locale, and a byte that cannot begin or
// continue one is dropped alone, so that the bytes after it are read afresh.
int TerminalKeys::from_byte(int byte) {
    if (cp437_bytes_) {
        if (byte < 0x80) return key_of_character(static_cast<char32_t>(byte));
        return byte;  // the code page 437 glyph itself
    }
    if (partial_size_ == 0 && byte < 0x80) return key_of_character(static_cast<char32_t>(byte));
    if (partial_size_ == partial_.size()) partial_size_ = 0;
    partial_[partial_size_++] = static_cast<char>(byte);
    return from_partial();
}

// The character the gathered bytes make, if they make one yet.
int TerminalKeys::from_partial() {
    while (partial_size_ > 0) {
        std::mbstate_t state{};
        wchar_t wc = 0;
        const std::size_t n = std::mbrtowc(&wc, partial_.data(), partial_size_, &state);
        if (n == static_cast<std::size_t>(-2)) return kNoKey;  // more bytes to come
        if (n == static_cast<std::size_t>(-1)) {
            // Not a character: the first byte goes, the rest may begin one.
            std::memmove(partial_.data(), partial_.data() + 1, partial_size_ - 1);
            --partial_size_;
            continue;
        }
        const std::size_t used = n == 0 ? 1 : n;
        std::memmove(partial_.data(), partial_.data() + used, partial_size_ - used);
        partial_size_ -= used;
        const int key = key_of_character(static_cast<char32_t>(wc));
        if (key != kNoKey) return key;
    }
    return kNoKey;
}

// An Esc that curses did not make a key of: alone it is the Esc key, twice both count, and
// followed at once by more it begins a mouse report or a sequence curses does not know (Alt with
// a letter, a function key of another terminal type, a report nobody asked for), which is passed
// over up to its end, so that it is ignored instead of acting as Esc.
int TerminalKeys::after_escape() {
    const int next = next_input();
    if (next < 0) return 27;
    if (next == 27) {
        ungetch(27);
        return 27;
    }
    if (next == '[') {
        const int first = next_input();
        if (first == '<') return sgr_mouse_report();
        if (first == 'M') return x10_mouse_report();
        skip_control_sequence(first);
    } else if (next == 'O') {
        next_input();  // the one byte of a single-shift sequence
    } else if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
        skip_control_string();
    }
    // Anything else is Alt with that key: both are passed over.
    return kNoKey;
}

// Parameter and intermediate bytes up to the final byte of "ESC [", from `c` (the byte after
// the "[", or -1). Anything else ends the sequence there and is read as a key again.
void TerminalKeys::skip_control_sequence(int c) {
    for (int i = 0; i < kLongestSequence; ++i, c = next_input()) {
        if (c < 0) return;
        if (c >= 0x40 && c <= 0x7E) return;  // the final byte
        if (c >= 0x20 && c <= 0x3F) continue;
        ungetch(c);
        return;
    }
}

// A mouse report as the reader asks for it ("ESC [ <", the button, the column and the row from
// 1, then M for a press or m for a release). Anything else in it makes it no report, read to its
// end all the same; numbers are kept to what a screen has.
int TerminalKeys::sgr_mouse_report() {
    std::array<int, 3> number{};
    std::size_t count = 0;
    bool digits = false, well_formed = true;
    for (int i = 0; i < kLongestMouseReport; ++i) {
        const int c = next_input();
        if (c >= '0' && c <= '9') {
            if (count == number.size()) {
                well_formed = false;
                continue;
            }
            number[count] = std::min(number[count] * 10 + (c - '0'), kMostReportedNumber);
            digits = true;
        } else if (c == ';') {
            if (!digits || ++count == number.size()) well_formed = false;
            digits = false;
        } else if (c == 'M' || c == 'm') {
            if (!well_formed || !digits || count != 2) return kNoKey;
            return mouse_key(number[0], number[1] - 1, number[2] - 1, c == 'M');
        } else {
            skip_control_sequence(c);
            return kNoKey;
        }
    }
    skip_control_sequence(next_input());
    return kNoKey;
}

// The older form ("ESC [ M" and three bytes: the button, the column and the row, each plus 32,
// from 1), for terminal types that ask for it.
int TerminalKeys::x10_mouse_report() {
    std::array<int, 3> byte{};
    for (int& b : byte) {
        b = next_input();
        if (b < 0) return kNoKey;
        if (b >= KEY_MIN) {
            ungetch(b);
            return kNoKey;
        }
    }
    const int button = byte[0] - 32;
    // A release is button 3 in this form; a press its own number.
    return mouse_key(button, byte[1] - 33, byte[2] - 33, (button & 3) != 3);
}

// The text of an operating system command or a device control string, up to the bell or the
// Esc that ends it.
void TerminalKeys::skip_control_string() {
    for (int i = 0; i < kLongestString; ++i) {
        const int c = next_input();
        if (c < 0 || c == 7) return;
        if (c == 27 || c >= KEY_MIN) {
            if (c == 27) {
                const int next = next_input();
                if (next == '\\' || next < 0) return;  // the string terminator
                ungetch(next);
            }
            ungetch(c);
            return;
        }
    }
}

// A press of the left button as a click at the terminal's column `x` and row `y` (from 0), a
// wheel step as the arrow key it stands for, whatever Shift, Alt or Ctrl were held; anything
// else from the mouse (other buttons, releases, moves), and any report while the mouse is left
// to the terminal, is no key.
int TerminalKeys::mouse_key(int button, int x, int y, bool press) {
    if (!mouse_on_ || !press || (button & 0x80) != 0) return kNoKey;
    if (button & 0x40) {  // the wheel: 64 up, 65 down
        if ((button & 3) == 0) return kExtendedKey | scan::Up;
        if ((button & 3) == 1) return kExtendedKey | scan::Down;
        return kNoKey;
    }
    if ((button & 0x20) != 0 || (button & 3) != 0) return kNoKey;  // a move, another button
    click_ = TerminalPoint{x, y};
    return kTerminalClick;
}

// The Linux console's mouse through curses: a left-button press, a wheel step.
int TerminalKeys::console_mouse_key() {
    MEVENT ev{};
    if (getmouse(&ev) != OK) return kNoKey;
    if (ev.bstate & BUTTON4_PRESSED) return mouse_key(64, ev.x, ev.y, true);
    if (ev.bstate & BUTTON5_PRESSED) return mouse_key(65, ev.x, ev.y, true);
    return mouse_key(ev.bstate & BUTTON1_PRESSED ? 0 : 3, ev.x, ev.y, true);
}

bool TerminalKeys::input_ended() const {
    // Curses found nothing although the terminal was readable: either the bytes there were
    // passed over (the descriptor is then no longer readable, or holds new bytes), or the input
    // is at its end, which a terminal shows as readable with nothing to read.
    pollfd p{in_fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    int waiting = 0;
    return (p.revents & POLLIN) && ::ioctl(in_fd_, FIONREAD, &waiting) == 0 && waiting == 0;
}

void TerminalBackend::handle_resize() {
    if (const TerminalSize size = terminal_size(); size.rows > 0) apply_size(size);
    werase(newscr);
    clearok(curscr, TRUE);
    forget_screen();
    if (model_ != nullptr) present(*model_);
}

// A key, with the screen's own coordinates for a click. While the screen is not shown (too small
// or too large a terminal) no key acts on a screen the user cannot see: Esc and q, which the
// notice offers as the way out, end the reader (kQuitKey), and the others are kNoKey.
int TerminalBackend::screen_key(int key) {
    if (key == kNoKey) return kNoKey;
    if (cut_off()) return key == 27 || key == 'q' || key == 'Q' ? kQuitKey : kNoKey;
    if (key != kTerminalClick) return key;
    // The place comes from the terminal: looked at before any arithmetic on it.
    const TerminalPoint at = keys_.last_click();
    if (at.x < left_ || at.x >= left_ + kScreenCols || at.y < top_ || at.y >= top_ + kScreenRows)
        return kNoKey;
    return mouse_click(at.x - left_ + 1, at.y - top_ + 1);
}

bool TerminalBackend::keys_waiting() {
    if (lookahead_ == kNoKey) lookahead_ = screen_key(keys_.take());
    return lookahead_ != kNoKey;
}

int TerminalBackend::read_key() {
    using Clock = std::chrono::steady_clock;
    const auto give_up = Clock::now() + idle_limit_;
    idle_deadline_.start(idle_limit_);
    bool readable = false;  // the terminal was readable when last asked
    for (;;) {
        if (int sig = take_exit_signal()) terminate(128 + sig, {});
        if (take_resize()) handle_resize();
        // Keys that have arrived come first; then wait for the terminal or a signal.
        int key = std::exchange(lookahead_, kNoKey);
        if (key == kNoKey) key = screen_key(keys_.take());
        if (key != kNoKey) {
            idle_deadline_.start(idle_limit_);
            return key;
        }
        if (readable && keys_.input_ended()) terminate(128 + SIGHUP, {});  // terminal gone
        // The screen after the last key waiting is drawn once no more are waiting.
        if (present_pending_ && model_ != nullptr) present(*model_);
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
            readable = false;
            if (errno == EINTR) continue;
            terminate(128 + SIGHUP, {});
        }
        if (fds[1].revents & POLLIN) drain_signal_wakeup();
        const short in = fds[0].revents;
        if (in & (POLLHUP | POLLERR | POLLNVAL)) terminate(128 + SIGHUP, {});  // terminal gone
        readable = (in & POLLIN) != 0;
    }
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
    keys_.ask_for_mouse(mouse_wanted_);
}

}  // namespace kelprs
