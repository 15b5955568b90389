// The start-up dialogue as a user at an xterm sees and answers it, and what its colour answers do
// to the article viewer.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.hpp"

namespace kelprs::e2e {
namespace {

std::string hex(int colour) {
    return std::string(1, "0123456789ABCDEF"[colour]);
}
// A prompt and the answer echoed after it, as trimmed_row shows the row.
std::string answered(std::string_view prompt, const std::string& echo) {
    std::string row = std::string(prompt) + echo;
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The article's window (rows 4-25) in fcolor on bcolor: every cell on the background, the text
// of the first line in the foreground.
void expect_reading_colours(const PtyTerminal& t, int fcolor, int bcolor) {
    for (int row = 4; row <= 25; ++row)
        EXPECT_EQ(t.bg_row(row), repeat(hex(bcolor), 80)) << "row " << row << "\n"
                                                          << t.screen_dump();
    EXPECT_TRUE(row_shows(t, 4, kFirstLine, repeat(hex(fcolor), kFirstLine.size()), ""));
}

TEST(Dialogue, PromptsComeOneByOneAtRowsOneToThree) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));

    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    EXPECT_TRUE(t.alt_screen());
    EXPECT_TRUE(t.cursor_visible());
    // Standard output is light grey on black, from the top-left corner.
    EXPECT_TRUE(row_shows(t, 1, kFontPrompt, repeat("7", kFontPrompt.size()),
                          repeat("0", kFontPrompt.size())));
    EXPECT_EQ(t.cursor(), (CursorPos{1, 24}));
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(trimmed_row(t, row), "") << t.screen_dump();

    // The yes/no answers are not echoed.
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kColoursPrompt));
    EXPECT_EQ(t.row_text(1).substr(0, 24), std::string(kFontPrompt) + " ");
    EXPECT_EQ(t.row_text(2).substr(0, kColoursPrompt.size()), kColoursPrompt);
    EXPECT_EQ(t.cursor(), (CursorPos{2, 38}));
    EXPECT_EQ(trimmed_row(t, 3), "");

    t.type("Y");
    ASSERT_TRUE(wait_for_prompt(t, kVgaPrompt));
    EXPECT_EQ(t.row_text(3).substr(0, kVgaPrompt.size()), kVgaPrompt);
    EXPECT_EQ(t.cursor(), (CursorPos{3, 11}));
    EXPECT_EQ(trimmed_row(t, 4), "");

    t.type("n");
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_FALSE(t.cursor_visible());
    ASSERT_TRUE(open_first_article(t));
    expect_reading_colours(t, 15, 1);
}

struct ColourCase {
    const char* name;
    std::string foreground_keys;  // typed at "Foreground Color : ", Enter included
    std::string background_keys;  // typed at "Background Color : " when it waits
    std::string foreground_echo;  // row 3 after the prompt
    std::string background_echo;  // row 4 after the prompt
    bool background_waits;        // the background question waits for a line of its own
    int fcolor, bcolor;
    friend void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }
};

class ColourAnswers : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourAnswers, ReachTheViewer) {
    const ColourCase& c = GetParam();
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kColoursPrompt));
    t.type("n");
    ASSERT_TRUE(wait_for_prompt(t, kForegroundPrompt));
    EXPECT_EQ(t.row_text(3).substr(0, kForegroundPrompt.size()), kForegroundPrompt);
    EXPECT_EQ(t.cursor(), (CursorPos{3, 20}));

    t.type(c.foreground_keys);
    ASSERT_TRUE(wait_for_prompt(t, kBackgroundPrompt));
    EXPECT_EQ(trimmed_row(t, 3), answered(kForegroundPrompt, c.foreground_echo));
    if (c.background_waits) {
        // Nothing of the first line is left for it: it waits at its prompt on row 4.
        EXPECT_EQ(t.row_text(4).substr(0, kBackgroundPrompt.size()), kBackgroundPrompt);
        EXPECT_EQ(t.cursor(), (CursorPos{4, 20}));
        EXPECT_FALSE(t.contains(kVgaPrompt)) << t.screen_dump();
        t.type(c.background_keys);
    }
    ASSERT_TRUE(wait_for_prompt(t, kVgaPrompt));
    EXPECT_EQ(trimmed_row(t, 4), answered(kBackgroundPrompt, c.background_echo));
    // The Enter of a line of its own moves to the next row, and the prompt begins a new one.
    const int vga_row = c.background_waits ? 6 : 5;
    EXPECT_EQ(trimmed_row(t, 5), c.background_waits ? "" : "VGA [Y] ?") << t.screen_dump();
    EXPECT_EQ(t.row_text(vga_row).substr(0, kVgaPrompt.size()), kVgaPrompt);
    EXPECT_EQ(t.cursor(), (CursorPos{vga_row, 11}));

    t.type("n");
    ASSERT_TRUE(wait_for_section_menu(t));
    ASSERT_TRUE(open_first_article(t));
    expect_reading_colours(t, c.fcolor, c.bcolor);
}

// Backspace is sent as xterm sends it (DEL); a foreground and background of 0 is black on black.
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, ColourAnswers,
    ::testing::Values(ColourCase{"InRange", "15\r", "7\r", "15", "7", true, 15, 7},
                      ColourCase{"OneTooHigh", "16\r", "8\r", "16", "8", true, 15, 1},
                      ColourCase{"Negative", "-1\r", "-3\r", "-1", "-3", true, 15, 1},
                      ColourCase{"Zero", "0\r", "0\r", "0", "0", true, 0, 0},
                      ColourCase{"LowSixteenBits", "65548\r", "65539\r", "65548", "65539", true, 12,
                                 3},
                      ColourCase{"BackspaceEdits",
                                 "17\x7f"
                                 "2\r",
                                 "\x7f\x7f"
                                 "95\x7f\x7f"
                                 "3\r",
                                 "12", "3", true, 12, 3},
                      ColourCase{"BothOnOneLine", "14 2\r", "", "14 2", "", false, 14, 2},
                      ColourCase{"NotANumber", "abc\r", "3\r", "abc", "3", true, 15, 3},
                      ColourCase{"TextAfterTheNumber", "5x\r", "", "5x", "", false, 5, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An extended key sends two codes: the zero answers the question it was typed at, the scan code
// (59 for F1) the next single-key read.
TEST(Dialogue, ExtendedKeyAnswersTwoQuestions) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));

    t.press(Key::F1);  // no special font, and default reading colours
    ASSERT_TRUE(wait_for_prompt(t, kVgaPrompt));
    EXPECT_EQ(t.row_text(2).substr(0, kColoursPrompt.size()), kColoursPrompt);
    EXPECT_EQ(t.row_text(3).substr(0, kVgaPrompt.size()), kVgaPrompt);
    EXPECT_FALSE(t.contains(kForegroundPrompt)) << t.screen_dump();
    EXPECT_EQ(t.cursor(), (CursorPos{3, 11}));

    t.press(Key::F1);  // VGA answered (the picture show is missing); the menu ignores the 59
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_FALSE(t.contains("Ostrel Credits")) << "F1 reached the menu as a whole key";
    EXPECT_EQ(t.bg_row(7).substr(24, 31), repeat("1", 31)) << t.screen_dump();
    ASSERT_TRUE(open_first_article(t));
    expect_reading_colours(t, 15, 1);
}

}  // namespace
}  // namespace kelprs::e2e
