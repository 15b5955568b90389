// The text console: the operations every screen stands on, done on the cell model and shown
// through the installed back end. Positions are 1-based; window-relative where the operation
// says so.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "console/backend.hpp"
#include "console/cell.hpp"

namespace kelprs {

// Lifecycle. console_open installs a back end and resets the model to its start state
// (blank light grey on black, window = whole screen, cursor top-left, visible).
void console_open(std::unique_ptr<Backend> backend);
void console_close();
Backend* console_backend();
ConsoleModel& console_model();
void console_flush();    // present the model now
void console_suspend();  // flush, then hand the terminal to a child program
void console_resume();   // take the terminal back and repaint everything
[[noreturn]] void console_exit(int status, std::string_view message = {});
// When no key comes for `limit` (zero: never), getch() calls `on_idle`, which ends the program.
void console_set_idle(std::chrono::milliseconds limit, void (*on_idle)());
// When Esc or q is typed while the terminal is too small to show the screen, getch() calls
// `on_quit`, which ends the program; without one it delivers Esc.
void console_set_quit(void (*on_quit)());
// A procedure that every early end (a signal, a lost terminal, a fatal error) runs after the
// terminal has been given back and the message written; the back ends call console_run_at_end.
void console_at_end(void (*procedure)());
void console_run_at_end();

// The operations.
void window(int left, int top, int right, int bottom);
void gotoxy(int x, int y);
int wherex();
int wherey();
void clrscr();
void clreol();
void insline();
void putch(int c);
void putglyph(int c);            // putch that shows a control byte as its glyph
void cputs(std::string_view s);  // putch for each byte
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void textcolor(int c);
void textbackground(int c);
void _setcursortype(int type);
int getch();
// True when the next getch hands out the second code of an extended key already read.
bool scan_code_pending();
// The mouse: reported as keys while on (off at start). The place of the last click that getch
// delivered (scan::Click), in screen columns and rows.
void console_mouse(bool on);
struct ScreenPos {
    int x = 0, y = 0;
};
ScreenPos mouse_position();
// Cell-block write: (character, attribute) pairs from screen row `row` on, left to right and
// row after row, ignoring window, cursor and attribute; cells below row 25 are dropped.
void cellblock_write(int row, std::span<const std::uint8_t> cells);
// Plain standard output: at the cursor, ignoring the window and attribute (light grey on
// black), text mode (a line feed goes out as carriage return and line feed).
void stdout_write(std::string_view s);
int stdout_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kelprs
