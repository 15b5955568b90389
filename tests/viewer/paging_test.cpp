// The article viewer on the in-memory console: which lines stand in the window after each key,
// what each key costs (nothing, a move of the window's rows and one line, or a repaint), the
// title rule, the reading colours, and lines shown exactly as they are stored.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "src/menus/menus.hpp"
#include "src/screen/screen.hpp"
#include "tests/viewer/viewer_fixture.hpp"

namespace kelprs::viewer_test {
namespace {

// What a key does to the article window.
enum class Effect {
    Nothing,   // the screen stays exactly as it was, with no repaint
    Repaint,   // the whole window is painted again
    LineDown,  // the rows move up one and the new last row is written
    LineUp,    // the rows move down one and the new first row is written
};

inline constexpr int Esc = 27;
constexpr int ext(int scan_code) {
    return kExtendedKey | scan_code;
}

struct Step {
    int key;
    int top;  // the line on the window's first row afterwards
    Effect effect;
};

struct PagingCase {
    const char* name;
    int lines;
    std::vector<Step> steps;
    friend void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.name; }
};

const Step Down(int top, Effect e) {
    return {ext(scan::Down), top, e};
}
const Step Up(int top, Effect e) {
    return {ext(scan::Up), top, e};
}
const Step PgDn(int top) {
    return {ext(scan::PgDn), top, Effect::Repaint};
}
const Step PgUp(int top) {
    return {ext(scan::PgUp), top, Effect::Repaint};
}

using enum Effect;

const PagingCase kPaging[] = {
    {"Empty", 0, {Down(0, Nothing), Up(0, Nothing), PgDn(0), PgUp(0)}},
    {"TenLines", 10, {Down(0, Nothing), PgDn(0), Up(0, Nothing), PgUp(0)}},
    {"ExactlyOneWindow", 22, {Down(0, Nothing), PgDn(0), Up(0, Nothing), PgUp(0)}},
    {"OneLineMore",
     23,
     {Down(1, LineDown), Down(1, Nothing), Up(0, LineUp), Up(0, Nothing), PgDn(1), PgDn(1),
      PgUp(0)}},
    {"HundredLines",
     100,
     {PgDn(22), PgDn(44), PgDn(66), PgDn(78), PgDn(78), Down(78, Nothing), Up(77, LineUp),
      Down(78, LineDown), PgUp(56), PgUp(34), PgUp(12), PgUp(0), PgUp(0), Up(0, Nothing),
      Down(1, LineDown), Down(2, LineDown), Up(1, LineUp), Up(0, LineUp), Up(0, Nothing)}},
    // Keys the viewer has no use for.
    {"OtherKeys",
     30,
     {Down(1, LineDown),
      {'x', 1, Nothing},
      {13, 1, Nothing},
      {ext(scan::Left), 1, Nothing},
      {ext(scan::Ins), 1, Nothing},
      {ext(scan::F3), 1, Nothing},
      {ext(scan::F5), 1, Nothing},
      {'1', 1, Nothing},
      {'B', 1, Nothing},
      {mouse_click(40, 10), 1, Nothing}}},
    // The added keys: Space and b page, j and k move a line, g and G (as Home and End) go to
    // the first and the last page, repainting as the page keys do.
    {"AddedKeys",
     100,
     {{' ', 22, Repaint},
      {'b', 0, Repaint},
      {'j', 1, LineDown},
      {'k', 0, LineUp},
      {'k', 0, Nothing},
      {'G', 78, Repaint},
      {'G', 78, Repaint},
      {'j', 78, Nothing},
      {'g', 0, Repaint},
      {'g', 0, Repaint},
      {ext(scan::End), 78, Repaint},
      {ext(scan::Home), 0, Repaint}}},
    {"FirstAndLastPageOfAShortArticle",
     10,
     {{'G', 0, Repaint}, {ext(scan::End), 0, Repaint}, {'g', 0, Repaint}}},
    {"LastPageOfTwentyThreeLines", 23, {{'G', 1, Repaint}, {ext(scan::Home), 0, Repaint}}},
};

class Paging : public ViewerTest, public ::testing::WithParamInterface<PagingCase> {};

// A cell that no paint of the viewer draws, planted before a key: a repaint removes it, a key
// that does nothing leaves it where it was.
const Cell kPlanted{'#', make_attr(2, 3)};

TEST_P(Paging, TopAndRowsAfterEachKey) {
    const PagingCase& c = GetParam();
    const std::vector<std::string> lines = numbered("line", c.lines);
    write_article(lines);
    for (const Step& s : c.steps) backend->keys.push_back(s.key);
    backend->keys.push_back(Esc);
    backend->before_key = [&](int i) {
        Cell& corner = console_model().cells[kFirstRow - 1][79];
        if (corner == kPlanted) corner = Cell{' ', make_attr(kFg, kBg)};  // the last one's
        if (i < static_cast<int>(c.steps.size()) &&
            (c.steps[i].effect == Nothing || c.steps[i].effect == Repaint))
            corner = kPlanted;
    };

    ASSERT_TRUE(view(1, 1));
    ASSERT_EQ(backend->waits.size(), c.steps.size() + 1);
    EXPECT_TRUE(screen_matches(at_key(0), page(lines, 0))) << "first display";
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& s = c.steps[i];
        SCOPED_TRACE("key " + std::to_string(i + 1) + " of the script");
        const int k = static_cast<int>(i) + 1;
        const std::vector<ScrollEvent>& moves = moves_before_key(k);
        switch (s.effect) {
            case Nothing: {
                CellGrid expected = at_key(k - 1);
                expected[kFirstRow - 1][79] = kPlanted;
                EXPECT_TRUE(test::same_screen(expected, at_key(k)));
                EXPECT_TRUE(moves.empty());
                break;
            }
            case Repaint:
                EXPECT_TRUE(screen_matches(at_key(k), page(lines, s.top)));
                EXPECT_TRUE(moves.empty());
                break;
            case LineDown:
            case LineUp:
                EXPECT_TRUE(screen_matches(at_key(k), page(lines, s.top)));
                ASSERT_EQ(moves.size(), 1u);
                EXPECT_EQ(moves[0].area, (Rect{1, kFirstRow, 80, 25}));
                EXPECT_EQ(moves[0].up, s.effect == LineDown);
                break;
        }
    }
    EXPECT_FALSE(backend->overflowed);
}

