// The viewer of the real reader in a pseudo-terminal: pages of articles of every length in the
// colours chosen in the dialogue, what one line of movement costs on the terminal, printing
// that leaves the terminal alone, printing over SSH only when asked for, and a spooler that
// hangs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "harness/pty_terminal.hpp"
#include "kelissue/issue_writer.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> numbered(const std::string& prefix, int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(prefix + " " + std::to_string(i));
    return lines;
}

// Lines that fill most of a row and differ from each other in every column, so that a repaint
// of the window has its full cost.
std::vector<std::string> long_lines(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) {
        std::string line = "Line " + std::to_string(i) + ":";
        for (int c = static_cast<int>(line.size()); c < 76; ++c)
            line += c % 6 == 0 ? ' ' : static_cast<char>('a' + (i * 7 + c) % 26);
        lines.push_back(line);
    }
    return lines;
}

// The reader started in `dir` with `bin` first on its PATH, as if logged in on this machine.
PtyOptions reader_in(const fs::path& dir, const fs::path& bin) {
    PtyOptions opts;
    opts.argv = {KELPRS_EXE};
    opts.cwd = dir;
    opts.env["PATH"] = bin.string() + ":/usr/bin:/bin";
    opts.env["SSH_CONNECTION"] = std::nullopt;
    return opts;
}

::testing::AssertionResult answer(PtyTerminal& t, std::string_view prompt, std::string_view keys) {
    if (!t.wait_for_text(prompt) || !t.settle())
        return ::testing::AssertionFailure() << "no \"" << prompt << "\"\n" << t.screen_dump();
    t.type(keys);
    return ::testing::AssertionSuccess();
}

// The dialogue answered for yellow (14) on red (4), then the section menu.
::testing::AssertionResult to_section_menu(PtyTerminal& t) {
    for (auto [prompt, keys] : {std::pair{"Use Special Font [N] ? ", "\r"},
                                {"Use Default Colors For Reading [Y] ? ", "n"},
                                {"Foreground Color : ", "14\r"},
                                {"Background Color : ", "4\r"},
                                {"VGA [Y] ? ", "n"}})
        if (auto r = answer(t, prompt, keys); !r) return r;
    if (!t.wait_for_text("Section Selection") || !t.settle())
        return ::testing::AssertionFailure() << "no section menu\n" << t.screen_dump();
    return ::testing::AssertionSuccess();
}

