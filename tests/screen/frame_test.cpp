// The screen frame: header bar, title rule, box and the background picture.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "console/console.hpp"
#include "src/screen/imagedata.hpp"
#include "src/screen/screen.hpp"
#include "tests/screen/fixture.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::test {
namespace {

// Appends s to itself n times, so any n of zero or less gives an empty string. It copies bytes, so
// a multi-byte glyph such as "─" repeats whole, but size() then counts bytes, not cells.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// A run of n horizontal rule glyphs. Each "─" is three bytes in UTF-8, so rules(62) is 186 bytes
// wide but 62 cells.
std::string rules(int n) {
    return repeat("─", n);
}

// IMAGEDATA holds two bytes per cell, glyph then attribute, with 80 cells to a picture row and
// rows and columns counted from 1. Example: picture row 2, column 3 gives ((1 * 80) + 2) * 2 =
// 164, so the cell is bytes 164 and 165. There is no bounds check, so callers keep rows 1-25 and
// columns 1-80.
Cell picture_cell(int picture_row, int col) {
    auto i = static_cast<std::size_t>(((picture_row - 1) * 80 + (col - 1)) * 2);
    return Cell{IMAGEDATA[i], IMAGEDATA[i + 1]};
}

// Every cell for which `changed` is false still holds what `before` had.
void expect_unchanged_except(const CellGrid& before, const CellGrid& after,
                             const std::function<bool(int col, int row)>& changed) {
    // Counts every stray cell but reports only the first five by position, so a screen drawn
    // wholly wrong does not flood the log; the final expectation still shows the total.
    int differing = 0;
    for (int row = 1; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col)
            if (!changed(col, row) && before[row - 1][col - 1] != after[row - 1][col - 1]) {
                if (++differing <= 5) ADD_FAILURE() << "cell at column " << col << " row " << row;
            }
    EXPECT_EQ(differing, 0) << "cells changed that should have been left alone";
}

using Frame = ConsoleTest;

// The scribble makes any cell the header skips show the pattern. The odd caller colour, 14 on 4,
// checks that the bar sets its own colours instead of inheriting them.
TEST_F(Frame, HeaderBar) {
    scribble();
    console_model().attr = make_attr(14, 4);
    kel_header();

    // Blank cells are spaces on black; their foreground is whatever the caller had.
    const ScreenPicture header{
        .left = 1,
        .top = 1,
        .glyphs =
            {"The KEL Report #12                               1st Anniversary Issue          ",
             "F1 - Credits       F2 - Help          F3/F4/F5 - View VGA Screens               "},
        .fg = {"FFFFFB99FFFFFFFFFF...............................FEEEEEEEEEEEEEEEEEEEE..........",
               "EEE99FFFFFFF.......EEE99FFFF..........EEEEEEEEE99FFFFFFFFFFFFFFFF..............."},
        .bg = {repeat("0", 80), repeat("0", 80)}};
    EXPECT_TRUE(screen_matches(shown(), header));
    // The header leaves the window on its two rows and the attribute at 15 on 0, and later drawing
    // starts from that state.
    EXPECT_EQ(console_model().win, (Rect{1, 1, 80, 2}));
    EXPECT_EQ(console_model().attr, make_attr(15, 0));

    // Drawn again, the bar looks the same (only the invisible foreground of its blanks may
    // follow the colour the first run left).
    kel_header();
    // This run starts from the 15 on 0 the first run left, not from 14 on 4, yet every pinned cell
    // must come out the same.
    EXPECT_TRUE(screen_matches(shown(), header));
}

// An issue with its own identity shows its own texts on row 1, starting white; row 2 is the
// reader's own.
TEST_F(Frame, HeaderBarOfAnIssueWithItsOwnIdentity) {
    // "|B" is a colour switch that takes no cell: row 1 reads "The Tide Letter #13", with 9 white
    // cells ("The Tide ") then 10 in colour B.
    Identity id;
    id.title = "The Tide |BLetter #13";
    id.subtitle = "Winter |E" + repeat("x", 24);  // 31 characters, to column 80
    issue_identity = id;
    // A red caller colour shows that row 1 starts white whatever the caller had.
    console_model().attr = make_attr(4, 0);
    kel_header();
    // The identity is a shared global, so it is cleared before any expectation can fail, leaving
    // later tests the reader's default header.
    issue_identity.reset();
    EXPECT_TRUE(screen_matches(
        shown(),
        {.left = 1,
         .top = 1,
         .glyphs =
             {"The Tide Letter #13                              Winter " + repeat("x", 24),
              "F1 - Credits       F2 - Help          F3/F4/F5 - View VGA Screens               "},
         .fg = {"FFFFFFFFFBBBBBBBBBB..............................FFFFFFF" + repeat("E", 24),
                "EEE99FFFFFFF.......EEE99FFFF..........EEEEEEEEE99FFFFFFFFFFFFFFFF..............."},
         .bg = {repeat("0", 80), repeat("0", 80)}}));
    EXPECT_EQ(console_model().win, (Rect{1, 1, 80, 2}));
}

// One row-3 case: msg is handed to kel_title, and glyphs and fg are the 80 cells expected from it.
// name labels the generated test and its printout.
struct TitleCase {
    const char* name;
    std::string msg;
    std::string glyphs;  // row 3
    std::string fg;
    // Lets gtest print just the case name when a parameterised test fails, instead of the raw
    // bytes of the struct.
    friend void PrintTo(const TitleCase& t, std::ostream* os) { *os << t.name; }
};

// The lengths are chosen so the heading fills 1 + 40 + 4 (" by ") + 30 = 75 cells, leaving exactly
// 5 rule cells at the end.
const std::string kLongTitle = "A Very Long Article Title Of Forty Chars";  // 40
const std::string kLongAuthor = "Some Author With Thirty Chars.";           // 30

// Each expected row starts with one rule cell in colour 9, then the text with its "|x" switches
// removed, then rules up to column 80. For example, "|4Ostrel |FHelp" gives 1 + 7 red + 4 white +
// 68 rules = 80. An empty title is all rule. A 79-cell text leaves no trailing rule.
const TitleCase kTitles[] = {
    {"SectionSelection", "Section Selection", "─Section Selection" + rules(62),
     "9" + repeat("F", 17) + repeat("9", 62)},
    {"ArticleSelection", "Article Selection", "─Article Selection" + rules(62),
     "9" + repeat("F", 17) + repeat("9", 62)},
    {"Credits", "|FOstrel Credits", "─Ostrel Credits" + rules(65),
     "9" + repeat("F", 14) + repeat("9", 65)},
    {"Help", "|4Ostrel |FHelp", "─Ostrel Help" + rules(68),
     "9" + repeat("4", 7) + repeat("F", 4) + repeat("9", 68)},
    {"ArticleHeading", "|F" + kLongTitle + " |9by |B" + kLongAuthor,
     "─" + kLongTitle + " by " + kLongAuthor + rules(5),
     "9" + repeat("F", 41) + repeat("9", 3) + repeat("B", 30) + repeat("9", 5)},
    {"Empty", "", rules(80), repeat("9", 80)},
    {"Width79", "|E" + repeat("x", 79), "─" + repeat("x", 79), "9" + repeat("E", 79)},
};

// Combines the console fixture with the parameter, so each TitleCase gets a fresh console.
class TitleRule : public ConsoleTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleRule, FillsRowThreeExactly) {
    const TitleCase& t = GetParam();
    scribble();
    console_model().attr = make_attr(14, 4);
    // Taken after the scribble, so every cell outside row 3 must still hold the pattern
    // afterwards.
    const CellGrid before = shown();
    kel_title(t.msg);

