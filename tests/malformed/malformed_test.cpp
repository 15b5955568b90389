// Malformed issues, each a small pair of files crafted byte by byte, run through the whole reader
// on the in-memory console: the listing, the screens and the end each one must give. None may
// crash, hang, read outside its files or buffers, or draw outside the rows it owns.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/malformed/malformed_fixture.hpp"

namespace kelprs::malformed {
namespace {

using kelissue::set_author;
using kelissue::set_field;
using kelissue::set_nlines;
using kelissue::set_textpos;
using kelissue::set_title;

constexpr int Up = ext(scan::Up), Down = ext(scan::Down), PgUp = ext(scan::PgUp),
              PgDn = ext(scan::PgDn), Enter = 13, Esc = 27;

SectionRecord named(std::string_view name, int artcount = 0) {
    SectionRecord rec{};
    rec.artcount = static_cast<std::uint8_t>(artcount);
    set_field(rec.secname, name);
    return rec;
}

void set_article(SectionRecord& rec, int j, std::string_view title, std::string_view author,
                 std::uint32_t textpos, std::uint16_t nlines) {
    set_title(rec, j, title);
    set_author(rec, j, author);
    set_textpos(rec, j, textpos);
    set_nlines(rec, j, nlines);
}

std::vector<std::string> numbered(std::string_view prefix, int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(std::string(prefix) + " " + std::to_string(i));
    return lines;
}

// A table of one section "S" whose first article "Title" by "Author" has `nlines` lines from 0.
std::string one_article_table(std::uint16_t nlines, std::uint32_t textpos = 0) {
    SectionRecord rec = named("S", 1);
    set_article(rec, 1, "Title", "Author", textpos, nlines);
    return kelissue::record_bytes(rec);
}

// The names listed in the section menu: rows 7 to 10 from column 30, within the picture's
// blank centre.
std::vector<std::string> listing(const CellGrid& grid) {
    std::vector<std::string> names;
    for (int row = 7; row <= 10; ++row) {
        std::string text = cells_at(grid, 30, row, 31);
        text.erase(text.find_last_not_of(' ') + 1);
        if (!text.empty()) names.push_back(text);
    }
    return names;
}

// The row of the highlight bar in a menu (its first cell is blue, in the picture's black
// centre), or 0.
int bar_row(const CellGrid& grid, int col) {
    for (int row = 7; row <= 23; ++row) {
        const Cell& cell =
            grid[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
        if (attr_bg(cell.attr) == 1) return row;
    }
    return 0;
}

// The article window with `lines` from its first row on, white on blue.
ScreenPicture page(const std::vector<std::string>& lines) {
    ScreenPicture p{.left = 1, .top = 4};
    for (std::size_t r = 0; r < 22; ++r) {
        p.glyphs.push_back(pad(r < lines.size() ? lines[r] : "", 80));
        p.fg.push_back(std::string(80, 'F'));
        p.bg.push_back(std::string(80, '1'));
    }
    return p;
}

std::vector<std::string> slice(const std::vector<std::string>& lines, int from, int n) {
    return {lines.begin() + from, lines.begin() + std::min<int>(from + n, lines.size())};
}

// One malformed issue: the files, the keys after the dialogue, the end the run must reach and
// what the screens must show on the way.
struct Case {
    const char* name;
    std::function<void(const IssueFiles&)> write;
    std::vector<int> keys;
    Outcome outcome;
    // Checks the screens of the key waits after the dialogue.
    std::function<void(const std::vector<CellGrid>&)> check;
    bool title_rule = true;  // false: a title moves the cursor, so the rule may not be whole
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

using Malformed = MalformedTest;

class MalformedIssue : public Malformed, public ::testing::WithParamInterface<Case> {};

TEST_P(MalformedIssue, EndsAsItMustAndKeepsTheFrame) {
    const Case& c = GetParam();
    c.write(files());
    EXPECT_EQ(run(c.keys), c.outcome);
    EXPECT_TRUE(frame_kept(c.title_rule));
    std::vector<CellGrid> screens(backend->waits.begin() + kDialogue.size(), backend->waits.end());
    if (c.check) c.check(screens);
}

std::vector<Case> cases() {
    std::vector<Case> out;

    // --- Table lengths ---
    for (std::size_t length : {std::size_t{0}, kRecordSize - 1}) {
        out.push_back({length == 0 ? "EmptyTable" : "TableOneByteShortOfARecord",
                       [length](const IssueFiles& f) {
                           f.table(std::string(length, 'x'));
                           f.text("");
                       },
                       {Down, Up, Enter, Esc},
                       kNormalEnd,
                       [](const std::vector<CellGrid>& s) {
                           ASSERT_EQ(s.size(), 4u);
                           EXPECT_TRUE(listing(s[0]).empty());
                           EXPECT_EQ(bar_row(s[0], 25), 0) << "no highlight bar without a section";
                           for (std::size_t i = 1; i < s.size(); ++i)
                               EXPECT_EQ(s[i], s[0]) << "key " << i;
                       }});
    }
    out.push_back({"TableOneRecordAndAByte",
                   [](const IssueFiles& m) {
                       m.table(kelissue::record_bytes(named("Only", 0)) + "x");
                       m.text("");
                   },
                   {Down, Up, Enter, Enter, Esc},
                   kNormalEnd,
                   [](const std::vector<CellGrid>& s) {
                       ASSERT_EQ(s.size(), 5u);
                       EXPECT_EQ(listing(s[0]), std::vector<std::string>{"Only"});
                       EXPECT_EQ(s[1], s[0]);
                       EXPECT_EQ(s[2], s[0]);
                       EXPECT_EQ(cells_at(s[3], 30, 7, 29), "No articles, press any key...");
                   }});
    out.push_back({"FiveRecordsListFour",
                   [](const IssueFiles& m) {
                       std::string bytes;
                       for (int k = 1; k <= 5; ++k)
                           bytes += kelissue::record_bytes(named("S" + std::to_string(k)));
                       m.table(bytes);
                       m.text("");
                   },
                   {Up, Down, Up, Enter, Esc, Esc},
                   kNormalEnd,
                   [](const std::vector<CellGrid>& s) {
                       ASSERT_EQ(s.size(), 6u);
                       const std::vector<std::string> four{"S1", "S2", "S3", "S4"};
                       EXPECT_EQ(listing(s[0]), four);
                       // Up from the first goes round to the fourth, the last one loaded.
                       const int rows[] = {7, 10, 7, 10};
                       for (int i = 0; i < 4; ++i) EXPECT_EQ(bar_row(s[i], 25), rows[i]) << i;
                       EXPECT_EQ(cells_at(s[4], 30, 7, 29), "No articles, press any key...");
                   }});

    // --- artcount above 15: fifteen titles, the fifteenth can be opened ---
    for (int artcount : {16, 255}) {
        out.push_back(
            {artcount == 16 ? "Artcount16" : "Artcount255",
             [artcount](const IssueFiles& m) {
                 SectionRecord rec = named("Many", artcount);
                 for (int j = 1; j <= 15; ++j)
                     set_article(rec, j, "T" + std::to_string(j), "A" + std::to_string(j),
                                 static_cast<std::uint32_t>((j - 1) * 80), 1);
                 m.table(kelissue::record_bytes(rec));
                 m.text(kelissue::lines_bytes(numbered("text of", 15)));
             },
             {Enter, Up, Enter, Esc, Esc, Esc},
             kNormalEnd,
             [](const std::vector<CellGrid>& s) {
                 ASSERT_EQ(s.size(), 6u);
                 for (int j = 1; j <= 15; ++j)
                     EXPECT_EQ(cells_at(s[1], 26, 6 + j, 4), pad("T" + std::to_string(j), 4));
                 EXPECT_EQ(cells_at(s[1], 26, 22, 20), std::string(20, ' '));
                 EXPECT_EQ(bar_row(s[2], 26), 21) << "Up from the first goes to the fifteenth";
                 EXPECT_EQ(cells_at(s[3], 1, 3, 12), "─T15 by A15─");
                 EXPECT_TRUE(screen_matches(s[3], page({"text of 14"})));
                 EXPECT_EQ(bar_row(s[4], 26), 21) << "back on the fifteenth";
             }});
    }

    // --- nlines above 500: the first 500 lines, and the article ends there ---
    for (std::uint16_t nlines : {std::uint16_t{501}, std::uint16_t{65535}}) {
        std::vector<int> keys{Enter, Enter};
        for (int i = 0; i < 30; ++i) keys.push_back(PgDn);
        keys.insert(keys.end(), {Down, PgUp, Up, Esc, Esc, Esc});
        out.push_back({nlines == 501 ? "Nlines501" : "Nlines65535",
                       [nlines](const IssueFiles& m) {
                           m.table(one_article_table(nlines));
                           m.text(kelissue::lines_bytes(numbered("line", 600)));
                       },
                       keys, kNormalEnd,
                       [](const std::vector<CellGrid>& s) {
                           ASSERT_EQ(s.size(), 38u);
                           const auto lines = numbered("line", 600);
                           EXPECT_TRUE(screen_matches(s[2], page(slice(lines, 0, 22))));
                           EXPECT_TRUE(screen_matches(s[32], page(slice(lines, 478, 22))));
                           EXPECT_EQ(s[33], s[32]) << "Down past line 499";
                           EXPECT_TRUE(screen_matches(s[34], page(slice(lines, 456, 22))));
                           EXPECT_TRUE(screen_matches(s[35], page(slice(lines, 455, 22))));
                       }});
    }

    // --- Articles that lie outside the article file ---
    // textpos 0xFFFFFFFF in a small file: nothing is read, the slots keep the lines of the
    // article opened before.
    out.push_back({"TextposFFFFFFFF",
                   [](const IssueFiles& m) {
                       SectionRecord rec = named("S", 2);
                       set_article(rec, 1, "Earlier", "A", 0, 10);
                       set_article(rec, 2, "Nowhere", "B", 0xFFFFFFFF, 5);
                       m.table(kelissue::record_bytes(rec));
                       m.text(kelissue::lines_bytes(numbered("earlier", 10)));
                   },
                   {Enter, Enter, Esc, Down, Enter, Esc, Esc, Esc},
                   kNormalEnd,
                   [](const std::vector<CellGrid>& s) {
                       ASSERT_EQ(s.size(), 8u);
                       const auto earlier = numbered("earlier", 10);
                       EXPECT_TRUE(screen_matches(s[2], page(earlier)));
                       EXPECT_TRUE(screen_matches(s[5], page(slice(earlier, 0, 5))));
                   }});
    // A run past the end: the whole slots read, a partial slot over the zeros it held, then
    // slots that keep their zeros.
    out.push_back({"RunPastTheEndOfTheFile",
                   [](const IssueFiles& m) {
                       m.table(one_article_table(6, 80));
                       m.text(kelissue::lines_bytes(numbered("line", 3)) + "half line");
                   },
                   {Enter, Enter, Down, PgDn, Esc, Esc, Esc},
                   kNormalEnd,
                   [](const std::vector<CellGrid>& s) {
                       ASSERT_EQ(s.size(), 7u);
                       EXPECT_TRUE(screen_matches(s[2], page({"line 1", "line 2", "half line"})));
                       EXPECT_EQ(s[3], s[2]);
                       EXPECT_EQ(s[4], s[2]);
                   }});

    // --- Fields and line slots with no NUL ---
    out.push_back({"FieldsAndSlotsWithoutNul",
                   [](const IssueFiles& m) {
                       SectionRecord rec = named(std::string(41, 'S'), 1);
                       set_article(rec, 1, std::string(41, 'T'), std::string(31, 'A'), 0, 3);
                       m.table(kelissue::record_bytes(rec));
                       m.text(std::string(80, 'L') + kelissue::lines_bytes(std::vector<std::string>{
                                                         std::string(80, 'M'), "next"}));
                   },
                   {Enter, Enter, Esc, Esc, Esc},
                   kNormalEnd,
                   [](const std::vector<CellGrid>& s) {
                       ASSERT_EQ(s.size(), 5u);
                       // Forty characters each, and the picture after them.
                       EXPECT_EQ(cells_at(s[0], 25, 7, 45), "     " + std::string(40, 'S'));
                       EXPECT_NE(cells_at(s[0], 70, 7, 1), "S");
                       EXPECT_EQ(cells_at(s[1], 26, 7, 40), std::string(40, 'T'));
                       EXPECT_NE(cells_at(s[1], 66, 7, 1), "T");
                       EXPECT_EQ(dump_glyphs(s[2], 3), "─" + std::string(40, 'T') + " by " +
                                                           std::string(30, 'A') + "─────");
                       EXPECT_TRUE(screen_matches(
                           s[2], page({std::string(79, 'L'), std::string(79, 'M'), "next"})));
                   }});

    // --- Lines holding control bytes, 0xFF and format directives ---
    // The console acts on bell, backspace and carriage return, all within the line's own row;
    // every row shows the same whichever way it came onto the screen.
    out.push_back({"LinesWithControlBytes",
                   [](const IssueFiles& m) {
                       std::vector<std::string> lines = numbered("line", 30);
                       lines[0] = "bell\a!";
                       lines[1] = "ab\bc";
                       lines[2] = "abc\rX";
                       lines[3] = "\b\bstart";
                       lines[4] = "ends in a return\r";
                       lines[5] = "\xFF\xFF|\xFF";
                       lines[6] = "100%n %s %d %%";
                       lines[21] = "last\rL\a";
                       lines[22] = "next\b\b\bN";
                       m.table(one_article_table(30));
                       m.text(kelissue::lines_bytes(lines));
                   },
                   {Enter, Enter, Down, Up, PgDn, PgUp, Esc, Esc, Esc},
                   kNormalEnd,
                   [](const std::vector<CellGrid>& s) {
                       ASSERT_EQ(s.size(), 9u);
                       std::vector<std::string> shown = numbered("line", 30);
                       shown[0] = "bell!";
                       shown[1] = "ac";
                       shown[2] = "Xbc";
                       shown[3] = "start";
                       shown[4] = "ends in a return";
                       shown[5] = "  | ";  // 0xFF shows as a blank
                       shown[6] = "100%n %s %d %%";
                       shown[21] = "Last";
                       shown[22] = "nNxt";
                       EXPECT_TRUE(screen_matches(s[2], page(slice(shown, 0, 22))));
                       EXPECT_EQ(s[2][8][0].ch, 0xFF);
                       EXPECT_TRUE(screen_matches(s[3], page(slice(shown, 1, 22))));
                       EXPECT_EQ(s[4], s[2]) << "Down, Up";
                       EXPECT_TRUE(screen_matches(s[5], page(slice(shown, 8, 22))));
                       EXPECT_EQ(s[6], s[2]) << "PgDn, PgUp";
                   }});

    // --- Fields holding control bytes: the menus and the title rule stay in their rows ---
    out.push_back(
        {"FieldsWithControlBytes",
         [](const IssueFiles& m) {
             SectionRecord rec = named("Sec\ntion\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nX", 2);
             set_article(rec, 1, "Ti\rtle\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nY", "Au\bthor", 0, 1);
             set_article(rec, 2, "\a\a", "\r", 0, 1);
             m.table(kelissue::record_bytes(rec));
             m.text(kelissue::lines_bytes(std::vector<std::string>{"text"}));
         },
         {Down, Enter, Up, Enter, Esc, Down, Enter, Esc, Esc, Esc},
         kNormalEnd,
         nullptr,
         false});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedIssue, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A line holding a line feed. The console moves the cursor down a row for it, so the rest of
// the line would land on the next row, and on the window's last row it would scroll the whole
// article up: a line must stay on its own row, and every row must show the same whichever way
// it came onto the screen.
::testing::AssertionResult rows_show(const CellGrid& grid, const std::vector<std::string>& lines,
                                     int top) {
    std::string report;
    for (int r = 0; r < 22; ++r) {
        const std::string& line = lines.at(static_cast<std::size_t>(top + r));
        const std::string row = cells_at(grid, 1, 4 + r, 80);
        // The line feed's own row: its text up to the line feed at least.
        const bool ok = line.find('\n') != std::string::npos
                            ? row.starts_with(line.substr(0, line.find('\n')))
                            : row == pad(line, 80);
        if (!ok) report += "\n  row " + std::to_string(4 + r) + ": |" + row + "|";
    }
    if (report.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "with line " << top << " on the first row:" << report;
}

TEST_F(Malformed, LineFeedStaysOnItsRow) {
    std::vector<std::string> lines = numbered("line", 30);
    lines[4] = "before\nafter";
    lines[21] = "last\nrow";
    files().table(one_article_table(30));
    files().text(kelissue::lines_bytes(lines));
    EXPECT_EQ(run({Enter, Enter, Down, Up, PgDn, PgUp, Esc, Esc, Esc}), kNormalEnd);
    EXPECT_TRUE(frame_kept());
    ASSERT_EQ(key_waits(), 9u);
    EXPECT_TRUE(rows_show(at_key(2), lines, 0)) << "first page";
    EXPECT_TRUE(rows_show(at_key(3), lines, 1)) << "Down";
    EXPECT_TRUE(rows_show(at_key(4), lines, 0)) << "Up";
    EXPECT_TRUE(rows_show(at_key(5), lines, 8)) << "PgDn";
    EXPECT_TRUE(rows_show(at_key(6), lines, 0)) << "PgUp";
}

// --- Issue files that are not regular files: they cannot be opened ---

enum class Special { folder, pipe, device };
struct SpecialCase {
    const char* name;
    Special kind;
    bool table;  // KELPRS.TBL is the odd one, else KELPRS.DAT
    friend void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.name; }
};

class NotARegularFile : public Malformed, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(NotARegularFile, CannotBeOpened) {
    const SpecialCase& c = GetParam();
    files().table(one_article_table(1));
    files().text(kelissue::lines_bytes(std::vector<std::string>{"text"}));
    const fs::path odd = dir / (c.table ? "KELPRS.TBL" : "KELPRS.DAT");
    fs::remove(odd);
    switch (c.kind) {
        case Special::folder:
            fs::create_directory(odd);  // its size would count as records of nothing
            break;
        case Special::pipe:
            ASSERT_EQ(::mkfifo(odd.c_str(), 0644), 0);  // opening it to read would wait
            break;
        case Special::device:
            fs::create_symlink("/dev/zero", odd);
            break;
    }
    if (c.table) {
        EXPECT_EQ(run({Enter, Enter, Esc, Esc}), kTableFatal);
        EXPECT_EQ(key_waits(), 0u) << "the section menu waited for a key";
    } else {
        EXPECT_EQ(run({Enter, Enter, Esc, Esc}), kDataFatal);
        EXPECT_EQ(key_waits(), 2u) << "ends when the article is opened";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile,
                         ::testing::Values(SpecialCase{"TableIsAFolder", Special::folder, true},
                                           SpecialCase{"TableIsANamedPipe", Special::pipe, true},
                                           SpecialCase{"TableIsADevice", Special::device, true},
                                           SpecialCase{"TextIsAFolder", Special::folder, false},
                                           SpecialCase{"TextIsANamedPipe", Special::pipe, false},
                                           SpecialCase{"TextIsADevice", Special::device, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Files without read permission ---

// Runs the reader as the unprivileged user (the superuser may read any file) in a child
// process; the outcome comes back through a pipe as "kind status message".
Outcome run_as_nobody(const std::function<Outcome()>& run) {
    int fds[2];
    if (::pipe(fds) != 0) return Outcome{Outcome::waiting, -1, "no pipe"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(20);
        const Outcome o = run();
        const std::string report =
            std::to_string(o.kind) + " " + std::to_string(o.status) + " " + o.message;
        if (::write(fds[1], report.data(), report.size()) < 0) ::_exit(21);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Outcome{Outcome::waiting, -1, "child ended with " + std::to_string(status)};
    Outcome o;
    const auto first = report.find(' '), second = report.find(' ', first + 1);
    o.kind = static_cast<Outcome::Kind>(std::stoi(report.substr(0, first)));
    o.status = std::stoi(report.substr(first + 1, second - first - 1));
    o.message = report.substr(second + 1);
    return o;
}

TEST_F(Malformed, FilesWithoutReadPermission) {
    fs::permissions(root, fs::perms(0755));
    fs::permissions(dir, fs::perms(0755));
    files().table(one_article_table(1));
    files().text(kelissue::lines_bytes(std::vector<std::string>{"text"}));
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT"}) {
        SCOPED_TRACE(name);
        fs::permissions(dir / name, fs::perms::none);
        const auto reader = [this] { return run({Enter, Enter, Esc, Esc, Esc}); };
        const Outcome o = ::geteuid() == 0 ? run_as_nobody(reader) : reader();
        EXPECT_EQ(o, std::string(name) == "KELPRS.TBL" ? kTableFatal : kDataFatal);
        fs::permissions(dir / name, fs::perms(0644));
    }
}

// --- An article file of 4 GiB with articles at its very end ---

TEST_F(Malformed, FourGibArticleFile) {
    constexpr std::uint64_t k4G = 0x100000000;
    SectionRecord rec = named("Big", 3);
    set_article(rec, 1, "Near", "A", 0xFFFFFEB0, 4);    // ends 16 bytes below 4 GiB
    set_article(rec, 2, "Across", "B", 0xFFFFFFFF, 3);  // from the last byte below 4 GiB on
    set_article(rec, 3, "Beyond", "C", 0xFFFFFFFF, 9);  // runs past the end of the file
    files().table(kelissue::record_bytes(rec));
    {
        const int fd = ::open("KELPRS.DAT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(k4G + 320)), 0) << std::strerror(errno);
        const std::string near = kelissue::lines_bytes(numbered("near", 4));
        const std::string across = kelissue::lines_bytes(numbered("across", 3));
        ASSERT_EQ(::pwrite(fd, near.data(), near.size(), static_cast<off_t>(k4G - 336)),
                  static_cast<ssize_t>(near.size()));
        ASSERT_EQ(::pwrite(fd, across.data(), across.size(), static_cast<off_t>(k4G - 1)),
                  static_cast<ssize_t>(across.size()));
        ::close(fd);
    }
    EXPECT_EQ(run({Enter, Enter, Esc, Down, Enter, Esc, Down, Enter, Esc, Esc, Esc}), kNormalEnd);
    ASSERT_EQ(key_waits(), 11u);
    EXPECT_TRUE(frame_kept());
    EXPECT_TRUE(screen_matches(at_key(2), page(numbered("near", 4))));
    EXPECT_TRUE(screen_matches(at_key(5), page(numbered("across", 3))));
    // The three slots of "across", then one in the file's hole (zeros, over the "near 3" that
    // the slot held), then slots past the end that keep their zeros.
    EXPECT_TRUE(screen_matches(at_key(8), page(numbered("across", 3))));
}

}  // namespace
}  // namespace kelprs::malformed
