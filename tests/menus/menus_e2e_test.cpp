// The menus of the real reader in a pseudo-terminal: the article menu and the no-articles notice
// with keys as a terminal sends them, and the fatal end for a table deleted while the article
// menu shows, read in the user's terminal afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/pty_terminal.hpp"
#include "kelissue/issue_writer.hpp"
#include "tests/menus/menu_fixture.hpp"

namespace kelprs::test {
namespace {

// A throw-away folder holding the issue of one run.
class IssueFolder {
  public:
    IssueFolder() {
        std::string pattern = (fs::temp_directory_path() / "kelprs-menus-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        kelissue::write_issue(path_, kelissue::layout_issue(std::vector<kelissue::Section>{
                                         {"News",
                                          {{"Hello", "Ann", {"Hello text."}},
                                           {"Later", "Bob", {"Later text."}},
                                           {"Goal", "Cy", {"Goal text."}}}},
                                         {"Empty", {}}}));
    }
    ~IssueFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    IssueFolder(const IssueFolder&) = delete;
    IssueFolder& operator=(const IssueFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

PtyOptions reader_in(const fs::path& dir) {
    PtyOptions opts;
    opts.argv = {KELPRS_EXE};
    opts.cwd = dir;
    return opts;
}

::testing::AssertionResult shows(PtyTerminal& t, std::string_view text) {
    if (t.wait_for_text(text) && t.settle()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\"\n" << t.screen_dump();
}

// Enter at the font and colour questions, "n" at the VGA question.
::testing::AssertionResult reach_section_menu(PtyTerminal& t) {
    for (std::string_view prompt :
         {"Use Special Font [N] ? ", "Use Default Colors For Reading [Y] ? "}) {
        if (auto r = shows(t, prompt); !r) return r;
        t.press(Key::Enter);
    }
    if (auto r = shows(t, "VGA [Y] ? "); !r) return r;
    t.type("n");
    return shows(t, "Section Selection");
}

// Waits until the highlight (blue from `col`) is on `row`.
::testing::AssertionResult bar_on(PtyTerminal& t, int row, int col) {
    auto on_row = [row, col](const PtyTerminal& s) {
        for (int r = 7; r <= 25; ++r)
            if ((s.bg_row(r)[static_cast<std::size_t>(col - 1)] == '1') != (r == row)) return false;
        return true;
    };
    if (t.wait_until(on_row) && t.settle()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the bar is not on row " << row << " alone\n"
                                         << t.screen_dump();
}

TEST(MenusInATerminal, ArticleMenuAndTheNoArticlesNotice) {
    IssueFolder issue;
    PtyTerminal t(reader_in(issue.path()));
    ASSERT_TRUE(reach_section_menu(t));

    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));
    const CellGrid menu = t.to_cell_grid();
    EXPECT_TRUE(screen_matches(menu, top_rows("Article Selection")));
    EXPECT_TRUE(work_area_shows(menu, centre({"      Hello                              ",
                                              "      Later                              ",
                                              "      Goal                               "},
                                             {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                              "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
                                              "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
                                             {"00000011111000000000000000000000000000000",
                                              "00000000000000000000000000000000000000000",
                                              "00000000000000000000000000000000000000000"})));

    t.press(Key::Up);
    ASSERT_TRUE(bar_on(t, 9, 26));
    t.press(Key::Down);
    ASSERT_TRUE(bar_on(t, 7, 26));
    t.press(Key::Esc);
    ASSERT_TRUE(shows(t, "Section Selection"));
    ASSERT_TRUE(bar_on(t, 7, 25));

    // The notice, then F1 at it: the section menu takes F1's second code and shows no credits.
    t.press(Key::Down);
    ASSERT_TRUE(bar_on(t, 8, 25));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "No articles, press any key..."));
    const CellGrid notice = t.to_cell_grid();
    EXPECT_TRUE(screen_matches(notice, top_rows("Article Selection")));
    EXPECT_TRUE(work_area_shows(notice, centre({"          No articles, press any key...  "},
                                               {"FFFFFFFFFFCCCCCCCCCCCCCCCCCCCCCCCCCCCCCFF"},
                                               {"00000000000000000000000000000000000000000"})));
    t.press(Key::F1);
    ASSERT_TRUE(shows(t, "Section Selection"));
    ASSERT_TRUE(bar_on(t, 7, 25));
    EXPECT_FALSE(t.contains("Ostrel Credits")) << t.screen_dump();
    t.press(Key::Down);
    ASSERT_TRUE(bar_on(t, 8, 25));

    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// The article menu redraws without the table; the section menu's redraw after Esc ends the
// reader, and the message stands in the user's terminal once it is given back.
TEST(MenusInATerminal, TableDeletedWhileTheArticleMenuShows) {
    IssueFolder issue;
    PtyTerminal t(reader_in(issue.path()));
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));

    fs::remove(issue.path() / "KELPRS.TBL");
    t.press(Key::F2);
    ASSERT_TRUE(shows(t, "Ostrel Help"));
    t.type(" ");
    ASSERT_TRUE(shows(t, "Article Selection"));
    ASSERT_TRUE(t.running());

    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{255, 0}));
    EXPECT_FALSE(t.alt_screen()) << t.screen_dump();
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.modes(), t.initial_modes());
    EXPECT_TRUE(t.contains("ERROR: Article table not found")) << t.screen_dump();
}

}  // namespace
}  // namespace kelprs::test
