// The real reader as the reader of a collection, in a pseudo-terminal: issues with identities of
// their own, a shelf of issues, issues read from their archives, the place where an issue was
// left, and the start-up answers given beforehand.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/zip_writer.hpp"
#include "kelissue/issue_writer.hpp"
#include "src/issue/identity.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/support/screen_match.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::e2e {
namespace {

using test::same_screen;
using test::TempDir;
using test::ZipEntry;

// The answers that skip the dialogue.
const std::vector<std::string> kNoQuestions = {"--font=no", "--colours=default", "--show=no"};

Identity identity_of(unsigned number, std::string title, std::string subtitle) {
    Identity id;
    id.number = number;
    id.title = std::move(title);
    id.subtitle = std::move(subtitle);
    id.magazine = "Magazine " + std::to_string(number);
    id.editor = "Editor" + std::to_string(number);
    return id;
}

// An issue folder: "News" with the article "Long" of `lines` lines "line 1", "line 2"..., and
// "Sports" with a short one; with an identity when one is given.
void write_issue(const fs::path& dir, const std::optional<Identity>& id, int lines = 100) {
    fs::create_directories(dir);
    std::vector<std::string> text;
    for (int i = 1; i <= lines; ++i) text.push_back("line " + std::to_string(i));
    const std::vector<kelissue::Section> sections = {{"News", {{"Long", "Ann", text}}},
                                                     {"Sports", {{"Goal", "Cy", {"One nil."}}}}};
    kelissue::IssueBytes bytes = kelissue::layout_issue(sections);
    if (id) bytes.identity = identity_bytes(*id);
    kelissue::write_issue(dir, bytes);
}

// The issue files and show pictures of a folder, packed in a .zip archive.
std::string zip_of(const fs::path& dir) {
    std::vector<ZipEntry> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), dir).string();
        if (name.starts_with("KELPRS.") || name.starts_with("gal0"))
            entries.emplace_back(name, kelissue::read_file(e.path()));
    }
    return test::zip_bytes(entries);
}

// A run of the reader with a scratch home (XDG folders) and temporary folder of the test's.
struct Scratch {
    TempDir dir{"kelprs-collection"};
    Scratch() {
        fs::create_directories(home());
        fs::create_directories(tmp());
    }
    fs::path home() const { return dir / "home"; }
    fs::path tmp() const { return dir / "tmp"; }
    PtyOptions options(const fs::path& cwd, std::vector<std::string> args) const {
        PtyOptions opts = reader_options(cwd);
        opts.argv.insert(opts.argv.end(), args.begin(), args.end());
        opts.env["XDG_STATE_HOME"] = home().string();
        opts.env["XDG_CONFIG_HOME"] = home().string();
        opts.env["TMPDIR"] = tmp().string();
        return opts;
    }
    // What the reader left in the temporary folder.
    std::vector<std::string> left_in_tmp() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tmp())) names.push_back(e.path().filename());
        return names;
    }
};

