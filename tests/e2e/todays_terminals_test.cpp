// The reader on today's terminals: the added keys and the mouse as xterm sends them, both forms
// of the cursor keys, the screen centred in larger windows, stand-in terminfo entries, the key
// decoding faults mended, the font reset at every early end, and the picture shows from a
// folder the reader cannot write and from two readers at once.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kelissue/issue_writer.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::e2e {
namespace {

// "line 0" ... "line n-1".
std::vector<std::string> numbered_lines(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}

// Three sections: "Long" (a 60-line article and a short one), "Two" and "Three".
void write_three_sections(const IssueDir& dir) {
    const std::vector<kelissue::Section> sections = {
        {"Long", {{"Lines", "Ann", numbered_lines(60)}, {"Short", "Bob", {"short text"}}}},
        {"Two", {{"Second", "Cy", {"second text"}}}},
        {"Three", {{"Third", "Dee", {"third text"}}, {"Fourth", "Eve", {"fourth text"}}}},
    };
    kelissue::write_issue(dir.path(), kelissue::layout_issue(sections));
}

// The mouse as xterm reports it in its SGR form: a left click (press and release) and wheel
// steps, at a terminal column and row.
std::string click(int col, int row) {
    const std::string at = std::to_string(col) + ";" + std::to_string(row);
    return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
}
std::string wheel(bool up, int col = 40, int row = 12) {
    return "\x1b[<" + std::string(up ? "64;" : "65;") + std::to_string(col) + ";" +
           std::to_string(row) + "M";
}

// The row (7 on) whose cell at `col` is on blue: where the highlight stands.
int bar_row(const PtyTerminal& t, int col, int top = 0) {
    for (int row = 7; row <= 25; ++row)
        if (t.cell(top + row, col).bg == 1) return row;
    return 0;
}

// Waits until the highlight stands on `row` (the reader may be slow on a busy machine).
bool bar_reaches(PtyTerminal& t, int col, int row) {
    return t.wait_until([col, row](const PtyTerminal& s) { return bar_row(s, col) == row; }) &&
           t.settle();
}

// Waits until the article's first row shows `text`.
bool top_reaches(PtyTerminal& t, const std::string& text) {
    return t.wait_until([&text](const PtyTerminal& s) { return trimmed_row(s, 4) == text; }) &&
           t.settle();
}

::testing::AssertionResult shows(PtyTerminal& t, std::string_view text) {
    if (t.wait_for_text(text) && t.settle()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << text << "\"\n" << t.screen_dump();
}

// Sends bytes and returns what the reader wrote in answer, once the article's first row shows
// `top`.
std::uint64_t answer_bytes(PtyTerminal& t, std::string_view bytes, const std::string& top) {
    EXPECT_TRUE(t.settle());
    t.mark();
    t.write(bytes);
    EXPECT_TRUE(top_reaches(t, top)) << t.screen_dump();
    return t.bytes_since_mark();
}

TEST(AddedKeys, MenusAndInfoScreens) {
    IssueDir dir;
    write_three_sections(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_FALSE(t.contains("Ostrel Help"));
    struct Move {
        std::string keys;
        int row;
    };
    for (const Move& m : {Move{"j", 8}, Move{"k", 7}, Move{"G", 9}, Move{"g", 7}, Move{"\x1b[F", 9},
                          Move{"\x1bOH", 7}, Move{"\x1bOF", 9}, Move{"\x1b[H", 7}}) {
        t.write(m.keys);
        EXPECT_TRUE(bar_reaches(t, 40, m.row)) << "after " << m.keys.substr(m.keys.size() - 1);
    }
    for (auto [key, title] : {std::pair{"?", "Ostrel Added Keys"}, std::pair{"h", "Ostrel Help"},
                              std::pair{"i", "Ostrel Credits"}}) {
        t.type(key);
        ASSERT_TRUE(shows(t, title)) << key;
        t.type("x");
        ASSERT_TRUE(shows(t, "Section Selection")) << key;
    }
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));
    for (const Move& m : {Move{"j", 8}, Move{"k", 7}, Move{"G", 8}, Move{"g", 7}}) {
        t.write(m.keys);
        EXPECT_TRUE(bar_reaches(t, 26, m.row)) << "after " << m.keys;
    }
    t.type("Q");
    ASSERT_TRUE(shows(t, "Section Selection"));
    t.type("q");
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

// In the viewer the added keys and the wheel move as the keys they stand for: a wheel step or
// j costs exactly the bytes of Down, and nothing at the ends of the article.
TEST(AddedKeys, ViewerAndWheel) {
    IssueDir dir;
    write_three_sections(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_TRUE(t.mouse_reporting());
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "line 21"));

    EXPECT_EQ(bytes_of_no_effect(t, wheel(true)), 0) << "a wheel step up at the top";
    // Each one-line move from the same screen: Down and Up first, then their stand-ins.
    t.press(Key::Down);
    ASSERT_TRUE(top_reaches(t, "line 1"));
    t.press(Key::Up);
    ASSERT_TRUE(top_reaches(t, "line 0"));
    const std::uint64_t down = answer_bytes(t, t.key_bytes(Key::Down), "line 1");
    const std::uint64_t up = answer_bytes(t, t.key_bytes(Key::Up), "line 0");
    EXPECT_GT(down, 0u);
    EXPECT_EQ(answer_bytes(t, "j", "line 1"), down);
    EXPECT_EQ(answer_bytes(t, "k", "line 0"), up);
    EXPECT_EQ(answer_bytes(t, wheel(false), "line 1"), down);
    EXPECT_EQ(answer_bytes(t, wheel(true), "line 0"), up);
    EXPECT_EQ(answer_bytes(t, wheel(false), "line 1"), down);

    struct Page {
        std::string keys;
        const char* top;
    };
    for (const Page& p : {Page{" ", "line 23"}, Page{"b", "line 1"}, Page{"G", "line 38"},
                          Page{"g", "line 0"}, Page{t.key_bytes(Key::End), "line 38"},
                          Page{t.key_bytes(Key::Home), "line 0"}, Page{"\x1b[F", "line 38"}}) {
        t.write(p.keys);
        EXPECT_TRUE(top_reaches(t, p.top)) << "after " << p.keys << t.screen_dump();
    }
    EXPECT_EQ(bytes_of_no_effect(t, wheel(false)), 0) << "a wheel step down on the last page";
    EXPECT_EQ(bytes_of_no_effect(t, "j"), 0);
    t.type("q");
    ASSERT_TRUE(shows(t, "Article Selection"));
    t.press(Key::Esc);
    ASSERT_TRUE(shows(t, "Section Selection"));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_exit());
}

