// The reader and the terminal it is given: none at all, one it cannot use, and one too small.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/e2e/e2e_support.hpp"

extern char** environ;

namespace kelprs::e2e {
namespace {

TEST(NoTerminal, StandardInputNotATerminal) {
    IssueDir dir;
    dir.write_tiny_issue();
    PipedRun run = run_without_terminal(dir.path(), {});
    ASSERT_TRUE(run.status) << "killed after five seconds";
    EXPECT_EQ(*run.status, 1);
    EXPECT_EQ(run.out, "");
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.starts_with("kelprs: ")) << run.err;
}

// Standard input is the terminal but standard output goes to a file: the file stays empty and
// the one line goes to the terminal.
TEST(NoTerminal, StandardOutputNotATerminal) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions opts = reader_options(dir.path());
    opts.argv = {"/bin/sh", "-c", "\"$0\" >out.txt; echo \"status=$?\"", KELPRS_EXE};
    PtyTerminal t(opts);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_TRUE(trimmed_row(t, 1).starts_with("kelprs: ")) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 2), "status=1") << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 3), "");
    std::ifstream in(dir.path() / "out.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "");
}

struct TermCase {
    const char* name;
    std::optional<std::string> term;
    std::string named;  // what the line names
    friend void PrintTo(const TermCase& c, std::ostream* os) { *os << c.name; }
};

class UnusableTerminal : public ::testing::TestWithParam<TermCase> {};

// One clear line and nothing else: not a single escape code reaches the terminal.
TEST_P(UnusableTerminal, OneLineAndNoEscapeCodes) {
    const TermCase& c = GetParam();
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions opts = reader_options(dir.path());
    opts.env["TERM"] = c.term;
    PtyTerminal t(opts);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{1, 0}));
    // The line, wrapped where it is longer than the screen is wide.
    std::string line;
    int row = 1;
    for (; row <= 25; ++row) {
        std::string text = t.row_text(row);
        if (text.back() != ' ') {
            line += text;
            continue;
        }
        line += trimmed_row(t, row);
        break;
    }
    EXPECT_TRUE(line.starts_with("kelprs: ")) << t.screen_dump();
    EXPECT_NE(line.find(c.named), std::string::npos) << line;
    for (int r = row + 1; r <= 25; ++r) EXPECT_EQ(trimmed_row(t, r), "") << t.screen_dump();
    // The line in plain characters, then CR LF: nothing more was written.
    EXPECT_EQ(t.bytes_received(), line.size() + 2);
    EXPECT_EQ(t.cursor(), (CursorPos{row + 1, 1}));
    EXPECT_TRUE(terminal_restored(t));
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, UnusableTerminal,
    ::testing::Values(TermCase{"Unset", std::nullopt, "TERM"}, TermCase{"Empty", "", "TERM"},
                      TermCase{"Dumb", "dumb", "'dumb'"},
                      TermCase{"Unknown", "nonexistent-term", "'nonexistent-term'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Started in a terminal too small: a notice instead of the screen, keys typed meanwhile are not
// acted on, and the whole screen appears once the terminal is large enough.
TEST(SmallTerminal, NoticeUntilLargeEnough) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions opts = reader_options(dir.path());
    opts.rows = 20;
    opts.cols = 70;
    PtyTerminal t(opts);
    ASSERT_TRUE(t.wait_for_text("80x25") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(t.contains("70x20")) << t.screen_dump();
    EXPECT_FALSE(t.contains("Use Special")) << t.screen_dump();

    t.type("y");  // would answer the font question
    ASSERT_TRUE(wait_keys_dropped(t));
    t.resize(25, 80);
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    EXPECT_EQ(trimmed_row(t, 1), "Use Special Font [N] ?") << t.screen_dump();
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(trimmed_row(t, row), "") << t.screen_dump();
    EXPECT_EQ(t.cursor(), (CursorPos{1, 24}));
    EXPECT_TRUE(t.cursor_visible());

    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kColoursPrompt));
    EXPECT_EQ(t.row_text(2).substr(0, kColoursPrompt.size()), kColoursPrompt);
}

// Made too small while the menu shows and large again: the screen comes back cell for cell, and
// the keys typed in between (Enter, Down) did nothing.
TEST(SmallTerminal, MenuRepaintedWholeAfterShrinking) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    const CellGrid before = t.to_cell_grid();

    t.resize(24, 80);
    ASSERT_TRUE(t.wait_for_text("80x24") && t.settle()) << t.screen_dump();
    EXPECT_FALSE(t.contains("Section Selection")) << t.screen_dump();
    t.press(Key::Enter);
    t.press(Key::Down);
    ASSERT_TRUE(wait_keys_dropped(t));
    EXPECT_TRUE(t.running());

    t.resize(25, 80);
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_EQ(t.to_cell_grid(), before) << t.screen_dump();
    EXPECT_FALSE(t.cursor_visible());
    EXPECT_TRUE(t.running());

    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// The notice says how to get out without making the window larger: Esc or q ends the reader
