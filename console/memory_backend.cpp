/*
 * Stands in for a terminal in tests. getch pulls keys from the keys deque, which type, press,
 * click and wheel fill. Each present copies the model's grid and cursor into public fields and
 * adds its scroll and bell counts to running totals. terminate throws ProgramExit, so the test
 * goes on after the program ends.
 */
#include "console/memory_backend.hpp"

#include <memory>

#include "base/cp437.hpp"
#include "console/console.hpp"

namespace kelprs {

void MemoryBackend::present(ConsoleModel& model) {
    shown = model.cells;
    cursor_visible = model.cursor_visible;
    cursor_x = model.cx;
    cursor_y = model.cy;
    // The totals grow across presents; the model's counters are zeroed so that the next present
    // adds only what happened since.
    scrolls += model.scroll_count;
    model.scroll_count = 0;
    model.scroll_overflow = false;
    bells += model.bells;
    model.bells = 0;
    ++presents;
}

int MemoryBackend::read_key() {
    if (keys.empty()) throw KeysExhausted{};
    int key = keys.front();
    keys.pop_front();
    return key;
}

void MemoryBackend::terminate(int status, std::string_view message) {
    stdout_text += message;
    console_run_at_end();
    throw ProgramExit{status, std::string(message)};
}

MemoryBackend& MemoryBackend::type(std::string_view bytes) {
    // The cast goes through unsigned char, so byte 0xE9 goes in as key 233, not as a negative
    // number.
    for (char c : bytes) keys.push_back(static_cast<unsigned char>(c));
    return *this;
}

MemoryBackend& MemoryBackend::press(int scan_code) {
    keys.push_back(kExtendedKey | scan_code);
    return *this;
}

MemoryBackend& MemoryBackend::click(int col, int row) {
    keys.push_back(mouse_click(col, row));
    return *this;
}

MemoryBackend& MemoryBackend::wheel(bool up) {
    return press(up ? scan::Up : scan::Down);
}

MemoryBackend& open_memory_console() {
    auto backend = std::make_unique<MemoryBackend>();
    // The reference is taken before ownership moves into the console; it stays good until the
    // console drops the back end.
    MemoryBackend& ref = *backend;
    console_open(std::move(backend));
    return ref;
}

std::string dump_glyphs(const CellGrid& grid, int row) {
    std::string out;
    for (const Cell& cell : grid[static_cast<std::size_t>(row - 1)])
        append_utf8(out, cp437_to_unicode(cell.ch));
    return out;
}

std::string dump_fg(const CellGrid& grid, int row) {
    std::string out;
    for (const Cell& cell : grid[static_cast<std::size_t>(row - 1)])
        out += "0123456789ABCDEF"[attr_fg(cell.attr)];
    return out;
}

std::string dump_bg(const CellGrid& grid, int row) {
    std::string out;
    for (const Cell& cell : grid[static_cast<std::size_t>(row - 1)])
        out += "0123456789ABCDEF"[attr_bg(cell.attr) + (attr_blink(cell.attr) ? 8 : 0)];
    return out;
}

std::vector<std::string> dump_screen(const CellGrid& grid) {
    std::vector<std::string> rows;
    for (int row = 1; row <= kScreenRows; ++row) rows.push_back(dump_glyphs(grid, row));
    return rows;
}

}  // namespace kelprs
