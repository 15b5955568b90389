// The console operations on the cell model.
#include "console/console.hpp"
#include "base/posix_fd.hpp"

#include <unistd.h>
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace kelprs {
namespace {

ConsoleModel g_model;
std::unique_ptr<Backend> g_backend;
int g_pending_scan = -1;  // second code of an extended key, handed out by the next getch
ScreenPos g_click;        // where the last click delivered by getch was
void (*g_on_idle)() = nullptr;
void (*g_on_quit)() = nullptr;
void (*g_at_end)() = nullptr;

const Rect kWholeScreen{};

// The clipping rule, once: a cell outside the 80x25 screen is never written.
bool on_screen(int col, int row) {
    return col >= 1 && col <= kScreenCols && row >= 1 && row <= kScreenRows;
}

void set_cell(int col, int row, Cell cell) {
    if (on_screen(col, row)) g_model.cells[row - 1][col - 1] = cell;
}

// A blank in the current colour, as clearing leaves it.
Cell blank() {
    return Cell{' ', g_model.attr};
}

// Columns left..right of a row set to one cell, clipped to the screen once instead of per cell
// (clearing is the reader's most frequent drawing).
void fill_row_part(int row, int left, int right, Cell cell) {
    if (row < 1 || row > kScreenRows) return;
    left = std::max(left, 1);
    right = std::min(right, kScreenCols);
    if (left > right) return;
    CellRow& to = g_model.cells[static_cast<std::size_t>(row - 1)];
    std::fill(to.begin() + (left - 1), to.begin() + right, cell);
}

// The one conversion from window-relative to screen coordinates.
int window_to_screen_x(int x) {
    return g_model.win.left + x - 1;
}
int window_to_screen_y(int y) {
    return g_model.win.top + y - 1;
}

void record_scroll(const Rect& area, bool up) {
    if (g_model.scroll_count < static_cast<int>(g_model.scrolls.size())) {
        g_model.scrolls[g_model.scroll_count++] = ScrollEvent{area, up};
    } else {
        g_model.scroll_overflow = true;
    }
}

void copy_row_part(int from_row, int to_row, int left, int right) {
    if (!on_screen(left, from_row) || !on_screen(right, from_row) || !on_screen(left, to_row))
        return;
    const CellRow& from = g_model.cells[static_cast<std::size_t>(from_row - 1)];
    CellRow& to = g_model.cells[static_cast<std::size_t>(to_row - 1)];
    std::copy(from.begin() + (left - 1), from.begin() + right, to.begin() + (left - 1));
}

// Rows 2..n of the area move up one; the last row keeps what it showed.
void scroll_area_up(const Rect& area) {
    if (area.top >= area.bottom) return;  // a one-row area: nothing moves
    for (int row = area.top; row < area.bottom; ++row)
        copy_row_part(row + 1, row, area.left, area.right);
    record_scroll(area, true);
}

// After a byte: past the right edge to the next row, below the last row a scroll.
void advance(const Rect& area) {
    if (g_model.cx > area.right) {
        g_model.cx = area.left;
        ++g_model.cy;
    }
    if (g_model.cy > area.bottom) {
        scroll_area_up(area);
        g_model.cy = area.bottom;
    }
}

// A glyph at the cursor, which then moves right.
void store_glyph(std::uint8_t c, std::uint8_t attr) {
    set_cell(g_model.cx, g_model.cy, Cell{c, attr});
    ++g_model.cx;
}

// Output of one byte into an area (the window, or the whole screen for standard output).
void emit(std::uint8_t c, const Rect& area, std::uint8_t attr) {
    switch (c) {
        case 7:
            ++g_model.bells;
            break;
        case 8:
            if (g_model.cx > area.left) --g_model.cx;
            break;
        case 10:
            ++g_model.cy;
            break;
        case 13:
            g_model.cx = area.left;
            break;
        default:
            store_glyph(c, attr);
            break;
    }
    advance(area);
}

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

void console_open(std::unique_ptr<Backend> backend) {
    g_model = ConsoleModel{};
    g_pending_scan = -1;
    g_click = ScreenPos{};
    g_backend = std::move(backend);
}

void console_close() {
    if (g_backend) g_backend->present(g_model);
    g_backend.reset();
}

void console_set_quit(void (*on_quit)()) {
    g_on_quit = on_quit;
}

void console_set_idle(std::chrono::milliseconds limit, void (*on_idle)()) {
    g_on_idle = on_idle;
    if (g_backend)
        g_backend->set_idle_limit(on_idle != nullptr ? limit : std::chrono::milliseconds{0});
}

Backend* console_backend() {
    return g_backend.get();
}
ConsoleModel& console_model() {
    return g_model;
}

void console_flush() {
    if (g_backend) g_backend->present(g_model);
}

void console_suspend() {
    console_flush();
    if (g_backend) g_backend->suspend();
}

void console_resume() {
    if (g_backend) g_backend->resume();
    console_flush();
}

void console_exit(int status, std::string_view message) {
    if (g_backend) g_backend->terminate(status, message);
    write_all(STDOUT_FILENO, message.data(), message.size());
    console_run_at_end();
    std::exit(status);
}

void console_at_end(void (*procedure)()) {
    g_at_end = procedure;
}

void console_run_at_end() {
    if (g_at_end != nullptr) g_at_end();
}

void window(int left, int top, int right, int bottom) {
    if (left < 1 || left > right || right > kScreenCols) return;
    if (top < 1 || top > bottom || bottom > kScreenRows) return;
    g_model.win = Rect{left, top, right, bottom};
    g_model.cx = left;
    g_model.cy = top;
}

void gotoxy(int x, int y) {
    const Rect& w = g_model.win;
    if (x < 1 || y < 1 || x > w.right - w.left + 1 || y > w.bottom - w.top + 1) return;
    g_model.cx = window_to_screen_x(x);
    g_model.cy = window_to_screen_y(y);
}

int wherex() {
    return g_model.cx - g_model.win.left + 1;
}
int wherey() {
    return g_model.cy - g_model.win.top + 1;
}

void clrscr() {
    const Rect& w = g_model.win;
    for (int row = w.top; row <= w.bottom; ++row) fill_row_part(row, w.left, w.right, blank());
    g_model.cx = w.left;
    g_model.cy = w.top;
}

void clreol() {
    fill_row_part(g_model.cy, g_model.cx, g_model.win.right, blank());
}

void insline() {
    const Rect& w = g_model.win;
    if (g_model.cy < w.top || g_model.cy > w.bottom) return;
    if (g_model.cy == w.bottom) return;  // nothing below the cursor's row can move
    for (int row = w.bottom; row > g_model.cy; --row) copy_row_part(row - 1, row, w.left, w.right);
    record_scroll(Rect{w.left, g_model.cy, w.right, w.bottom}, false);
}

void putch(int c) {
    emit(static_cast<std::uint8_t>(c), g_model.win, g_model.attr);
}

void putglyph(int c) {
    store_glyph(static_cast<std::uint8_t>(c), g_model.attr);
    advance(g_model.win);
}

void cputs(std::string_view s) {
    for (char c : s) putch(static_cast<unsigned char>(c));
}

int cprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    cputs(text);
    return static_cast<int>(text.size());
}

void textcolor(int c) {
    g_model.attr = static_cast<std::uint8_t>((g_model.attr & 0x70) | (c & 0x0F) | (c & 0x80));
}

void textbackground(int c) {
    g_model.attr = static_cast<std::uint8_t>((g_model.attr & 0x8F) | ((c & 0x07) << 4));
}

void _setcursortype(int type) {
    if (type == 0) g_model.cursor_visible = false;
    if (type == 2) g_model.cursor_visible = true;
}

int getch() {
    if (g_pending_scan >= 0) {
        int code = g_pending_scan;
        g_pending_scan = -1;
        return code;
    }
    if (!g_backend) return 27;
    g_backend->present_before_key(g_model);
    for (;;) {
        int key = g_backend->read_key();
        if (key == kIdleKey) {
            if (g_on_idle != nullptr) g_on_idle();
            continue;
        }
        if (key == kQuitKey) {
            if (g_on_quit != nullptr) g_on_quit();
            return 27;
        }
        if (key & kMouseClick) {
            g_click = ScreenPos{key & 0xFF, (key >> 8) & 0xFF};
            g_pending_scan = scan::Click;
            return 0;
        }
        if (key & kExtendedKey) {
            g_pending_scan = key & 0xFF;
            return 0;
        }
        // A NUL from the keyboard (Ctrl-Space, Ctrl-@) would announce an extended key that
        // never comes: it is not a key.
        if ((key & 0xFF) == 0) continue;
        return key & 0xFF;
    }
}

bool scan_code_pending() {
    return g_pending_scan >= 0;
}

void console_mouse(bool on) {
    if (g_backend) g_backend->mouse(on);
}

ScreenPos mouse_position() {
    return g_click;
}

void cellblock_write(int row, std::span<const std::uint8_t> cells) {
    // The block's (character, attribute) pairs are the cells' own layout: whole rows are copied
    // at a time, from column 1 on, row after row.
    static_assert(sizeof(Cell) == 2 && offsetof(Cell, ch) == 0 && offsetof(Cell, attr) == 1 &&
                  std::is_trivially_copyable_v<Cell>);
    for (std::size_t i = 0; i < cells.size() / 2 && row <= kScreenRows; ++row) {
        const std::size_t n = std::min<std::size_t>(kScreenCols, cells.size() / 2 - i);
        if (row >= 1)
            std::memcpy(g_model.cells[static_cast<std::size_t>(row - 1)].data(), &cells[2 * i],
                        2 * n);
        i += n;
    }
}

void stdout_write(std::string_view s) {
    for (char ch : s) {
        auto c = static_cast<std::uint8_t>(ch);
        if (c == '\n') emit('\r', kWholeScreen, 0x07);
        emit(c, kWholeScreen, 0x07);
    }
}

int stdout_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    stdout_write(text);
    return static_cast<int>(text.size());
}

}  // namespace kelprs