INSTANTIATE_TEST_SUITE_P(Articles, Paging, ::testing::ValuesIn(kPaging),
                         [](const auto& info) { return std::string(info.param.name); });

class Viewer : public ViewerTest {};

// A NUL from the terminal (Ctrl-Space) is no key: it does not take the next key's first code as
// its scan code, so Down after it moves one line instead of printing (Down's scan code is "P").
TEST_F(Viewer, NulKeyLeavesTheNextKeyWhole) {
    const std::vector<std::string> lines = numbered("line", 30);
    write_article(lines);
    backend->keys = {0, ext(scan::Down), 0, 0, ext(scan::Down), Esc};
    ASSERT_TRUE(view(1, 1));
    EXPECT_TRUE(screen_matches(backend->shown, page(lines, 2)));
}

TEST_F(Viewer, TitleRuleOfEightyCharacters) {
    const std::string title = "A Title Of Exactly Forty Characters, Yes";
    const std::string author = "An Author Name Of Thirty Chars";
    ASSERT_EQ(title.size(), 40u);
    ASSERT_EQ(author.size(), 30u);
    write_issue({{"S", {{title, author, {"text"}}}}});
    backend->type("\x1b");
    ASSERT_TRUE(view(1, 1));
    EXPECT_TRUE(screen_matches(
        at_key(0),
        {.left = 1,
         .top = 3,
         .glyphs =
             {"─A Title Of Exactly Forty Characters, Yes by An Author Name Of Thirty Chars─────"},
         .fg = {"9FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF999BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB99999"},
         .bg = {
             "00000000000000000000000000000000000000000000000000000000000000000000000000000000"}}));
}

TEST_F(Viewer, ShortTitleRuleAndAPercentInIt) {
    write_issue({{"S", {{"50% off", "Al", {"text"}}}}});
    backend->type("\x1b");
    ASSERT_TRUE(view(1, 1));
    EXPECT_TRUE(screen_matches(
        at_key(0),
        {.left = 1,
         .top = 3,
         .glyphs =
             {"─50% off by Al──────────────────────────────────────────────────────────────────"},
         .fg = {
             "9FFFFFFFF999BB999999999999999999999999999999999999999999999999999999999999999999"}}));
}

// Rows 1 and 2 belong to the header bar, as the article menu drew it; nothing the viewer does
// writes there.
TEST_F(Viewer, HeaderRowsStayAsTheMenuDrewThem) {
    write_issue({{"S", {{"Title", "Author", numbered("line", 40)}}}});
    backend->type("\r\r");  // the section menu, the article menu
    backend->press(scan::PgDn).press(scan::Down).press(scan::Up).press(scan::F1).type("x");
    backend->press(scan::F2).type("x").press(scan::PgUp).type("P\x1b\x1b\x1b");
    ::setenv("PATH", dir.c_str(), 1);  // no spooler: P prints nowhere
    kel_articles();
    ASSERT_EQ(backend->waits.size(), 14u);
    const CellGrid& menu = at_key(1);
    EXPECT_TRUE(screen_matches(menu, {.left = 2, .top = 3, .glyphs = {"Article Selection"}}));
    for (int k = 2; k <= 11; ++k) {  // the waits in the viewer
        EXPECT_EQ(at_key(k)[0], menu[0]) << "key " << k;
        EXPECT_EQ(at_key(k)[1], menu[1]) << "key " << k;
    }
    EXPECT_TRUE(screen_matches(at_key(2), page(numbered("line", 40), 0)));
}

