// Finding text with the real reader in a pseudo-terminal, its screens read back as cells: the
// search in an article (the window moved to a hit, the hits marked, the next and the previous
// hit round the article's ends, "Not found", a cancelled prompt, an accented letter in either
// case, a pipe code as text, the text kept for the next article), the search through the issue
// from both menus with its results screen, and the added keys' screen beside the original help.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/cp437.hpp"
#include "kelissue/issue_writer.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::e2e {
namespace {

using kelprs::test::same_screen;
using kelprs::test::screen_matches;
using kelprs::test::ScreenPicture;

std::string cp437(std::string_view utf8) {
    return utf8_to_cp437(utf8).bytes;
}

// "Line N of the long one", with the lines the searches below look for.
std::vector<std::string> long_article() {
    std::vector<std::string> lines;
    for (int i = 0; i < 100; ++i) lines.push_back("Line " + std::to_string(i) + " of the long one");
    lines[0] = "A needle on the first line";
    lines[40] = cp437("Crème brûlée at the CAFÉ");
    lines[50] = "Colour codes |4red stay as typed";
    lines[70] = "Line 70 holds a needle and a NEEDLE";
    lines[90] = "needle ninety";
    return lines;
}

void write_search_issue(const IssueDir& dir) {
    kelissue::write_issue(
        dir.path(),
        kelissue::layout_issue(std::vector<kelissue::Section>{
            {"Alpha",
             {{"Long", "Ann", long_article()}, {"Short", "Bob", {"no hits", "one needle here"}}}},
            {"Beta", {{"Other", "Cy", {"needles and pins"}}}}}));
}

// A hit on the screen: its row, first column and length.
struct Mark {
    int row, column, length;
};

// The article window (rows 4-25) with line `top` on its first row, in the default reading
// colours (white on blue), the marked cells black on brown.
ScreenPicture page(const std::vector<std::string>& lines, int top,
                   const std::vector<Mark>& marks = {}) {
    ScreenPicture p{.left = 1, .top = 4};
    for (int r = 0; r < 22; ++r) {
        const auto i = static_cast<std::size_t>(top + r);
        std::string text = i < lines.size() ? lines[i] : "";
        std::string fg(text.size(), 'F'), bg(80, '1');
        fg.resize(80, '.');  // the colour of a blank cell is not the terminal's to keep
        text.resize(80, ' ');
        for (const Mark& m : marks)
            if (m.row == 4 + r)
                for (int c = m.column; c < m.column + m.length; ++c) {
                    fg[static_cast<std::size_t>(c - 1)] = '0';
                    bg[static_cast<std::size_t>(c - 1)] = '6';
                }
        p.glyphs.push_back(cp437_to_utf8(text));
        p.fg.push_back(fg);
        p.bg.push_back(bg);
    }
    return p;
}

// The same without its bottom row, which a prompt or a notice covers.
ScreenPicture above_bottom(ScreenPicture p) {
    p.glyphs.pop_back();
    p.fg.pop_back();
    p.bg.pop_back();
    return p;
}

// The bottom row as the prompt or a notice shows it: blue on light grey across the row.
ScreenPicture bottom_row(std::string_view utf8) {
    std::string text = cp437(utf8), fg(text.size(), '1');
    text.resize(80, ' ');
    fg.resize(80, '.');
    return {.left = 1,
            .top = 25,
            .glyphs = {cp437_to_utf8(text)},
            .fg = {fg},
            .bg = {std::string(80, '7')}};
}

::testing::AssertionResult shows(const PtyTerminal& t, const ScreenPicture& picture) {
    return screen_matches(t.to_cell_grid(), picture);
}

// Waits until the screen shows every picture, then for the reader to go quiet.
::testing::AssertionResult wait_for(PtyTerminal& t, const std::vector<ScreenPicture>& pictures) {
    auto all = [&](const PtyTerminal& s) {
        for (const ScreenPicture& p : pictures)
            if (!shows(s, p)) return false;
        return true;
    };
    t.wait_until(all);
    t.settle();
    for (const ScreenPicture& p : pictures)
        if (auto r = shows(t, p); !r) return r << t.screen_dump();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult open_article(PtyTerminal& t, int downs, std::string_view heading) {
    for (int i = 0; i < downs; ++i) t.press(Key::Down);
    t.press(Key::Enter);
    if (!t.wait_for_text(heading) || !t.settle())
        return ::testing::AssertionFailure() << "no " << heading << "\n" << t.screen_dump();
    return ::testing::AssertionSuccess();
}

TEST(SearchInTheViewer, FindsMarksGoesRoundAndKeepsTheText) {
    IssueDir dir;
    write_search_issue(dir);
    const std::vector<std::string> lines = long_article();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    ASSERT_TRUE(open_article(t, 0, "Long by Ann"));

    // An accented pair: "café" finds "CAFÉ"; the hit's line comes to the top.
    t.type("/café");
    ASSERT_TRUE(wait_for(t, {bottom_row("/café")}));
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.cursor(), (CursorPos{25, 6}));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for(t, {page(lines, 40, {{4, 21, 4}})}));
    EXPECT_FALSE(t.cursor_visible());

