// The console operations on the cell model: each case runs a few operations on a screen whose
// rows 1-6, columns 1-10, hold the row's letter (a-f), then compares every row and the cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/memory_backend.hpp"

namespace kelprs {
namespace {

// Light green on red, so that cells written in another attribute stand out.
constexpr std::uint8_t kFillAttr = 0x4A;

// Expected right-trimmed text of a row on the filled screen: rows 1-6 hold ten copies of their
// letter (row 3 gives "cccccccccc"), and any later row must trim to the empty string.
std::string filled_row(int row) {
    return row <= 6 ? std::string(10, static_cast<char>('a' + row - 1)) : std::string();
}

// Cells are indexed from 0, so screen row r, column c is cells[r-1][c-1]. The backend is returned
// so that a test can inspect what was presented to it.
MemoryBackend& open_filled_console() {
    MemoryBackend& backend = open_memory_console();
    for (int row = 1; row <= 6; ++row)
        for (int col = 1; col <= 10; ++col)
            console_model().cells[row - 1][col - 1] =
                Cell{static_cast<std::uint8_t>('a' + row - 1), kFillAttr};
    return backend;
}

// Trailing blanks are stripped so that table rows need not spell out the unfilled columns; a row
// cleared to blanks compares as "".
std::string trimmed_row(int row) {
    std::string text = dump_glyphs(console_model().cells, row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// resize pads with spaces or cuts to exactly width, so pad("", 79) + "X" puts X in column 80.
std::string pad(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// The window of most cases: columns 3-8, rows 2-5.
void win() {
    // The arguments are left, top, right, bottom, the same order as kWin; the refused cases below
    // confirm this (left 4 > right 3 is refused).
    window(3, 2, 8, 5);
}
constexpr Rect kWin{3, 2, 8, 5};

// A table entry: operations to run on the filled screen and the complete state expected
// afterwards.
struct Case {
    const char* name;
    std::function<void()> ops;
    // Keyed by screen row 1-25; any row not listed must equal filled_row.
    std::map<int, std::string> rows;  // rows that differ from the filled screen, right-trimmed
    // Compared with m.cx and m.cy, while gotoxy is window-relative: win(), gotoxy(6, 4) expects 8,
    // 5.
    int x, y;                         // cursor in screen coordinates
    // A case that never calls window expects the model's win to equal a value-initialized Rect.
    Rect window = {};
    // Checked in order by area and direction; up marks a scroll of the contents toward the top.
    std::vector<ScrollEvent> scrolls = {};
    int bells = 0;
    // Hex digits, one per column from column 1, compared only over the string's length. kFillAttr
    // 0x4A shows as foreground A on background 4, and column 11, outside the fill, shows 7 on 0.
    std::map<int, std::string> fg = {}, bg = {};  // colour maps, compared from column 1
};

// Each ops lambda chains its calls with the comma operator. Example: in ClrscrBlanksWindow,
// textcolor(14) and textbackground(1) turn columns 3-8 of rows 2-5 into E on 1, and rows 1 and 6
// keep A on 4.
const std::vector<Case> kCases = {
    {"WindowTakenCursorTopLeft", [] { win(); }, {}, 3, 2, kWin},
    {"WindowOfBottomRightCellWritesIt",
     [] { window(80, 25, 80, 25), putch('X'); },
     {{25, pad("", 79) + "X"}},
     80,
     25,
     {80, 25, 80, 25}},
    {"GotoxyIsWindowRelative", [] { win(), gotoxy(6, 4); }, {}, 8, 5, kWin},
    {"PutglyphShowsControlBytesAndWraps",
     [] { window(1, 1, 3, 1), putglyph('\n'), putglyph('\r'), putglyph(7), putglyph('x'); },
     {{1, "x\u266A\u2022aaaaaaa"}},
     2,
     1,
     {1, 1, 3, 1}},
    {"GotoxyOutsideOneRowWindowIgnored",
     [] { window(1, 3, 80, 3), cputs("ab"), gotoxy(1, 3), putch('X'); },
     {{3, "abXccccccc"}},
     4,
     3,
     {1, 3, 80, 3}},
    {"ClrscrBlanksWindowInCurrentAttribute",
     [] { win(), textcolor(14), textbackground(1), gotoxy(2, 2), clrscr(); },
     {{2, "bb      bb"}, {3, "cc      cc"}, {4, "dd      dd"}, {5, "ee      ee"}},
     3,
     2,
     kWin,
     {},
     0,
     {{1, "AAAAAAAAAA7"}, {2, "AAEEEEEEAA7"}, {5, "AAEEEEEEAA7"}, {6, "AAAAAAAAAA7"}},
     {{1, "44444444440"}, {2, "44111111440"}, {5, "44111111440"}, {6, "44444444440"}}},
    {"ClrscrWholeScreen",
     [] { textbackground(2), clrscr(); },
     {{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}},
     1,
     1,
     {},
     {},
     0,
     {{1, std::string(80, '7')}},
     {{1, std::string(80, '2')}, {25, std::string(80, '2')}}},
    {"ClreolToWindowEdgeCursorStays",
     [] { win(), gotoxy(3, 2), textbackground(3), clreol(); },
     {{3, "cccc    cc"}},
     5,
     3,
     kWin,
     {},
     0,
     {},
     {{3, "44443333440"}}},
    {"InslineMovesRowsDownKeepsCursorRow",
     [] { win(), gotoxy(1, 2), insline(); },
     {{4, "ddccccccdd"}, {5, "eeddddddee"}},
     3,
     3,
     kWin,
     {{{3, 3, 8, 5}, false}}},
    {"InslineOnTopRow",
     [] { win(), insline(); },
     {{3, "ccbbbbbbcc"}, {4, "ddccccccdd"}, {5, "eeddddddee"}},
     3,
     2,
     kWin,
     {{{3, 2, 8, 5}, false}}},
    {"InslineOnLastRowMovesNothing", [] { win(), gotoxy(2, 4), insline(); }, {}, 4, 5, kWin},
    {"PutchWrapsAtWindowEdge",
     [] { win(), gotoxy(5, 1), cputs("XYZ"); },
     {{2, "bbbbbbXYbb"}, {3, "ccZccccccc"}},
     4,
     3,
     kWin,
     {},
     0,
     {{2, "AAAAAA77AA"}, {3, "AA7AAAAAAA"}},
     {{2, "4444440044"}}},
    {"PutchWrapsAtScreenEdge",
     [] { gotoxy(79, 1), cputs("XYZ"); },
     {{1, pad("aaaaaaaaaa", 78) + "XY"}, {2, "Zbbbbbbbbb"}},
     2,
     2},
    {"LineFeedBelowWindowScrollsIt",
     [] { win(), gotoxy(1, 4), putch(10); },
     {{2, "bbccccccbb"}, {3, "ccddddddcc"}, {4, "ddeeeeeedd"}},
     3,
     5,
     kWin,
     {{kWin, true}},
     0,
     {{2, "AAAAAAAAAA"}}},
    {"WrapPastLastCellScrollsWindow",
     [] { win(), gotoxy(6, 4), putch('X'); },
     {{2, "bbccccccbb"}, {3, "ccddddddcc"}, {4, "ddeeeeeXdd"}, {5, "eeeeeeeXee"}},
     3,
     5,
     kWin,
     {{kWin, true}}},
    {"NewlineReturnOnLastRowScrollsOnce",
     [] { win(), gotoxy(4, 4), cputs("\n\r"); },
     {{2, "bbccccccbb"}, {3, "ccddddddcc"}, {4, "ddeeeeeedd"}},
     3,
     5,
     kWin,
     {{kWin, true}}},
    {"ScrollOfWholeScreen",
     [] { gotoxy(1, 25), cputs("Z\n"); },
     {{1, "bbbbbbbbbb"},
      {2, "cccccccccc"},
      {3, "dddddddddd"},
      {4, "eeeeeeeeee"},
      {5, "ffffffffff"},
      {6, ""},
      {24, "Z"},
      {25, "Z"}},
     2,
     25,
     {},
     {{{1, 1, 80, 25}, true}}},
    {"OneRowWindowKeepsAll80Cells",
     [] { window(1, 3, 80, 3), cputs(std::string(80, 'X')); },
     {{3, std::string(80, 'X')}},
     1,
     3,
     {1, 3, 80, 3}},
    {"NarrowOneRowWindowWritesOverItself",
     [] { window(3, 2, 8, 2), cputs("123456789"); },
     {{2, "bb789456bb"}},
     6,
     2,
     {3, 2, 8, 2}},
    {"BellCountedNothingWritten",
     [] { win(), gotoxy(3, 2), putch(7), putch(7); },
     {},
     5,
     3,
     kWin,
     {},
     2},
    {"BackspaceStopsAtLeftEdgeErasesNothing",
     [] { win(), gotoxy(3, 2), cputs("\b\b\b"); },
     {},
     3,
     3,
     kWin},
    {"LineFeedKeepsColumn", [] { win(), gotoxy(3, 2), putch(10); }, {}, 5, 4, kWin},
    {"CarriageReturnToWindowLeftEdge", [] { win(), gotoxy(3, 2), putch(13); }, {}, 3, 3, kWin},
    {"TabStoredAsGlyph", [] { win(), gotoxy(3, 2), putch(9); }, {{3, "cccc○ccccc"}}, 6, 3, kWin},
    {"CprintfFormatsAtCursor",
     [] { win(), cprintf("%d-%s", 42, "ab"); },
     {{2, "bb42-abbbb"}},
     8,
     2,
     kWin},
    {"CellBlockIgnoresWindowCursorAttribute",
     [] {
         // The window, colour and cursor are set here only so the expectations can show that
         // cellblock_write ignores them; the cursor stays at screen (4, 3).
         win(), textcolor(14), gotoxy(2, 2);
         // Each glyph byte is followed by its attribute: 0x1F gives F on 1 and 0xAE gives E on A,
         // matching the fg and bg maps.
         const std::uint8_t cells[] = {'X', 0x1F, 'Y', 0xAE};
         // Writes 2 cells from column 1 of screen row 2, independent of the cursor.
         cellblock_write(2, cells);
     },
     {{2, "XYbbbbbbbb"}},
     4,
     3,
     kWin,
     {},
     0,
     {{2, "FEAAAAAAAA"}},
     {{2, "1A44444444"}}},
    {"CellBlockDropsCellsBelowRow25",
     [] {
         // 240 cells (80 each of P, Q and R, attribute 0x07) starting at row 24 would reach a row
         // 26, so the R row must be dropped.
         std::vector<std::uint8_t> cells;
         for (char c : {'P', 'Q', 'R'})
             for (int i = 0; i < 80; ++i) cells.insert(cells.end(), {std::uint8_t(c), 0x07});
         cellblock_write(24, cells);
     },
     {{24, std::string(80, 'P')}, {25, std::string(80, 'Q')}},
     1,
     1},
    {"StdoutIgnoresWindowAndAttribute",
     [] { win(), textcolor(14), textbackground(1), gotoxy(5, 2), stdout_write("ABC\nD"); },
     {{3, "ccccccABCc"}, {4, "Dddddddddd"}},
     2,
     4,
     kWin,
     {},
     0,
     {{3, "AAAAAA777A"}, {4, "7AAAAAAAAA"}},
     {{3, "4444440004"}, {4, "0444444444"}}},
    {"StdoutScrollsWholeScreen",
     [] { win(), stdout_write(std::string(23, '\n') + "Z\n"); },
     {{1, "bbbbbbbbbb"},
      {2, "cccccccccc"},
      {3, "dddddddddd"},
      {4, "eeeeeeeeee"},
      {5, "ffffffffff"},
      {6, ""},
      {24, "Z"},
      {25, "Z"}},
     1,
     25,
     kWin,
     {{{1, 1, 80, 25}, true}}},
};

// No state of its own; every case reaches the model through the free functions.
class ConsoleOps : public testing::TestWithParam<Case> {};

TEST_P(ConsoleOps, CellsCursorAndScrolls) {
    const Case& c = GetParam();
    // Reopened for each case, so every expectation is measured from the same filled screen.
    open_filled_console();
    c.ops();
    const ConsoleModel& m = console_model();
    // Every row is checked, not only the listed ones, so a stray write anywhere fails.
    for (int row = 1; row <= kScreenRows; ++row) {
        auto it = c.rows.find(row);
        EXPECT_EQ(trimmed_row(row), it == c.rows.end() ? filled_row(row) : it->second)
            << "row " << row;
    }
    for (const auto& [row, map] : c.fg)
        EXPECT_EQ(dump_fg(m.cells, row).substr(0, map.size()), map) << "foreground row " << row;
    for (const auto& [row, map] : c.bg)
        EXPECT_EQ(dump_bg(m.cells, row).substr(0, map.size()), map) << "background row " << row;
    EXPECT_EQ(m.cx, c.x);
    EXPECT_EQ(m.cy, c.y);
    EXPECT_EQ(m.win, c.window);
    // An ASSERT, so the loop below never indexes past the events the model recorded.
    ASSERT_EQ(m.scroll_count, static_cast<int>(c.scrolls.size()));
    for (std::size_t i = 0; i < c.scrolls.size(); ++i) {
        EXPECT_EQ(m.scrolls[i].area, c.scrolls[i].area) << "scroll " << i;
        EXPECT_EQ(m.scrolls[i].up, c.scrolls[i].up) << "scroll " << i;
    }
    EXPECT_EQ(m.bells, c.bells);
}

// Test names come from Case::name, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleOps, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused window or gotoxy leaves window and cursor as they were.
TEST(ConsoleRefusals, WindowAndGotoxy) {
    struct Args {
        int a, b, c, d;
    };
    // In order: left > right, top > bottom, zero left, zero top, right past 80, bottom past 25,
    // and a start column or row past the screen.
    const Args refused_windows[] = {{4, 2, 3, 5},  {3, 5, 8, 4},  {0, 2, 8, 5},   {3, 0, 8, 5},
                                    {3, 2, 81, 5}, {3, 2, 8, 26}, {81, 2, 81, 5}, {3, 26, 8, 26}};
    for (const Args& a : refused_windows) {
        open_filled_console();
        win();
        // Window position (2, 2) is screen (4, 3); this is what must survive the refused call.
        gotoxy(2, 2);
        window(a.a, a.b, a.c, a.d);
        EXPECT_EQ(console_model().win, kWin) << a.a << "," << a.b << "," << a.c << "," << a.d;
        EXPECT_EQ(console_model().cx, 4);
        EXPECT_EQ(console_model().cy, 3);
    }
    struct Target {
        int x, y;
    };
    // Targets just outside the 6x4 window (column 7, row 5), zero, and negative.
    const Target refused_gotos[] = {{7, 1}, {1, 5}, {0, 1}, {1, 0}, {-1, 2}, {7, 5}};
    for (const Target& t : refused_gotos) {
        open_filled_console();
        win();
        gotoxy(2, 2);
        gotoxy(t.x, t.y);
        // wherex and wherey are window-relative, so they report 2, 2 while cx, cy hold 4, 3.
        EXPECT_EQ(wherex(), 2) << t.x << "," << t.y;
        EXPECT_EQ(wherey(), 2) << t.x << "," << t.y;
    }
}

// textcolor: foreground c & 15, blink bit 7, background kept; textbackground: c & 7, rest kept.
TEST(ConsoleAttribute, TextcolorAndTextbackground) {
    struct Row {
        std::function<void()> ops;
        std::uint8_t attr;
    };
    // Worked numbers: textbackground(2) then textcolor(0x8E) gives E | 0x80 blink | 0x20 = 0xAE; a
    // later textcolor(0x1C) clears the blink, giving 0x2C; textbackground(9) keeps 9 & 7 = 1,
    // giving 0x14; textbackground(0) returns to 0x07.
    const Row rows[] = {
        {[] { textcolor(14); }, 0x0E},
        {[] { textbackground(2), textcolor(0x8E); }, 0xAE},
        {[] { textbackground(2), textcolor(0x8E), textcolor(0x1C); }, 0x2C},
        {[] { textcolor(31); }, 0x0F},
        {[] { textcolor(4), textbackground(9); }, 0x14},
        {[] { textcolor(0x83), textbackground(15); }, 0xF3},
        {[] { textbackground(6), textbackground(0); }, 0x07},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The console is not filled, so cell (0, 0) holds only what putch writes.
        open_memory_console();
        rows[i].ops();
        EXPECT_EQ(console_model().attr, rows[i].attr) << "row " << i;
        putch('x');
        // The cursor starts at the top-left cell, so putch lands in cells[0][0] with the attribute
        // just set.
        EXPECT_EQ(console_model().cells[0][0], (Cell{'x', rows[i].attr})) << "row " << i;
    }
}

// getch hands out plain keys as their bytes and an extended key as 0, then its scan code.
TEST(ConsoleKeys, GetchSplitsExtendedKeys) {
    MemoryBackend& backend = open_memory_console();
    // Each press yields two getch results, 0 and then the scan code (F1 gives 0, 59), while typed
    // bytes come back one each.
    backend.type("a\r\x1b").press(scan::F1).press(scan::F5).press(scan::Up).press(scan::PgUp);
    backend.press(scan::Down).press(scan::PgDn).type("y");
    const int expected[] = {'a', 13, 27, 0, 59, 0, 63, 0, 72, 0, 73, 0, 80, 0, 81, 'y'};
    for (int code : expected) EXPECT_EQ(getch(), code);
    // Once the queued keys are used up, getch throws instead of waiting.
    EXPECT_THROW(getch(), KeysExhausted);
}

// Presenting hands the back end the cells, cursor and scroll log, and empties the log; a log
// too long to keep is marked as overflowed.
TEST(ConsolePresent, ScrollLogAndCursorReachBackend) {
    MemoryBackend& backend = open_filled_console();
    win();
    // Window row 4 is the window's bottom row (screen row 5), so each of the nine line feeds below
    // scrolls the window.
    gotoxy(1, 4);
    cputs(std::string(9, '\n'));
    // Nine scrolls happened but the log holds eight and flags the overflow.
    EXPECT_EQ(console_model().scroll_count, 8);
    EXPECT_TRUE(console_model().scroll_overflow);
    // Cursor type 0 hides the cursor; type 2, set later, shows it again.
    _setcursortype(0);
    putch('k');
    // Flushing hands over the cells, cursor and scroll log, then empties the log and clears the
    // overflow flag.
    console_flush();
    EXPECT_EQ(backend.shown, console_model().cells);
    EXPECT_EQ(backend.scrolls, 8);
    EXPECT_EQ(console_model().scroll_count, 0);
    EXPECT_FALSE(console_model().scroll_overflow);
    EXPECT_FALSE(backend.cursor_visible);  // hidden, yet it moved
    // The 'k' written at screen (3, 5) moved the cursor to (4, 5); the backend receives screen
    // coordinates.
    EXPECT_EQ(backend.cursor_x, 4);
    EXPECT_EQ(backend.cursor_y, 5);
    _setcursortype(2);
    // A bell writes nothing; it is counted and reaches the backend at the next flush.
    putch(7);
    console_flush();
    EXPECT_TRUE(backend.cursor_visible);
    EXPECT_EQ(backend.bells, 1);
}

}  // namespace
}  // namespace kelprs