// as Esc in the section menu does (the font reset run, the terminal given back, status 0),
// wherever it was when the terminal became too small; a narrow notice is wrapped.
struct QuitCase {
    const char* name;
    bool in_article;  // made small in the viewer, else at the first question of the dialogue
    std::string_view keys;
    friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }
};

class SmallTerminalQuit : public ::testing::TestWithParam<QuitCase> {};

TEST_P(SmallTerminalQuit, EndsTheReaderAsFromTheSectionMenu) {
    const QuitCase& c = GetParam();
    IssueDir dir;
    dir.write_tiny_issue();
    const fs::path log = dir.path().parent_path() / (dir.path().filename().string() + ".log");
    std::ofstream(dir.path() / "rst.bin") << "#!/bin/sh\necho \"$0\" >> '" << log.string() << "'\n";
    fs::permissions(dir.path() / "rst.bin", fs::perms(0755));
    PtyTerminal t(reader_options(dir.path()));
    if (c.in_article) {
        ASSERT_TRUE(reach_section_menu(t));
        ASSERT_TRUE(open_first_article(t));
        t.resize(25, 40);
    } else {
        ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
        t.resize(10, 40);
    }
    ASSERT_TRUE(t.wait_for_text("Esc or q") && t.settle()) << t.screen_dump();
    const std::string size = c.in_article ? "40x25." : "40x10.";
    EXPECT_EQ(trimmed_row(t, 1), "kelprs needs a terminal of at least") << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 2), "80x25; this one is " + size) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 3), "Make the window larger to go on, or") << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 4), "press Esc or q to end kelprs.") << t.screen_dump();

    t.write(c.keys);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
    std::ifstream in(log);
    std::string ran;
    std::getline(in, ran);
    EXPECT_EQ(ran, ::geteuid() == 0 ? "./rst.bin" : "./rst.com");  // as root nothing is renamed
    EXPECT_TRUE(fs::exists(dir.path() / "rst.bin"));
    fs::remove(log);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SmallTerminalQuit,
                         ::testing::Values(QuitCase{"EscInTheViewer", true, "\x1b"},
                                           QuitCase{"QAtTheFirstQuestion", false, "q"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys the terminal sends as sequences curses does not know (Alt with a letter, Ctrl with an
// arrow) start with Esc; they are ignored instead of leaving the menu. Two Esc in one burst
// still count as two.
TEST(UnknownKeys, IgnoredInsteadOfActingAsEsc) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    const std::string before = whole_screen(t);
    for (std::string_view keys : {"\x1bx", "\x1b[1;5A", "\x1b[1;3B"}) {
        t.write(keys);
        ASSERT_TRUE(wait_keys_dropped(t));
        EXPECT_TRUE(no_effect(t, before)) << "after " << keys.substr(1);
        EXPECT_TRUE(t.running()) << "after " << keys.substr(1);
    }
    ASSERT_TRUE(open_first_article(t));
    t.write("\x1b\x1b");  // viewer, then article menu: back in the section menu
    ASSERT_TRUE(t.wait_for_text("Section Selection")) << t.screen_dump();
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// Ctrl-Z under a shell with job control: the reader stops with the user's screen back, and
// "fg" brings it back with its screen repainted as it was.
TEST(Suspend, CtrlZStopsAndFgRepaints) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions options = reader_options(dir.path());
    options.argv = {"bash", "--norc", "--noprofile", "-i"};
    options.env["PS1"] = "shell$ ";
    PtyTerminal t(options);
    ASSERT_TRUE(t.wait_for_text("shell$")) << t.screen_dump();
    t.type(std::string("'") + KELPRS_EXE + "'\r");
    ASSERT_TRUE(reach_section_menu(t));
    const CellGrid menu = t.to_cell_grid();

    t.press(Key::CtrlZ);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return !s.alt_screen(); }))
        << t.screen_dump();
    ASSERT_TRUE(t.wait_for_text("Stopped")) << t.screen_dump();
    t.type("fg\r");
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return s.alt_screen(); }));
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_EQ(t.to_cell_grid(), menu) << t.screen_dump();

    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("shell$")) << t.screen_dump();
    t.type("exit\r");
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
}

// Without a UTF-8 locale the line-drawing and block glyphs become plain ASCII stand-ins: the
// title rule is a row of dashes and nothing outside ASCII reaches the terminal.
TEST(Locale, AsciiStandInsWithoutUtf8) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions options = reader_options(dir.path());
    options.env["LANG"] = "C";
    options.env["LC_ALL"] = "C";
    PtyTerminal t(options);
    ASSERT_TRUE(reach_section_menu(t));
    // Column 80 is left out: curses sends this rule with the repeat sequence, which the test
    // terminal emulator ends one cell short (a real xterm or tmux shows all 80).
    EXPECT_EQ(t.row_text(3).substr(0, 79), "-Section Selection" + std::string(61, '-'));
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const std::string g = t.cell(r, c).glyph;
            ASSERT_TRUE(g.size() == 1 && static_cast<unsigned char>(g[0]) < 0x80)
                << "row " << r << " column " << c << t.screen_dump();
        }
    EXPECT_EQ(cells_text(t, 7, 30, 4), "News");
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
}

}  // namespace
}  // namespace kelprs::e2e
