// The terminal back end on ncursesw, shared by its parts: the output and the terminal's life
// (terminal_backend.cpp) and the keys (terminal_keys.cpp). Only the console's own files include
// this header.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.hpp"
#include "console/cell.hpp"
#include "console/cp437_writer.hpp"
#include "console/terminal.hpp"
#include "console/terminal_keys.hpp"

#include <termios.h>

#define NCURSES_NOMACROS 1
#include <curses.h>
#include <term.h>
// terminfo names its capabilities as macros; this one clashes with the model.
#undef cursor_visible

namespace kelprs {

// A terminal's size in cells, as it reports it.
struct TerminalSize {
    int rows = 0, cols = 0;
};

// Curses reads the terminal's size itself whenever it comes back from shell mode (at the start,
// and after every companion program) and lets LINES and COLUMNS overrule it: while curses has
// the terminal they hold the size the reader gave curses, so that a terminal larger than any
// screen never chooses what curses allocates. A program started meanwhile gets them as they were.
class CursesSizeVariables {
  public:
    void set(int rows, int cols);
    void restore();
    ~CursesSizeVariables() { restore(); }

  private:
    static constexpr std::array<const char*, 2> kNames = {"LINES", "COLUMNS"};
    std::array<std::optional<std::string>, 2> old_;
    bool saved_ = false;
};

// The idle limit's hold on output. A terminal whose client has stopped reading (or whose output
// was stopped) holds a write for ever; once the idle time is over, output that has not gone out
// for a second is dropped, so that the idle end comes all the same. Without an idle limit
// nothing is dropped. One terminal per process (a timer signal does the watching).
class OutputDeadline {
  public:
    // Watches writes to `out_fd`.
    void open(int out_fd);
    // The idle time starts again now (a key was taken); zero: no limit.
    void start(std::chrono::milliseconds limit);
    // Marks a write to the terminal for as long as it lives.
    class Writing {
      public:
        Writing();
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
    };
};

class TerminalBackend final : public Backend {
  public:
    explicit TerminalBackend(Charset charset) : cp437_(charset == Charset::cp437) {
        made_cells_.reserve(256);
    }
    bool open(std::string& why);
    ~TerminalBackend() override;

    void present(ConsoleModel& model) override;
    void present_before_key(ConsoleModel& model) override;
    int read_key() override;
    void set_idle_limit(std::chrono::milliseconds limit) override {
        idle_limit_ = limit;
        idle_deadline_.start(limit);
    }
    void suspend() override;
    void resume() override;
    void mouse(bool on) override;
    [[noreturn]] void terminate(int status, std::string_view message) override;

  private:
    // Gives the terminal back; `clear_own_screen` clears a terminal that has no alternate
    // screen.
    void restore(bool clear_own_screen);
    void arm_abort_restore(const termios& found);
    // The screen is not shown: the terminal is smaller than it, or larger than any screen.
    bool cut_off() const { return oversize_ || LINES < kScreenRows || COLS < kScreenCols; }
    TerminalSize terminal_size() const;
    static TerminalSize curses_size(TerminalSize size);
    void apply_size(TerminalSize size);
    void place_screen();
    void paint_margins(int first_row, int last_row);
    void apply_mouse();
    int screen_key(int key);
    bool keys_waiting();
    void handle_resize();
    cchar_t curses_cell(Cell cell);
    void draw_row(int row, const CellRow& cells);
    void apply_scroll(const ScrollEvent& ev);
    void show_size_notice();
    void forget_screen();
    attr_t attrs_of(std::uint8_t attr, short& pair);
    short pair_of_eight(int fg, int bg);

    SCREEN* screen_ = nullptr;
    bool active_ = false;  // curses owns the terminal
    bool utf8_ = false;
    bool cp437_ = false;  // cells go out as code page 437 bytes through cp437_writer_
    TerminalKeys keys_;
    int lookahead_ = kNoKey;        // a key taken to see whether keys are waiting
    bool present_pending_ = false;  // the model changed while keys were waiting
    OutputDeadline idle_deadline_;
    CursesSizeVariables size_variables_;
    TerminalSize real_size_;  // the terminal's own size, also where curses was not given it
    bool oversize_ = false;   // beyond kMostTerminalCells: curses was given a small size
    Cp437Writer cp437_writer_;
    std::string cp437_out_;
    int colors_ = 0;  // 0 (none), 8 or 16
    // The curses cells made so far, found through an open-addressed table of their keys: the
    // reader's screens use a few hundred (character, attribute) pairs, so a small table and only
    // the cells in use keep this to a few pages. An issue's picture of more distinct cells than
    // the table holds empties it, and its cells are made again.
    struct MadeCell {
        std::uint16_t key;
        cchar_t cc;
    };
    static constexpr std::size_t kMadeCellsMax = 768;
    std::array<std::uint16_t, 1024> made_slot_{};  // 1 + index into made_cells_, 0: free
    std::vector<MadeCell> made_cells_;
    std::array<short, 64> eight_pairs_{};  // pair of each 8-colour combination, 0: none yet
    short next_pair_ = 1;
    CellGrid shown_{};                       // what the terminal shows of the model
    std::array<bool, kScreenRows> known_{};  // the terminal's row is what shown_ holds
    int cursor_state_ = -1;
    ConsoleModel* model_ = nullptr;
    std::chrono::milliseconds idle_limit_{0};  // zero: wait for a key for ever
    // In a terminal larger than 80x25 the screen stands centred, with blank black margins.
    int left_ = 0, top_ = 0;  // terminal column and row of the screen's top-left cell
    bool margins_known_ = false;
    bool mouse_wanted_ = false;
    bool mouse_asked_ = false;  // curses' mouse was ever switched on
    std::string entry_note_;    // told on standard error once the terminal is given back
};

}  // namespace kelprs
