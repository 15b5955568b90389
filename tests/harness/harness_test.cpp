// Self-tests of the pty harness, with small shell scripts standing in for the reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "console/memory_backend.hpp"
#include "harness/pty_terminal.hpp"

namespace kelprs::test {
namespace {

// Runs the script under /bin/sh -c while keeping every other option the caller set (cwd, env,
// size), so tests can combine a script with their own PtyOptions.
PtyTerminal run_sh(const std::string& script, PtyOptions opts = {}) {
    opts.argv = {"/bin/sh", "-c", script};
    return PtyTerminal(opts);
}

// Waits for the end of a script and returns the screen as it then stands.
void finish(PtyTerminal& t) {
    // With no timeout given, wait_exit returns an empty optional only if the script is still
    // running when it gives up. Being gtest ASSERTs in a void helper, a failure here ends only
    // finish, not the calling test.
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << "script still running";
    // ExitStatus holds the exit code first and the signal second; a signalled exit reads {-1,
    // signal} in the cases further down.
    ASSERT_EQ(*status, (ExitStatus{0, 0}));
}

TEST(PtyHarness, ColoursAndAttributesReadBackAsPcColours) {
    // Each letter gets one SGR setting: red, then green background, bold blue, bright yellow on
    // magenta, a 256-colour index, blink+reverse cyan on black, and bright white on bright blue.
    // The letter n ends the line with default colours.
    auto t = run_sh(R"(printf '\033[31mR\033[42mG\033[0m\033[1;34mB\033[0m\033[93;45mY\033[0m)"
                    R"(\033[38;5;200mX\033[0m\033[5;7;36;40mZ\033[0m\033[97;104mW\033[0mn')");
    finish(t);
    struct Expect {
        int col;
        const char* glyph;
        int fg, bg;
        bool bold, blink, reverse;
    };
    // The harness reports colours in PC numbering, so ANSI red (31) reads as 4, bright yellow (93)
    // as 14, and bright blue background (104) as 9. A 256-colour index has no PC number and reads
    // as kOtherColour.
    const Expect cases[] = {
        {1, "R", 4, kDefaultColour, false, false, false},
        {2, "G", 4, 2, false, false, false},
        {3, "B", 1, kDefaultColour, true, false, false},
        {4, "Y", 14, 5, false, false, false},
        {5, "X", kOtherColour, kDefaultColour, false, false, false},
        {6, "Z", 3, 0, false, true, true},
        {7, "W", 15, 9, false, false, false},
        {8, "n", kDefaultColour, kDefaultColour, false, false, false},
        {9, " ", kDefaultColour, kDefaultColour, false, false, false},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(e.glyph);
        ScreenCell c = t.cell(1, e.col);
        EXPECT_EQ(c.glyph, e.glyph);
        EXPECT_EQ(c.fg, e.fg);
        EXPECT_EQ(c.bg, e.bg);
        EXPECT_EQ(c.bold, e.bold);
        EXPECT_EQ(c.blink, e.blink);
        EXPECT_EQ(c.reverse, e.reverse);
    }
    // One character per column: a hex digit for a colour, '*' for kOtherColour and '.' for the
    // default. Column 9 onward is blank and default.
    EXPECT_EQ(t.fg_row(1).substr(0, 10), "441E*3F...");
    EXPECT_EQ(t.bg_row(1).substr(0, 10), ".2.5.09...");

    // As the PC holds them: defaults 7 on 0, bold brightens, reverse swaps, blink is bit 7.
    CellGrid grid = t.to_cell_grid();
    // Traced through the grid: B's fg 1 becomes 9 with bold, X's other colour falls back to 7, Z
    // swaps to fg 0 on bg 3 and blink adds 8 to give B, and W's background 9 reads as 1.
    EXPECT_EQ(dump_fg(grid, 1).substr(0, 9), "449E70F77");
    EXPECT_EQ(dump_bg(grid, 1).substr(0, 9), "02050B100");
}

TEST(PtyHarness, BoxDrawingGlyphsMapBackToCodePage437) {
    auto t = run_sh(R"(printf '┌─┐░▒▓█\n└─┘€ é\n')");
    finish(t);
    // Each of the seven box and shade glyphs is three UTF-8 bytes, so 3 * 7 + 1 covers them plus
    // the trailing blank.
    EXPECT_EQ(t.row_text(1).substr(0, 3 * 7 + 1), "┌─┐░▒▓█ ");
    EXPECT_EQ(t.cell(2, 4).glyph, "€");
    // Column 5 is the space between € and é.
    EXPECT_EQ(t.cell(2, 5).glyph, " ");

    auto file =
        std::filesystem::temp_directory_path() / ("harness-art-" + std::to_string(getpid()));
    t.save_art(file);
    std::ifstream in(file, std::ios::binary);
    std::string art((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    // 80 columns by 25 rows, with a character byte and an attribute byte per cell: 80 * 25 * 2 =
    // 4000.
    ASSERT_EQ(art.size(), 4000u);
    auto ch = [&](int row, int col) {
        return static_cast<unsigned char>(
            art[static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2)]);
    };
    auto attr = [&](int row, int col) {
        return static_cast<unsigned char>(
            art[static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2 + 1)]);
    };
    const unsigned char row1[] = {0xDA, 0xC4, 0xBF, 0xB0, 0xB1, 0xB2, 0xDB, ' '};
    for (int col = 1; col <= 8; ++col) EXPECT_EQ(ch(1, col), row1[col - 1]) << "col " << col;
    EXPECT_EQ(ch(2, 1), 0xC0);
    EXPECT_EQ(ch(2, 4), '?');  // no code page 437 glyph
    EXPECT_EQ(ch(2, 6), 0x82);
    EXPECT_EQ(ch(25, 80), ' ');
    // A cell written with no colour settings holds the PC default attribute, grey on black.
    EXPECT_EQ(attr(1, 1), 0x07);
}

TEST(PtyHarness, CursorAndAlternateScreenFollowTheProgram) {
    // Echo is off so the Enter presses add nothing to the screen. tput cup counts from zero, so
    // row 4, column 9 is (5, 10) here, and after "alt" the cursor stands at (5, 13).
    auto t = run_sh(
        "stty -echo; printf 'main'; tput smcup; tput civis; tput cup 4 9; printf alt; read x;"
        " tput rmcup; tput cnorm; read x");
    ASSERT_TRUE(t.wait_for_text("alt")) << t.screen_dump();
    EXPECT_TRUE(t.alt_screen());
    EXPECT_FALSE(t.cursor_visible());
    EXPECT_EQ(t.cursor(), (CursorPos{5, 13}));
    EXPECT_EQ(t.row_text(5).substr(9, 3), "alt");
    EXPECT_FALSE(t.contains("main"));

    t.press(Key::Enter);
    // Waiting only for the alternate screen to end is not enough, so settle lets the rest of the
    // output from rmcup and cnorm arrive before the checks.
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return !s.alt_screen(); }));
    ASSERT_TRUE(t.settle());
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.screen_text()[0], "main");
    EXPECT_FALSE(t.contains("alt"));
    // Leaving the alternate screen brings back the main screen's cursor, just after "main".
    EXPECT_EQ(t.cursor(), (CursorPos{1, 5}));
    t.press(Key::Enter);
    finish(t);
}