    EXPECT_TRUE(screen_matches(
        shown(),
        {.left = 1, .top = 3, .glyphs = {t.glyphs}, .fg = {t.fg}, .bg = {repeat("0", 80)}}));
    // Writing the 80th cell wraps inside the one-row window: nothing scrolls.
    expect_unchanged_except(before, shown(), [](int, int row) { return row == 3; });
    // kel_title leaves the window on row 3 alone, the cursor at the window's first cell and the
    // attribute at 7 on 0, whatever the title's length.
    EXPECT_EQ(console_model().win, (Rect{1, 3, 80, 3}));
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 1);
    EXPECT_EQ(console_model().attr, make_attr(7, 0));
}

// Names each generated test after its case, for example
// Titles/TitleRule.FillsRowThreeExactly/Credits.
INSTANTIATE_TEST_SUITE_P(Titles, TitleRule, ::testing::ValuesIn(kTitles),
                         [](const auto& info) { return std::string(info.param.name); });

// The long heading covers 75 cells. Redrawing the short title must overwrite all of them with
// rule, so the whole screen matches the first draw.
TEST_F(Frame, ShorterTitleAfterLongerLeavesNoTrace) {
    kel_title("Section Selection");
    const CellGrid fresh = shown();
    kel_title("|F" + kLongTitle + " |9by |B" + kLongAuthor);
    kel_title("Section Selection");
    EXPECT_TRUE(same_screen(fresh, shown()));
}

