// An in-memory back end for tests: scripted keys in, the presented grid out.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.hpp"

namespace kelprs {

// Thrown by read_key when the script has no keys left, so that a test can stop a level that
// would otherwise wait for ever.
struct KeysExhausted {};
// Thrown by terminate instead of ending the process.
struct ProgramExit {
    int status;
    std::string message;
};

class MemoryBackend : public Backend {
  public:
    std::deque<int> keys;
    std::string stdout_text;  // what terminate wrote to standard output
    CellGrid shown{};         // the grid as last presented
    bool cursor_visible = true;
    int cursor_x = 1, cursor_y = 1;
    int presents = 0, suspends = 0, resumes = 0, bells = 0, scrolls = 0;
    bool mouse_on = false;

    void present(ConsoleModel& model) override;
    int read_key() override;
    void suspend() override { ++suspends; }
    void resume() override { ++resumes; }
    void mouse(bool on) override { mouse_on = on; }
    [[noreturn]] void terminate(int status, std::string_view message) override;

    // Script helpers: bytes as typed, and extended keys by scan code.
    MemoryBackend& type(std::string_view bytes);
    MemoryBackend& press(int scan_code);
    // The mouse as the terminal back end reports it: a left click at a screen cell, and a wheel
    // step (the arrow key it stands for).
    MemoryBackend& click(int col, int row);
    MemoryBackend& wheel(bool up);
};

// Installs a fresh MemoryBackend as the console's back end and returns it.
MemoryBackend& open_memory_console();

// Screen dumps of a grid: rows as UTF-8 glyphs, and per-cell colour maps as hex digits.
std::string dump_glyphs(const CellGrid& grid, int row);      // row 1-25
std::string dump_fg(const CellGrid& grid, int row);          // "F" = 15 ...
std::string dump_bg(const CellGrid& grid, int row);          // "0"-"7", "8"-"F" blink
std::vector<std::string> dump_screen(const CellGrid& grid);  // 25 glyph rows

}  // namespace kelprs