// A click on the third section opens its article menu, a click on an article opens it, a click
// on an info screen closes it, and clicks beside the entries do nothing. The dialogue does not
// ask for the mouse.
TEST(Mouse, ClicksOpenEntries) {
    IssueDir dir;
    write_three_sections(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    EXPECT_FALSE(t.mouse_reporting());
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_TRUE(t.mouse_reporting());
    const std::string menu = whole_screen(t);
    for (auto [col, row] : {std::pair{24, 7}, std::pair{56, 8}, std::pair{30, 6}, std::pair{30, 10},
                            std::pair{1, 1}}) {
        t.write(click(col, row));
        EXPECT_TRUE(no_effect(t, menu)) << col << "," << row;
    }
    t.write(click(32, 9));
    ASSERT_TRUE(shows(t, "Article Selection"));
    EXPECT_EQ(cells_text(t, 7, 26, 5), "Third");
    t.write(click(28, 8));
    ASSERT_TRUE(shows(t, "fourth text"));
    t.press(Key::F2);
    ASSERT_TRUE(shows(t, "Ostrel Help"));
    t.write(click(70, 20));
    ASSERT_TRUE(shows(t, "fourth text"));
    EXPECT_FALSE(t.contains("Ostrel Help"));
    t.press(Key::Esc);
    ASSERT_TRUE(shows(t, "Article Selection"));
    EXPECT_EQ(bar_row(t, 26), 8);
    t.press(Key::Esc);
    ASSERT_TRUE(shows(t, "Section Selection"));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_exit());
    EXPECT_FALSE(t.mouse_reporting());
    EXPECT_TRUE(terminal_restored(t));
}

// The screen of the 80x25 terminal, at the section menu and in the viewer.
struct Screens {
    CellGrid menu, article;
};

