// The credits (F1), help (F2) and added keys (?) screens: panels over the caller's screen, and the
// one-key wait.
#include <gtest/gtest.h>

#include <string>

#include "console/console.hpp"
#include "src/screen/screen.hpp"
#include "tests/screen/fixture.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::test {
namespace {

// Appends s n times; n of zero or less gives an empty string. size() counts bytes, not cells.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
// Pads with spaces to width, or cuts longer text down to width, giving fixed-width lines to
// compare.
std::string pad(std::string_view s, std::size_t width) {
    std::string out(s);
    out.resize(width, ' ');
    return out;
}

// Adjacent string literals join at compile time. This is the text the credits line and build_tool
// are both expected to show.
constexpr std::string_view kCompiler = TEST_COMPILER_ID " C++ " TEST_COMPILER_VERSION;

// Starts each test from a menu screen, so the info screens can be checked for drawing only their
// panels over it.
class InfoScreen : public ConsoleTest {
  protected:
    // What a menu shows before F1 or F2: the frame and the picture.
    void SetUp() override {
        // The base SetUp runs first, because it opens the memory console that the drawing below
        // writes into.
        ConsoleTest::SetUp();
        kel_header();
        kel_title("Section Selection");
        display_ansi();
        // Flushed here, this is what the caller had on screen before an info screen opens.
        before = shown();
    }

    // Every cell outside the given screen rectangles still shows what the caller had drawn.
    void expect_rest_unchanged(std::initializer_list<Rect> drawn) {
        // Reads backend->shown without flushing. It therefore compares the grid as last flushed,
        // which is the state shown while the screen waited for its key.
        int differing = 0;
        for (int row = 1; row <= kScreenRows; ++row)
            for (int col = 1; col <= kScreenCols; ++col) {
                bool inside = false;
                for (const Rect& r : drawn)
                    inside |= col >= r.left && col <= r.right && row >= r.top && row <= r.bottom;
                if (!inside && backend->shown[row - 1][col - 1] != before[row - 1][col - 1])
                    ++differing;
            }
        EXPECT_EQ(differing, 0) << "cells outside the panels changed";
    }