// Rows 4 to 25 show lines `top` on, each row on red and its text in yellow.
::testing::AssertionResult shows_page(const PtyTerminal& t, const std::vector<std::string>& lines,
                                      int top) {
    std::string report;
    for (int r = 0; r < 22; ++r) {
        const int row = 4 + r;
        const std::size_t i = static_cast<std::size_t>(top + r);
        const std::string want = i < lines.size() ? lines[i] : "";
        std::string text = t.row_text(row);
        const std::string fg = t.fg_row(row), bg = t.bg_row(row);
        if (text.compare(0, want.size(), want) != 0 ||
            text.find_first_not_of(' ', want.size()) != std::string::npos)
            report +=
                "\n  row " + std::to_string(row) + " shows |" + text + "|, not |" + want + "|";
        if (fg.substr(0, want.size()) != std::string(want.size(), 'E'))
            report += "\n  row " + std::to_string(row) + " foreground " + fg;
        if (bg != std::string(80, '4'))
            report += "\n  row " + std::to_string(row) + " background " + bg;
    }
    if (report.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "top " << top << ":" << report << "\n"
                                         << t.screen_dump();
}

// Waits for the page; a key that changes nothing is given time to show that it did not.
::testing::AssertionResult after_key(PtyTerminal& t, const std::vector<std::string>& lines,
                                     int top) {
    t.wait_until([&](const PtyTerminal& s) { return shows_page(s, lines, top); }, 3s);
    t.settle();
    return shows_page(t, lines, top);
}

struct Step {
    Key key;
    int top;
};

struct ArticleRun {
    std::string title;
    int lines;
    std::vector<Step> steps;
};

// Articles of 100, 0, 10, 22 and 23 lines, opened one after another from the article menu: the
// shorter ones show nothing of the long one, whose lines stay in the line buffer.
TEST(ViewerInTerminal, PagesOfEveryLengthInTheChosenColours) {
    const std::vector<ArticleRun> runs = {
        {"Hundred",
         100,
         {{Key::PgDn, 22},
          {Key::PgDn, 44},
          {Key::PgDn, 66},
          {Key::PgDn, 78},
          {Key::PgDn, 78},
          {Key::Down, 78},
          {Key::PgUp, 56},
          {Key::PgUp, 34},
          {Key::PgUp, 12},
          {Key::PgUp, 0},
          {Key::Up, 0},
          {Key::Down, 1}}},
        {"None", 0, {{Key::Down, 0}, {Key::PgDn, 0}, {Key::Up, 0}}},
        {"Ten", 10, {{Key::Down, 0}, {Key::PgDn, 0}, {Key::Up, 0}, {Key::PgUp, 0}}},
        {"TwentyTwo", 22, {{Key::Down, 0}, {Key::PgDn, 0}}},
        {"TwentyThree", 23, {{Key::Down, 1}, {Key::Down, 1}, {Key::Up, 0}, {Key::Up, 0}}},
    };
    kelissue::Section section{"Lengths", {}};
    for (const ArticleRun& run : runs)
        section.articles.push_back({run.title, "Writer", numbered(run.title, run.lines)});
    TempDir dir;
    kelissue::write_issue(dir.path(), kelissue::layout_issue(std::vector{section}));
    PtyTerminal t(reader_in(dir.path(), dir.path()));
    ASSERT_TRUE(to_section_menu(t));
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();

    for (std::size_t a = 0; a < runs.size(); ++a) {
        const ArticleRun& run = runs[a];
        SCOPED_TRACE(run.title);
        const auto lines = numbered(run.title, run.lines);
        t.press(Key::Enter);
        ASSERT_TRUE(t.wait_for_text(run.title + " by Writer")) << t.screen_dump();
        ASSERT_TRUE(after_key(t, lines, 0));
        for (const Step& s : run.steps) {
            t.press(s.key);
            ASSERT_TRUE(after_key(t, lines, s.top));
        }
        if (run.lines == 100) {  // the credits screen, closed by a key, and the same page again
            t.press(Key::F1);
            ASSERT_TRUE(t.wait_for_text("Ostrel Credits") && t.settle()) << t.screen_dump();
            t.press(Key::Enter);
            ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
                return !s.contains("Ostrel Credits");
            })) << t.screen_dump();
            ASSERT_TRUE(after_key(t, lines, 1));
        }
        t.press(Key::Esc);
        ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
        t.press(Key::Down);  // the menu keeps the highlight on the article just read
        ASSERT_TRUE(t.settle());
    }
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Section Selection") && t.settle()) << t.screen_dump();
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(status->code, 0);
}

// The bytes the terminal receives for one key once the reader has answered it.
std::uint64_t bytes_for(PtyTerminal& t, Key key, const std::vector<std::string>& lines, int top) {
    t.settle();
    t.mark();
    t.press(key);
    EXPECT_TRUE(after_key(t, lines, top));
    t.settle(300ms);
    return t.bytes_since_mark();
}

