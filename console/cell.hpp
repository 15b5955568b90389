// The cell model: an 80x25 grid of (character, attribute) cells with a window, a cursor and a
// current attribute. Nothing here knows about terminals.
#pragma once

#include <array>
#include <cstdint>

namespace kelprs {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

// Attribute byte: bits 0-3 foreground, bits 4-6 background, bit 7 blink.
inline constexpr std::uint8_t attr_fg(std::uint8_t a) {
    return a & 0x0F;
}
inline constexpr std::uint8_t attr_bg(std::uint8_t a) {
    return (a >> 4) & 0x07;
}
inline constexpr bool attr_blink(std::uint8_t a) {
    return (a & 0x80) != 0;
}
inline constexpr std::uint8_t make_attr(int fg, int bg, bool blink = false) {
    return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (blink ? 0x80 : 0));
}

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

using CellRow = std::array<Cell, kScreenCols>;
using CellGrid = std::array<CellRow, kScreenRows>;

// A rectangle in screen coordinates, 1-based and inclusive.
struct Rect {
    int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A move of a rectangle's rows by one, recorded so that a back end can show it as a scroll of
// a region instead of repainting the rows. `up` true: rows top+1..bottom moved to top..bottom-1.
struct ScrollEvent {
    Rect area;
    bool up = true;
};

struct ConsoleModel {
    CellGrid cells{};
    Rect win{};          // the console window
    int cx = 1, cy = 1;  // cursor, screen coordinates
    std::uint8_t attr = 0x07;
    bool cursor_visible = true;
    // Scrolls since the back end last presented the model; `scroll_overflow` when more happened
    // than fit (the back end then simply compares cells).
    std::array<ScrollEvent, 8> scrolls{};
    int scroll_count = 0;
    bool scroll_overflow = false;
    int bells = 0;  // bells rung since the last present
};

}  // namespace kelprs
