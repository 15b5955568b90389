// The article menu, reached from the section menu as the user reaches it: its own header bar and
// title, the titles from column 26, the highlight and its wrap, the viewer and the info screens
// returning to the same article, the keys it ignores and the notice of a section without
// articles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/menus/menu_fixture.hpp"

namespace kelprs::test {
namespace {

using kelissue::Article;
using kelissue::Section;

// Two sections: "News" with three one-line articles, and "Empty" with none. Enter on the first
// section opens the three-title menu, and Down then Enter on the second section reaches the
// no-articles notice.
const std::vector<Section> kIssue = {
    {"News",
     {{"Hello", "Ann", {"Hello text."}},
      {"Later", "Bob", {"Later text."}},
      {"Goal", "Cy", {"Goal text."}}}},
    {"Empty", {}},
};

// The section "News" with its first title under the highlight.
// clang-format off
const ScreenPicture kNewsMenu = centre({"      Hello                              ",
                                        "      Later                              ",
                                        "      Goal                               "},
                                       {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                        "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                       {"00000011111000000000000000000000000000000",
                                        "00000000000000000000000000000000000000000",
                                        "00000000000000000000000000000000000000000"});
// clang-format on

using ArticleMenu = MenuTest;

TEST_F(ArticleMenu, TitlesOverThePictureUnderItsOwnHeaderBar) {
    write_issue(kIssue);
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    scribble_header_rows();
    // Every run starts again at the section menu, so this Enter opens "News", the first section.
    script(*backend, {13});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), top_rows("Article Selection")));
    EXPECT_TRUE(work_area_shows(shown(), kNewsMenu));
    // cursel counts from zero, so 0 is the first title on row 7.
    EXPECT_EQ(cursel, 0);
}

// Fifteen titles fill rows 7 to 21; a record that claims more articles lists fifteen and wraps
// at the fifteenth.
class FifteenArticles : public MenuTest, public testing::WithParamInterface<int> {};