std::vector<std::string> args_with(std::vector<std::string> args,
                                   const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Opens the first section's first article and waits for its first line.
::testing::AssertionResult open_article(PtyTerminal& t, std::string_view first_line) {
    t.press(Key::Enter);
    if (!t.wait_for_text("Article Selection") || !t.settle())
        return ::testing::AssertionFailure() << "no article menu\n" << t.screen_dump();
    t.press(Key::Enter);
    if (!t.wait_until([&](const PtyTerminal& s) { return trimmed_row(s, 4) == first_line; }) ||
        !t.settle())
        return ::testing::AssertionFailure() << "no article\n" << t.screen_dump();
    return ::testing::AssertionSuccess();
}

// Two issues built from sources with identities of their own each show their own header and
// credits; the reader's own credits lines stay.
TEST(OwnIdentity, EachIssueShowsItsHeaderAndCredits) {
    Scratch scratch;
    const std::pair<std::string, std::string> sources[] = {
        {"title = \"The Tide |BLetter #13\"\nsubtitle = \"|EWinter Issue\"\n"
         "magazine = \"The Tide Letter\"\n[credits]\neditor = \"Gullwing\"\n",
         "Gullwing"},
        {"title = \"Harbour Notes #2\"\nmagazine = \"|CHarbour Notes\"\n"
         "[credits]\neditor = \"Pierhead\"\n",
         "Pierhead"}};
    const std::string headers[] = {"The Tide Letter #13" + std::string(30, ' ') + "Winter Issue",
                                   "Harbour Notes #2"};
    const std::string header_colours[] = {
        "FFFFFFFFFBBBBBBBBBB" + std::string(30, '?') + std::string(12, 'E'), std::string(16, 'F')};
    const std::string magazines[] = {"The Tide Letter", "Harbour Notes"};
    for (int i = 0; i < 2; ++i) {
        const fs::path source = scratch.dir / ("source" + std::to_string(i));
        fs::create_directories(source);
        kelissue::write_file(source / "a.txt", "Text.\n");
        kelissue::write_file(source / "issue.toml",
                             sources[i].first +
                                 "[[section]]\nname = \"Front\"\n[[section.article]]\n"
                                 "title = \"Hello\"\nauthor = \"Ann\"\nfile = \"a.txt\"\n");
        const fs::path issue = scratch.dir / ("issue" + std::to_string(i));
        const std::string build = std::string("'") + KELISSUE_EXE + "' build '" + source.string() +
                                  "' -o '" + issue.string() + "' >/dev/null";
        ASSERT_EQ(std::system(build.c_str()), 0);

        PtyTerminal t(scratch.options(issue, kNoQuestions));
        ASSERT_TRUE(wait_for_section_menu(t));
        EXPECT_TRUE(row_shows(t, 1, headers[i], header_colours[i], std::string(80, '0')));
        t.press(Key::F1);
        ASSERT_TRUE(t.wait_for_text("Ostrel Credits") && t.settle()) << t.screen_dump();
        EXPECT_EQ(cells_text(t, 6, 2, 15), (magazines[i] + "  ").substr(0, 15));
        EXPECT_EQ(cells_text(t, 7, 2, 21), "Ostrel System 1.00.00");
        EXPECT_EQ(cells_text(t, 8, 43, 20),
                  ("Editor - " + sources[i].second + "   ").substr(0, 20));
        EXPECT_EQ(trimmed_row(t, 9).find("Artists"), std::string::npos) << "no artists named";
        t.press(Key::CtrlC);
        ASSERT_TRUE(t.wait_exit());
    }
}

// Three issues, one of them a .zip: listed by number with their header texts (the one without
// an identity by its name, last), opened, and Esc in its section menu comes back to the shelf
// on the same entry; Esc there ends the reader.
TEST(Shelf, ListsOpensAndComesBackToTheSameEntry) {
    Scratch scratch;
    const fs::path shelf = scratch.dir / "shelf";
    fs::create_directories(shelf);
    write_issue(scratch.dir / "packed", identity_of(13, "The Tide |BLetter #13", "Winter Issue"));
    kelissue::write_file(shelf / "tide-13.zip", zip_of(scratch.dir / "packed"));
    write_issue(shelf / "tide-14", identity_of(14, "The Tide Letter #14", "|ESpring Issue"));
    write_issue(shelf / "an-old-one", std::nullopt);
    fs::create_directories(shelf / "not-an-issue");
    const std::string archive = kelissue::read_file(shelf / "tide-13.zip");

    PtyTerminal t(scratch.options(shelf, kNoQuestions));
    ASSERT_TRUE(t.wait_for_text("Issue Selection") && t.settle()) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 1),
              "Ostrel System 1.00.00" + std::string(28, ' ') + "3 issues on the shelf");
    EXPECT_EQ(trimmed_row(t, 2), "F1 - Credits       F2 - Help          R - Resume Reading");
    // The first entry under the bar, white on blue across the row; the others in their colours.
    EXPECT_TRUE(row_shows(t, 5, "The Tide Letter #13" + std::string(30, ' ') + "Winter Issue",
                          std::string(19, 'F') + std::string(30, '?') + std::string(12, 'F'),
                          std::string(80, '1')));
    EXPECT_TRUE(row_shows(t, 6, "The Tide Letter #14" + std::string(30, ' ') + "Spring Issue",
                          std::string(19, 'F') + std::string(30, '?') + std::string(12, 'E'),
                          std::string(80, '0')));
    EXPECT_TRUE(row_shows(t, 7, "an-old-one", std::string(10, '7'), std::string(80, '0')));
    EXPECT_EQ(trimmed_row(t, 8), "");

    t.press(Key::Down);
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_EQ(trimmed_row(t, 1), "The Tide Letter #14" + std::string(30, ' ') + "Spring Issue");
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Issue Selection") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(row_shows(t, 6, "The Tide Letter #14", "", std::string(80, '1')));
    EXPECT_TRUE(row_shows(t, 5, "The Tide Letter #13", "", std::string(80, '0')));

    // The archive opens the same way and leaves nothing behind it.
    t.press(Key::Up);
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_EQ(scratch.left_in_tmp().size(), 1u);
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Issue Selection") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(scratch.left_in_tmp().empty());
    EXPECT_TRUE(row_shows(t, 5, "The Tide Letter #13", "", std::string(80, '1')));

    t.press(Key::Esc);
    const auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_EQ(kelissue::read_file(shelf / "tide-13.zip"), archive);
}

