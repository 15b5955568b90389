// Printing from the viewer: the exact bytes of a printout, handed to a stand-in for the print
// spooler's client that the test puts on PATH and that records its input, its arguments and the
// printer named in its environment.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/viewer/viewer_fixture.hpp"

namespace kelprs::viewer_test {
namespace {

using namespace std::string_literals;

// Records job N as spool/job.N (standard input), spool/args.N (one argument a line) and
// spool/who.N (the name it was started by and $PRINTER), then chatters on both outputs.
constexpr const char* kStandIn = R"sh(#!/bin/sh
d='@SPOOL@'
i=0
while [ -e "$d/job.$i" ]; do i=$((i+1)); done
: > "$d/args.$i"
for a in "$@"; do printf '%s\n' "$a" >> "$d/args.$i"; done
printf '%s\n' "${0##*/}" "${PRINTER-unset}" > "$d/who.$i"
/bin/cat > "$d/job.$i"
echo "request id is stand-in-$i (1 file(s))"
echo "stand-in: chatter on standard error" >&2
)sh";

class Print : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        fs::create_directory(dir / "bin");
        fs::create_directory(dir / "spool");
        ::setenv("PATH", (dir / "bin").c_str(), 1);
    }

    // Puts the stand-in on PATH under `name` ("lp" or "lpr").
    void install_stand_in(const char* name) {
        std::string script = kStandIn;
        script.replace(script.find("@SPOOL@"), 7, (dir / "spool").string());
        kelissue::write_file(dir / "bin" / name, script);
        ASSERT_EQ(::chmod((dir / "bin" / name).c_str(), 0755), 0);
    }

    std::string spooled(const std::string& what, int job) const {
        const fs::path file = dir / "spool" / (what + "." + std::to_string(job));
        return fs::exists(file) ? kelissue::read_file(file) : "(none)";
    }
    int jobs() const {
        int n = 0;
        while (fs::exists(dir / "spool" / ("job." + std::to_string(n)))) ++n;
        return n;
    }
};

struct PrintCase {
    const char* name;
    std::string title, author;
    std::vector<std::string> lines;
    std::string bytes;
    friend void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.name; }
};

const PrintCase kPrintouts[] = {
    {"Normal",
     "Hello",
     "Ann",
     {"Welcome to the issue.", "Second line."},
     "Hello by Ann\n\r\n\rWelcome to the issue.\n\rSecond line.\n\r"},
    {"NoLines", "Empty", "Nobody", {}, "Empty by Nobody\n\r\n\r"},
    {"EmptyLine", "T", "A", {"above", "", "below"}, "T by A\n\r\n\rabove\n\r\n\rbelow\n\r"},
    {"SeventyNineCharacters",
     "T",
     "A",
     {std::string(79, 'w'), "next"},
     "T by A\n\r\n\r" + std::string(79, 'w') + "\n\rnext\n\r"},
    {"SlotWithoutNul",
     "T",
     "A",
     {std::string(80, 'z'), "next"},
     "T by A\n\r\n\r" + std::string(79, 'z') + "\n\rnext\n\r"},
    {"PercentAndBars",
     "100% |Bsure|",
     "|F%s %n",
     {"50% |4 of |", "%d%%"},
     "100% |Bsure| by |F%s %n\n\r\n\r50% |4 of |\n\r%d%%\n\r"},
    {"LongestTitleAndAuthor",
     std::string(40, 'T'),
     std::string(30, 'A'),
     {"x"},
     std::string(40, 'T') + " by " + std::string(30, 'A') + "\n\r\n\rx\n\r"},
    // No byte is converted: control characters, line ends and code page 437 graphics.
    {"EveryByteAsStored",
     "\xC9\xCD\xBB",
     "\x01\x7F",
     {"\t\x0C\x1B[0m\r\n\x08\x07", "\xB0\xB1\xB2\xDB\xFF"},
     "\xC9\xCD\xBB by \x01\x7F\n\r\n\r\t\x0C\x1B[0m\r\n\x08\x07\n\r\xB0\xB1\xB2\xDB\xFF\n\r"},
};

class Printout : public Print, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(Printout, ExactBytesAsOneRawJob) {
    const PrintCase& c = GetParam();
    install_stand_in("lp");
    ::setenv("PRINTER", "desk", 1);
    write_issue({{"S", {{"Other", "X", {"other"}}, {c.title, c.author, c.lines}}}});
    backend->type("P\x1b");
    ASSERT_TRUE(view(1, 2));
    ::unsetenv("PRINTER");
    ASSERT_EQ(jobs(), 1);
    EXPECT_EQ(spooled("job", 0), c.bytes);
    EXPECT_EQ(spooled("args", 0), "-s\n-o\nraw\n");
    EXPECT_EQ(spooled("who", 0), "lp\ndesk\n") << "started as lp, with the user's environment";
}

INSTANTIATE_TEST_SUITE_P(Articles, Printout, ::testing::ValuesIn(kPrintouts),
                         [](const auto& info) { return std::string(info.param.name); });

// P and p each print the whole article once, whole and in order.
TEST_F(Print, TwoPrintsBackToBack) {
    install_stand_in("lp");
    write_article({"one", "two"});
    backend->type("Pp\x1b");
    ASSERT_TRUE(view(1, 1));
    ASSERT_EQ(jobs(), 2);
    EXPECT_EQ(spooled("job", 0), "Title by Author\n\r\n\rone\n\rtwo\n\r");
    EXPECT_EQ(spooled("job", 1), "Title by Author\n\r\n\rone\n\rtwo\n\r");
}

