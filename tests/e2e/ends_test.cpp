// Every way the reader ends: Esc in the section menu, Ctrl-C and the ending signals at every
// level, a closed terminal, and the fatal ends for a missing issue file. Each leaves the user's
// terminal as it found it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/e2e/e2e_support.hpp"

namespace kelprs::e2e {
namespace {

// The reader started from a shell that first wrote a line of its own on the user's screen.
PtyOptions after_user_line(const fs::path& dir) {
    // Everything but argv comes from reader_options, including the issue folder as working
    // directory.
    PtyOptions opts = reader_options(dir);
    // The shell prints its line and then exec replaces it with the reader; "$0" is KELPRS_EXE, the
    // first word after the script, so the reader keeps the shell's process and terminal.
    opts.argv = {"/bin/sh", "-c", "printf 'user line\\n'; exec \"$0\"", KELPRS_EXE};
    return opts;
}

TEST(NormalEnd, EscInTheSectionMenuGivesTheUsersScreenBack) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(after_user_line(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    // The reader's own screen hides the user line while it runs.
    EXPECT_FALSE(t.contains("user line"));
    ASSERT_TRUE(reach_section_menu(t));

    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
    // Leaving the alternate screen brings the user line back on row 1, with nothing the reader
    // drew below it.
    EXPECT_EQ(trimmed_row(t, 1), "user line") << t.screen_dump();
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(trimmed_row(t, row), "") << t.screen_dump();
}

// The Linux console has no alternate screen: every end but a fatal one leaves it cleared, with
// the cursor home for the prompt that follows.
enum class ConsoleEnd { Esc, CtrlC, Term };

class LinuxConsoleEnd : public ::testing::TestWithParam<ConsoleEnd> {};

TEST_P(LinuxConsoleEnd, LeavesItClearedWithTheCursorHome) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions opts = after_user_line(dir.path());
    // TERM=linux starts the reader as on the console, where it draws on the only screen there is.
    opts.env["TERM"] = "linux";
    PtyTerminal t(opts);
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_FALSE(t.alt_screen());
    // With no alternate screen the menu is drawn over the user line, so row 1 shows the issue's
    // title instead.
    EXPECT_EQ(trimmed_row(t, 1).substr(0, 18), "The KEL Report #12");
    // The menu is drawn in colour on this terminal type too: 31 cells of row 7 from column 25 on
    // background 1.
    EXPECT_EQ(t.bg_row(7).substr(24, 31), std::string(31, '1')) << t.screen_dump();

    int status = 0;
    switch (GetParam()) {
        case ConsoleEnd::Esc:
            t.press(Key::Esc);
            break;
        case ConsoleEnd::CtrlC:
            t.press(Key::CtrlC);
            // 130 is 128 plus 2, the number of SIGINT, as a shell reports an end by that signal.
            status = 130;
            break;
        case ConsoleEnd::Term:
            t.send_signal(SIGTERM);
            // 143 is 128 plus 15, the number of SIGTERM.
            status = 143;
            break;
    }
    auto ended = t.wait_exit();
    ASSERT_TRUE(ended) << t.screen_dump();
    EXPECT_EQ(ended->shell_status(), status);
    EXPECT_TRUE(terminal_restored(t));
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed_row(t, row), "") << t.screen_dump();
    EXPECT_EQ(t.cursor(), (CursorPos{1, 1})) << t.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LinuxConsoleEnd,
                         ::testing::Values(ConsoleEnd::Esc, ConsoleEnd::CtrlC, ConsoleEnd::Term),
                         [](const auto& info) {
                             switch (info.param) {
                                 case ConsoleEnd::Esc:
                                     return "Esc";
                                 case ConsoleEnd::CtrlC:
                                     return "CtrlC";
                                 case ConsoleEnd::Term:
                                     return "Sigterm";
                             }
                             // Unreached for the three values listed, but the lambda must return
                             // on every path.
                             return "";
                         });

// How far the reader gets before it is ended: the first question, halfway through a typed number,
// the section menu, or an open article.
enum class Level { FontQuestion, NumberLine, SectionMenu, Viewer };
enum class Ending { CtrlC, Term, Hup };

struct EndCase {
    const char* name;
    Level level;
    Ending ending;
    // 128 plus the signal's number: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
    int status;  // as the shell sees it
    friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class InterruptedEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(InterruptedEnd, RestoresTheTerminal) {
    const EndCase& c = GetParam();
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(after_user_line(dir.path()));
    switch (c.level) {
        case Level::FontQuestion:
            ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
            break;
        case Level::NumberLine:
            ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
            t.press(Key::Enter);
            ASSERT_TRUE(wait_for_prompt(t, kColoursPrompt));
            t.type("n");
            ASSERT_TRUE(wait_for_prompt(t, kForegroundPrompt));
            t.type("12");
            // Waiting for the echoed "12" makes sure the interrupt arrives while the line is still
            // being typed.
            ASSERT_TRUE(t.wait_for_text("Foreground Color : 12"));
            break;
        case Level::SectionMenu:
            ASSERT_TRUE(reach_section_menu(t));
            break;
        case Level::Viewer:
            ASSERT_TRUE(reach_section_menu(t));
            ASSERT_TRUE(open_first_article(t));
            break;
    }
    // Timed from the key or signal, so a slow end fails even when the wait for the exit succeeds.
    auto sent = std::chrono::steady_clock::now();
    switch (c.ending) {
        case Ending::CtrlC:
            t.press(Key::CtrlC);
            break;
        case Ending::Term:
            t.send_signal(SIGTERM);
            break;
        case Ending::Hup:
            t.send_signal(SIGHUP);
            break;
    }
    auto status = t.wait_exit(1s);
    ASSERT_TRUE(status) << "still running a second after the key or signal\n" << t.screen_dump();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    EXPECT_EQ(status->shell_status(), c.status) << *status;
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_EQ(trimmed_row(t, 1), "user line") << t.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, InterruptedEnd,
    ::testing::Values(EndCase{"CtrlCAtTheFontQuestion", Level::FontQuestion, Ending::CtrlC, 130},
                      EndCase{"CtrlCWhileTypingANumber", Level::NumberLine, Ending::CtrlC, 130},
                      EndCase{"CtrlCInTheSectionMenu", Level::SectionMenu, Ending::CtrlC, 130},
                      EndCase{"CtrlCInTheViewer", Level::Viewer, Ending::CtrlC, 130},
                      EndCase{"SigtermAtTheFontQuestion", Level::FontQuestion, Ending::Term, 143},
                      EndCase{"SigtermInTheSectionMenu", Level::SectionMenu, Ending::Term, 143},
                      EndCase{"SighupInTheSectionMenu", Level::SectionMenu, Ending::Hup, 129}),
    [](const auto& info) { return std::string(info.param.name); });

// A closed terminal window: the reader goes at once rather than spinning on a dead terminal.
TEST(InterruptedEnd, ClosedTerminalEndsTheReader) {
    IssueDir dir;
    dir.write_tiny_issue();
    // Both levels share one issue folder, each with a fresh terminal and reader.
    for (bool in_menu : {false, true}) {
        SCOPED_TRACE(in_menu ? "in the section menu" : "at the font question");
        PtyTerminal t(reader_options(dir.path()));
        if (in_menu)
            ASSERT_TRUE(reach_section_menu(t));
        else
            ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
        // Closing the master side hangs up the terminal; 129 is 128 plus SIGHUP's number 1.
        t.close_master();
        auto status = t.wait_exit(1s);
        ASSERT_TRUE(status) << "still running a second after the hang-up";
        EXPECT_EQ(status->shell_status(), 129) << *status;
    }
}

// The fatal line stands on the user's screen after the terminal has been given back, the cursor
// at the start of the next row.
void expect_fatal_end(PtyTerminal& t, int code, std::string_view message) {
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{code, 0}));
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_EQ(trimmed_row(t, 1), "user line") << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 2), message) << t.screen_dump();
    // The fatal message is on row 2, under the user line, and everything below is blank.
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(trimmed_row(t, row), "") << t.screen_dump();
    EXPECT_EQ(t.cursor(), (CursorPos{3, 1}));
}