TEST(Shelf, ThirtyIssuesScroll) {
    Scratch scratch;
    const fs::path shelf = scratch.dir / "shelf";
    for (unsigned n = 1; n <= 30; ++n)
        write_issue(shelf / ("issue-" + std::to_string(100 - n)),
                    identity_of(n, "Zine #" + std::to_string(n), ""), 1);
    PtyTerminal t(scratch.options(shelf, kNoQuestions));
    ASSERT_TRUE(t.wait_for_text("Issue Selection") && t.settle()) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 5), "Zine #1");
    EXPECT_EQ(trimmed_row(t, 24), "Zine #20");
    EXPECT_EQ(trimmed_row(t, 25), "Issues 1-20 of 30 (PgUp, PgDn)");
    t.press(Key::End);
    ASSERT_TRUE(t.wait_for_text("Issues 11-30 of 30") && t.settle()) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 5), "Zine #11");
    EXPECT_TRUE(row_shows(t, 24, "Zine #30", "", std::string(80, '1')));
    t.press(Key::Down);  // wraps around to the first
    ASSERT_TRUE(t.wait_for_text("Issues 1-20 of 30") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(row_shows(t, 5, "Zine #1", "", std::string(80, '1')));
    t.press(Key::PgDn);
    ASSERT_TRUE(t.wait_for_text("Issues 2-21 of 30") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(row_shows(t, 24, "Zine #21", "", std::string(80, '1')));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_exit());
}

