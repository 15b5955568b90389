// End-to-end test harness: a program run in a pseudo-terminal whose output is read back through a
// terminal emulator (libvterm) into cells, so that a test can look at the screen the way a user of
// xterm would see it, and type keys the way xterm sends them.
//
// A typical test:
//
//     kelprs::test::PtyOptions opts;
//     opts.argv = {KELPRS_EXE};
//     opts.cwd = issue_dir;
//     kelprs::test::PtyTerminal term(opts);                  // 80x25, TERM=xterm-256color, C.UTF-8
//     ASSERT_TRUE(term.wait_for_text("Do you want"));
//     term.type("n");
//     term.press(kelprs::test::Key::Enter);
//     ASSERT_TRUE(term.settle());
//     EXPECT_EQ(term.row_text(1), "...");
//     EXPECT_EQ(term.fg_row(1), "7777...");
//     term.press(kelprs::test::Key::CtrlC);
//     auto status = term.wait_exit();
//     ASSERT_TRUE(status);
//     EXPECT_EQ(status->code, 130);
//     EXPECT_EQ(term.modes(), term.initial_modes());
//
// Rows and columns are 1-based everywhere. Every wait has a timeout and returns false (or nullopt)
// instead of hanging. The harness is single-threaded: the program's output is only read while one
// of the harness's calls runs (any wait, write, press, or pump), so a test that looks at the screen
// should first wait for what it expects, or settle.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/private_folder.hpp"
#include "console/cell.hpp"

namespace kelprs::test {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// Colour numbers of a cell: the PC colour numbers 0-15 (1 blue, 4 red, 6 brown, 7 light grey,
// 8-15 the bright ones), or one of these.
inline constexpr int kDefaultColour = -1;  // the terminal's default foreground or background
inline constexpr int kOtherColour = -2;    // a 256-colour index above 15, or a direct RGB colour

// The PC colour number of an xterm palette index 0-15 (and back: the mapping is its own inverse).
int xterm_to_pc_colour(int xterm_index);

// Changes to an environment: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// The environment a program under test gets: the test's own with `changes` applied, and,
// unless the changes name them, XDG_CONFIG_HOME and XDG_STATE_HOME set to `home` (made here
// when it is not yet), so that a run neither reads the tester's configuration nor writes into
// the tester's home.
std::vector<std::string> test_environment(const EnvChanges& changes,
                                          std::optional<PrivateFolder>& home);

// How to start the program.
struct PtyOptions {
    std::vector<std::string> argv;  // argv[0] without a '/' is searched in the child's PATH
    std::filesystem::path cwd;      // empty: the test's own working directory
    // Changes to the test's environment: a value sets the variable, nullopt removes it. COLUMNS and
    // LINES are removed so that curses asks the terminal for its size, and SSH_CONNECTION so
    // that the reader remembers places as it does outside SSH. XDG_CONFIG_HOME and
    // XDG_STATE_HOME, unless named here, are a private folder of the run's own, removed with it.
    EnvChanges env = {{"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"},
                      {"LC_ALL", "C.UTF-8"},      {"COLUMNS", std::nullopt},
                      {"LINES", std::nullopt},    {"SSH_CONNECTION", std::nullopt}};
    int rows = 25;
    int cols = 80;
    // The window's size in pixels as the pty reports it; 0: not said.
    int x_pixels = 0, y_pixels = 0;
    // Whether the emulator answers the program's questions (device attributes, cursor position)
    // as a terminal does; a test that answers them itself turns this off.
    bool answer_queries = true;
};

// How the program ended.
struct ExitStatus {
    int code = -1;   // exit status when it exited, -1 when a signal killed it
    int signal = 0;  // the signal that killed it, 0 when it exited
    bool exited() const { return signal == 0; }
    // The shell's $? for it: the code, or 128 + the signal.
    int shell_status() const { return exited() ? code : 128 + signal; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& s);

// The terminal modes of the pty, as far as `stty -g` shows them.
struct TermModes {
    tcflag_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
    std::array<cc_t, NCCS> cc{};
    static TermModes from(const termios& t);
    // Exactly the line `stty -g` prints for these modes (without the newline).
    std::string stty_g() const;
    friend bool operator==(const TermModes&, const TermModes&) = default;
};
std::ostream& operator<<(std::ostream& os, const TermModes& m);

// One cell of the emulated screen.
struct ScreenCell {
    std::string glyph = " ";  // UTF-8; " " for a blank cell, "" for the right half of a wide glyph
    int fg = kDefaultColour;  // PC colour number, kDefaultColour or kOtherColour
    int bg = kDefaultColour;
    bool bold = false, blink = false, reverse = false, underline = false;
};

struct CursorPos {
    int row = 1, col = 1;
    friend bool operator==(const CursorPos&, const CursorPos&) = default;
};
std::ostream& operator<<(std::ostream& os, const CursorPos& p);

// Keys as xterm sends them. The cursor keys follow the program's cursor key mode (DECCKM, which
// curses switches on with the keypad): "\e[A" normally, "\eOA" in application mode.
enum class Key {
    F1,
    F2,
    F3,
    F4,
    F5,  // \eOP \eOQ \eOR \eOS \e[15~
    Up,
    Down,
    Left,
    Right,
    PgUp,
    PgDn,  // \e[5~ \e[6~
    Home,
    End,
    Enter,      // \r
    Esc,        // \e
    Backspace,  // \x7f
    Tab,        // \t
    CtrlC,      // \x03
    CtrlZ,      // \x1a
};

class PtyTerminal {
  public:
    // Opens a pty of the given size, starts the program in it as a session leader with the pty
    // as its controlling terminal, and sets up the emulator. Throws std::system_error when the
    // pty cannot be made or the program cannot be started (not found, not executable).
    explicit PtyTerminal(const PtyOptions& options);
    // Kills what is left of the program (its whole process group) and closes the pty.
    ~PtyTerminal();
    PtyTerminal(PtyTerminal&&) noexcept;
    PtyTerminal& operator=(PtyTerminal&&) noexcept;
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    pid_t pid() const;