TEST(FatalEnd, MissingTableAfterTheDialogue) {
    // No issue is written, so the folder is empty; the dialogue still runs, and the missing table
    // ends the reader only once it has been answered.
    IssueDir dir;
    PtyTerminal t(after_user_line(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kColoursPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kVgaPrompt));
    t.type("n");
    expect_fatal_end(t, 255, "ERROR: Article table not found");
}

// On the Linux console the message is written where the reader left the cursor, on its screen.
TEST(FatalEnd, MissingTableOnTheLinuxConsole) {
    IssueDir dir;
    PtyOptions opts = reader_options(dir.path());
    opts.env["TERM"] = "linux";
    PtyTerminal t(opts);
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    // Enter, Enter and "n" in one write answer all three questions.
    t.write("\r\rn");
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{255, 0}));
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_TRUE(t.contains("ERROR: Article table not found")) << t.screen_dump();
    // Only the column is checked: the row depends on where the reader left the cursor on its
    // screen.
    EXPECT_EQ(t.cursor().col, 1);
}

TEST(FatalEnd, TableGoneAtTheNextRedraw) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(after_user_line(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    // The table is removed after the menu is drawn; the help screen still opens and the reader
    // still runs, and only the redraw that follows the space ends it with 255.
    dir.remove("KELPRS.TBL");
    t.press(Key::F2);
    ASSERT_TRUE(t.wait_for_text("Ostrel Help") && t.settle()) << t.screen_dump();
    ASSERT_TRUE(t.running());
    t.type(" ");
    expect_fatal_end(t, 255, "ERROR: Article table not found");
}

TEST(FatalEnd, MissingArticleTextWhenAnArticleOpens) {
    IssueDir dir;
    dir.write_tiny_issue();
    // Only the article text is missing: both menus still show, and the reader ends with 254 when
    // the article opens.
    dir.remove("KELPRS.DAT");
    PtyTerminal t(after_user_line(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_TRUE(t.contains("     News")) << t.screen_dump();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(t.contains("Hello")) << t.screen_dump();
    t.press(Key::Enter);
    expect_fatal_end(t, 254, "ERROR: Article data not found");
}

}  // namespace
}  // namespace kelprs::e2e