TEST(Shelf, AFolderWithoutIssuesIsABadCommandLine) {
    Scratch scratch;
    fs::create_directories(scratch.dir / "empty/not-an-issue");
    const PipedRun run = run_without_terminal(scratch.dir.path(), {"empty"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "kelprs: 'empty' holds no issue (no KELPRS.TBL) and no issues one level down "
              "(folders holding KELPRS.TBL, or .zip archives)\n");
}

// A row of texts at their columns (from 1), blank elsewhere, without its trailing blanks.
std::string row_of(std::initializer_list<std::pair<int, std::string>> texts) {
    std::string row(80, ' ');
    for (const auto& [column, text] : texts)
        row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

// One hit of "line 77" on the results of a shelf: the issue's name (cut to its column with its
// number kept), the section, the article, the line's number and the line, the hit in black on
// brown; white on the blue bar, or in the list's colours.
std::string result_row(const std::string& issue) {
    return row_of({{2, issue}, {19, "News"}, {30, "Long"}, {47, "77"}, {50, "line 77"}});
}
::testing::AssertionResult shows_result(const PtyTerminal& t, int row, const std::string& issue,
                                        bool highlighted) {
    const std::string gap(80, '?');
    std::string fg = gap, bg = std::string(49, highlighted ? '1' : '0') + std::string(7, '6');
    const auto colour = [&](int column, std::size_t n, char c) {
        fg.replace(static_cast<std::size_t>(column - 1), n, n, highlighted ? 'F' : c);
    };
    colour(2, issue.size(), 'A');
    colour(19, 4, 'B');
    colour(30, 4, 'F');
    colour(47, 2, 'E');
    fg.replace(49, 7, 7, '0');
    return row_shows(t, row, result_row(issue), fg.substr(0, 56), bg);
}

// '/' on the shelf searches every issue of it, the archive's too: the results list each hit with
// its issue; Enter opens that issue at the hit's line, Esc comes back to the results under the
// shelf's header (the archive's private folder gone), and Esc again to the shelf as it was.
// Nothing found: the notice on the bottom row until the next key.
TEST(Shelf, SearchesEveryIssueAndOpensOneAtItsHit) {
    Scratch scratch;
    const fs::path shelf = scratch.dir / "shelf";
    fs::create_directories(shelf);
    write_issue(scratch.dir / "packed", identity_of(13, "The Tide |BLetter #13", "Winter Issue"));
    kelissue::write_file(shelf / "tide-13.zip", zip_of(scratch.dir / "packed"));
    write_issue(shelf / "tide-14", identity_of(14, "The Tide Letter #14", "|ESpring Issue"));
    write_issue(shelf / "an-old-one", std::nullopt, 80);
    write_issue(shelf / "too-short", std::nullopt, 70);
    const std::string archive = kelissue::read_file(shelf / "tide-13.zip");
    const std::string shelf_header =
        "Ostrel System 1.00.00" + std::string(28, ' ') + "4 issues on the shelf";

    PtyTerminal t(scratch.options(shelf, kNoQuestions));
    ASSERT_TRUE(t.wait_for_text("Issue Selection") && t.settle()) << t.screen_dump();
    const CellGrid before = t.to_cell_grid();

    t.type("/line 77\r");
    ASSERT_TRUE(t.wait_for_text("─Search: line 77─") && t.settle()) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 1), shelf_header);
    EXPECT_EQ(trimmed_row(t, 4),
              row_of({{2, "Issue"}, {19, "Section"}, {30, "Article"}, {45, "Line"}, {50, "Text"}}));
    EXPECT_TRUE(shows_result(t, 5, "The Tide Let #13", true));
    EXPECT_TRUE(shows_result(t, 6, "The Tide Let #14", false));
    EXPECT_TRUE(shows_result(t, 7, "an-old-one", false));
    EXPECT_EQ(trimmed_row(t, 8), "");
    EXPECT_EQ(trimmed_row(t, 25).substr(0, 7), " 3 hits");
    // F1: the credits of the issue under the bar.
    t.press(Key::F1);
    ASSERT_TRUE(t.wait_for_text("Ostrel Credits") && t.settle()) << t.screen_dump();
    EXPECT_EQ(cells_text(t, 6, 2, 11), "Magazine 13");
    t.type(" ");
    ASSERT_TRUE(t.wait_for_text("─Search: line 77─") && t.settle()) << t.screen_dump();

    // A folder's issue, at the hit's line with the hit marked, under its own header.
    t.press(Key::Down);
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
        return trimmed_row(s, 4) == "line 77" && trimmed_row(s, 5) == "line 78";
    }) && t.settle())
        << t.screen_dump();
    EXPECT_TRUE(t.contains("─Long by Ann──"));
    EXPECT_EQ(trimmed_row(t, 1), "The Tide Letter #14" + std::string(30, ' ') + "Spring Issue");
    EXPECT_TRUE(row_shows(t, 4, "line 77", std::string(7, '0'), std::string(7, '6') + "1"));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("─Search: line 77─") && t.settle()) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 1), shelf_header);
    EXPECT_TRUE(shows_result(t, 5, "The Tide Let #13", false));
    EXPECT_TRUE(shows_result(t, 6, "The Tide Let #14", true));

    // The archive's issue, read out as the shelf reads it, and its private folder gone after.
    t.press(Key::Up);
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
        return trimmed_row(s, 4) == "line 77" && s.row_text(1).starts_with("The Tide Letter #13");
    }) && t.settle())
        << t.screen_dump();
    EXPECT_EQ(scratch.left_in_tmp().size(), 1u);
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("─Search: line 77─") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(scratch.left_in_tmp().empty());
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Issue Selection") && t.settle()) << t.screen_dump();
    EXPECT_TRUE(same_screen(before, t.to_cell_grid()));

    t.type("/zebra\r");
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
        return trimmed_row(s, 25) == "Not found";
    })) << t.screen_dump();
    t.press(Key::Down);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
        return trimmed_row(s, 25).empty() && s.cell(6, 1).bg == 1;
    }) && t.settle())
        << t.screen_dump();
    EXPECT_EQ(t.to_cell_grid()[24], before[24]);

    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(kelissue::read_file(shelf / "tide-13.zip"), archive);
}

