// The screen frame as the terminal shows it after the dialogue: header bar, title rule, the
// background picture and the section list over it.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "base/cp437.hpp"
#include "src/screen/imagedata.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/support/background_bytes.hpp"

namespace kelprs::e2e {
namespace {

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Cells the section list writes over the picture: the bar on row 7, the second entry on row 8.
bool written_by_menu(int row, int col) {
    return (row == 7 && col >= 25 && col <= 55) || (row == 8 && col >= 25 && col <= 35);
}

// Every picture cell the menu leaves alone, as the terminal shows it: glyph, colours, blink. On
// an 8-colour terminal a bright foreground is its dark colour in bold.
void expect_picture(const PtyTerminal& t, bool eight_colours,
                    std::string_view picture = std::string_view(
                        reinterpret_cast<const char*>(IMAGEDATA.data()), IMAGEDATA.size())) {
    int differing = 0;
    for (int row = 4; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            if (written_by_menu(row, col)) continue;
            auto at = static_cast<std::size_t>(((row - 4) * 80 + (col - 1)) * 2);
            auto ch = static_cast<std::uint8_t>(picture[at]);
            auto attr = static_cast<std::uint8_t>(picture[at + 1]);
            std::string glyph;
            append_utf8(glyph, cp437_to_unicode(ch));
            int fg = eight_colours ? attr & 7 : attr & 15;
            bool bold = eight_colours && (attr & 8) != 0;
            ScreenCell cell = t.cell(row, col);
            bool same = cell.glyph == glyph && cell.fg == fg && cell.bold == bold &&
                        cell.bg == ((attr >> 4) & 7) && cell.blink == ((attr & 0x80) != 0);
            if (!same && ++differing <= 10)
                ADD_FAILURE() << "row " << row << " column " << col << ": expected '" << glyph
                              << "' " << fg << (bold ? " bold" : "") << " on " << ((attr >> 4) & 7)
                              << (attr & 0x80 ? " blinking" : "") << ", shown '" << cell.glyph
                              << "' " << cell.fg << (cell.bold ? " bold" : "") << " on " << cell.bg
                              << (cell.blink ? " blinking" : "");
        }
    EXPECT_EQ(differing, 0) << t.screen_dump();
}

TEST(Frame, AfterTheDialogue) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_FALSE(t.cursor_visible());

    // Header bar: every cell on the terminal's black, not its default background.
    EXPECT_TRUE(row_shows(t, 1,
                          "The KEL Report #12" + std::string(31, ' ') + "1st Anniversary Issue" +
                              std::string(10, ' '),
                          "FFFFFB99FFFFFFFFFF" + std::string(31, '?') + "FEEEEEEEEEEEEEEEEEEEE",
                          std::string(80, '0')));
    EXPECT_TRUE(row_shows(
        t, 2,
        "F1 - Credits       F2 - Help          F3/F4/F5 - View VGA Screens" + std::string(15, ' '),
        "EEE99FFFFFFF" + std::string(7, '?') + "EEE99FFFF" + std::string(10, '?') +
            "EEEEEEEEE99FFFFFFFFFFFFFFFF",
        std::string(80, '0')));
    // Title rule: light blue rule, white title, all 80 columns.
    EXPECT_TRUE(row_shows(t, 3, "─Section Selection" + repeat("─", 62),
                          "9" + std::string(17, 'F') + std::string(62, '9'), std::string(80, '0')));

    // The first section under the highlight bar (white on blue, 31 columns), the second listed
    // in white on black with the picture around it.
    EXPECT_EQ(cells_text(t, 7, 25, 31), "     News" + std::string(22, ' '));
    EXPECT_EQ(t.fg_row(7).substr(24, 31), std::string(31, 'F'));
    EXPECT_EQ(t.bg_row(7).substr(24, 31), std::string(31, '1')) << t.screen_dump();
    EXPECT_EQ(cells_text(t, 8, 25, 11), "     Sports");
    EXPECT_EQ(t.fg_row(8).substr(29, 6), "FFFFFF");
    EXPECT_EQ(t.bg_row(8).substr(24, 11), std::string(11, '0'));
    expect_picture(t, false);

    // Down: the bar moves to the second entry; the first keeps a black strip of the bar's width.
    t.press(Key::Down);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return s.bg_row(8)[40] == '1'; }))
        << t.screen_dump();
    ASSERT_TRUE(t.settle());
    EXPECT_EQ(cells_text(t, 7, 25, 31), "     News" + std::string(22, ' '));
    EXPECT_EQ(t.fg_row(7).substr(29, 4), "FFFF");
    EXPECT_EQ(t.bg_row(7).substr(24, 31), std::string(31, '0'));
    EXPECT_EQ(cells_text(t, 8, 25, 31), "     Sports" + std::string(20, ' '));
    EXPECT_EQ(t.bg_row(8).substr(24, 31), std::string(31, '1')) << t.screen_dump();
    EXPECT_EQ(t.bg_row(8).substr(55, 1), "0");
}

// TERM=xterm has 8 colours: bright foregrounds are shown in bold, and black is still the
// terminal's black, never its default background (which may be white on a light theme).
TEST(Frame, EightColourTerminal) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions opts = reader_options(dir.path());
    opts.env["TERM"] = "xterm";
    PtyTerminal t(opts);
    ASSERT_TRUE(reach_section_menu(t));

    EXPECT_TRUE(row_shows(t, 1, "The KEL Report #12",
                          "777773117777777777" + std::string(31, '?') + "766666666666666666666",
                          std::string(80, '0')));
    for (int col = 1; col <= 18; ++col) EXPECT_TRUE(t.cell(1, col).bold) << "column " << col;
    EXPECT_TRUE(row_shows(t, 3, "─Section Selection",
                          "1" + std::string(17, '7') + std::string(62, '1'), std::string(80, '0')));
    EXPECT_EQ(t.bg_row(7).substr(24, 31), std::string(31, '1')) << t.screen_dump();
    expect_picture(t, true);
}

// An issue's own picture, saved with a SAUCE record, is shown instead of the built-in one, cell
// for cell; a picture that says it is wider is not shown.
TEST(Frame, IssuePicture) {
    const std::string cells = test::picture_cells(11);
    IssueDir dir;
    dir.write_tiny_issue();
    std::ofstream(dir.path() / "KELPRS.BIN", std::ios::binary) << test::picture_with_sauce(cells);
    {
        PtyTerminal t(reader_options(dir.path()));
        ASSERT_TRUE(reach_section_menu(t));
        expect_picture(t, false, cells);
    }
    test::SauceFields wide;
    wide.file_type = 50;
    std::ofstream(dir.path() / "KELPRS.BIN", std::ios::binary)
        << test::picture_with_sauce(cells, wide);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    expect_picture(t, false);
}

}  // namespace
}  // namespace kelprs::e2e
