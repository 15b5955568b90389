// The section menu: the listing over the background picture, the highlight bar and what it
// leaves behind, the keys, the redraws after every sub-screen and a table that cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/menus/menu_fixture.hpp"

namespace kelprs::test {
namespace {

// Four sections, the first under the bar: 31 columns from column 25, white on blue.
// clang-format off
const std::vector<std::string> kFourGlyphs = {
    "          News                           ",
    "          Sports                         ",
    "          Reviews                        ",
    "          Letters                        "};
const std::vector<std::string> kFourFg = {
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
    "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"};
const std::vector<std::string> kFourBg = {
    "00000111111111111111111111111111111100000",
    "00000000000000000000000000000000000000000",
    "00000000000000000000000000000000000000000",
    "00000000000000000000000000000000000000000"};
// clang-format on
const std::vector<std::string> kNames = {"News", "Sports", "Reviews", "Letters", "Extra"};

// The first `n` entries of the four-section screen.
ScreenPicture first_entries(int n) {
    auto part = [n](const std::vector<std::string>& rows) {
        return std::vector<std::string>(rows.begin(), rows.begin() + n);
    };
    return centre(part(kFourGlyphs), part(kFourFg), part(kFourBg));
}

using SectionMenu = MenuTest;

TEST_F(SectionMenu, FourSectionsOverThePicture) {
    write_sections({"News", "Sports", "Reviews", "Letters"});
    EXPECT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), top_rows("Section Selection")));
    EXPECT_TRUE(work_area_shows(shown(), centre(kFourGlyphs, kFourFg, kFourBg)));
    EXPECT_EQ(cursel, 0);
    EXPECT_FALSE(backend->cursor_visible);
}

// Only the complete records of the first four are listed; an incomplete last record is not
// counted, and a table shorter than one record lists nothing and draws no bar.
struct CountCase {
    const char* name;
    int records;
    std::size_t extra_bytes;
    int listed;
    friend void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }
};

class SectionCount : public MenuTest, public testing::WithParamInterface<CountCase> {};

TEST_P(SectionCount, CompleteRecordsUpToFourAreListed) {
    const CountCase& c = GetParam();
    std::vector<kelissue::Section> sections;
    for (int i = 0; i < c.records; ++i) sections.push_back({kNames[i], {}});
    write_table(kelissue::layout_issue(sections).table + std::string(c.extra_bytes, 'x'));

    EXPECT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), top_rows("Section Selection")));
    EXPECT_TRUE(work_area_shows(shown(), first_entries(c.listed)));
}

INSTANTIATE_TEST_SUITE_P(Tables, SectionCount,
                         testing::Values(CountCase{"One", 1, 0, 1}, CountCase{"Two", 2, 0, 2},
                                         CountCase{"Three", 3, 0, 3}, CountCase{"Four", 4, 0, 4},
                                         CountCase{"FiveListFour", 5, 0, 4},
                                         CountCase{"TwoAndAPart", 2, 100, 2},
                                         CountCase{"EmptyFile", 0, 0, 0},
                                         CountCase{"OneByteShortOfARecord", 0, kRecordSize - 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bar covers 31 columns, or exactly the text when "     " and the name need more; the
// un-highlight covers the same cells again in white on black.
class HighlightWidth : public MenuTest, public testing::WithParamInterface<int> {};

TEST_P(HighlightWidth, BarAndWhatTheUnhighlightLeaves) {
    const int k = GetParam();
    const std::string name = std::string("Section name of exactly forty characters").substr(0, k);
    const int width = std::max(31, 5 + k);
    const std::string text = "     " + name + spaces(std::max(0, 26 - k));
    write_sections({name, "Sports"});

    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), {.left = 25,
                                         .top = 7,
                                         .glyphs = {text},
                                         .fg = {repeat("F", width)},
                                         .bg = {repeat("1", width)}}));
    EXPECT_EQ(shown()[6][24 + width], picture_cell(25 + width, 7)) << "the cell after the bar";

    script(*backend, {ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), {.left = 25,
                                         .top = 7,
                                         .glyphs = {text},
                                         .fg = {repeat("F", width)},
                                         .bg = {repeat("0", width)}}));
    EXPECT_EQ(shown()[6][24 + width], picture_cell(25 + width, 7)) << "the cell after the strip";
    EXPECT_EQ(rows_on_blue(shown(), 25), std::vector<int>{8});
}

