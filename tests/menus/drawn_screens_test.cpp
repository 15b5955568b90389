// The screens drawn from a state are the reader's own: each state drawn alone (the section menu
// with its bar moved, the article menu of a section, a section without articles, the viewer at
// a line, the info screens over a menu or an article) equals, cell for cell, the screen the
// reader shows when it is driven there by keys. And each entry lies where its drawing says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/screens/screens.hpp"
#include "tests/menus/menu_fixture.hpp"

namespace kelprs::test {
namespace {

using kelissue::Section;
using Look = EntryLook;
constexpr Look L = Look::listed, H = Look::highlighted, X = Look::left;
constexpr int Enter = 13;

std::vector<std::string> numbered(int n) {
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i)
        lines.push_back("Line " + std::to_string(i) + " |4of| the %s long one");
    return lines;
}

// Names with colour codes of their own and one as long as a name may be, so that the bar and
// what it leaves behind differ from entry to entry.
const std::vector<Section> kIssue = {
    {"News of the |4week|F",
     {{"Hello", "Ann", {"Hello text."}},
      {"A title |Bwith| codes", "Bob", numbered(60)},
      {"Goal", "Cy", numbered(23)}}},
    {"Empty", {}},
    {"A section name of forty characters: yes!", {{"Cup", "Eve", {"Cup text."}}}},
};

enum class Drawn { sections, articles, viewer, credits_over_menu, help_over_viewer };

struct StateCase {
    const char* name;
    std::vector<int> keys;  // from the start of the section menu
    Drawn drawn;
    std::vector<Look> looks;
    int section = 0, article = 0, top = 0;
    friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

class ScreensTest : public MenuTest {
  protected:
    // The reader's console again after a drawing took the console for itself, as the run leaves
    // it before the section menu.
    void reader_console() {
        auto scripted = std::make_unique<ScriptedBackend>();
        backend = scripted.get();
        console_open(std::move(scripted));
        cursel = 0;
        tablerecord = {};
        _setcursortype(0);
        kel_header();
    }
};

class DrawnScreens : public ScreensTest, public testing::WithParamInterface<StateCase> {};

TEST_P(DrawnScreens, AreTheScreensTheReaderShows) {
    const StateCase& c = GetParam();
    write_issue(kIssue);
    IssueFile table("KELPRS.TBL");
    std::array<SectionRecord, kMaxSections> records{};
    const auto count = static_cast<std::size_t>(read_listing_into(table, records));
    const std::span<const SectionRecord> listed(records.data(), std::min<std::size_t>(count, 4));
    const SectionRecord& section = records[static_cast<std::size_t>(c.section)];
    IssueFile text("KELPRS.DAT");
    std::vector<ArticleLine> lines(
        static_cast<std::size_t>(article_lines_held(section, c.article)));
    read_lines_into(text, article_textpos(section, c.article), static_cast<int>(lines.size()),
                    lines);
    const auto viewer = [&] {
        return viewer_screen(section, c.article, lines, c.top, 15, 1, shown_identity());
    };

    // The state drawn first: each drawing takes the console for itself.
    DrawnScreen expected;
    switch (c.drawn) {
        case Drawn::sections:
            expected = section_menu_screen(listed, c.looks, IMAGEDATA, shown_identity());
            break;
        case Drawn::articles:
            expected = article_menu_screen(section, c.looks, IMAGEDATA, shown_identity());
            break;
        case Drawn::viewer:
            expected = viewer();
            break;
        case Drawn::credits_over_menu:
            expected = credits_screen(
                section_menu_screen(listed, c.looks, IMAGEDATA, shown_identity()).cells,
                shown_identity());
            break;
        case Drawn::help_over_viewer:
            expected = help_screen(viewer().cells);
            break;
    }

    reader_console();
    script(*backend, c.keys);
    ASSERT_EQ(run_sections().kind, Ran::waiting);
    const CellGrid& reader = shown();
    for (int row = 1; row <= kScreenRows; ++row)
        EXPECT_EQ(reader[row - 1], expected.cells[row - 1])
            << "row " << row << "\n  reader: " << row_text(reader, row)
            << "\n  drawn:  " << row_text(expected.cells, row);
}

const StateCase kStates[] = {
    {"SectionMenuAsFirstShown", {}, Drawn::sections, {H, L, L}},
    {"SectionBarMovedDownTwice", {ext(scan::Down), ext(scan::Down)}, Drawn::sections, {X, X, H}},
    {"SectionBarWrappedToTheLast", {ext(scan::Up)}, Drawn::sections, {X, L, H}},
    {"ArticleMenuAsFirstShown", {Enter}, Drawn::articles, {H, L, L}},
    {"ArticleBarMovedOn", {Enter, ext(scan::Down), ext(scan::Down)}, Drawn::articles, {L, X, H}},
    {"NoArticles", {ext(scan::Down), Enter}, Drawn::articles, {}, 1},
    {"ViewerAtTheTop", {Enter, ext(scan::Down), Enter}, Drawn::viewer, {}, 0, 2, 0},
    {"ViewerMovedByLines",
     {Enter, ext(scan::Down), Enter, ext(scan::Down), ext(scan::Down), ext(scan::Down)},
     Drawn::viewer,
     {},
     0,
     2,
     3},
    {"ViewerAtTheLastPage",
     {Enter, ext(scan::Down), Enter, ext(scan::PgDn), ext(scan::PgDn)},
     Drawn::viewer,
     {},
     0,
     2,
     38},
    {"ShortArticle", {Enter, Enter}, Drawn::viewer, {}, 0, 1, 0},
    {"CreditsOverTheSectionMenu", {ext(scan::F1)}, Drawn::credits_over_menu, {H, L, L}},
    {"HelpOverAnArticle",
     {Enter, ext(scan::End), Enter, ext(scan::Down), ext(scan::F2)},
     Drawn::help_over_viewer,
     {},
     0,
     3,
     1},
};

INSTANTIATE_TEST_SUITE_P(Menus, DrawnScreens, testing::ValuesIn(kStates),
                         [](const auto& info) { return std::string(info.param.name); });

// The places a drawing gives are where its entries stand, and the header's keys where their
// names are written: a click at either end of each opens that entry or acts as that key.
TEST_F(ScreensTest, EntriesAndKeysLieWhereTheDrawingsSay) {
    write_issue(kIssue);
    IssueFile table("KELPRS.TBL");
    std::array<SectionRecord, kMaxSections> records{};
    read_listing_into(table, records);
    const DrawnScreen menu = section_menu_screen(std::span(records).first(3), std::vector<Look>{H},
                                                 IMAGEDATA, shown_identity());
    ASSERT_EQ(menu.entries.size(), 3u);
    EXPECT_EQ(menu.title, (ScreenSpan{3, 2, 18}));
    EXPECT_EQ(row_text(menu.cells, 3, 2, 17), "Section Selection");
    // The names stand inside their places, the bar and the last name's length setting the ends.
    EXPECT_EQ(menu.entries[0], (ScreenSpan{7, 25, 55}));
    EXPECT_EQ(menu.entries[2], (ScreenSpan{9, 25, 69}));
    EXPECT_EQ(row_text(menu.cells, 9, 30, 40), "A section name of forty characters: yes!");
    std::vector<std::string> key_names;
    for (const KeySpan& k : menu.keys)
        key_names.push_back(
            row_text(menu.cells, k.span.row, k.span.first, k.span.last - k.span.first + 1));
    EXPECT_EQ(key_names, (std::vector<std::string>{"F1 - Credits", "F2 - Help", "F3", "F4", "F5"}));
    const DrawnScreen articles =
        article_menu_screen(records[0], std::vector<Look>{H}, IMAGEDATA, shown_identity());
    reader_console();
    EXPECT_EQ(articles.keys.size(), 2u);  // the shows' keys act in the section menu only
    EXPECT_EQ(articles.entries[0], (ScreenSpan{7, 26, 30}));
    EXPECT_EQ(articles.entries[1], (ScreenSpan{8, 26, 46}));

    // Clicks at the ends of the places, in the reader.
    for (std::size_t e = 0; e < menu.entries.size(); ++e) {
        if (e == 1) continue;  // no articles: its menu waits for any key
        for (int column : {menu.entries[e].first, menu.entries[e].last}) {
            reader_console();
            script(*backend, {mouse_click(column, menu.entries[e].row)});
            ASSERT_EQ(run_sections().kind, Ran::waiting);
            EXPECT_EQ(row_text(shown(), 3, 2, 17), "Article Selection") << e << " " << column;
            EXPECT_EQ(cursel, 0);
            EXPECT_EQ(row_text(shown(), 7, 26, 4), e == 0 ? "Hell" : "Cup ");
        }
    }
}

}  // namespace
}  // namespace kelprs::test