// The printout holds the article's own lines only, never older ones left in the line buffer,
// and at most 500 lines.
TEST_F(Print, LinesOfTheArticleOnly) {
    install_stand_in("lp");
    const auto long_lines = numbered("long", 600);
    kelissue::IssueBytes issue = kelissue::layout_issue(std::vector<kelissue::Section>{
        {"S", {{"Long", "A", long_lines}, {"Short", "B", {"short 0", "short 1"}}}}});
    SectionRecord rec = kelissue::record_from_bytes(issue.table);
    kelissue::set_nlines(rec, 1, 600);
    issue.table = kelissue::record_bytes(rec);
    kelissue::write_issue(dir, issue);

    backend->type("p\x1b");
    ASSERT_TRUE(view(1, 1));
    backend->type("p\x1b");
    ASSERT_TRUE(view(1, 2));
    ASSERT_EQ(jobs(), 2);
    std::string five_hundred = "Long by A\n\r\n\r";
    for (int i = 0; i < 500; ++i) five_hundred += long_lines[static_cast<std::size_t>(i)] + "\n\r";
    EXPECT_EQ(spooled("job", 0), five_hundred);
    EXPECT_EQ(spooled("job", 1), "Short by B\n\r\n\rshort 0\n\rshort 1\n\r");
}

// Printing leaves the screen alone: no repaint, no move, and the viewer goes on where it was.
TEST_F(Print, ScreenNotTouched) {
    install_stand_in("lp");
    const auto lines = numbered("line", 60);
    write_article(lines);
    const Cell planted{'#', make_attr(2, 3)};
    backend->before_key = [&](int i) {
        if (i == 2) console_model().cells[3][79] = planted;
    };
    backend->press(scan::PgDn).press(scan::Down).type("P").press(scan::Down).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    CellGrid expected = at_key(2);
    expected[3][79] = planted;
    EXPECT_TRUE(test::same_screen(expected, at_key(3)));
    EXPECT_TRUE(moves_before_key(3).empty());
    EXPECT_EQ(backend->bells, 0);
    EXPECT_EQ(jobs(), 1);
}

// Without lp the job goes to lpr.
TEST_F(Print, LprWhenThereIsNoLp) {
    install_stand_in("lpr");
    write_article({"only"});
    backend->type("P\x1b");
    ASSERT_TRUE(view(1, 1));
    ASSERT_EQ(jobs(), 1);
    EXPECT_EQ(spooled("job", 0), "Title by Author\n\r\n\ronly\n\r");
    EXPECT_EQ(spooled("args", 0), "-o\nraw\n");
    EXPECT_EQ(spooled("who", 0), "lpr\nunset\n");
}

// The glyphs of a screen row (1-based), trailing blanks dropped.
std::string row_glyphs(const CellGrid& screen, int row) {
    std::string text;
    for (const Cell& cell : screen[static_cast<std::size_t>(row - 1)])
        text += static_cast<char>(cell.ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A job that does not reach the spooler says why on the prompt row, the article above it
// unchanged, until the next key: that key then acts as usual with the row given back. The
// client's own words are shown as code page 437 (a character without a glyph as '?', a control
// character as a blank) and cut to the row.
struct FailureCase {
    const char* name;
    std::string client;  // put on PATH as lp; empty: neither lp nor lpr
    std::string notice;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

const FailureCase kFailures[] = {
    {"NoSpoolerAtAll", "", "Printing failed: neither lp nor lpr is installed"},
    {"SchedulerNotRunning",
     "#!/bin/sh\n/bin/cat >/dev/null\necho 'lp: Error - Scheduler Not Responding.' >&2\nexit 1\n",
     "Printing failed: lp: Error - Scheduler Not Responding."},
    {"SilentFailure", "#!/bin/sh\nexit 2\n", "Printing failed: lp ended with status 2"},
    {"ForeignWordsMadeSafe",
     "#!/bin/sh\nprintf '\\n  lp: Drucker \\342\\200\\236d\\303\\251sk\\342\\200\\234 "
     "\\033[2Jfehlt %s\\nsecond line\\n' " +
         std::string(80, 'x') + " >&2\nexit 1\n",
     "Printing failed: lp: Drucker ?d\x82sk?  [2Jfehlt " + std::string(79 - 46, 'x')},
};

class PrintFailure : public Print, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrintFailure, NoticeOnThePromptRowUntilTheNextKey) {
    const FailureCase& c = GetParam();
    if (!c.client.empty()) {
        kelissue::write_file(dir / "bin" / "lp", c.client);
        ASSERT_EQ(::chmod((dir / "bin" / "lp").c_str(), 0755), 0);
    }
    const auto lines = numbered("line", 60);
    write_article(lines);
    backend->press(scan::Down).type("P").press(scan::Down).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    ASSERT_EQ(backend->waits.size(), 4u);
    EXPECT_EQ(row_glyphs(at_key(2), 25), c.notice);
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(at_key(2)[static_cast<std::size_t>(row - 1)],
                  at_key(1)[static_cast<std::size_t>(row - 1)])
            << "row " << row;
    EXPECT_TRUE(screen_matches(at_key(3), page(lines, 2)));
}

INSTANTIATE_TEST_SUITE_P(Clients, PrintFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs::viewer_test