// A one-line move reaches the terminal as a scroll of the window's rows and one written row, not
// as a repaint of the window; a key that changes nothing writes next to nothing.
TEST(ViewerInTerminal, OneLineMoveCostsOneRow) {
    const auto lines = long_lines(100);
    TempDir dir;
    kelissue::write_issue(dir.path(), kelissue::layout_issue(std::vector<kelissue::Section>{
                                          {"Long", {{"Scrolling", "Tester", lines}}}}));
    PtyTerminal t(reader_in(dir.path(), dir.path()));
    ASSERT_TRUE(to_section_menu(t));
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    t.press(Key::Enter);
    ASSERT_TRUE(after_key(t, lines, 0));

    const std::uint64_t up_at_top = bytes_for(t, Key::Up, lines, 0);
    const std::uint64_t page_down = bytes_for(t, Key::PgDn, lines, 22);
    const std::uint64_t down = bytes_for(t, Key::Down, lines, 23);
    const std::uint64_t up = bytes_for(t, Key::Up, lines, 22);

    std::cout << "terminal bytes: PgDn " << page_down << ", Down " << down << ", Up " << up
              << ", Up at the top " << up_at_top << "\n";
    ::testing::Test::RecordProperty("bytes_page_down", static_cast<int>(page_down));
    ::testing::Test::RecordProperty("bytes_down", static_cast<int>(down));
    ::testing::Test::RecordProperty("bytes_up", static_cast<int>(up));
    ::testing::Test::RecordProperty("bytes_up_at_top", static_cast<int>(up_at_top));
    EXPECT_GT(page_down, 22u * 60u) << "a repaint writes every row";
    EXPECT_LT(down * 4, page_down);
    EXPECT_LT(up * 4, page_down);
    EXPECT_LT(down, 200u) << "a scroll and one row of 76 characters";
    EXPECT_LT(up, 200u);
    EXPECT_LT(up_at_top, 16u);
}

// Printing from the real reader: the printout reaches the spooler's client, whose own output
// never reaches the terminal, and the screen stays as it was.
TEST(ViewerInTerminal, PrintingLeavesTheTerminalAlone) {
    TempDir dir;
    const fs::path bin = dir.path() / "bin", spool = dir.path() / "spool.prn";
    fs::create_directory(bin);
    kelissue::write_file(bin / "lp", "#!/bin/sh\n/bin/cat >> '" + spool.string() +
                                         "'\necho 'request id is stand-in-1 (1 file(s))'\n"
                                         "echo 'stand-in chatter' >&2\n");
    ASSERT_EQ(::chmod((bin / "lp").c_str(), 0755), 0);
    const auto lines = numbered("line", 30);
    kelissue::write_issue(dir.path(), kelissue::layout_issue(std::vector<kelissue::Section>{
                                          {"S", {{"Print me", "Ann", lines}}}}));
    PtyTerminal t(reader_in(dir.path(), bin));
    ASSERT_TRUE(to_section_menu(t));
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    t.press(Key::Enter);
    ASSERT_TRUE(after_key(t, lines, 0));
    t.press(Key::Down);
    ASSERT_TRUE(after_key(t, lines, 1));

    const std::vector<std::string> before = t.screen_text();
    t.mark();
    t.type("p");
    ASSERT_TRUE(t.wait_until([&](const PtyTerminal&) { return fs::exists(spool); }));
    t.settle(300ms);
    EXPECT_LT(t.bytes_since_mark(), 16u);
    EXPECT_EQ(t.screen_text(), before) << t.screen_dump();
    EXPECT_FALSE(t.contains("request id") || t.contains("chatter")) << t.screen_dump();

    t.type("P");
    t.press(Key::Down);  // the viewer goes on after printing
    ASSERT_TRUE(after_key(t, lines, 2));
    std::string one = "Print me by Ann\n\r\n\r";
    for (const auto& line : lines) one += line + "\n\r";
    EXPECT_EQ(kelissue::read_file(spool), one + one);
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Article Selection")) << t.screen_dump();
}

// A stand-in spooler client in dir/bin: `script` runs after it has noted its start in
// dir/started.
fs::path stand_in_lp(const fs::path& dir, const std::string& script) {
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    kelissue::write_file(bin / "lp",
                         "#!/bin/sh\necho $$ > '" + (dir / "started").string() + "'\n" + script);
    EXPECT_EQ(::chmod((bin / "lp").c_str(), 0755), 0);
    return bin;
}