TEST(PtyHarness, KeysAreSentAsXtermSendsThem) {
    // key_bytes only encodes a key and needs nothing from the program, so a sleeping child is
    // enough.
    auto t = run_sh("exec sleep 30");
    const std::pair<Key, std::string_view> cases[] = {
        {Key::F1, "\x1bOP"},      {Key::F2, "\x1bOQ"},    {Key::F3, "\x1bOR"},
        {Key::F4, "\x1bOS"},      {Key::F5, "\x1b[15~"},  {Key::Up, "\x1b[A"},
        {Key::Down, "\x1b[B"},    {Key::PgUp, "\x1b[5~"}, {Key::PgDn, "\x1b[6~"},
        {Key::Enter, "\r"},       {Key::Esc, "\x1b"},     {Key::CtrlC, "\x03"},
        {Key::Backspace, "\x7f"},
    };
    for (const auto& [key, bytes] : cases)
        EXPECT_EQ(t.key_bytes(key), bytes) << "key " << static_cast<int>(key);
}

TEST(PtyHarness, CursorKeysFollowTheKeypadModeAndQueriesAreAnswered) {
    // The program switches the keypad on as curses does, reads a key, switches it off, reads
    // another, then asks for the cursor position; each answer is shown by od.
    auto t = run_sh(
        "stty raw -echo; tput smkx; head -c 3 | od -An -c; tput rmkx; head -c 3 | od -An -c;"
        " printf '\\033[9;7H\\033[6n'; head -c 6 | od -An -c; stty sane");
    // Each press waits for the output to settle first, so the keypad mode the script just set is
    // already in effect when the key is encoded.
    ASSERT_TRUE(t.settle());
    t.press(Key::Up);
    ASSERT_TRUE(t.wait_for_text("033   O   A"));
    ASSERT_TRUE(t.settle());
    t.press(Key::Down);
    ASSERT_TRUE(t.wait_for_text("033   [   B"));
    ASSERT_TRUE(t.wait_for_text("033   [   9   ;   7   R"));
    finish(t);
}

TEST(PtyHarness, ExitStatusAndSignals) {
    struct Case {
        const char* name;
        const char* script;
        std::function<void(PtyTerminal&)> act;
        ExitStatus expect;
    };
    const Case cases[] = {
        {"exit code", "exit 3", [](PtyTerminal&) {}, {3, 0}},
        {"killed by itself", "kill -TERM $$", [](PtyTerminal&) {}, {-1, SIGTERM}},
        {"Ctrl-C", "exec sleep 30", [](PtyTerminal& t) { t.press(Key::CtrlC); }, {-1, SIGINT}},
        {"SIGTERM", "exec sleep 30", [](PtyTerminal& t) { t.send_signal(SIGTERM); }, {-1, SIGTERM}},
        {"terminal closed",
         "exec sleep 30",
         [](PtyTerminal& t) { t.close_master(); },
         {-1, SIGHUP}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = run_sh(c.script);
        c.act(t);
        auto status = t.wait_exit();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, c.expect);
        EXPECT_FALSE(t.running());
    }

    auto t = run_sh("exec sleep 30");
    // A 100 ms timeout returns nullopt while the child still runs, and leaves it running.
    EXPECT_EQ(t.wait_exit(100ms), std::nullopt);
    EXPECT_TRUE(t.running());
    EXPECT_EQ(t.cell(1, 1).glyph, " ");
}