// box takes window-relative corners. In the window at 3,3, box(2,2,7,5) lands on screen columns
// 4-9 and rows 4-7. The edges come out in colour 9 on the blue background from textbackground(1),
// and every other cell keeps clrscr's 7 on 1.
TEST_F(Frame, BoxInAClearedWindow) {
    window(3, 3, 20, 10);
    textbackground(1);
    clrscr();
    box(2, 2, 7, 5);
    EXPECT_TRUE(screen_matches(
        shown(),
        {.left = 3,
         .top = 3,
         .glyphs = {"        ", " ┌────┐ ", " │    │ ", " │    │ ", " └────┘ ", "        "},
         .fg = {"77777777", "79999997", "79777797", "79777797", "79999997", "77777777"},
         .bg = {"11111111", "11111111", "11111111", "11111111", "11111111", "11111111"}}));
    EXPECT_EQ(console_model().win, (Rect{3, 3, 20, 10}));
    EXPECT_EQ(console_model().attr, make_attr(7, 1));
}

// Over the scribbled pattern, box must draw only its four edges and leave the interior holding the
// pattern.
TEST_F(Frame, BoxLeavesItsInteriorAlone) {
    scribble();
    window(1, 5, 41, 15);
    console_model().attr = make_attr(12, 3);
    const CellGrid before = shown();
    box(1, 1, 40, 11);

    const std::string middle = "│" + repeat(" ", 38) + "│";
    // One single-row picture serves both horizontal edges: it checks the top at row 5, then moves
    // to row 15 with the bottom corners, keeping its colours.
    ScreenPicture edges{.left = 1, .top = 5};
    edges.glyphs.push_back("┌" + rules(38) + "┐");
    edges.fg.push_back(repeat("9", 40));
    edges.bg.push_back(repeat("3", 40));
    EXPECT_TRUE(screen_matches(shown(), edges));
    edges.top = 15;
    edges.glyphs[0] = "└" + rules(38) + "┘";
    EXPECT_TRUE(screen_matches(shown(), edges));
    // The sides are checked one cell at a time at columns 1 and 40 for rows 6-14, between the
    // corners.
    for (int row = 6; row <= 14; ++row) {
        for (int col : {1, 40}) {
            EXPECT_TRUE(screen_matches(
                shown(), {.left = col, .top = row, .glyphs = {"│"}, .fg = {"9"}, .bg = {"3"}}));
        }
    }
    // Marks exactly the frame: rows 5 and 15 within columns 1-40, and columns 1 and 40 within rows
    // 5-15.
    expect_unchanged_except(before, shown(), [](int col, int row) {
        bool on_rows = row >= 5 && row <= 15, on_cols = col >= 1 && col <= 40;
        return on_rows && on_cols && (row == 5 || row == 15 || col == 1 || col == 40);
    });
    // box keeps the caller's background, 3, but leaves the foreground at 7 rather than restoring
    // 12.
    EXPECT_EQ(console_model().attr, make_attr(7, 3));
}