// After an info screen the viewer shows the very same screen it showed before it.
TEST_F(Viewer, SamePageAfterCreditsAndHelp) {
    write_article(numbered("line", 100));
    backend->press(scan::PgDn).press(scan::Down);  // top 23
    backend->press(scan::F1).press(scan::Up);      // an arrow closes the credits, moves nothing
    backend->press(scan::F2).type("\x1b");         // Esc closes the help only
    backend->press(scan::Down).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    ASSERT_EQ(backend->waits.size(), 8u);
    const CellGrid& before = at_key(2);
    EXPECT_TRUE(screen_matches(before, page(numbered("line", 100), 23)));
    EXPECT_TRUE(at_key(3)[2] != before[2]) << "the credits title stands on the title rule";
    EXPECT_TRUE(test::same_screen(before, at_key(4))) << "after the credits";
    EXPECT_TRUE(test::same_screen(before, at_key(6))) << "after the help";
    EXPECT_TRUE(screen_matches(at_key(7), page(numbered("line", 100), 24)));
}

// The line buffer is not cleared between articles: the slots past a short article's end still
// hold the long one's lines, and none of them may show.
TEST_F(Viewer, ShortArticleAfterALongOne) {
    const auto long_lines = numbered("long", 100), short_lines = numbered("short", 10);
    write_issue({{"S", {{"Long", "A", long_lines}, {"Short", "B", short_lines}}}});
    backend->press(scan::PgDn).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    backend->waits.clear();
    backend->press(scan::PgDn).press(scan::Down).press(scan::PgUp).type("\x1b");
    ASSERT_TRUE(view(1, 2));
    EXPECT_EQ(line_text(data1[10]), "long 10") << "the older lines are still in memory";
    ASSERT_EQ(backend->waits.size(), 4u);
    for (const auto& wait : backend->waits)
        EXPECT_TRUE(screen_matches(wait.screen, page(short_lines, 0)));
}

// Lines are written as they stand: no format directives, no pipe codes, and a line of 79
// characters (or a slot with no NUL, of which 79 show) ends at column 79 without wrapping. A
// row that a one-line move brings in is blank before its line is written, so a short line
// leaves nothing of the longer one that stood there.
TEST_F(Viewer, LinesShownExactly) {
    std::vector<std::string> lines = numbered("line", 24);
    lines[0] = "100% sure: |B stays, |F too, %s %d %n %% and a bar at the end |";
    lines[1] = "";
    lines[21] = std::string(79, 'w');
    lines[22] = std::string(80, 'z');  // fills the slot, no NUL
    lines[23] = "";
    write_article(lines);
    backend->press(scan::Down).press(scan::Down).press(scan::Up).press(scan::Up).type("\x1b");
    ASSERT_TRUE(view(1, 1));

    std::vector<std::string> shown = lines;
    shown[22] = std::string(79, 'z');
    EXPECT_TRUE(screen_matches(at_key(0), page(shown, 0)));
    EXPECT_TRUE(screen_matches(
        at_key(0),
        {.left = 1,
         .top = 4,
         .glyphs =
             {"100% sure: |B stays, |F too, %s %d %n %% and a bar at the end |                 "},
         .fg = {"EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE"},
         .bg = {
             "44444444444444444444444444444444444444444444444444444444444444444444444444444444"}}));
    const int tops[] = {0, 1, 2, 1, 0};
    for (int k = 1; k <= 4; ++k) {
        EXPECT_TRUE(screen_matches(at_key(k), page(shown, tops[k]))) << "key " << k;
        EXPECT_EQ(moves_before_key(k).size(), 1u) << "key " << k;
    }
}

// setscreen blanks window rows 1 to 19 in the reading colours and leaves the cursor at the
// start of row 20; rows 20 to 22 and everything outside the window stay as they were.
TEST_F(Viewer, SetscreenBlanksNineteenRows) {
    CellGrid& cells = console_model().cells;
    for (auto& row : cells)
        for (Cell& cell : row) cell = Cell{'x', make_attr(2, 3)};
    const CellGrid before = cells;
    setscreen();
    console_flush();
    EXPECT_EQ(backend->scrolls, 0);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const Cell want =
                row >= 4 && row <= 22 ? Cell{' ', make_attr(kFg, kBg)} : before[row - 1][col - 1];
            ASSERT_EQ(cells[row - 1][col - 1], want) << "column " << col << " row " << row;
        }
    EXPECT_EQ(wherex(), 1);
    EXPECT_EQ(wherey(), 20);
}

}  // namespace
}  // namespace kelprs::viewer_test
