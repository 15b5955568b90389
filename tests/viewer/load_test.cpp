// Loading an article when it is opened: the section's record and the article's lines read from
// the issue files, which are closed again before the viewer draws, never written, and whose
// absence ends the reader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src/menus/menus.hpp"
#include "tests/viewer/viewer_fixture.hpp"

namespace kelprs::viewer_test {
namespace {

class Load : public ViewerTest {};

// Issue bytes with one entry of one record changed after the layout.
kelissue::IssueBytes with_record(kelissue::IssueBytes issue, int section,
                                 const std::function<void(SectionRecord&)>& change) {
    const std::size_t at = static_cast<std::size_t>(section - 1) * kRecordSize;
    SectionRecord rec = kelissue::record_from_bytes(std::string_view(issue.table).substr(at));
    change(rec);
    issue.table.replace(at, kRecordSize, kelissue::record_bytes(rec));
    return issue;
}

int open_fds() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

TEST_F(Load, RecordOfTheSectionAndLinesOfTheArticle) {
    write_issue({{"First", {{"A", "a", numbered("first", 3)}}},
                 {"Second",
                  {{"B", "b", numbered("b", 4)},
                   {"C", "c", numbered("c", 5)},
                   {"Third of the second", "Writer", numbered("wanted", 6)}}}});
    backend->type("\x1b");
    ASSERT_TRUE(view(2, 3));
    EXPECT_TRUE(screen_matches(at_key(0), page(numbered("wanted", 6), 0)));
    EXPECT_EQ(test::region_glyphs(at_key(0), 2, 3, 29, 1)[0], "Third of the second by Writer");
}

// textpos is a byte offset: an article may start inside a slot.
TEST_F(Load, ArticleStartingInsideASlot) {
    const auto lines = numbered("odd", 30);
    kelissue::IssueBytes issue =
        kelissue::layout_issue(std::vector<kelissue::Section>{{"S", {{"Title", "Author", lines}}}});
    issue.text.insert(0, std::string(37, '#'));
    issue = with_record(issue, 1, [](SectionRecord& r) { kelissue::set_textpos(r, 1, 37); });
    kelissue::write_issue(dir, issue);
    backend->press(scan::PgDn).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    EXPECT_TRUE(screen_matches(at_key(0), page(lines, 0)));
    EXPECT_TRUE(screen_matches(at_key(1), page(lines, 8)));
}

TEST_F(Load, ExactlyFiveHundredLines) {
    const auto lines = numbered("line", 500);
    write_article(lines);
    for (int i = 0; i < 30; ++i) backend->press(scan::PgDn);
    backend->press(scan::Down).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    EXPECT_TRUE(screen_matches(at_key(30), page(lines, 478)));
    EXPECT_TRUE(test::same_screen(at_key(30), at_key(31))) << "Down past the last line";
    EXPECT_EQ(line_text(data1[499]), "line 499");
}

// More than 500 lines: the first 500 are loaded and the article ends there.
TEST_F(Load, MoreThanFiveHundredLines) {
    for (const std::uint16_t nlines : {501, 600, 65535}) {
        SCOPED_TRACE(nlines);
        const auto lines = numbered("line", 600);
        kelissue::write_issue(
            dir, with_record(kelissue::layout_issue(std::vector<kelissue::Section>{
                                 {"S", {{"Long", "A", lines}, {"Next", "B", {"next article"}}}}}),
                             1, [&](SectionRecord& r) { kelissue::set_nlines(r, 1, nlines); }));
        backend->waits.clear();
        for (int i = 0; i < 30; ++i) backend->press(scan::PgDn);
        backend->press(scan::Down).type("\x1b");
        ASSERT_TRUE(view(1, 1));
        EXPECT_TRUE(screen_matches(at_key(30), page(lines, 478)));
        EXPECT_TRUE(test::same_screen(at_key(30), at_key(31))) << "Down past line 499";
    }
}

// A run that goes past the end of the article file: the slots the file does not fill keep the
// lines they held, and the window shows them as the article's.
TEST_F(Load, RunPastTheEndOfTheFile) {
    const auto older = numbered("older", 30), tail = numbered("tail", 5);
    kelissue::write_issue(dir,
                          with_record(kelissue::layout_issue(std::vector<kelissue::Section>{
                                          {"S", {{"Older", "A", older}, {"Tail", "B", tail}}}}),
                                      1, [](SectionRecord& r) { kelissue::set_nlines(r, 2, 20); }));
    backend->type("\x1b");
    ASSERT_TRUE(view(1, 1));
    backend->waits.clear();
    backend->type("\x1b");
    ASSERT_TRUE(view(1, 2));

    std::vector<std::string> expected = tail;
    for (int i = 5; i < 20; ++i) expected.push_back(older[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(screen_matches(at_key(0), page(expected, 0)));
}

TEST_F(Load, MissingArticleFileEndsTheReader) {
    write_article({"text"});
    fs::remove(dir / "KELPRS.DAT");
    backend->type("\x1b");
    try {
        get_article(1, 1);
        FAIL() << "the viewer returned";
    } catch (const ProgramExit& end) {
        EXPECT_EQ(end.status, 254);
        EXPECT_EQ(end.message, "ERROR: Article data not found\n\r");
    }
    EXPECT_TRUE(backend->waits.empty()) << "the viewer waited for a key";
}

// The table is opened first: with both files gone, the table's error is the one reported.
TEST_F(Load, TableIsOpenedFirst) {
    backend->type("\x1b");
    try {
        get_article(1, 1);
        FAIL() << "the viewer returned";
    } catch (const ProgramExit& end) {
        EXPECT_EQ(end.status, 255);
        EXPECT_EQ(end.message, "ERROR: Article table not found\n\r");
    }
}

// The menus work without the article file; the reader ends when the first article opens.
TEST_F(Load, MissingArticleFileFromTheMenus) {
    write_issue({{"News", {{"Hello", "Ann", {"text"}}}}});
    fs::remove(dir / "KELPRS.DAT");
    backend->type("\r\r");
    try {
        kel_articles();
        FAIL() << "the menus returned";
    } catch (const ProgramExit& end) {
        EXPECT_EQ(end.status, 254);
        EXPECT_EQ(end.message, "ERROR: Article data not found\n\r");
    }
    ASSERT_EQ(backend->waits.size(), 2u);
    EXPECT_TRUE(screen_matches(at_key(0), {.left = 2, .top = 3, .glyphs = {"Section Selection"}}));
    EXPECT_TRUE(screen_matches(at_key(1), {.left = 2, .top = 3, .glyphs = {"Article Selection"}}));
    bool listed = false;
    for (int row = 4; row <= 25; ++row)
        listed |= dump_glyphs(at_key(1), row).find("Hello") != std::string::npos;
    EXPECT_TRUE(listed) << "the article menu lists the article";
}

// Both files are closed before the first paint, and nothing is read again while the article is
// viewed: the files may go away meanwhile.
TEST_F(Load, FilesClosedBeforeDrawingAndNotReadAgain) {
    const auto lines = numbered("line", 40);
    write_article(lines);
    const int before = open_fds();
    int at_first_key = -1;
    backend->before_key = [&](int i) {
        if (i != 0) return;
        at_first_key = open_fds();
        fs::remove(dir / "KELPRS.TBL");
        fs::remove(dir / "KELPRS.DAT");
    };
    backend->press(scan::F1).type("x").press(scan::F2).type("x").press(scan::PgDn).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    EXPECT_EQ(at_first_key, before);
    EXPECT_TRUE(screen_matches(at_key(5), page(lines, 18)));
}

struct FileState {
    std::string bytes;
    struct timespec mtime;
    mode_t mode;
};

FileState state_of(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return {kelissue::read_file(file), st.st_mtim, st.st_mode};
}

bool same_state(const FileState& a, const FileState& b) {
    return a.bytes == b.bytes && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec && a.mode == b.mode;
}

// A read-only issue opens, also for a user whom the permissions do stop, and the viewer never
// writes the files.
TEST_F(Load, ReadOnlyIssueOpensAndIsNeverWritten) {
    const auto lines = numbered("line", 30);
    write_article(lines);
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT"})
        ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const FileState table = state_of(dir / "KELPRS.TBL"), text = state_of(dir / "KELPRS.DAT");
    ::setenv("PATH", dir.c_str(), 1);  // no spooler: P says so until the next key

    if (::geteuid() == 0) {
        // The superuser passes every permission, so an ordinary user views it too.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
            backend->waits.clear();
            backend->keys.clear();
            backend->press(scan::Down).type("\x1b");
            try {
                get_article(1, 1);
            } catch (...) {
                ::_exit(21);
            }
            ::_exit(line_text(data1[29]) == "line 29" && backend->waits.size() == 2 ? 0 : 22);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "20: no ordinary user, 21: ended, 22: not loaded";
    }
    backend->press(scan::PgDn).type("P").press(scan::Down).type("p").press(scan::Up).type("\x1b");
    ASSERT_TRUE(view(1, 1));
    EXPECT_TRUE(screen_matches(at_key(5), page(lines, 7)));
    EXPECT_TRUE(same_state(table, state_of(dir / "KELPRS.TBL")));
    EXPECT_TRUE(same_state(text, state_of(dir / "KELPRS.DAT")));
}

}  // namespace
}  // namespace kelprs::viewer_test
