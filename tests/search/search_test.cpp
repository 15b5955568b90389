// Finding text in-process: the matching of a search text in a line, the search through an issue's
// files, and the results screen with its keys and the mouse on the in-memory console, reached
// from the section menu as a reader reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "src/search/search.hpp"
#include "tests/menus/menu_fixture.hpp"

namespace kelprs::test {
namespace {

using kelissue::Section;
constexpr auto npos = std::string_view::npos;

// Text written in UTF-8 in this file, as the code page 437 bytes the issue and the keys carry.
std::string cp437(std::string_view utf8) {
    return utf8_to_cp437(utf8).bytes;
}

TEST(FindText, LettersWithoutCaseEverythingElseAsItStands) {
    struct Case {
        const char* line;
        const char* text;
        std::size_t from;
        std::size_t at;
    };
    const Case cases[] = {
        {"Hello World", "world", 0, 6},
        {"HELLO", "hello", 0, 0},
        {"Crème brûlée at the CAFÉ", "café", 0, 20},  // É and é are one letter
        {"ÇA ÜBER ÄÅÆÖÑ ΣΦ", "ça über äåæöñ σφ", 0, 0},
        {"the cafe", "café", 0, npos},                // an accent is never dropped
        {"Colour codes |4red stay", "|4RED", 0, 13},  // a pipe code is text
        {"|4red", "|4Red", 0, 0},
        {"aaa", "aa", 1, 1},
        {"needle", "needle", 1, npos},
        {"short", "longer than the line", 0, npos},
        {"anything", "", 0, npos},
        {"", "x", 0, npos},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_text(cp437(c.line), cp437(c.text), c.from), c.at)
            << '"' << c.text << "\" in \"" << c.line << '"';
}

TEST(FindText, MarksEveryMatchFromLeftToRight) {
    auto marked = [](std::string_view line, std::string_view text) {
        const LineMarks marks = marks_of(line, text);
        std::string shown;
        for (std::size_t i = 0; i < line.size(); ++i) shown += marks[i] ? '^' : '.';
        return shown;
    };
    EXPECT_EQ(marked("a needle, a NEEDLE and needles", "needle"), "..^^^^^^....^^^^^^.....^^^^^^.");
    EXPECT_EQ(marked("aaaaa", "aa"), "^^^^.");
    EXPECT_EQ(marked("nothing here", "needle"), "............");
}

class SearchIssue : public MenuTest {
  protected:
    IssueHits search(std::string_view text) {
        IssueFile table("KELPRS.TBL"), articles("KELPRS.DAT");
        return search_issue(table, articles, text);
    }
    static std::vector<std::string> listed(const IssueHits& found) {
        std::vector<std::string> rows;
        for (const SearchHit& hit : found.hits)
            rows.push_back(std::to_string(hit.section) + "/" + std::to_string(hit.article) + "/" +
                           std::to_string(hit.line) + " " + std::string(line_text(hit.text)));
        return rows;
    }
};

// Section by section, article by article, line by line; only the four sections the menu lists
// are searched, and a section without articles is passed over.
TEST_F(SearchIssue, EveryLineOfTheListedSectionsInIssueOrder) {
    write_issue({{"One", {{"A", "x", {"needle", "hay", "NEEDLE and needle"}}, {"B", "x", {"hay"}}}},
                 {"Two", {}},
                 {"Three", {{"C", "x", {"hay", "a needle"}}}},
                 {"Four", {{"D", "x", {"needles"}}}},
                 {"Five", {{"E", "x", {"needle beyond the menu"}}}}});
    const IssueHits found = search("needle");
    EXPECT_EQ(found.sections, 4);
    EXPECT_EQ(listed(found), (std::vector<std::string>{"1/1/0 needle", "1/1/2 NEEDLE and needle",
                                                       "3/1/1 a needle", "4/1/0 needles"}));
    EXPECT_EQ(field_text(found.records[2].title[0]), "C");
    EXPECT_TRUE(search("nowhere").hits.empty());
}

// An article whose lines the text file does not hold (cut short, or placed beyond its end) has
// empty lines there: nothing is found in them and nothing is read from outside the file.
TEST_F(SearchIssue, LinesBeyondTheTextFileAreEmpty) {
    write_issue({{"One", {{"A", "x", {"needle 0", "needle 1", "needle 2"}}}}});
    std::filesystem::resize_file("KELPRS.DAT", kLineSize + 4);  // "need" of line 1 is left
    EXPECT_EQ(listed(search("needle")), std::vector<std::string>{"1/1/0 needle 0"});
    EXPECT_EQ(listed(search("need")), (std::vector<std::string>{"1/1/0 needle 0", "1/1/1 need"}));
    std::filesystem::resize_file("KELPRS.DAT", 0);
    EXPECT_TRUE(search("needle").hits.empty());
}

// The prompt and notices are the reading colours reversed, never a text in its own background.
TEST(SearchColours, PromptIsTheReadingColoursReversedAndAlwaysReadable) {
    struct Case {
        int fcolor, bcolor, fg, bg;
    };
    const Case cases[] = {
        {15, 1, 1, 7},  // white on blue: blue on light grey
        {14, 4, 4, 6},  // yellow on red: red on brown
        {9, 1, 1, 7},   // light blue on blue would be blue on blue
        {8, 0, 0, 7},   // dark grey on black would be black on black
        {15, 7, 7, 0},  // white on light grey would be light grey on light grey
    };
    for (const Case& c : cases) {
        fcolor = static_cast<std::uint8_t>(c.fcolor);
        bcolor = static_cast<std::uint8_t>(c.bcolor);
        EXPECT_EQ(prompt_colours().fg, c.fg) << c.fcolor << " on " << c.bcolor;
        EXPECT_EQ(prompt_colours().bg, c.bg) << c.fcolor << " on " << c.bcolor;
    }
    bcolor = 6;
    EXPECT_EQ(hit_colours().bg, 3) << "hits on brown stand out in cyan";
    bcolor = 1;
    EXPECT_EQ(hit_colours().fg, 0);
    EXPECT_EQ(hit_colours().bg, 6);
}

// The results screen from the section menu, as a list of entries and a bar like the menus.
class ResultsScreen : public MenuTest {
  protected:
    void SetUp() override {
        MenuTest::SetUp();
        searchtext.clear();
        write_issue(
            {{"Alpha",
              {{"Long",
                "Ann",
                {"A needle on the first line", "nothing",
                 "A first few words, then the needle, and a great many more words to fill it up"}},
               {"Short", "Bob", {"no hits", "one needle here"}}}},
             {"Beta", {{"Other", "Cy", {"needles and pins"}}}}});
    }
    // The keys that search the issue for `text` from a menu.
    static std::vector<int> search_keys(std::string_view text) {
        std::vector<int> keys{'/'};
        for (char c : text) keys.push_back(static_cast<unsigned char>(c));
        keys.push_back(13);
        return keys;
    }
    Ran run_keys(const std::vector<int>& keys) {
        script(*backend, keys);
        return run_sections();
    }
};

// An 80-cell row of `fill` with texts placed at their columns: the pictures below name where
// each field of an entry stands.
std::string placed(std::vector<std::pair<int, std::string>> texts, char fill = '.') {
    std::string row(80, fill);
    for (const auto& [column, text] : texts) row.replace(column - 1, text.size(), text);
    return row;
}

TEST_F(ResultsScreen, ListsEveryHitUnderTheSearchTitle) {
    ASSERT_EQ(run_keys(search_keys("NEEDLE")).kind, Ran::waiting);
    const CellGrid& screen = shown();
    // A line longer than its column: from the word a little before its hit.
    const std::string cut = "the needle, and a great many more words t";
    EXPECT_TRUE(screen_matches(
        screen,
        {.left = 1,
         .top = 3,
         .glyphs = {"─Search: NEEDLE" + repeat("─", 65),
                    placed({{2, "Section"}, {13, "Article"}, {34, "Line"}, {39, "Text"}}, ' '),
                    placed(
                        {{2, "Alpha"}, {13, "Long"}, {37, "1"}, {39, "A needle on the first line"}},
                        ' '),
                    placed({{2, "Alpha"}, {13, "Long"}, {37, "3"}, {39, cut}}, ' '),
                    placed({{2, "Alpha"}, {13, "Short"}, {37, "2"}, {39, "one needle here"}}, ' '),
                    placed({{2, "Beta"}, {13, "Other"}, {37, "1"}, {39, "needles and pins"}}, ' '),
                    spaces(80)},
         .fg =
             {"9" + repeat("F", 14) + repeat("9", 65),
              placed({{2, "BBBBBBB"}, {13, "BBBBBBB"}, {34, "BBBB"}, {39, "BBBB"}}),
              placed({{2, "FFFFF"}, {13, "FFFF"}, {37, "F"}, {39, "FF000000" + repeat("F", 18)}}),
              placed({{2, "BBBBB"}, {13, "FFFF"}, {37, "E"}, {39, "7777000000" + repeat("7", 31)}}),
              placed({{2, "BBBBB"}, {13, "FFFFF"}, {37, "E"}, {39, "7777000000" + repeat("7", 5)}}),
              placed({{2, "BBBB"}, {13, "FFFFF"}, {37, "E"}, {39, "000000" + repeat("7", 10)}})},
         .bg = {repeat("0", 80), repeat("0", 80), placed({{41, "666666"}}, '1'),
                placed({{43, "666666"}}, '0'), placed({{43, "666666"}}, '0'),
                placed({{39, "666666"}}, '0'), repeat("0", 80)}}));
    // The last row: the number of hits and the keys, in the header's colours.
    EXPECT_TRUE(screen_matches(
        screen,
        {.left = 1,
         .top = 25,
         .glyphs = {placed({{2, "4 hits"}, {44, "Enter - Open  / - Search  Esc - Back"}}, ' ')},
         .fg = {placed({{2, "BBBBBB"}, {44, "EEEEEE99FFFFFFEE99FFFFFFFFEEEE99FFFF"}})},
         .bg = {repeat("0", 80)}}));
}

// Enter opens the viewer at the hit with the hit marked; Esc there is the results again with the
// same entry on the bar, and Esc again the menu the search came from.
TEST_F(ResultsScreen, EnterOpensTheHitAndEscComesBackTwice) {
    std::vector<int> keys = search_keys("needle");
    keys.insert(keys.end(), {ext(scan::Down), ext(scan::Down), 13});
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 1, 15), "─Short by Bob──");
    EXPECT_EQ(row_text(shown(), 4, 1, 20), "no hits             ");
    EXPECT_EQ(row_text(shown(), 5, 1, 20), "one needle here     ");
    EXPECT_EQ(dump_bg(shown(), 5).substr(0, 12), "111166666611");

