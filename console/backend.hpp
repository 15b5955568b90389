// What a back end must do to show the console model and deliver keys.
#pragma once

#include <string_view>

#include "console/cell.hpp"

namespace kelprs {

// read_key() returns a byte 0-255, or kExtendedKey | scan code for the PC's extended keys.
inline constexpr int kExtendedKey = 0x100;
namespace scan {
inline constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
                     F9 = 67, F10 = 68, Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77,
                     End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83;
}

class Backend {
  public:
    virtual ~Backend() = default;
    // Show the model; consumes its scroll log and bells.
    virtual void present(ConsoleModel& model) = 0;
    // Wait for one key.
    virtual int read_key() = 0;
    // Hand the terminal to a child program, and take it back (the next present repaints all).
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // Restore the terminal completely, write `message` to standard output, end with `status`.
    [[noreturn]] virtual void terminate(int status, std::string_view message) = 0;
};

}  // namespace kelprs
