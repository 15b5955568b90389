// What a back end must do to show the console model and deliver keys.
#pragma once

#include <chrono>
#include <string_view>

#include "console/cell.hpp"

namespace kelprs {

// read_key() returns a byte 0-255, kExtendedKey | scan code for the PC's extended keys, or a
// mouse click (see mouse_click). A wheel step comes as the arrow key it stands for.
inline constexpr int kExtendedKey = 0x100;
// read_key() returns this instead of a key when the idle limit passed without one.
inline constexpr int kIdleKey = 0x200;
// read_key() returns this for Esc or q typed while the terminal is too small for the screen:
// the user cannot see where they are, so either key ends the reader.
inline constexpr int kQuitKey = 0x400;
namespace scan {
inline constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                     F9 = 67, F10 = 68, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77,
                     End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83;
// A press of the left mouse button: a code no PC key sends, and as a plain byte one that no
// level acts on. getch delivers it as an extended key; mouse_position() tells where it was.
inline constexpr int Click = 0xFE;
}  // namespace scan

// A left-button press at screen column `col`, row `row` (1-based, on the 80x25 screen).
inline constexpr int kMouseClick = 0x20000;
inline constexpr int mouse_click(int col, int row) {
    return kMouseClick | (row << 8) | col;
}

class Backend {
  public:
    virtual ~Backend() = default;
    // Show the model; consumes its scroll log and bells.
    virtual void present(ConsoleModel& model) = 0;
    // Show the model before the wait for the next key. A back end may leave that to the wait
    // while keys are already waiting, so that of many keys typed or pasted at once only the
    // screen after the last is drawn.
    virtual void present_before_key(ConsoleModel& model) { present(model); }
    // Wait for one key.
    virtual int read_key() = 0;
    // Report the mouse (clicks and wheel) as keys, or leave it to the terminal.
    virtual void mouse(bool /*on*/) {}
    // From now on read_key() gives up waiting after `limit` without a key and returns kIdleKey
    // (zero: it waits for ever). A back end without a clock of its own ignores it.
    virtual void set_idle_limit(std::chrono::milliseconds /*limit*/) {}
    // Hand the terminal to a child program, and take it back (the next present repaints all).
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Restore the terminal completely, write `message` to standard output, end with `status`.
    [[noreturn]] virtual void terminate(int status, std::string_view message) = 0;
};

}  // namespace kelprs