    keys.push_back(27);
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 1, 15), "─Search: needle");
    EXPECT_EQ(rows_on_blue(shown(), 2), std::vector<int>{7});

    keys.push_back(27);
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 1, 18), "─Section Selection");
    EXPECT_EQ(rows_on_blue(shown(), 30), std::vector<int>{7});
}

// More hits than rows: the list scrolls with the bar, the last row says which are shown, and a
// click on an entry opens it while a click beside the entries does nothing.
TEST_F(ResultsScreen, ScrollsAndTakesClicks) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) lines.push_back("hay " + std::to_string(i));
    write_issue({{"Alpha", {{"Many", "Ann", lines}}}});
    std::vector<int> keys = search_keys("hay");
    keys.push_back(ext(scan::PgDn));
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 5, 1, 45), " Alpha      Many                   11 hay 10 ");
    EXPECT_EQ(rows_on_blue(shown(), 2), std::vector<int>{15});
    EXPECT_EQ(row_text(shown(), 25, 1, 21), " 30 hits, 11-30 shown");

    keys.insert(keys.end(), {'G', 'k', ext(scan::Home)});
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 5, 1, 45), " Alpha      Many                    1 hay 0  ");
    EXPECT_EQ(row_text(shown(), 25, 1, 21), " 30 hits, 1-20 shown ");

    // Beside the list (the headings, the count) nothing happens; a click on row 7 opens line 2.
    keys.insert(keys.end(), {mouse_click(5, 4), mouse_click(5, 25), mouse_click(70, 7)});
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 1, 15), "─Many by Ann───");
    EXPECT_EQ(row_text(shown(), 4, 1, 10), "hay 2     ");
}