    // --- Input ---
    // Writes bytes to the program as typed (text is sent as its UTF-8 bytes).
    void write(std::string_view bytes);
    void type(std::string_view text) { write(text); }
    // Sends a key as xterm would, honouring the program's cursor key mode.
    void press(Key key);
    // The bytes press(key) would send now.
    std::string key_bytes(Key key) const;

    // --- Output ---
    // Reads what the program has written, waiting at most `wait` for the first byte; returns the
    // number of bytes read. Terminal queries the program makes are answered.
    std::size_t pump(Millis wait = 0ms);
    // Waits until the predicate holds for the screen (checked after each read). False on timeout.
    bool wait_until(const std::function<bool(const PtyTerminal&)>& pred, Millis timeout = 5s);
    // Waits until the text appears on one row of the screen.
    bool wait_for_text(std::string_view text, Millis timeout = 5s);
    // Waits until the program has written nothing for `quiet`. False when it kept writing until
    // the timeout.
    bool settle(Millis quiet = 150ms, Millis timeout = 5s);

    // Bytes received from the program in all, and since the last mark().
    std::uint64_t bytes_received() const;
    void mark();
    std::uint64_t bytes_since_mark() const;
    // The bytes themselves, as the program wrote them (kept from the start until the first
    // mark(), then from each mark on).
    const std::string& output_since_mark() const;

    // --- Screen ---
    int rows() const;
    int cols() const;
    ScreenCell cell(int row, int col) const;       // throws std::out_of_range outside the screen
    std::string row_text(int row) const;           // the row's glyphs, full width
    std::vector<std::string> screen_text() const;  // every row, trailing blanks removed
    bool contains(std::string_view text) const;    // on one row
    // The whole screen as numbered rows with the cursor, for failure messages:
    // EXPECT_TRUE(t.wait_for_text("...")) << t.screen_dump();
    std::string screen_dump() const;
    // Per-cell colour maps of a row: one character per cell, '0'-'9' 'A'-'F' for PC colours,
    // '.' for the default colour, '*' for any other colour. Reverse video is not applied.
    std::string fg_row(int row) const;
    std::string bg_row(int row) const;
    CursorPos cursor() const;
    bool cursor_visible() const;
    bool alt_screen() const;       // the alternate screen is shown
    bool mouse_reporting() const;  // the program asked for mouse reports (clicks, wheel)
    int bells() const;             // bells rung so far

    // The top-left 80x25 cells as the PC would hold them: the glyph's code page 437 byte ('?'
    // when it has none) and an attribute byte. The default foreground counts as 7, the default
    // background as 0; reverse swaps them; bold brightens a dark foreground; blink sets bit 7.
    kelprs::CellGrid to_cell_grid() const;
    // The same for the 80x25 cells whose top-left one is at row `top`, column `left`.
    kelprs::CellGrid to_cell_grid(int top, int left) const;
    // Saves to_cell_grid() as an 80x25 binary art file (4000 bytes: character, attribute).
    void save_art(const std::filesystem::path& file) const;

    // --- Terminal and process ---
    // The pty's modes now, and as they were before the program started.
    TermModes modes() const;
    const TermModes& initial_modes() const;
    // Resizes the pty and the emulated screen; the program receives SIGWINCH.
    void resize(int rows, int cols);
    // Gives the pty a size (in cells and, where not 0, pixels) as a terminal reports it, leaving
    // the emulated screen as it is and reading nothing: for sizes no emulator could hold, and for
    // a terminal that has stopped reading.
    void set_pty_size(int rows, int cols, int x_pixels = 0, int y_pixels = 0);
    // Closes the terminal as a user closing the window would: the program gets SIGHUP. After
    // this nothing more is read, and modes() is no longer available.
    void close_master();
    void send_signal(int sig);
    // True until the program has been reaped.
    bool running();
    // Waits for the program to end, reading its output meanwhile (so the screen shows all it
    // wrote). nullopt on timeout. Once reaped, returns the same status again.
    std::optional<ExitStatus> wait_exit(Millis timeout = 5s);
    // The same without reading anything the program writes: a terminal that has stopped reading.
    std::optional<ExitStatus> wait_exit_unread(Millis timeout = 5s);
    // The program's peak resident memory so far (VmHWM), in KiB; nullopt once it has ended.
    std::optional<long> peak_resident_kib() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelprs::test