// Whether the process has a shared library whose name holds `name` mapped.
bool maps_library(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream maps;
    maps << in.rdbuf();
    return maps.str().find(name) != std::string::npos;
}

// The archive reader's library is loaded for an archive only: a reader of a folder does without
// its memory.
TEST(Archive, ItsLibraryIsLoadedOnlyForAnArchive) {
    Scratch scratch;
    write_issue(scratch.dir / "issue", std::nullopt);
    PtyTerminal t(scratch.options(scratch.dir / "issue", kNoQuestions));
    ASSERT_TRUE(open_article(t, "line 1"));
    EXPECT_FALSE(maps_library(t.pid(), "libarchive"));
    t.press(Key::CtrlC);
    ASSERT_TRUE(t.wait_exit());
}

// An issue read straight from its archive, its show run by the installed companions from the
// pictures in the archive, and the archive unchanged.
TEST(Archive, ReadFromItsZipWithItsShow) {
    Scratch scratch;
    write_issue(scratch.dir / "packed", identity_of(13, "The Tide Letter #13", "Winter Issue"));
    fs::create_directories(scratch.dir / "packed/gal01");
    fs::copy_file(KELPRS_PICTURES_DIR "/gal03/01-mandelbrot.png",
                  scratch.dir / "packed/gal01/01.png");
    kelissue::write_file(scratch.dir / "tide-13.zip", zip_of(scratch.dir / "packed"));
    const std::string archive = kelissue::read_file(scratch.dir / "tide-13.zip");

    PtyTerminal t(scratch.options(scratch.dir.path(),
                                  {"--font=no", "--colours=default", "--show=yes", "tide-13.zip"}));
    ASSERT_TRUE(through_the_show(t));
    EXPECT_EQ(trimmed_row(t, 1), "The Tide Letter #13" + std::string(30, ' ') + "Winter Issue");
    ASSERT_TRUE(open_article(t, "line 1"));
    EXPECT_TRUE(maps_library(t.pid(), "libarchive"));
    t.press(Key::CtrlC);
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(kelissue::read_file(scratch.dir / "tide-13.zip"), archive);
    EXPECT_TRUE(scratch.left_in_tmp().empty());
}

// The private folder goes at every end, and the archive stays as it was.
struct End {
    const char* name;
    std::function<void(PtyTerminal&)> end;
};

class ArchiveEnds : public ::testing::TestWithParam<End> {};