Screens screens_in(PtyTerminal& t, int top = 1, int left = 1) {
    Screens s;
    EXPECT_TRUE(reach_section_menu(t));
    s.menu = t.to_cell_grid(top, left);
    t.press(Key::Enter);
    EXPECT_TRUE(shows(t, "Article Selection"));
    t.press(Key::Enter);
    EXPECT_TRUE(shows(t, "line 21"));
    s.article = t.to_cell_grid(top, left);
    return s;
}

// Every cell outside the 80x25 screen is a blank on black.
::testing::AssertionResult margins_blank(const PtyTerminal& t, int top, int left) {
    for (int r = 1; r <= t.rows(); ++r)
        for (int c = 1; c <= t.cols(); ++c) {
            if (r >= top && r < top + 25 && c >= left && c < left + 80) continue;
            const ScreenCell cell = t.cell(r, c);
            if (cell.glyph != " " || cell.bg != 0)
                return ::testing::AssertionFailure() << "row " << r << " column " << c << " is '"
                                                     << cell.glyph << "' on " << cell.bg << "\n"
                                                     << t.screen_dump();
        }
    return ::testing::AssertionSuccess();
}

struct SizeCase {
    int rows, cols;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.cols << "x" << c.rows; }
};

class Centred : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Centred, SameCellsAsTheEightyByTwentyFiveScreen) {
    const SizeCase& size = GetParam();
    IssueDir dir;
    write_three_sections(dir);
    PtyTerminal reference(reader_options(dir.path()));
    const Screens expected = screens_in(reference);

    PtyOptions options = reader_options(dir.path());
    options.rows = size.rows;
    options.cols = size.cols;
    PtyTerminal t(options);
    const int top = 1 + (size.rows - 25) / 2, left = 1 + (size.cols - 80) / 2;
    const Screens got = screens_in(t, top, left);
    EXPECT_TRUE(same_screen(expected.menu, got.menu)) << t.screen_dump();
    EXPECT_TRUE(same_screen(expected.article, got.article)) << t.screen_dump();
    EXPECT_TRUE(margins_blank(t, top, left));
    // One-line scrolls leave the margins as they are.
    t.press(Key::Down);
    reference.press(Key::Down);
    ASSERT_TRUE(shows(t, "line 22") && shows(reference, "line 22"));
    EXPECT_TRUE(same_screen(reference.to_cell_grid(), t.to_cell_grid(top, left)));
    EXPECT_TRUE(margins_blank(t, top, left));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Centred, ::testing::Values(SizeCase{40, 120}, SizeCase{26, 81}),
                         [](const auto& info) {
                             return std::to_string(info.param.cols) + "x" +
                                    std::to_string(info.param.rows);
                         });

// A resize re-centres and repaints the screen; clicks count from the centred screen.
TEST(Centred, ResizeRecentresAndClicksFollow) {
    IssueDir dir;
    write_three_sections(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    const CellGrid menu = t.to_cell_grid();
    t.resize(30, 100);
    ASSERT_TRUE(t.wait_until([&menu](const PtyTerminal& s) {
        return s.to_cell_grid(3, 11) == menu;
    })) << t.screen_dump();
    ASSERT_TRUE(t.settle());
    EXPECT_TRUE(margins_blank(t, 3, 11));
    const std::string centred = whole_screen(t);
    t.write(click(32, 9));  // the third section's place on an 80x25 screen: now beside it
    EXPECT_TRUE(no_effect(t, centred));
    t.write(click(10 + 32, 2 + 9));
    ASSERT_TRUE(shows(t, "Article Selection"));
    EXPECT_EQ(cells_text(t, 2 + 7, 10 + 26, 5), "Third");
    t.press(Key::Esc);
    ASSERT_TRUE(shows(t, "Section Selection"));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_exit());
}

// Cursor keys in both forms, whatever the keypad mode: ESC [ and ESC O.
TEST(CursorKeys, BothForms) {
    IssueDir dir;
    write_three_sections(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    for (auto [keys, row] : {std::pair{"\x1b[B", 8}, std::pair{"\x1bOB", 9}, std::pair{"\x1b[A", 8},
                             std::pair{"\x1bOA", 7}}) {
        t.write(keys);
        EXPECT_TRUE(bar_reaches(t, 40, row)) << keys + 1;
    }
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "line 21"));
    for (auto [keys, top] : {std::pair{"\x1b[B", "line 1"}, std::pair{"\x1bOB", "line 2"},
                             std::pair{"\x1b[A", "line 1"}, std::pair{"\x1bOA", "line 0"}}) {
        t.write(keys);
        EXPECT_TRUE(top_reaches(t, top)) << keys + 1;
    }
    t.write("\x1b\x1b\x1b");
    ASSERT_TRUE(t.wait_exit());
}