// On the results screen each added key does what the key it stands for does: the same screen
// and the same way out, from a list of more hits than rows.
TEST_F(ResultsScreen, AddedKeysActAsTheKeysTheyStandFor) {
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) lines.push_back("hay " + std::to_string(i));
    write_issue({{"Alpha", {{"Many", "Ann", lines}}}});
    const std::pair<int, int> alike[] = {
        {'j', ext(scan::Down)}, {'k', ext(scan::Up)},   {'g', ext(scan::Home)},
        {'G', ext(scan::End)},  {' ', ext(scan::PgDn)}, {'b', ext(scan::PgUp)},
        {'h', ext(scan::F2)},   {'i', ext(scan::F1)},   {'q', 27}};
    for (const auto& [added, original] : alike) {
        // From the middle of the list, so that every move shows.
        std::vector<int> keys = search_keys("hay");
        keys.insert(keys.end(), {ext(scan::PgDn), ext(scan::Down)});
        std::vector<int> with_added = keys, with_original = keys;
        with_added.push_back(added);
        with_original.push_back(original);
        const Ran::Kind added_end = run_keys(with_added).kind;
        const CellGrid added_screen = shown();
        EXPECT_EQ(added_end, run_keys(with_original).kind) << static_cast<char>(added);
        EXPECT_TRUE(same_screen(shown(), added_screen)) << static_cast<char>(added);
    }
}