    // A pipe code is text: "|4red" is found and shown as it stands.
    t.type("/|4red\r");
    ASSERT_TRUE(wait_for(t, {page(lines, 50, {{4, 14, 5}})}));

    // Nothing found: the notice, the window where it was until the next key, which then acts.
    t.type("/zebra\r");
    ASSERT_TRUE(wait_for(t, {above_bottom(page(lines, 50)), bottom_row("Not found")}));
    t.press(Key::Up);
    ASSERT_TRUE(wait_for(t, {page(lines, 49)}));

    // Esc on the prompt gives the row back and changes nothing.
    const CellGrid before = t.to_cell_grid();
    t.type("/abc");
    ASSERT_TRUE(wait_for(t, {bottom_row("/abc")}));
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for(t, {page(lines, 49)}));
    EXPECT_TRUE(same_screen(before, t.to_cell_grid()));

    // From the line below the top: the hit three pages down, both of its matches and the one
    // further down the screen marked.
    t.press(Key::Home);
    ASSERT_TRUE(wait_for(t, {page(lines, 0)}));
    t.type("/needle\r");
    ASSERT_TRUE(wait_for(t, {page(lines, 70, {{4, 17, 6}, {4, 30, 6}, {24, 1, 6}})}));
    // n: the last hit can only come as near the top as the end allows.
    t.type("n");
    ASSERT_TRUE(wait_for(t, {page(lines, 78, {{16, 1, 6}})}));
    // n past the end goes round to the first line, and says so.
    t.type("n");
    ASSERT_TRUE(
        wait_for(t, {above_bottom(page(lines, 0, {{4, 3, 6}})), bottom_row("Search wrapped")}));
    // N goes round the other way to the last hit, then back to the one before.
    t.type("N");
    ASSERT_TRUE(
        wait_for(t, {above_bottom(page(lines, 78, {{16, 1, 6}})), bottom_row("Search wrapped")}));
    t.type("N");
    ASSERT_TRUE(wait_for(t, {page(lines, 70, {{4, 17, 6}, {4, 30, 6}, {24, 1, 6}})}));
    // The marks last until the next key.
    t.press(Key::Down);
    ASSERT_TRUE(wait_for(t, {page(lines, 71)}));

    // The text is kept for the run: n in another article looks for it there.
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    ASSERT_TRUE(open_article(t, 1, "Short by Bob"));
    t.type("n");
    ASSERT_TRUE(wait_for(t, {page({"no hits", "one needle here"}, 0, {{5, 5, 6}})}));
}

// The rows of the bar on the screen: cells on blue at column `col`, from row 5 on.
std::vector<int> rows_on_blue(const PtyTerminal& t, int col) {
    std::vector<int> rows;
    for (int row = 5; row <= 25; ++row)
        if (t.cell(row, col).bg == 1) rows.push_back(row);
    return rows;
}

