// The code page 437 output: cells as code page 437 bytes, beside curses.
#pragma once

#include <cstdint>
#include <string>

#include "console/cell.hpp"

namespace kelprs {

// Cells written as code page 437 bytes for terminals that show that code page and not the
// locale's encoding (BBS terminals): curses cannot send a byte that is not a character of the
// locale, so these rows go out directly, with the colours and cursor movement of the
// terminal's terminfo entry. Curses keeps the rest: modes, keys, the cursor's shape, the end.
class Cp437Writer {
  public:
    void open(int colours);
    // The terminal's size in cells, where its bottom-right cell lies.
    void set_size(int rows, int cols) {
        rows_ = rows;
        cols_ = cols;
    }
    // Appends `n` cells to `out` at terminal row `row` from column `first` (both 0-based).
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
    int rows_ = 0, cols_ = 0;
    bool last_cell_scrolls_ = false;
    bool pen_known_ = false;
    Pen pen_;
    const char *cup_ = nullptr, *sgr0_ = nullptr, *bold_ = nullptr, *blink_ = nullptr,
               *rev_ = nullptr, *setaf_ = nullptr, *setab_ = nullptr;
};

}  // namespace kelprs
