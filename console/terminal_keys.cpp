// The terminal's keys: the wait for a key (with the idle limit, signals and resizes), and the
// key sequences of today's terminals turned into the PC's key codes.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <utility>

#include "base/cp437.hpp"
#include "base/signals.hpp"
#include "console/terminal_backend.hpp"

namespace kelprs {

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

}  // namespace kelprs