// From the section menu and from the article menu: the results, a hit opened in the viewer, Esc
// back to the results with the bar where it was, Esc back to the menu as it was; and "Not found"
// on the picture's bottom row until the next key.
TEST(SearchTheIssue, ResultsOpenAHitAndComeBackToTheMenu) {
    IssueDir dir;
    write_search_issue(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    const CellGrid menu = t.to_cell_grid();

    t.type("/needle\r");
    ASSERT_TRUE(t.wait_for_text("─Search: needle─") && t.settle()) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 4), " Section    Article              Line Text");
    EXPECT_EQ(trimmed_row(t, 5),
              " Alpha      Long                    1 A needle on the first line");
    EXPECT_EQ(trimmed_row(t, 6),
              " Alpha      Long                   71 Line 70 holds a needle and a NEEDLE");
    EXPECT_EQ(trimmed_row(t, 7), " Alpha      Long                   91 needle ninety");
    EXPECT_EQ(trimmed_row(t, 8), " Alpha      Short                   2 one needle here");
    EXPECT_EQ(trimmed_row(t, 9), " Beta       Other                   1 needles and pins");
    EXPECT_EQ(trimmed_row(t, 10), "");
    EXPECT_EQ(trimmed_row(t, 25),
              " 5 hits                                    Enter - Open  / - Search  Esc - Back");
    EXPECT_EQ(rows_on_blue(t, 2), std::vector<int>{5});

    t.press(Key::Down);
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for(t, {page(long_article(), 70, {{4, 17, 6}, {4, 30, 6}, {24, 1, 6}})}));
    EXPECT_TRUE(t.contains("─Long by Ann──"));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("─Search: needle─") && t.settle()) << t.screen_dump();
    EXPECT_EQ(rows_on_blue(t, 2), std::vector<int>{6});
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_TRUE(same_screen(menu, t.to_cell_grid()));

    // From the article menu, whose bar stays on the article it was on.
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    t.press(Key::Down);
    ASSERT_TRUE(t.settle());
    const CellGrid articles = t.to_cell_grid();
    t.type("/NEEDLE\r");
    ASSERT_TRUE(t.wait_for_text("─Search: NEEDLE─") && t.settle()) << t.screen_dump();
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(same_screen(articles, t.to_cell_grid()));

    // Nothing found: the notice on the bottom row, the menu as it was above it; the next key
    // gives the picture's row back and acts.
    t.type("/zebra\r");
    ASSERT_TRUE(wait_for(t, {bottom_row("Not found")})) << t.screen_dump();
    t.press(Key::Up);
    ASSERT_TRUE(t.wait_until([&](const PtyTerminal& s) {
        return s.row_text(25) == std::string(80, ' ') && rows_on_blue(s, 26) == std::vector{7};
    })) << t.screen_dump();
    EXPECT_EQ(t.to_cell_grid()[24], menu[24]);
}

// '?' shows the added keys on a screen of their own, from the menus and the viewer; F2 and h
// keep showing the original help, the same cells either way.
TEST(AddedKeysScreen, QuestionMarkShowsTheAddedKeysAndF2AndhTheHelp) {
    IssueDir dir;
    write_search_issue(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    const CellGrid menu = t.to_cell_grid();

    t.type("?");
    ASSERT_TRUE(t.wait_for_text("─Ostrel Added Keys─") && t.settle()) << t.screen_dump();
    const std::vector<std::string> box = {
        "┌──────────────────────────────────────┐",
        "│  Keys added for today's keyboards    │",
        "│                                      │",
        "│  i - Credits, as F1                  │",
        "│  h - Help, as F2                     │",
        "│  1 2 3 - Picture shows, as F3 F4 F5  │",
        "│  q - Back, as ESC                    │",
        "│  k & j - Up & Down                   │",
        "│  b & Space - PgUp & PgDn             │",
        "│  Home & End, g & G - First & last    │",
        "│  / - Search the article, or the issue│",
        "│  n & N - Next & previous hit         │",
        "│  Mouse - Click to open, wheel to move│",
        "│  r - Back where you left off         │",
        "│  ? - This screen                     │",
        "│                                      │",
        "│  F2 (or h) shows the original help.  │",
        "└──────────────────────────────────────┘"};
    EXPECT_TRUE(shows(t, {.left = 18, .top = 5, .glyphs = box}));
    t.type("x");
    ASSERT_TRUE(t.wait_until([&](const PtyTerminal& s) {
        return same_screen(menu, s.to_cell_grid());
    })) << t.screen_dump();

    // The help by F2 and by h, in a menu and in the viewer.
    auto help_by = [&](auto press) {
        press();
        EXPECT_TRUE(t.wait_for_text("─Ostrel Help─") && t.settle()) << t.screen_dump();
        const CellGrid help = t.to_cell_grid();
        t.type("x");
        EXPECT_TRUE(t.wait_until([](const PtyTerminal& s) { return !s.contains("Ostrel Help"); }));
        t.settle();
        return help;
    };
    const CellGrid f2 = help_by([&] { t.press(Key::F2); });
    EXPECT_TRUE(same_screen(f2, help_by([&] { t.type("h"); })));
    EXPECT_EQ(kelprs::test::region_glyphs(f2, 21, 6, 15, 1)[0], "Global Commands");

    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    ASSERT_TRUE(open_article(t, 0, "Long by Ann"));
    const CellGrid viewer_f2 = help_by([&] { t.press(Key::F2); });
    EXPECT_TRUE(same_screen(viewer_f2, help_by([&] { t.type("h"); })));
    t.type("?");
    ASSERT_TRUE(t.wait_for_text("─Ostrel Added Keys─") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(shows(t, {.left = 18, .top = 5, .glyphs = box}));
    EXPECT_EQ(trimmed_row(t, 4), "A needle on the first line") << "the article stays around it";
}

}  // namespace
}  // namespace kelprs::e2e