// Terminal types this machine's terminfo may not know: the reader starts with the entry or its
// stand-in, and names the stand-in on standard error once the terminal is given back.
struct TermCase {
    const char* term;
    std::optional<std::string> stand_in;  // nullopt: the entry itself when it is installed
    friend void PrintTo(const TermCase& c, std::ostream* os) { *os << c.term; }
};

bool terminfo_has(const std::string& name) {
    return std::system(("infocmp '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

class TermTypes : public ::testing::TestWithParam<TermCase> {};

TEST_P(TermTypes, StartWithTheEntryOrAStandIn) {
    const TermCase& c = GetParam();
    std::string stand_in = c.stand_in.value_or("xterm-256color");
    const bool own_entry = !c.stand_in && terminfo_has(c.term);
    IssueDir dir;
    write_three_sections(dir);
    PtyOptions options = reader_options(dir.path());
    options.env["TERM"] = c.term;
    PtyTerminal t(options);
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));
    t.press(Key::Esc);
    ASSERT_TRUE(shows(t, "Section Selection"));
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    const std::string note = "'" + stand_in + "' stood in for it";
    std::string shown;
    for (int r = 1; r <= 25; ++r) shown += trimmed_row(t, r);
    if (own_entry)
        EXPECT_EQ(shown.find("stood in"), std::string::npos) << t.screen_dump();
    else
        EXPECT_NE(shown.find(note), std::string::npos) << t.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, TermTypes,
                         ::testing::Values(TermCase{"xterm-kitty", std::nullopt},
                                           TermCase{"foot", std::nullopt},
                                           TermCase{"xterm-nosuch", "xterm-256color"},
                                           TermCase{"tmux-nosuch", "screen-256color"}),
                         [](const auto& info) {
                             std::string name = info.param.term;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The key decoding faults: a NUL (Ctrl-Space) does not swallow the next key's first code, and
// typed glyphs whose code page 437 byte is a control code ("←" 27, "♪" 13, "◘" 8) are text.
TEST(KeyDecoding, NulAndControlGlyphs) {
    IssueDir dir;
    write_three_sections(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    const std::string menu = whole_screen(t);
    t.type("←♪◘");
    EXPECT_TRUE(no_effect(t, menu));
    EXPECT_TRUE(t.running());
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "line 21"));
    // Before, the NUL took Down's zero and Down's scan code ("P") printed the article.
    t.write(std::string(1, '\0') + t.key_bytes(Key::Down));
    EXPECT_TRUE(top_reaches(t, "line 1")) << t.screen_dump();
    const std::string article = whole_screen(t);
    t.type("←");
    EXPECT_TRUE(no_effect(t, article));
    t.write("\x1b\x1b\x1b");
    ASSERT_TRUE(t.wait_exit());
}

// --no-mouse: the terminal is never asked for mouse reports, so its own selection works.
TEST(Mouse, NoMouseLeavesTheMouseToTheTerminal) {
    IssueDir dir;
    write_three_sections(dir);
    PtyOptions options = reader_options(dir.path());
    options.argv = {KELPRS_EXE, "--no-mouse"};
    PtyTerminal t(options);
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_FALSE(t.mouse_reporting());
    t.press(Key::F2);
    ASSERT_TRUE(shows(t, "Ostrel Help"));
    EXPECT_FALSE(t.mouse_reporting());
    t.type("x");
    ASSERT_TRUE(shows(t, "Section Selection"));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "Article Selection"));
    t.press(Key::Enter);
    ASSERT_TRUE(shows(t, "line 21"));
    EXPECT_FALSE(t.mouse_reporting());
    t.write("\x1b\x1b\x1b");
    ASSERT_TRUE(t.wait_exit());
    EXPECT_FALSE(t.mouse_reporting());
}

std::string folder_listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) out += name + " ";
    return out;
}