TEST_P(ArchiveEnds, LeaveNoPrivateFolder) {
    Scratch scratch;
    write_issue(scratch.dir / "packed", std::nullopt);
    kelissue::write_file(scratch.dir / "issue.zip", zip_of(scratch.dir / "packed"));
    const std::string archive = kelissue::read_file(scratch.dir / "issue.zip");
    PtyTerminal t(scratch.options(scratch.dir.path(), args_with(kNoQuestions, {"issue.zip"})));
    ASSERT_TRUE(wait_for_section_menu(t));
    ASSERT_EQ(scratch.left_in_tmp().size(), 1u);
    EXPECT_EQ(fs::status(scratch.tmp() / scratch.left_in_tmp()[0]).permissions(),
              fs::perms::owner_all);
    GetParam().end(t);
    ASSERT_TRUE(t.wait_exit());
    EXPECT_TRUE(scratch.left_in_tmp().empty());
    EXPECT_EQ(kelissue::read_file(scratch.dir / "issue.zip"), archive);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ArchiveEnds,
    ::testing::Values(End{"Esc", [](PtyTerminal& t) { t.press(Key::Esc); }},
                      End{"CtrlC", [](PtyTerminal& t) { t.press(Key::CtrlC); }},
                      End{"Sigterm", [](PtyTerminal& t) { t.send_signal(SIGTERM); }},
                      End{"ClosedTerminal", [](PtyTerminal& t) { t.close_master(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Archive, AHostileOneIsRefusedBeforeAnyQuestion) {
    Scratch scratch;
    kelissue::write_file(scratch.dir / "hostile.zip",
                         test::zip_bytes({{"KELPRS.TBL", "table"}, {"../../.profile", "evil"}}));
    const PipedRun run = run_without_terminal(scratch.dir.path(), {"hostile.zip"},
                                              {{"TMPDIR", scratch.tmp().string()}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "kelprs: 'hostile.zip' is refused: the entry '../../.profile' climbs out of the "
              "archive with \"..\"; an issue's files lie inside it\n");
    // An escape in an entry's name is shown by its number, once.
    kelissue::write_file(scratch.dir / "escape.zip",
                         test::zip_bytes({{"KELPRS.TBL", "table"}, {"../\x1b]0;x\a", "x"}}));
    EXPECT_EQ(run_without_terminal(scratch.dir.path(), {"escape.zip"},
                                   {{"TMPDIR", scratch.tmp().string()}})
                  .err,
              "kelprs: 'escape.zip' is refused: the entry '../\\x1B]0;x\\x07' climbs out of the "
              "archive with \"..\"; an issue's files lie inside it\n");
    EXPECT_TRUE(scratch.left_in_tmp().empty());
}

// Read to line 41 (40 lines down), end; started again on a copy of the issue elsewhere, and on
// a shelf holding it, `r` reopens the article there.
TEST(Resume, ReopensTheArticleWhereItWasLeft) {
    Scratch scratch;
    write_issue(scratch.dir / "issue", std::nullopt);
    {
        PtyTerminal t(scratch.options(scratch.dir / "issue", kNoQuestions));
        ASSERT_TRUE(wait_for_section_menu(t));
        ASSERT_TRUE(open_article(t, "line 1"));
        for (int i = 0; i < 40; ++i) t.press(Key::Down);
        ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
            return trimmed_row(s, 4) == "line 41";
        })) << t.screen_dump();
        t.press(Key::Esc);
        ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle());
        t.press(Key::Esc);
        ASSERT_TRUE(wait_for_section_menu(t));
        t.press(Key::Esc);
        ASSERT_TRUE(t.wait_exit());
    }
    fs::rename(scratch.dir / "issue", scratch.dir / "moved");
    {
        PtyTerminal t(scratch.options(scratch.dir / "moved", kNoQuestions));
        ASSERT_TRUE(wait_for_section_menu(t));
        t.type("r");
        ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
            return trimmed_row(s, 4) == "line 41";
        })) << t.screen_dump();
        EXPECT_TRUE(t.contains("Long by Ann"));
        // Esc goes back through the article menu, on the article, as after Enter.
        t.press(Key::Esc);
        ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle());
        t.press(Key::CtrlC);
        ASSERT_TRUE(t.wait_exit());
    }
    fs::create_directories(scratch.dir / "shelf");
    fs::rename(scratch.dir / "moved", scratch.dir / "shelf/issue");
    write_issue(scratch.dir / "shelf/another", std::nullopt, 5);
    {
        PtyTerminal t(scratch.options(scratch.dir / "shelf", kNoQuestions));
        ASSERT_TRUE(t.wait_for_text("Issue Selection") && t.settle());
        t.press(Key::Down);  // "issue" comes after "another"
        t.type("r");
        ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
            return trimmed_row(s, 4) == "line 41";
        })) << t.screen_dump();
        t.press(Key::CtrlC);
        ASSERT_TRUE(t.wait_exit());
    }
}

TEST(Resume, ADamagedStateFileIsIgnoredAndReplaced) {
    Scratch scratch;
    write_issue(scratch.dir / "issue", std::nullopt);
    fs::create_directories(scratch.home() / "kelprs");
    kelissue::write_file(scratch.home() / "kelprs/places", "kelprs places 1\n\x01\x02garbage");
    PtyTerminal t(scratch.options(scratch.dir / "issue", kNoQuestions));
    ASSERT_TRUE(wait_for_section_menu(t));
    // `r` does nothing: the Down after it moves the section menu's highlight.
    t.type("r");
    t.press(Key::Down);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return s.bg_row(8)[30] == '1'; }))
        << t.screen_dump();
    EXPECT_TRUE(t.contains("Section Selection"));
    t.press(Key::Up);
    ASSERT_TRUE(open_article(t, "line 1"));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle());
    EXPECT_EQ(kelissue::read_file(scratch.home() / "kelprs/places").substr(0, 16),
              "kelprs places 1\n");
    t.press(Key::CtrlC);
    ASSERT_TRUE(t.wait_exit());
}