TEST(PtyHarness, StartFailuresThrow) {
    // The terminal is built and destroyed at once, so only a throw from starting can reach
    // EXPECT_THROW.
    auto start = [](std::vector<std::string> argv, std::filesystem::path cwd = {}) {
        PtyOptions opts;
        opts.argv = std::move(argv);
        opts.cwd = std::move(cwd);
        PtyTerminal t(opts);
    };
    EXPECT_THROW(start({"/nonexistent/program"}), std::system_error);
    EXPECT_THROW(start({"no-such-program-here"}), std::system_error);
    EXPECT_THROW(start({"/bin/sh"}, "/nonexistent"), std::system_error);
}

TEST(PtyHarness, WorkingDirectoryEnvironmentAndSize) {
    PtyOptions opts;
    opts.cwd = "/tmp";
    opts.env["KELPRS_PROBE"] = "yes";
    // COLUMNS is expected to be absent from the child's environment, while TERM and LC_ALL get the
    // harness's values.
    auto t = run_sh(R"(printf '%s|%s|%s|%s|%s\n' "$PWD" "$TERM" "$LC_ALL" "$KELPRS_PROBE" )"
                    R"("${COLUMNS-unset}"; stty size; tty -s && echo tty)",
                    opts);
    finish(t);
    EXPECT_EQ(t.screen_text()[0], "/tmp|xterm-256color|C.UTF-8|yes|unset");
    EXPECT_EQ(t.screen_text()[1], "25 80");
    EXPECT_EQ(t.screen_text()[2], "tty");

    PtyOptions no_term;
    // A nullopt value removes the variable from the child's environment instead of setting it.
    no_term.env["TERM"] = std::nullopt;
    auto u = run_sh(R"(echo "${TERM-unset}"; read x; stty size)", no_term);
    ASSERT_TRUE(u.wait_for_text("unset"));
    // The script is blocked in read here, so the stty size run after Enter sees the new size.
    u.resize(20, 60);
    EXPECT_EQ(u.rows(), 20);
    EXPECT_EQ(u.cols(), 60);
    u.press(Key::Enter);
    finish(u);
    EXPECT_TRUE(u.contains("20 60"));
}

TEST(PtyHarness, TerminalModesAsSttyShowsThemAndTheirRestoreIsSeen) {
    PtyOptions wide;
    // 200 columns keep each long stty -g line on a single row, so screen_text()[0] and [1] each
    // hold a whole line.
    wide.cols = 200;
    // What stty -g prints for the fresh pty and after raw mode, against the harness's reading.
    auto t = run_sh("stty -g; stty raw -echo; stty -g; read x", wide);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return !s.screen_text()[1].empty(); }));
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.screen_text()[0], t.initial_modes().stty_g());
    EXPECT_EQ(t.screen_text()[1], t.modes().stty_g());
    EXPECT_NE(t.modes(), t.initial_modes());
    // Raw mode turns off CR-to-LF translation, so Key::Enter's \r would not end read; a bare
    // newline is written instead.
    t.write("\n");  // raw mode: no CR to LF translation
    finish(t);

    const std::pair<const char*, bool> cases[] = {
        {"stty raw -echo", false},
        {"s=$(stty -g); stty raw -echo; stty \"$s\"", true},
    };
    for (const auto& [script, restored] : cases) {
        SCOPED_TRACE(script);
        auto u = run_sh(script);
        finish(u);
        // The modes are taken after exit: leaving raw mode set differs from the start, while
        // restoring the saved stty -g string matches it again.
        EXPECT_EQ(u.modes() == u.initial_modes(), restored);
    }
}

TEST(PtyHarness, BytesAreCountedInAllAndSinceAMark) {
    // With echo off, the Enter press adds no bytes, so the counts are exactly the 10 digits and
    // then the 26 letters.
    auto t = run_sh("stty -echo; printf 0123456789; read x; printf abcdefghijklmnopqrstuvwxyz");
    ASSERT_TRUE(t.wait_for_text("0123456789"));
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(t.bytes_received(), 10u);
    // mark starts the since-mark count at zero, while bytes_received keeps the total (10 + 26 =
    // 36).
    t.mark();
    t.press(Key::Enter);
    finish(t);
    EXPECT_EQ(t.bytes_since_mark(), 26u);
    EXPECT_EQ(t.bytes_received(), 36u);
}

}  // namespace
}  // namespace kelprs::test