// An issue folder the reader cannot write, read by an unprivileged user (root may write
// anywhere): F3 shows the first picture show and the folder stays exactly as it was.
TEST(ReadOnlyIssue, PictureShowRunsAndTheFolderIsUntouched) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    ::chmod(dir.path().c_str(), 0555);
    const std::string before = folder_listing(dir.path());
    PtyOptions options = reader_options(dir.path());
    if (::geteuid() == 0)
        options.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELPRS_EXE};
    PtyTerminal t(options);
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::F3);
    ASSERT_TRUE(t.wait_until(shows_picture)) << t.screen_dump();
    EXPECT_EQ(folder_listing(dir.path()), before);
    ASSERT_TRUE(through_the_show(t));
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
    EXPECT_EQ(folder_listing(dir.path()), before);
    ::chmod(dir.path().c_str(), 0700);
}

// Two readers in one folder pressing F3 at once: both see the show, and the stored names are
// back afterwards.
TEST(ReadOnlyIssue, TwoReadersAtOnce) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    PtyTerminal first(reader_options(dir.path()));
    PtyTerminal second(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(first));
    ASSERT_TRUE(reach_section_menu(second));
    first.press(Key::F3);
    second.press(Key::F3);
    ASSERT_TRUE(first.wait_until(shows_picture)) << first.screen_dump();
    ASSERT_TRUE(second.wait_until(shows_picture)) << second.screen_dump();
    ASSERT_TRUE(through_the_show(first));
    ASSERT_TRUE(through_the_show(second));
    EXPECT_TRUE(stored_names_back(dir));
    for (PtyTerminal* t : {&first, &second}) {
        t->press(Key::Esc);
        ASSERT_TRUE(t->wait_exit());
    }
    EXPECT_TRUE(stored_names_back(dir));
}

// Every early end after the special font was chosen runs the font reset, after the terminal
// has been given back: Ctrl-C, SIGTERM, and a terminal closed under the reader.
enum class EarlyEnd { CtrlC, Term, Hangup };

class FontReset : public ::testing::TestWithParam<EarlyEnd> {};

TEST_P(FontReset, RunsAtEveryEarlyEnd) {
    IssueDir dir;
    dir.write_tiny_issue();
    const fs::path log = dir.path().parent_path() / (dir.path().filename().string() + ".log");
    for (const char* name : {"fst.bin", "rst.bin"}) {
        std::ofstream(dir.path() / name) << "#!/bin/sh\necho \"$0\" >> '" << log.string() << "'\n";
        fs::permissions(dir.path() / name, fs::perms(0755));
    }
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t, true));
    int signal = SIGINT;
    switch (GetParam()) {
        case EarlyEnd::CtrlC:
            t.press(Key::CtrlC);
            break;
        case EarlyEnd::Term:
            t.send_signal(SIGTERM);
            signal = SIGTERM;
            break;
        case EarlyEnd::Hangup:
            t.close_master();
            signal = SIGHUP;
            break;
    }
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 128 + signal);
    std::ifstream in(log);
    std::vector<std::string> ran;
    for (std::string line; std::getline(in, line);) ran.push_back(line);
    // A shell stand-in's $0 is the file it runs from: the stored one where the reader renames
    // nothing (as root).
    const bool kept = ::geteuid() == 0;
    EXPECT_EQ(ran, (std::vector<std::string>{kept ? "./fst.bin" : "./fst.com",
                                             kept ? "./rst.bin" : "./rst.com"}));
    EXPECT_TRUE(fs::exists(dir.path() / "rst.bin"));
    EXPECT_FALSE(fs::exists(dir.path() / "rst.com"));
    if (GetParam() != EarlyEnd::Hangup) {
        EXPECT_TRUE(terminal_restored(t));
    }
    fs::remove(log);
}

std::string early_end_name(const ::testing::TestParamInfo<EarlyEnd>& info) {
    switch (info.param) {
        case EarlyEnd::CtrlC:
            return "CtrlC";
        case EarlyEnd::Term:
            return "Term";
        case EarlyEnd::Hangup:
            return "Hangup";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, FontReset,
                         ::testing::Values(EarlyEnd::CtrlC, EarlyEnd::Term, EarlyEnd::Hangup),
                         early_end_name);

}  // namespace
}  // namespace kelprs::e2e
