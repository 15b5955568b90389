// The reader's command line: an issue folder given from elsewhere, --help and --version without
// a terminal, and every bad command line ending with one line, status 2 and the terminal as it
// was.
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.hpp"

namespace kelprs::e2e {
namespace {

// Started in another folder with a relative ISSUE_DIR: the sections of that issue, and F3 runs
// the picture show stored there.
TEST(CommandLine, IssueFolderGivenFromAnotherFolder) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    IssueDir elsewhere;
    PtyOptions opts = reader_options(elsewhere.path());
    opts.argv = {KELPRS_EXE, (fs::path("..") / dir.path().filename()).string()};
    PtyTerminal t(opts);
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_TRUE(t.contains("News")) << t.screen_dump();
    EXPECT_TRUE(t.contains("Sports")) << t.screen_dump();

    t.press(Key::F3);
    ASSERT_TRUE(t.wait_until(shows_picture)) << t.screen_dump();
    // Renamed in the issue folder (root renames nothing, and it runs from its stored name).
    EXPECT_TRUE(fs::exists(dir.path() / (::geteuid() == 0 ? "gal01.cns" : "gal01.exe")));
    ASSERT_TRUE(through_the_show(t)) << t.screen_dump();
    ASSERT_TRUE(open_first_article(t));
    t.press(Key::Esc);
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for_section_menu(t));
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_TRUE(stored_names_back(dir));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(CommandLine, HelpWithoutATerminal) {
    IssueDir dir;
    for (const char* flag : {"--help", "-h"}) {
        PipedRun run = run_without_terminal(dir.path(), {flag});
        ASSERT_TRUE(run.status);
        EXPECT_EQ(*run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.out.starts_with("kelprs - ")) << run.out;
        for (const char* part :
             {"Usage: kelprs [OPTIONS] [ISSUE]\n", "--version", "\nKeys:\n",
              "  PgUp, PgDn, b, Space  article       scroll by one page (22 lines)\n",
              "\nExit status:\n", "  2                     bad command line",
              "the section table KELPRS.TBL could not be opened\n"})
            EXPECT_NE(run.out.find(part), std::string::npos) << part << " not in:\n" << run.out;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        // It fits an 80-column terminal.
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
}

TEST(CommandLine, VersionWithoutATerminal) {
    IssueDir dir;
    for (const char* flag : {"--version", "-V"}) {
        PipedRun run = run_without_terminal(dir.path(), {flag});
        ASSERT_TRUE(run.status);
        EXPECT_EQ(*run.status, 0);
        EXPECT_EQ(run.out, "kelprs " KELPRS_VERSION "\n");
        EXPECT_EQ(run.err, "");
    }
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    std::string message;            // the whole line, "@" as above
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

std::string with_folder(std::string text, const fs::path& folder) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, folder.string());
    return text;
}

const BadCase kBadCases[] = {
    {"UnknownOption", {"--colour"}, "kelprs: unknown option '--colour' (see kelprs --help)"},
    {"UnknownShortOption", {"@/issue", "-x"}, "kelprs: unknown option '-x' (see kelprs --help)"},
    {"SecondFolder",
     {"@/issue", "@/other"},
     "kelprs: only one issue folder can be given, not also '@/other'"},
    {"SecondFolderAfterDashes",
     {"--", "@/issue", "-x"},
     "kelprs: only one issue folder can be given, not also '-x'"},
    {"MissingFolder",
     {"@/missing"},
     "kelprs: cannot open the issue '@/missing': No such file or directory"},
    {"NotAFolder",
     {"@/issue/KELPRS.TBL"},
     "kelprs: '@/issue/KELPRS.TBL' is neither a folder nor a .zip archive"},
    {"SymbolicLinkLoop",
     {"@/loop"},
     "kelprs: cannot open the issue '@/loop': Too many levels of symbolic links"},
    {"FolderNotEnterable",
     {"@/closed"},
     "kelprs: cannot enter the issue folder '@/closed': Permission denied"},
    {"PrintAndNoPrint",
     {"--print", "--no-print"},
     "kelprs: --print excludes --no-print (see kelprs --help)"},
    // Control characters in a name are shown, never sent to the terminal.
    {"EscapeSequenceInTheName",
     {"@/\x1b[2J\x1b[31mred"},
     "kelprs: cannot open the issue '@/\\x1B[2J\\x1B[31mred': No such file or directory"},
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

// In a terminal: nothing but the line (with the terminal's carriage return) reaches it, and its
// modes are as they were.
TEST_P(BadCommandLine, OneLineStatusTwoTerminalUntouched) {
    const BadCase& c = GetParam();
    if (std::string(c.name) == "FolderNotEnterable" && ::geteuid() == 0)
        GTEST_SKIP() << "root enters every folder";
    IssueDir scratch;
    fs::create_directory(scratch.path() / "issue");
    fs::create_directory(scratch.path() / "closed");
    ::chmod((scratch.path() / "closed").c_str(), 0);
    fs::create_symlink("loop", scratch.path() / "loop");
    {
        IssueDir issue;  // the tiny issue's files, copied into scratch/issue
        issue.write_tiny_issue();
        fs::copy(issue.path(), scratch.path() / "issue");
    }
    PtyOptions opts = reader_options(scratch.path());
    opts.argv = {KELPRS_EXE};
    for (const std::string& a : c.args) opts.argv.push_back(with_folder(a, scratch.path()));
    PtyTerminal t(opts);
    auto status = t.wait_exit();
    ::chmod((scratch.path() / "closed").c_str(), 0700);
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(status->shell_status(), 2);
    const std::string line = with_folder(c.message, scratch.path());
    // The line, wrapped at the right margin when it is longer than a row.
    std::string shown;
    for (int row = 1; row <= t.rows(); ++row) shown += t.row_text(row);
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown, line) << t.screen_dump();
    EXPECT_EQ(t.bytes_received(), line.size() + 2) << "more than the line:\n" << t.screen_dump();
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_EQ(t.modes(), t.initial_modes());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLine, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs::e2e
