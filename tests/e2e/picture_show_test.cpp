// The picture shows started from the reader: the first one after the start-up questions, the
// three from the section menu's F3-F5, each drawn in the terminal and followed by the reader's
// screen as it was, with the companion programs back under their stored names.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_support.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::e2e {
namespace {

// What a user sees: glyph and background of every cell, foreground where there is a glyph (a
// blank's foreground, left by whichever colour cleared it, cannot be seen).
CellGrid visible(CellGrid grid) {
    for (auto& row : grid)
        for (auto& cell : row)
            if (cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF)
                cell.attr = static_cast<std::uint8_t>(cell.attr & 0xF0);
    return grid;
}

TEST(PictureShows, FirstShowBeforeTheFrame) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kColoursPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kVgaPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_until(shows_picture)) << t.screen_dump();
    EXPECT_FALSE(fs::exists(dir.path() / "gal01.cns"));  // running under its runnable name
    EXPECT_TRUE(fs::exists(dir.path() / "gal01.exe"));
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for_section_menu(t)) << t.screen_dump();
    EXPECT_TRUE(stored_names_back(dir));
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
    EXPECT_TRUE(stored_names_back(dir));
}

// With the special font chosen (the font programs do nothing outside a Linux console), each of
// F3, F4 and F5 shows its pictures; afterwards the header bar, the menu and its highlight on the
// first section are back cell for cell.
TEST(PictureShows, FunctionKeysInTheSectionMenu) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t, true));
    const CellGrid menu = visible(t.to_cell_grid());

    for (Key key : {Key::F3, Key::F4, Key::F5}) {
        t.press(Key::Down);  // the highlight leaves the first section before the show
        ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return s.cell(8, 40).bg == 1; }))
            << t.screen_dump();
        t.press(key);
        ASSERT_TRUE(through_the_show(t)) << t.screen_dump();
        EXPECT_TRUE(same_screen(menu, visible(t.to_cell_grid()))) << t.screen_dump();
        EXPECT_FALSE(t.cursor_visible());
        EXPECT_TRUE(stored_names_back(dir));
    }
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
    EXPECT_TRUE(stored_names_back(dir));
}

}  // namespace
}  // namespace kelprs::e2e