// The odd window, cursor and colour set before the draw show that display_ansi puts all three
// back. Picture row 1 lands on screen row 4, so picture rows 1-22 fill screen rows 4-25 and rows
// 1-3 keep their pattern.
TEST_F(Frame, PictureCopiedBelowRowThreeOnly) {
    scribble();
    window(5, 6, 30, 12);
    gotoxy(3, 4);
    console_model().attr = make_attr(12, 2);
    const CellGrid before = shown();

    display_ansi();
    const CellGrid once = shown();
    // ASSERT stops at the first wrong cell rather than reporting up to 22 * 80 = 1760 failures.
    for (int row = 4; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(once[row - 1][col - 1], picture_cell(row - 3, col))
                << "column " << col << " row " << row;
    expect_unchanged_except(before, once, [](int, int row) { return row >= 4; });
    EXPECT_EQ(console_model().win, (Rect{5, 6, 30, 12}));
    // wherex and wherey are relative to the window, so 3 and 4 are the values gotoxy set.
    EXPECT_EQ(wherex(), 3);
    EXPECT_EQ(wherey(), 4);
    EXPECT_EQ(console_model().attr, make_attr(12, 2));

    // A second copy over the first must change nothing, so the picture is written whole each time.
    display_ansi();
    EXPECT_TRUE(same_screen(once, shown()));
}

// The menus write into the picture's centre without clearing it: screen columns 20-60 of screen
// rows 7-23 must be blanks, white on black. So are the rows never shown or left empty.
TEST(Picture, BlankWhereTheMenusWrite) {
    // A blank is a space with attribute 0x0F. Screen row = picture row + 3, so screen rows 7-23
    // are picture rows 4-20. Picture row 22 shows on screen row 25, and rows 23-25 fall below the
    // screen.
    const Cell blank{' ', 0x0F};
    for (int row = 7; row <= 23; ++row)
        for (int col = 20; col <= 60; ++col)
            EXPECT_EQ(picture_cell(row - 3, col), blank)
                << "column " << col << " screen row " << row;
    for (int picture_row = 22; picture_row <= 25; ++picture_row)
        for (int col = 1; col <= 80; ++col)
            EXPECT_EQ(picture_cell(picture_row, col), blank)
                << "column " << col << " picture row " << picture_row;
}

// The six blinking lamps, three in each side panel of picture row 5, and the palette: every
// foreground, and only the backgrounds black, blue, cyan, red and light grey.
TEST(Picture, LampsAndPalette) {
    // Distinct foreground and background values over all 25 picture rows, shown or not.
    std::set<int> foregrounds, backgrounds;
    int left_lamps = 0, right_lamps = 0;
    for (int r = 1; r <= 25; ++r)
        for (int col = 1; col <= 80; ++col) {
            const Cell cell = picture_cell(r, col);
            foregrounds.insert(attr_fg(cell.attr));
            backgrounds.insert(attr_bg(cell.attr));
            // Only blinking cells go on: each must be on picture row 5 and light red.
            if (!attr_blink(cell.attr)) continue;
            EXPECT_EQ(r, 5) << "blinking cell at column " << col;
            EXPECT_EQ(attr_fg(cell.attr), 12) << "lamps are light red";
            (col <= 19 ? left_lamps : right_lamps) += col <= 19 || col >= 61;
        }
    // A lamp counts as left at column 19 or less and as right at column 61 or more. A blinking
    // cell in columns 20-60 adds nothing, so the counts pin exactly three lamps in each side
    // panel.
    EXPECT_EQ(left_lamps, 3);
    EXPECT_EQ(right_lamps, 3);
    // All 16 foreground values appear, while the backgrounds must be exactly these five.
    EXPECT_EQ(foregrounds.size(), 16u);
    EXPECT_EQ(backgrounds, (std::set<int>{0, 1, 3, 4, 7}));
}

}  // namespace
}  // namespace kelprs::test