// Each title is ten characters wide: "Article 01" to "Article 15". The highlight mask therefore
// covers columns 26 to 35 on every row.
TEST_P(FifteenArticles, RowsSevenToTwentyOne) {
    Section section{"Full", {}};
    for (int i = 1; i <= 15; ++i)
        section.articles.push_back(
            {(i < 10 ? "Article 0" : "Article ") + std::to_string(i), "Ann", {"Text."}});
    // The issue is laid out honestly with fifteen articles, and only then is the section record's
    // count byte overwritten, so the listing cannot be taken from the article data.
    std::string table = kelissue::layout_issue(std::vector<Section>{section}).table;
    // With the parameter at 15, 16 or 255, the expected listing below stays the fifteen titles on
    // rows 7 to 21.
    table[1] = static_cast<char>(GetParam());  // artcount
    write_table(table);

    script(*backend, {13});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(work_area_shows(shown(), centre({"      Article 01                         ",
                                                 "      Article 02                         ",
                                                 "      Article 03                         ",
                                                 "      Article 04                         ",
                                                 "      Article 05                         ",
                                                 "      Article 06                         ",
                                                 "      Article 07                         ",
                                                 "      Article 08                         ",
                                                 "      Article 09                         ",
                                                 "      Article 10                         ",
                                                 "      Article 11                         ",
                                                 "      Article 12                         ",
                                                 "      Article 13                         ",
                                                 "      Article 14                         ",
                                                 "      Article 15                         "},
                                                {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                                {"00000011111111110000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000"})));

    // Up on the first title wraps to the fifteenth: row 7 + 14 = 21, and cursel 14. Only one row
    // on blue at column 26 shows that the old highlight was cleared.
    script(*backend, {13, ext(scan::Up)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(rows_on_blue(shown(), 26), std::vector<int>{21});
    EXPECT_EQ(cursel, 14);
    // The script is replayed from the section menu, so Enter and Up come again before Down. Down
    // on the fifteenth title wraps back to row 7.
    script(*backend, {13, ext(scan::Up), ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(rows_on_blue(shown(), 26), std::vector<int>{7});
}

// The cases are a count equal to fifteen and two counts above it. Each test is named by its count.
INSTANTIATE_TEST_SUITE_P(Artcount, FifteenArticles, testing::Values(15, 16, 255),
                         [](const auto& info) { return std::to_string(info.param); });

// One highlight-movement case: the number of identical "Title" articles, the keys pressed after
// Enter opens the menu, and the row expected under the highlight.
struct WrapCase {
    const char* name;
    int articles;
    std::vector<int> keys;  // in the article menu
    int row;                // the row under the highlight afterwards
    // Prints only the case name, so a failure message names the case.
    friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

class ArticleWrap : public MenuTest, public testing::WithParamInterface<WrapCase> {};

TEST_P(ArticleWrap, HighlightEndsOnItsRow) {
    const WrapCase& c = GetParam();
    Section section{"News", {}};
    // Every title is "Title", so the highlight of any entry spans columns 26 to 30.
    for (int i = 0; i < c.articles; ++i) section.articles.push_back({"Title", "Ann", {"Text."}});
    write_issue({section});
    // Enter opens the single section; the case's keys then act in its article menu.
    script(*backend, {13});
    script(*backend, c.keys);
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    // Checking both the first column (26) and the last column (30) of the titles shows that the
    // whole highlight sits on exactly one row.
    EXPECT_EQ(rows_on_blue(shown(), 26), std::vector<int>{c.row});
    EXPECT_EQ(rows_on_blue(shown(), 30), std::vector<int>{c.row});
    // Titles start on row 7, so the index is the row minus 7. For example, row 9 gives cursel 2.
    EXPECT_EQ(cursel, c.row - 7);
}

// With three titles: Up from row 7 wraps to row 9, Up twice goes to row 9 then row 8, and three
// Downs go 8, 9, then back to 7. With one title, either key leaves the highlight on row 7.
INSTANTIATE_TEST_SUITE_P(
    Keys, ArticleWrap,
    testing::Values(WrapCase{"UpOnTheFirstGoesToTheLast", 3, {ext(scan::Up)}, 9},
                    WrapCase{"DownGoesToTheNext", 3, {ext(scan::Down)}, 8},
                    WrapCase{"DownOnTheLastGoesToTheFirst",
                             3,
                             {ext(scan::Down), ext(scan::Down), ext(scan::Down)},
                             7},
                    WrapCase{"UpTwice", 3, {ext(scan::Up), ext(scan::Up)}, 8},
                    WrapCase{"OneArticleUp", 1, {ext(scan::Up)}, 7},
                    WrapCase{"OneArticleDown", 1, {ext(scan::Down)}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// With one article Up and Down write the highlight again in place.
TEST_F(ArticleMenu, OneArticleStaysInPlace) {
    write_issue({{"News", {{"Only", "Ann", {"Text."}}}}});
    script(*backend, {13});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    // A copy of the grid taken before the keys, since shown() returns the back end's live grid.
    const CellGrid before = shown();
    // Up and Down each redraw the single highlight in place. Matching every cell of the earlier
    // screen shows that nothing else changed.
    script(*backend, {13, ext(scan::Up), ext(scan::Down), ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(same_screen(before, shown()));
}

// Enter opens the highlighted article of the highlighted section, both counted from 1; after
// the viewer and after the info screens the same article is highlighted.
struct ReturnCase {
    // The name shown for the case in failure messages.
    const char* name;
    // The first key opens a screen and the second leaves it. The whole list is used only on the
    // second pass.
    std::vector<int> keys;  // on the third article of the second section
    // The first pass stops after the first key, so this text identifies which screen it opened.
    std::string opened;     // row 3 from column 2 when the script stops after the first key
    friend void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }
};

class ReturnToTheArticle : public MenuTest, public testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnToTheArticle, SameArticleHighlighted) {
    const ReturnCase& c = GetParam();
    write_issue({{"News", {{"Hello", "Ann", {"Hello text."}}}},
                 {"Sports",
                  {{"First", "Ann", {"First text."}},
                   {"Second", "Bob", {"Second text."}},
                   {"Third", "Cy", {"Third text."}}}}});
    // Down moves the section bar to "Sports", Enter opens its menu, and two Downs move from
    // "First" to "Third", the third article of the second section.
    const std::vector<int> to_third = {ext(scan::Down), 13, ext(scan::Down), ext(scan::Down)};

    script(*backend, to_third);
    // Only the opening key is scripted, so the run stops inside the opened screen.
    script(*backend, {c.keys.front()});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 2, static_cast<int>(c.opened.size())), c.opened);

    scribble_header_rows();
    script(*backend, to_third);
    script(*backend, c.keys);
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), top_rows("Article Selection")));
    // The highlight mask marks the third row only: "Third" on row 9, columns 26 to 30.
    EXPECT_TRUE(work_area_shows(shown(), centre({"      First                              ",
                                                 "      Second                             ",
                                                 "      Third                              "},
                                                {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                                {"00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000011111000000000000000000000000000000"})));
    EXPECT_EQ(cursel, 2);
}

// For the viewer, Enter opens it and Esc (27) leaves it. For the credits and help screens, F1 or
// F2 opens them and Enter leaves.
INSTANTIATE_TEST_SUITE_P(Keys, ReturnToTheArticle,
                         testing::Values(ReturnCase{"Viewer", {13, 27}, "Third by Cy"},
                                         ReturnCase{
                                             "Credits", {ext(scan::F1), 13}, "Ostrel Credits"},
                                         ReturnCase{"Help", {ext(scan::F2), 13}, "Ostrel Help"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The viewer shows the article that Enter opened.
TEST_F(ArticleMenu, EnterOpensTheHighlightedArticle) {
    write_issue(
        {{"News", {{"Hello", "Ann", {"Hello text."}}}},
         {"Sports", {{"First", "Ann", {"First text."}}, {"Second", "Bob", {"Second text."}}}}});
    // Down and Enter open "Sports"; Up on its first title wraps to the second of its two titles,
    // and Enter opens "Second".
    script(*backend, {ext(scan::Down), 13, ext(scan::Up), 13});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    bool found = false;
    // The body text is searched for on every row from 4 down, so the test does not depend on the
    // row where the viewer places it.
    for (int row = 4; row <= kScreenRows; ++row)
        found |= row_text(shown(), row).find("Second text.") != std::string::npos;
    EXPECT_TRUE(found) << "the second article of the second section is shown";
}

// F3, F4 and F5 do nothing here, nor do keys outside the table.
TEST_F(ArticleMenu, PictureShowKeysAndOthersDoNothing) {
    write_issue(kIssue);
    for (const char* name : {"gal01.cns", "gal02.cns", "gal03.cns"}) install_stand_in(name);
    // The first pass leaves the highlight on the second title. The second pass replays those keys
    // and then adds the keys that should change nothing.
    script(*backend, {13, ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    const CellGrid before = shown();
    // ext(13) and ext(27) carry the values of Enter and Esc as their second code. The unchanged
    // screen shows that the article menu does not take them for Enter or Esc.
    script(*backend,
           {13, ext(scan::Down), ext(scan::F3), ext(scan::F4), ext(scan::F5), 'x', 'P', 'H', ' ', 8,
            ext(scan::PgUp), ext(scan::PgDn), ext(scan::Left), ext(scan::F6), ext(13), ext(27)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(same_screen(before, shown()));
    EXPECT_TRUE(log().empty());
    // The back end's suspend count stays zero, matching the empty log.
    EXPECT_EQ(backend->suspends, 0);
}

// Esc returns to the section menu, which highlights its first section again.
TEST_F(ArticleMenu, EscReturnsToTheSectionMenu) {
    write_issue(kIssue);
    // Down then Up returns the section bar to "News". Enter opens it, Down moves the article
    // highlight, and Esc (27) leaves.
    script(*backend, {ext(scan::Down), ext(scan::Up), 13, ext(scan::Down), 27});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 2, 17), "Section Selection");
    // Column 25 is where the section menu's bar is checked. Only row 7 on blue means the first
    // section is highlighted, even though the article menu's highlight was on row 8.
    EXPECT_EQ(rows_on_blue(shown(), 25), std::vector<int>{7});
    EXPECT_EQ(cursel, 0);
}

// A section without articles: the notice in light red at column 30, row 7, under the article
// menu's header bar and title; any key returns to the section menu.
TEST_F(ArticleMenu, NoArticlesNotice) {
    write_issue(kIssue);
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    scribble_header_rows();
    // Down selects "Empty", which has no articles, and Enter opens it.
    script(*backend, {ext(scan::Down), 13});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), top_rows("Article Selection")));
    // The notice starts 10 cells into the centre, which begins at column 20, so it starts at
    // column 30. Its foreground code is C and the trailing cells return to F.
    EXPECT_TRUE(work_area_shows(shown(), centre({"          No articles, press any key...  "},
                                                {"FFFFFFFFFFCCCCCCCCCCCCCCCCCCCCCCCCCCCCCFF"},
                                                {"00000000000000000000000000000000000000000"})));

    // Here the "any key" is Enter (13). After it, the section menu highlights row 7, its first
    // section, and not "Empty" on row 8.
    script(*backend, {ext(scan::Down), 13, 13});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 2, 17), "Section Selection");
    EXPECT_EQ(rows_on_blue(shown(), 25), std::vector<int>{7});
}

// An extended key at the notice: the notice takes its zero, the section menu its second code.
TEST_F(ArticleMenu, ExtendedKeyAtTheNotice) {
    write_issue(kIssue);
    // The second code 27 reaches the section menu as Esc.
    script(*backend, {ext(scan::Down), 13, ext(27)});
    // The notice consumes the leading zero, so the section menu reads 27 as Esc and returns from
    // the run.
    EXPECT_EQ(run_sections().kind, Ran::returned);

    // F1's second code is an ordinary code to the section menu: no credits screen, and the
    // next key acts as usual.
    script(*backend, {ext(scan::Down), 13, ext(scan::F1)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 2, 17), "Section Selection");
    EXPECT_EQ(rows_on_blue(shown(), 25), std::vector<int>{7});
    // A Down after that moves the section bar from row 7 to row 8, showing the menu still reads
    // keys normally.
    script(*backend, {ext(scan::Down), 13, ext(scan::F1), ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(rows_on_blue(shown(), 25), std::vector<int>{8});
}

// A title that holds a pipe code: coloured in the listing, raw under the highlight, and the
// un-highlight, two cells shorter, leaves the last two in the highlight's colours.
TEST_F(ArticleMenu, PipeCodesInTitles) {
    // The first and third titles are the same "Go|Eal". They show one title under the highlight
    // and one as listed.
    write_issue({{"News",
                  {{"Go|Eal", "Ann", {"Text."}},
                   {"Later", "Bob", {"Text."}},
                   {"Go|Eal", "Cy", {"Text."}}}}});
    script(*backend, {13});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    // Under the highlight the title is shown as six raw cells, columns 26 to 31 on blue. As
    // listed, the third title reads "Goal", with "al" in colour E at columns 28 and 29.
    EXPECT_TRUE(work_area_shows(shown(), centre({"      Go|Eal                             ",
                                                 "      Later                              ",
                                                 "      Goal                               "},
                                                {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFEEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                                {"00000011111100000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000"})));

    // Down takes the highlight to "Later". The first row is then written as the four cells of
    // "Goal" over the six raw cells.
    script(*backend, {13, ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    // The first row now reads "Goalal". The last two cells, at columns 30 and 31, keep the
    // highlight's blue background, while row 8 carries the new highlight over columns 26 to 30.
    EXPECT_TRUE(work_area_shows(shown(), centre({"      Goalal                             ",
                                                 "      Later                              ",
                                                 "      Goal                               "},
                                                {"FFFFFFFFEEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFEEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                                {"00000000001100000000000000000000000000000",
                                                 "00000011111000000000000000000000000000000",
                                                 "00000000000000000000000000000000000000000"})));
}

}  // namespace
}  // namespace kelprs::test