// The reader in `dir` with the article "Print me" open, after the dialogue.
::testing::AssertionResult article_open(PtyTerminal& t, const std::vector<std::string>& lines) {
    if (auto r = to_section_menu(t); !r) return r;
    t.press(Key::Enter);
    if (!t.wait_for_text("Article Selection"))
        return ::testing::AssertionFailure() << "no article menu\n" << t.screen_dump();
    t.press(Key::Enter);
    return after_key(t, lines, 0);
}

struct PrintChoice {
    const char* name;
    bool over_ssh;
    std::vector<std::string> options;
    bool prints;
    friend void PrintTo(const PrintChoice& c, std::ostream* os) { *os << c.name; }
};

class PrintingOverSsh : public ::testing::TestWithParam<PrintChoice> {};

// Over SSH the spooler is the server's: P starts no spooler unless --print says so, and
// --no-print keeps it from starting anywhere. The Down after P is the marker: the viewer takes
// it only after printing, so once it has moved the page, a spooler would have been started.
TEST_P(PrintingOverSsh, PrintsOnlyWhenItMay) {
    const PrintChoice& c = GetParam();
    TempDir dir;
    const fs::path bin = stand_in_lp(dir.path(), "/bin/cat > /dev/null\n");
    const auto lines = numbered("line", 30);
    kelissue::write_issue(dir.path(), kelissue::layout_issue(std::vector<kelissue::Section>{
                                          {"S", {{"Print me", "Ann", lines}}}}));
    PtyOptions opts = reader_in(dir.path(), bin);
    if (c.over_ssh) opts.env["SSH_CONNECTION"] = "192.0.2.7 50022 192.0.2.1 22";
    opts.argv.insert(opts.argv.end(), c.options.begin(), c.options.end());
    PtyTerminal t(opts);
    ASSERT_TRUE(article_open(t, lines));
    t.type("p");
    t.press(Key::Down);
    ASSERT_TRUE(after_key(t, lines, 1));
    EXPECT_EQ(fs::exists(dir.path() / "started"), c.prints);
    t.type("q");
    ASSERT_TRUE(t.wait_for_text("Article Selection")) << t.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(
    EndToEnd, PrintingOverSsh,
    ::testing::Values(PrintChoice{"Here", false, {}, true}, PrintChoice{"OverSsh", true, {}, false},
                      PrintChoice{"OverSshWithPrint", true, {"--print"}, true},
                      PrintChoice{"HereWithNoPrint", false, {"--no-print"}, false},
                      PrintChoice{"OverSshWithNoPrint", true, {"--no-print"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A spooler client that hangs and ignores SIGHUP and SIGTERM: the hang-up still ends the reader
// within the two seconds it gives a client to end, and the client is gone with it.
TEST(PrintingOverSsh, AHungSpoolerDoesNotKeepAHungUpReaderAlive) {
    TempDir dir;
    const fs::path bin = stand_in_lp(dir.path(), "trap '' HUP TERM\nexec sleep 600\n");
    const auto lines = numbered("line", 30);
    kelissue::write_issue(dir.path(), kelissue::layout_issue(std::vector<kelissue::Section>{
                                          {"S", {{"Print me", "Ann", lines}}}}));
    PtyTerminal t(reader_in(dir.path(), bin));
    ASSERT_TRUE(article_open(t, lines));
    t.type("p");
    const fs::path started = dir.path() / "started";
    ASSERT_TRUE(t.wait_until(
        [&](const PtyTerminal&) { return fs::exists(started) && fs::file_size(started) > 0; }));
    const pid_t spooler = std::stoi(kelissue::read_file(started));
    t.send_signal(SIGHUP);
    const auto status = t.wait_exit(5s);
    ASSERT_TRUE(status) << "the reader waits for the spooler";
    EXPECT_EQ(status->shell_status(), 128 + SIGHUP);
    EXPECT_EQ(::kill(spooler, 0), -1) << "the spooler client is still there";
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace kelprs::test