INSTANTIATE_TEST_SUITE_P(NameLengths, HighlightWidth, testing::Values(1, 4, 25, 26, 27, 40),
                         [](const auto& info) {
                             return std::to_string(info.param) + "Characters";
                         });

// Moving on leaves a black strip of the bar's width (white on black, as the centre of the
// picture already is), and nothing of the blue.
TEST_F(SectionMenu, BlackStripLeftBehind) {
    write_sections({"News", "Sports"});
    script(*backend, {ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(work_area_shows(shown(), centre({"          News                           ",
                                                 "          Sports                         "},
                                                {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                                {"00000000000000000000000000000000000000000",
                                                 "00000111111111111111111111111111111100000"})));
    EXPECT_EQ(cursel, 1);
}

struct WrapCase {
    const char* name;
    int sections;
    std::vector<int> keys;
    int row;  // the row under the bar afterwards
    friend void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }
};

class SectionWrap : public MenuTest, public testing::WithParamInterface<WrapCase> {};

TEST_P(SectionWrap, BarEndsOnItsRow) {
    const WrapCase& c = GetParam();
    write_issue(std::vector<kelissue::Section>(static_cast<std::size_t>(c.sections),
                                               kelissue::Section{"Section", {}}));
    script(*backend, c.keys);
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(rows_on_blue(shown(), 25), std::vector<int>{c.row});
    EXPECT_EQ(rows_on_blue(shown(), 55), std::vector<int>{c.row});
    EXPECT_EQ(cursel, c.row - 7);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SectionWrap,
    testing::Values(WrapCase{"UpOnTheFirstGoesToTheLast", 3, {ext(scan::Up)}, 9},
                    WrapCase{"DownGoesToTheNext", 3, {ext(scan::Down)}, 8},
                    WrapCase{"DownOnTheLastGoesToTheFirst",
                             3,
                             {ext(scan::Down), ext(scan::Down), ext(scan::Down)},
                             7},
                    WrapCase{"UpTwice", 3, {ext(scan::Up), ext(scan::Up)}, 8},
                    WrapCase{"FiveRecordsWrapAtTheFourth",
                             5,
                             {ext(scan::Down), ext(scan::Down), ext(scan::Down), ext(scan::Down)},
                             7},
                    WrapCase{"FiveRecordsUpGoesToTheFourth", 5, {ext(scan::Up)}, 10},
                    WrapCase{"OneSectionUp", 1, {ext(scan::Up)}, 7},
                    WrapCase{"OneSectionDown", 1, {ext(scan::Down)}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// With one section Up and Down write the bar again in place: the screen stays as it was.
TEST_F(SectionMenu, OneSectionStaysInPlace) {
    write_sections({"Only"});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    const CellGrid before = shown();
    script(*backend, {ext(scan::Up), ext(scan::Down), ext(scan::Down), ext(scan::Up)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(same_screen(before, shown()));
}

// Keys outside the table change nothing, the second code of an extended key included: a zero
// followed by 13 or 27 is neither Enter nor Esc.
TEST_F(SectionMenu, OtherKeysChangeNothing) {
    write_sections({"News", "Sports", "Reviews"});
    install_stand_in("gal01.cns");
    script(*backend, {ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    const CellGrid before = shown();
    script(*backend, {ext(scan::Down),
                      'x',
                      ' ',
                      8,
                      'H',
                      'P',
                      ';',
                      '=',
                      'z',
                      0x1B + 0x80,
                      ext(scan::PgUp),
                      ext(scan::PgDn),
                      ext(scan::Left),
                      ext(scan::Right),
                      ext(scan::F6),
                      ext(scan::F10),
                      ext(scan::Ins),
                      ext(scan::Del),
                      ext(13),
                      ext(27),
                      ext(0)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(same_screen(before, shown()));
    EXPECT_TRUE(log().empty());
}

// Every sub-screen is followed by a full redraw with the bar on the first section; the header
// bar is drawn again after a picture show (and by the article menu), never after F1 or F2.
struct SubScreenCase {
    const char* name;
    std::vector<int> keys;     // after Down, Down
    std::string opened_title;  // row 3 when the script stops right after the opening key
    bool header_drawn;
    bool cursor_hidden;
    std::vector<std::string> log;
    std::uint8_t fonton = 0;
    friend void PrintTo(const SubScreenCase& c, std::ostream* os) { *os << c.name; }
};

class SubScreen : public MenuTest, public testing::WithParamInterface<SubScreenCase> {};

TEST_P(SubScreen, BarBackOnTheFirstSection) {
    const SubScreenCase& c = GetParam();
    write_sections({"News", "Sports", "Reviews"});
    for (const char* name : {"gal01.cns", "gal02.cns", "gal03.cns", "fst.bin"})
        install_stand_in(name);
    fonton = c.fonton;

    if (!c.opened_title.empty()) {
        script(*backend, {c.keys.front()});
        ASSERT_EQ(run_sections().kind, Ran::waiting);
        EXPECT_EQ(row_text(shown(), 3, 2, 17), c.opened_title);
    }

    _setcursortype(2);
    scribble_header_rows();
    script(*backend, {ext(scan::Down), ext(scan::Down)});
    script(*backend, c.keys);
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(cursel, 0);
    EXPECT_TRUE(screen_matches(shown(), {.left = 1,
                                         .top = 3,
                                         .glyphs = {"─Section Selection" + repeat("─", 62)},
                                         .fg = {"9" + repeat("F", 17) + repeat("9", 62)},
                                         .bg = {repeat("0", 80)}}));
    EXPECT_TRUE(work_area_shows(shown(), first_entries(3)));
    if (c.header_drawn)
        EXPECT_TRUE(screen_matches(shown(), {.glyphs = kHeaderGlyphs, .fg = kHeaderFg}));
    else
        EXPECT_TRUE(header_rows_scribbled(shown()));
    EXPECT_EQ(backend->cursor_visible, !c.cursor_hidden);
    EXPECT_EQ(log(), c.log);
    EXPECT_EQ(backend->suspends, static_cast<int>(c.log.empty() ? 0 : 1 + c.fonton));
    EXPECT_EQ(backend->resumes, backend->suspends);
    for (const char* name : {"gal01.cns", "gal02.cns", "gal03.cns", "fst.bin"})
        EXPECT_TRUE(fs::exists(name)) << name << " is back under its stored name";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SubScreen,
    testing::Values(
        // Enter closes the info screen; had the menu seen it, the article menu would show.
        SubScreenCase{"Credits", {ext(scan::F1), 13}, "Ostrel Credits───", false, false, {}},
        SubScreenCase{"Help", {ext(scan::F2), 13}, "Ostrel Help──────", false, false, {}},
        SubScreenCase{"ArticleMenu", {13, 27}, "Article Selection", true, false, {}},
        SubScreenCase{"PictureShowF3", {ext(scan::F3)}, "", true, true, {"./gal01.exe"}},
        SubScreenCase{"PictureShowF4", {ext(scan::F4)}, "", true, true, {"./gal02.exe"}},
        SubScreenCase{"PictureShowF5", {ext(scan::F5)}, "", true, true, {"./gal03.exe"}},
        SubScreenCase{"PictureShowWithTheSpecialFont",
                      {ext(scan::F5)},
                      "",
                      true,
                      true,
                      {"./gal03.exe", "./fst.com"},
                      1}),
    [](const auto& info) { return std::string(info.param.name); });

// A picture show that is not there changes nothing but the redraw.
TEST_F(SectionMenu, MissingPictureShow) {
    write_sections({"News", "Sports", "Reviews"});
    scribble_header_rows();
    script(*backend, {ext(scan::Down), ext(scan::F4)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(screen_matches(shown(), top_rows("Section Selection")));
    EXPECT_TRUE(work_area_shows(shown(), first_entries(3)));
    EXPECT_EQ(backend->suspends, 1);
    EXPECT_FALSE(fs::exists("gal02.exe"));
}

// A table shorter than one record: no bar, Up, Down and Enter do nothing; Esc and the function
// keys act as usual.
TEST_F(SectionMenu, TableShorterThanOneRecord) {
    write_table(std::string(100, 'x'));
    install_stand_in("gal01.cns");
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    const CellGrid before = shown();
    EXPECT_TRUE(work_area_shows(before, first_entries(0)));

    script(*backend, {ext(scan::Up), ext(scan::Down), 13, ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(same_screen(before, shown()));

    script(*backend, {ext(scan::F2)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(row_text(shown(), 3, 2, 11), "Ostrel Help");

    script(*backend, {ext(scan::F3)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_EQ(log(), std::vector<std::string>{"./gal01.exe"});
    EXPECT_TRUE(same_screen(before, shown()));

    script(*backend, {27});
    EXPECT_EQ(run_sections().kind, Ran::returned);
}

// Names that hold pipe codes: coloured in the listing (the colour runs on into the next entry's
// spaces), raw under the bar, and the un-highlight, two cells shorter per code, leaves cells in
// the bar's colours.
TEST_F(SectionMenu, PipeCodesInNames) {
    write_sections({"Ne|Cws", "Sports"});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(work_area_shows(shown(), centre({"          Ne|Cws                         ",
                                                 "          Sports                         "},
                                                {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                                 "FFFFFCCCCCFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                                {"00000111111111111111111111111111111100000",
                                                 "00000000000000000000000000000000000000000"})));

    script(*backend, {ext(scan::Down)});
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    EXPECT_TRUE(work_area_shows(shown(), centre({"          News                           ",
                                                 "          Sports                         "},
                                                {"FFFFFFFFFFFFCCCCCCCCCCCCCCCCCCCCCCFFFFFFF",
                                                 "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                                {"00000000000000000000000000000000001100000",
                                                 "00000111111111111111111111111111111100000"})));
}

// The table cannot be opened: the reader ends with status 255 and the message, the cursor shown
// again, at the top-left corner of the cleared work area under the title rule.
TEST_F(SectionMenu, MissingTableEndsTheReader) {
    const Ran ran = run_sections();
    ASSERT_EQ(ran.kind, Ran::ended) << ran;
    EXPECT_EQ(ran.status, 255);
    EXPECT_EQ(ran.message, "ERROR: Article table not found\n\r");
    EXPECT_TRUE(console_model().cursor_visible);
    EXPECT_EQ(console_model().cx, 1);
    EXPECT_EQ(console_model().cy, 4);
    EXPECT_TRUE(screen_matches(console_model().cells, top_rows("Section Selection")));
    for (int row = 4; row <= kScreenRows; ++row)
        EXPECT_EQ(row_text(console_model().cells, row, 1, 80), spaces(80)) << "row " << row;
}

// A table deleted while the reader runs ends it at the next redraw of the section menu; moving
// the bar and the article menu's own redraws read no file.
struct GoneCase {
    const char* name;
    std::vector<int> before;  // keys before the table goes
    std::vector<int> after;
    bool ends;
    std::string title;  // row 3 at the end
    friend void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }
};

class TableGone : public MenuTest, public testing::WithParamInterface<GoneCase> {};

TEST_P(TableGone, EndsAtTheNextRedraw) {
    const GoneCase& c = GetParam();
    write_issue({{"News", {{"Hello", "Ann", {"Hi."}}, {"Later", "Bob", {"Bye."}}}}, {"Empty", {}}});
    install_stand_in("gal01.cns");
    script(*backend, c.before);
    backend->then([] { fs::remove("KELPRS.TBL"); });
    script(*backend, c.after);
    const Ran ran = run_sections();
    if (c.ends) {
        ASSERT_EQ(ran.kind, Ran::ended) << ran;
        EXPECT_EQ(ran.status, 255);
        EXPECT_EQ(ran.message, "ERROR: Article table not found\n\r");
        EXPECT_EQ(row_text(console_model().cells, 4, 1, 80), spaces(80));
    } else {
        ASSERT_EQ(ran.kind, Ran::waiting) << ran;
    }
    EXPECT_EQ(row_text(console_model().cells, 3, 2, 17), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Redraws, TableGone,
    testing::Values(
        GoneCase{"AfterCredits", {}, {ext(scan::F1), ' '}, true, "Section Selection"},
        GoneCase{"AfterHelp", {}, {ext(scan::F2), ' '}, true, "Section Selection"},
        GoneCase{"AfterPictureShow", {}, {ext(scan::F3)}, true, "Section Selection"},
        GoneCase{"AfterTheArticleMenu", {13}, {27}, true, "Section Selection"},
        GoneCase{"AfterTheNotice", {ext(scan::Down), 13}, {' '}, true, "Section Selection"},
        GoneCase{"MovingTheBar", {}, {ext(scan::Down), ext(scan::Up)}, false, "Section Selection"},
        GoneCase{"ArticleMenuRedraws",
                 {13},
                 {ext(scan::F1), ' ', ext(scan::Down)},
                 false,
                 "Article Selection"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs::test