// A search that finds nothing leaves the menu where it was with "Not found" on the bottom row
// until the next key, which then acts; a cancelled prompt gives the row back at once.
TEST_F(ResultsScreen, NotFoundAndCancelLeaveTheMenu) {
    const CellGrid before = [&] {
        run_keys({});
        return shown();
    }();
    std::vector<int> keys = search_keys("zebra");
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 25, 1, 10), "Not found ");
    EXPECT_EQ(dump_bg(shown(), 25), repeat("7", 80));
    EXPECT_EQ(row_text(shown(), 3, 1, 18), "─Section Selection");

    keys.push_back(ext(scan::Down));
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(shown()[24], before[24]) << "the picture's row is back";
    EXPECT_EQ(rows_on_blue(shown(), 30), std::vector<int>{8}) << "and Down moved the bar";

    ASSERT_EQ(run_keys({'/', 'x', 27}).kind, Ran::waiting);
    EXPECT_TRUE(same_screen(shown(), before));
}

// The prompt: Backspace takes back a character, Ctrl-U the whole text, extended keys and clicks
// leave it alone; a text longer than the row's room stops growing.
TEST_F(ResultsScreen, PromptEditing) {
    std::vector<int> keys{'/', 'n', 'x', 8,   'e', ext(scan::Left), mouse_click(3, 3), 21, 'n',
                          'e', 'e', 'd', 'l', 'e'};
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 25, 1, 10), "/needle   ");
    EXPECT_EQ(backend->cursor_visible, true);
    EXPECT_EQ(backend->cursor_x, 8);

    keys.push_back(13);
    ASSERT_EQ(run_keys(keys).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 25, 1, 7), " 4 hits");
    EXPECT_EQ(backend->cursor_visible, false);

    std::vector<int> long_text{'/'};
    for (int i = 0; i < 100; ++i) long_text.push_back('a' + i % 26);
    ASSERT_EQ(run_keys(long_text).kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 25, 1, 80).substr(0, 79),
              "/" + repeat("abcdefghijklmnopqrstuvwxyz", 3));
    EXPECT_EQ(backend->cursor_x, 80);
}

}  // namespace
}  // namespace kelprs::test