    CellGrid before{};
};

TEST_F(InfoScreen, CreditsScreen) {
    // The key is queued first, so the screen's one-key wait takes it and the call returns.
    backend->type("x");
    kel_credits();
    const CellGrid& screen = backend->shown;  // as it stood while the key was awaited

    EXPECT_TRUE(screen_matches(screen, {.left = 1,
                                        .top = 3,
                                        .glyphs = {"─Ostrel Credits" + repeat("─", 65)},
                                        .fg = {"9" + repeat("F", 14) + repeat("9", 65)}}));

    // The left panel covers columns 1-41 and rows 5-15: 40 cells of box plus a trailing space in
    // colour 7 on each row.
    const std::string rule = repeat("─", 38), inner = repeat(" ", 38);
    // On the compiler line, "Compiled Under " is 15 cells in colour 3, then the compiler name in
    // white padded to 23 cells, which brings it to the right edge.
    EXPECT_TRUE(screen_matches(
        screen, {.left = 1,
                 .top = 5,
                 .glyphs = {"┌" + rule + "┐ ", "│Kelvarion                             │ ",
                            "│Ostrel System 1.00.00                 │ ", "│" + inner + "│ ",
                            "│Compiled Under " + pad(kCompiler, 23) + "│ ", "│" + inner + "│ ",
                            "│" + inner + "│ ", "│" + inner + "│ ", "│" + inner + "│ ",
                            "│                        Written by Orv│ ", "└" + rule + "┘ "},
                 .fg = {repeat("9", 40) + "7", "9BBBBBBBBB7777777777777777777777777777797",
                        "94444444FFFFFFFFFFFFFF7777777777777777797", "9" + repeat("7", 38) + "97",
                        "9" + repeat("3", 15) + repeat("F", static_cast<int>(kCompiler.size())) +
                            repeat("7", 23 - static_cast<int>(kCompiler.size())) + "97",
                        "9" + repeat("7", 38) + "97", "9" + repeat("7", 38) + "97",
                        "9" + repeat("7", 38) + "97", "9" + repeat("7", 38) + "97",
                        "977777777777777777777777799999999999BBB97", repeat("9", 40) + "7"},
                 .bg = std::vector<std::string>(11, repeat("0", 41))}));

    // The right panel starts at column 42 and row 7. Each row is 1 + 36 + 1 edge cells plus a
    // trailing space whose foreground is white.
    const std::string rrule = repeat("─", 36);
    // Wraps text between the side edges, padded or cut to 36 cells.
    auto line = [](std::string_view text) { return "│" + pad(text, 36) + "│ "; };
    // The side edges are colour 9, and the trailing cell is F.
    auto colours = [](std::string_view fg) { return "9" + pad(fg, 36) + "9F"; };
    ScreenPicture right{.left = 42, .top = 7};
    right.glyphs = {"┌" + rrule + "┐ ",
                    line("Editor - Quillwhistle"),
                    line("Artists - Pixelmoth / Ashgrove"),
                    line(""),
                    line("Writers"),
                    line(""),
                    line("Brassfinch         Lowtide"),
                    line("Nettlebyte         Cinderjack"),
                    line("Mothlamp           Rivetgull"),
                    line("Saltmarsh          Umbervane"),
                    line(""),
                    line("Contributing Writers/Artists"),
                    line(""),
                    line("Driftwood Kid    Tinfoil Owl"),
                    line(""),
                    line(""),
                    line(""),
                    line(""),
                    "└" + rrule + "┘ "};
    const std::string white = repeat("F", 36);
    right.fg = {repeat("9", 38) + "F",
                colours("BBBBBBB99" + repeat("F", 27)),
                colours("BBBBBBBB99" + repeat("F", 26)),
                colours(white),
                colours("BBBBBBB" + repeat("F", 29)),
                colours(white),
                colours(white),
                colours(white),
                colours(white),
                colours(white),
                colours(white),
                colours(repeat("B", 28) + repeat("F", 8)),
                colours(white),
                colours(white),
                colours(white),
                colours(white),
                colours(white),
                colours(white),
                repeat("9", 38) + "F"};
    right.bg = std::vector<std::string>(19, repeat("0", 39));
    EXPECT_TRUE(screen_matches(screen, right));

    // The three areas drawn are the title row, the left panel and the right panel. Afterwards the
    // window is left on the right box's interior, columns 43-79 and rows 8-24.
    expect_rest_unchanged({{1, 3, 80, 3}, {1, 5, 41, 15}, {42, 7, 80, 25}});
    EXPECT_EQ(console_model().win, (Rect{43, 8, 79, 24}));
    EXPECT_EQ(console_model().attr, make_attr(15, 0));
}

// An issue with its own identity names its magazine and its people; a line without people is
// left out, and the reader's own lines stay.
TEST_F(InfoScreen, CreditsOfAnIssueWithItsOwnIdentity) {
    // The magazine name carries a "|E" switch. Two writers of 18 and 17 cells fit one row with a
    // single space between them (18 + 1 + 17 = 36), so the third, Oakum, goes on a row of its own.
    // No editor is set, so the right panel's first inner row stays blank.
    Identity id;
    id.title = "The Tide Letter #13";
    id.magazine = "The Tide |ELetter";
    id.artists = {"Inkwell"};
    id.writers = {repeat("w", 18), repeat("x", 17), "Oakum"};
    id.contributors = {"Flotsam"};
    issue_identity = id;
    backend->type("x");
    kel_credits();
    issue_identity.reset();
    const CellGrid& screen = backend->shown;

    // Row 6 shows the magazine, 9 cells in B ("The Tide ") then "Letter" in E, padded with 7. Row
    // 7 keeps the reader's own system line in the default colours.
    EXPECT_TRUE(screen_matches(
        screen, {.left = 2,
                 .top = 6,
                 .glyphs = {pad("The Tide Letter", 38), pad("Ostrel System 1.00.00", 38)},
                 .fg = {"BBBBBBBBBEEEEEE" + repeat("7", 23),
                        "4444444" + repeat("F", 14) + repeat("7", 17)}}));
    ScreenPicture right{.left = 43, .top = 8};
    right.glyphs = {pad("", 36),
                    pad("Artists - Inkwell", 36),
                    pad("", 36),
                    pad("Writers", 36),
                    pad("", 36),
                    repeat("w", 18) + " " + repeat("x", 17),
                    pad("Oakum", 36),
                    pad("", 36),
                    pad("", 36),
                    pad("", 36),
                    pad("Contributing Writers/Artists", 36),
                    pad("", 36),
                    pad("Flotsam", 36)};
    // Only the first two rows' colours are pinned. The Artists row keeps the default pattern:
    // "Artists " 8 cells B, "- " in 9, then the name in white.
    right.fg = {repeat("F", 36), "BBBBBBBB99FFFFFFF" + repeat("F", 19)};
    EXPECT_TRUE(screen_matches(screen, right));
}

// The title comes from "|4Ostrel |FHelp", as in the TitleRule Help case: 7 red cells, then 4
// white.
TEST_F(InfoScreen, HelpScreen) {
    backend->type("x");
    kel_help();
    const CellGrid& screen = backend->shown;

    EXPECT_TRUE(screen_matches(screen, {.left = 1,
                                        .top = 3,
                                        .glyphs = {"─Ostrel Help" + repeat("─", 68)},
                                        .fg = {"9444444"
                                               "4FFFF" +
                                               repeat("9", 68)}}));

    // The box's 38-cell interior holds two spaces and 36 cells of text. After the right edge come
    // two more blank cells, so every row is 42 cells wide, from column 18 to 59.
    auto line = [](std::string_view text) { return "│  " + pad(text, 36) + "│  "; };
    // The text colours are padded with 7 to 39 cells (edge, two spaces, 36 text). Then come the
    // right edge in 9 and the two trailing 7s.
    auto colours = [](std::string_view fg) {
        std::string row = "977" + std::string(fg);
        row.resize(39, '7');
        return row + "977";
    };
    ScreenPicture help{.left = 18, .top = 5};
    help.glyphs = {"┌" + repeat("─", 38) + "┐  ",
                   line("Global Commands"),
                   line(""),
                   line("ESC - Exit from current menu"),
                   line("[ENTER] - Select"),
                   line(""),
                   line("Message viewing commands"),
                   line(""),
                   line("Up & Down Arrows - Scroll by line"),
                   line("PgUp & PgDn - Scroll by page"),
                   line("P - Output article to printer"),
                   line(""),
                   line(""),
                   line(""),
                   "└" + repeat("─", 38) + "┘  ",
                   repeat(" ", 42)};
    help.fg = {repeat("9", 40) + "77",
               colours(repeat("B", 15)),
               colours(""),
               colours(repeat("F", 28)),
               colours("BFFFFFBFFFFFFFFF"),
               colours(""),
               colours(repeat("B", 24)),
               colours(""),
               colours(repeat("B", 17) + "99" + repeat("F", 14)),
               colours(repeat("B", 12) + "99" + repeat("F", 14)),
               colours("BB99" + repeat("F", 25)),
               colours(""),
               colours(""),
               colours(""),
               repeat("9", 40) + "77",
               repeat("7", 42)};
    // Sixteen rows: the box's 15 rows and one blank row under it, so the panel reaches row 20.
    help.bg = std::vector<std::string>(16, repeat("0", 42));
    EXPECT_TRUE(screen_matches(screen, help));

    expect_rest_unchanged({{1, 3, 80, 3}, {18, 5, 59, 20}});
    // The window the help screen leaves, columns 21-60 and rows 6-19, with the attribute at white
    // on black.
    EXPECT_EQ(console_model().win, (Rect{21, 6, 60, 19}));
    EXPECT_EQ(console_model().attr, make_attr(15, 0));
}

TEST_F(InfoScreen, AddedKeysScreen) {
    backend->type("x");
    kel_keys();
    const CellGrid& screen = backend->shown;

    EXPECT_TRUE(screen_matches(screen, {.left = 1,
                                        .top = 3,
                                        .glyphs = {"─Ostrel Added Keys" + repeat("─", 62)},
                                        .fg = {"9444444"
                                               "4FFFFFFFFFF" +
                                               repeat("9", 62)}}));

    // In the help screen's box and colours: keys light cyan, dash light blue, the rest white.
    auto line = [](std::string_view text) { return "│  " + pad(text, 36) + "│  "; };
    auto colours = [](std::string_view fg) {
        std::string row = "977" + std::string(fg);
        row.resize(39, '7');
        return row + "977";
    };
    // key_cells counts the key text with its trailing space. For example, "k & j - Up & Down" is
    // key(6, 9): "k & j " in B, "- " in 9 and "Up & Down" in white.
    auto key = [](int key_cells, int text_cells) {
        return repeat("B", key_cells) + "99" + repeat("F", text_cells);
    };
    ScreenPicture keys{.left = 18, .top = 5};
    // Sixteen text lines make the box 19 rows tall, with one blank row below it, so the panel
    // covers rows 5-24 of columns 18-59.
    keys.glyphs = {"┌" + repeat("─", 38) + "┐  ",
                   line("Keys added for today's keyboards"),
                   line(""),
                   line("i - Credits, as F1"),
                   line("h - Help, as F2"),
                   line("1 2 3 - Picture shows, as F3 F4 F5"),
                   line("q - Back, as ESC"),
                   line("k & j - Up & Down"),
                   line("b & Space - PgUp & PgDn"),
                   line("Home & End, g & G - First & last"),
                   line("/ - Search the article, or the issue"),
                   line("n & N - Next & previous hit"),
                   line("Mouse - Click to open, wheel to move"),
                   line("r - Back where you left off"),
                   line("? - This screen"),
                   line(""),
                   line("F2 (or h) shows the original help."),
                   "└" + repeat("─", 38) + "┘  ",
                   repeat(" ", 42)};
    // One entry per glyph row, in the same order, where each line's key and text lengths set the
    // key() counts.
    keys.fg = {repeat("9", 40) + "77",   colours(repeat("B", 32)), colours(""),
               colours(key(2, 14)),      colours(key(2, 11)),      colours(key(6, 26)),
               colours(key(2, 12)),      colours(key(6, 9)),       colours(key(10, 11)),
               colours(key(18, 12)),     colours(key(2, 32)),      colours(key(6, 19)),
               colours(key(6, 28)),      colours(key(2, 23)),      colours(key(2, 11)),
               colours(""),              colours(repeat("F", 34)), repeat("9", 40) + "77",
               repeat("7", 42)};
    keys.bg = std::vector<std::string>(19, repeat("0", 42));
    EXPECT_TRUE(screen_matches(screen, keys));

    expect_rest_unchanged({{1, 3, 80, 3}, {18, 5, 59, 23}});
    EXPECT_EQ(console_model().attr, make_attr(15, 0));
}

// One key closes an info screen and is gone with it; an extended key goes with both its codes.
TEST_F(InfoScreen, OneKeyClosesAndIsConsumedWhole) {
    // Each info screen is run through the same three closing keys in turn.
    for (auto* screen : {&kel_credits, &kel_help, &kel_keys}) {
        // type returns the back end, so keys chain. The escape closes the screen, and the q must
        // still be waiting for the next getch.
        backend->type("\x1b").type("q");
        screen();
        EXPECT_EQ(getch(), 'q');

        // An arrow queues two codes. The screen must take both, or getch would return the scan
        // code instead of q.
        backend->press(scan::Up).type("q");
        screen();
        EXPECT_EQ(getch(), 'q') << "the scan code of the arrow key was left behind";

        // F2 also closes a screen, the help screen included, and takes both its codes, so only the
        // carriage return is left.
        backend->press(scan::F2).type("\r");
        screen();
        EXPECT_EQ(getch(), '\r');
    }
}

// build_tool must give exactly the text the credits screen shows on its compiler line.
TEST(BuildTool, NamesTheCompilerThatBuiltTheReader) {
    EXPECT_EQ(build_tool(), kCompiler);
}

}  // namespace
}  // namespace kelprs::test