// Over SSH an account is shared by strangers: nothing is kept there unless asked for.
TEST(Resume, NothingIsRememberedOverSshUnlessAsked) {
    Scratch scratch;
    write_issue(scratch.dir / "issue", std::nullopt);
    for (const bool remember : {false, true}) {
        PtyOptions opts =
            scratch.options(scratch.dir / "issue",
                            remember ? args_with(kNoQuestions, {"--remember"}) : kNoQuestions);
        opts.env["SSH_CONNECTION"] = "192.0.2.1 50000 192.0.2.2 22";
        PtyTerminal t(opts);
        ASSERT_TRUE(wait_for_section_menu(t));
        ASSERT_TRUE(open_article(t, "line 1"));
        t.press(Key::Esc);
        ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle());
        t.press(Key::CtrlC);
        ASSERT_TRUE(t.wait_exit());
        EXPECT_EQ(fs::exists(scratch.home() / "kelprs/places"), remember);
    }
}

// Answers given on the command line are not asked for; the colours show in the viewer.
TEST(Answers, FromTheCommandLine) {
    Scratch scratch;
    write_issue(scratch.dir / "issue", std::nullopt);
    PtyTerminal t(
        scratch.options(scratch.dir / "issue", {"--font=no", "--colours=14,2", "--show=no"}));
    ASSERT_TRUE(wait_for_section_menu(t));
    for (const char* question : {"Use Special Font", "Use Default Colors", "VGA [Y]"})
        EXPECT_EQ(t.output_since_mark().find(question), std::string::npos) << question;
    ASSERT_TRUE(open_article(t, "line 1"));
    EXPECT_TRUE(row_shows(t, 4, "line 1", "EEEEEE", std::string(80, '2')));
    t.press(Key::CtrlC);
    ASSERT_TRUE(t.wait_exit());
}

// The file answers what the command line does not; a bad value is one warning naming the file
// and the line, and its question is asked.
TEST(Answers, FromTheConfigurationFile) {
    Scratch scratch;
    write_issue(scratch.dir / "issue", std::nullopt);
    fs::create_directories(scratch.home() / "kelprs");
    kelissue::write_file(scratch.home() / "kelprs/config.toml",
                         "font = \"no\"\ncolours = \"12,0\"\nshow = \"no\"\n");
    {
        PtyTerminal t(scratch.options(scratch.dir / "issue", {}));
        ASSERT_TRUE(wait_for_section_menu(t));
        ASSERT_TRUE(open_article(t, "line 1"));
        EXPECT_TRUE(row_shows(t, 4, "line 1", "CCCCCC", std::string(80, '0')));
        t.press(Key::CtrlC);
        ASSERT_TRUE(t.wait_exit());
    }
    kelissue::write_file(scratch.home() / "kelprs/config.toml",
                         "font = \"no\"\n\ncolours = \"12,9\"\nshow = \"no\"\n");
    const PipedRun run = run_without_terminal(scratch.dir / "issue", {},
                                              {{"XDG_CONFIG_HOME", scratch.home().string()}});
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              "kelprs: warning: " + (scratch.home() / "kelprs/config.toml").string() +
                  ":3: colours takes \"default\", or \"FG,BG\" with a text colour 0-15 and a "
                  "background colour 0-7; the questions are asked\n");
    PtyTerminal t(scratch.options(scratch.dir / "issue", {}));
    ASSERT_TRUE(wait_for_prompt(t, "Use Default Colors For Reading [Y] ? "));
    EXPECT_EQ(trimmed_row(t, 1), "Use Default Colors For Reading [Y] ?");
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_section_menu(t));
    t.press(Key::CtrlC);
    ASSERT_TRUE(t.wait_exit());
}

TEST(Answers, BadOnTheCommandLine) {
    Scratch scratch;
    write_issue(scratch.dir / "issue", std::nullopt);
    for (const auto& [arg, message] : std::vector<std::pair<std::string, std::string>>{
             {"--font=maybe", "kelprs: --font takes yes or no, not 'maybe'\n"},
             {"--show=y", "kelprs: --show takes yes or no, not 'y'\n"},
             {"--colours=14,8",
              "kelprs: --colours takes default, or FG,BG with a text colour 0-15 and a background "
              "colour 0-7, not '14,8'\n"}}) {
        const PipedRun run = run_without_terminal(scratch.dir / "issue", {arg});
        EXPECT_EQ(run.status, 2) << arg;
        EXPECT_EQ(run.err, message);
    }
}

}  // namespace
}  // namespace kelprs::e2e
