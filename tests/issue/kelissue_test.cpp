// The kelissue program: building issues and refusing what the files cannot hold, checking, listing
// and extracting them, run as a program on small issues in temporary folders.
#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/cp437.hpp"
#include "kelissue/issue_writer.hpp"
#include "tests/issue/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using issue_test::RunResult;
using issue_test::TempDir;

// KELPRS_SAMPLE_DIR is a compile-time path to the sample issue's source, which the Sample tests
// build.
const std::string kSample = KELPRS_SAMPLE_DIR;

// Runs the KELISSUE_EXE program inside each test's TempDir. Relative paths such as "src" and "out"
// resolve there, so the messages the tests expect name them as typed.
RunResult kelissue(const std::vector<std::string>& args, const fs::path& cwd) {
    return issue_test::run(KELISSUE_EXE, args, cwd);
}

::testing::AssertionResult contains(const std::string& text, const std::string& part) {
    // Returning an AssertionResult lets a failed EXPECT_TRUE print the missing part and the whole
    // text, not just "false".
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not found in:\n" << text;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Parent folders are created for each file so names such as "sub/x.txt" work. A second call on the
// same folder rewrites the manifest and the named files but leaves other files in place.
void write_source(const fs::path& dir, const std::string& toml, const Files& files) {
    fs::create_directories(dir);
    kelissue::write_file(dir / "issue.toml", toml);
    for (const auto& [name, text] : files) {
        fs::create_directories((dir / name).parent_path());
        kelissue::write_file(dir / name, text);
    }
}

// The name is pasted into a TOML basic string as it is, so callers pass TOML escapes such as "\\n"
// or "\\t" on purpose.
std::string section_toml(const std::string& name) {
    return "[[section]]\nname = \"" + name + "\"\n";
}

std::string article_toml(const std::string& title, const std::string& author,
                         const std::string& file) {
    // Each article entry is four lines long, which is what the line numbers in the Over15Articles
    // message count on.
    return "[[section.article]]\ntitle = \"" + title + "\"\nauthor = \"" + author +
           "\"\nfile = \"" + file + "\"\n";
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    // Sorting makes the comparison independent of directory order. Tests compare the whole list to
    // catch leftover temporary files.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds, extracts and builds again; both builds must give the same bytes.
void expect_round_trip(const fs::path& source, const fs::path& work) {
    const RunResult first = kelissue({"build", source.string(), "-o", "first"}, work);
    ASSERT_EQ(first.status, 0) << first.err;
    const RunResult extracted = kelissue({"extract", "first", "extracted"}, work);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    const RunResult second = kelissue({"build", "extracted", "-o", "second"}, work);
    ASSERT_EQ(second.status, 0) << second.err;
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT", "KELPRS.BIN", "KELPRS.IDN"}) {
        // KELPRS.BIN is built only from a picture and KELPRS.IDN only from an identity, so files
        // the first build did not write are skipped.
        if (!fs::exists(work / "first" / name)) continue;
        EXPECT_EQ(kelissue::read_file(work / "first" / name),
                  kelissue::read_file(work / "second" / name))
            << name;
    }
}

// A built issue has no companion programs yet: check warns, naming the command that puts them
// in, and is clean once they are in.
TEST(Sample, BuildsChecksCleanAndRoundTrips) {
    TempDir work;
    expect_round_trip(kSample, work.path());
    EXPECT_TRUE(fs::exists(work / "first/KELPRS.IDN"));
    const RunResult bare = kelissue({"check", "first"}, work.path());
    EXPECT_EQ(bare.status, 0);
    // Only the first line of output is compared, so the rest of the report can change without
    // breaking this check.
    EXPECT_EQ(bare.out.substr(0, bare.out.find('\n')),
              "first: warning: no companion programs (fst.bin, rst.bin, gal01.cns, gal02.cns, "
              "gal03.cns): the picture shows and the special font do nothing; 'kelissue install "
              "first' puts them in");
    // The missing companion programs count as a warning, not a problem, so the summary reads "0
    // problems, 1 warning" and the status stays 0.
    EXPECT_TRUE(contains(bare.out, " lines; 0 problems, 1 warning\n"));

    ASSERT_EQ(kelissue({"install", "first"}, work.path()).status, 0);
    const RunResult check = kelissue({"check", "first"}, work.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_TRUE(contains(check.out, "first: 4 sections, 18 articles, "));
    EXPECT_TRUE(contains(check.out, " lines; no problems\n"));
    // After install, check prints exactly one line, the summary, and nothing on standard error.
    EXPECT_EQ(std::count(check.out.begin(), check.out.end(), '\n'), 1);
    EXPECT_EQ(check.err, "");
}

TEST(Sample, HoldsTheArticlesThatShowThePaging) {
    TempDir work;
    ASSERT_EQ(kelissue({"build", kSample, "-o", "issue"}, work.path()).status, 0);
    const RunResult list = kelissue({"list", "issue"}, work.path());
    ASSERT_EQ(list.status, 0);
    // list right-aligns each line count in five columns ("   22 lines"), so each count with its
    // padding is matched as a substring.
    for (const char* lines : {"   22 lines", "   23 lines", "    5 lines", "  349 lines"}) {
        EXPECT_TRUE(contains(list.out, lines));
    }
}

// The bytes that the reader's screen shows as glyphs: all but NUL and those that move the cursor
// (bell, backspace, line feed, carriage return).
std::string shown_bytes() {
    std::string bytes;
    // Bytes 1 to 255 less the four cursor movers leave 251 bytes.
    for (int b = 1; b < 256; ++b) {
        if (b != '\a' && b != '\b' && b != '\n' && b != '\r') bytes += char(b);
    }
    return bytes;
}

std::vector<std::string> pieces(const std::string& bytes, std::size_t width) {
    std::vector<std::string> out;
    // The last piece holds what remains. For example, 251 bytes at width 79 give 79, 79, 79 and
    // 14.
    for (std::size_t i = 0; i < bytes.size(); i += width) out.push_back(bytes.substr(i, width));
    return out;
}

TEST(RoundTrip, EveryByteASourceMayHoldSurvivesExtractThenBuild) {
    // Every byte a text may hold in every kind of text: the lines, the titles, the authors and
    // the section names, written straight into the issue files.
    const std::string bytes = shown_bytes();
    // The widths 79, 40 and 30 are the longest line, title and author that the build tests below
    // show the files hold.
    const std::vector<std::string> lines = pieces(bytes, 79);
    const std::vector<std::string> titles = pieces(bytes, 40);
    const std::vector<std::string> authors = pieces(bytes, 30);
    std::vector<kelissue::Section> issue;
    // Four of the seven 40-byte pieces become section names. The loop stops at four, the most an
    // issue holds.
    for (const std::string& name : titles) {
        issue.push_back({name, {}});
        if (issue.size() == 4) break;
    }
    // The nine 30-byte author pieces make nine articles, alternating between sections 1 and 2
    // (five and four articles). Titles reuse the seven 40-byte pieces modulo seven, and only the
    // first article carries the four lines.
    for (std::size_t a = 0; a < authors.size(); ++a) {
        issue[a % 2].articles.push_back(
            {titles[a % titles.size()], authors[a], a == 0 ? lines : std::vector<std::string>{}});
    }
    // Section 3 gets one article with an empty author and three empty lines, and section 4 stays
    // empty. Both edge cases must survive extract and build.
    issue[2].articles.push_back({"Empty lines", "", {"", "", ""}});
    TempDir work;
    fs::create_directories(work / "issue");
    // layout_issue and write_issue write the issue files directly, without build's source checks.
    // extract must therefore find a source form for every byte, and build must then reproduce the
    // table and the text exactly.
    const kelissue::IssueBytes written = kelissue::layout_issue(issue);
    kelissue::write_issue(work / "issue", written);

    const RunResult extracted = kelissue({"extract", "issue", "src"}, work.path());
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    const RunResult built = kelissue({"build", "src", "-o", "again"}, work.path());
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(kelissue::read_file(work / "again" / "KELPRS.TBL"), written.table);
    EXPECT_EQ(kelissue::read_file(work / "again" / "KELPRS.DAT"), written.text);
}

TEST(Build, TakesEveryGlyphTheReaderShows) {
    // Typed as the glyphs the reader shows (☺ for 0x01, ○ for 0x09, ⌂ for 0x7F, the no-break space
    // for 0xFF), and the ASCII control characters typed as themselves.
    const std::string bytes = shown_bytes();
    std::string text;
    for (const std::string& line : pieces(bytes, 79)) text += kelprs::cp437_to_utf8(line) + "\n";
    TempDir work;
    write_source(
        work / "src",
        section_toml("☺ and ⌂") + article_toml("All glyphs", "\\u0001\\u001B\\u007F", "all.txt"),
        {{"all.txt", text}});
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string dat = kelissue::read_file(work / "out" / "KELPRS.DAT");
    // Each 80-byte slot of KELPRS.DAT holds one line. line_text gives its text before the NUL,
    // which must equal the matching 79-byte piece, including the 14-byte last one.
    for (std::size_t i = 0; i * 79 < bytes.size(); ++i) {
        EXPECT_EQ(kelprs::line_text(kelissue::make_line(dat.substr(i * 80, 80))),
                  bytes.substr(i * 79, 79));
    }
    const kelprs::SectionRecord rec =
        kelissue::record_from_bytes(kelissue::read_file(work / "out" / "KELPRS.TBL"));
    EXPECT_EQ(kelprs::field_text(rec.secname), "\x01 and \x7F");
    EXPECT_EQ(kelprs::field_text(rec.author[0]), "\x01\x1B\x7F");
}

TEST(Build, WritesTheRecordLayoutAtTheLimits) {
    TempDir work;
    const std::string name40(40, 'N'), title40(40, 'T'), author30(30, 'A'), line79(79, 'L');
    std::string toml = section_toml(name40);
    Files files;
    // Fifteen articles is the most a section holds. Article 1 gets the 79-character line plus 499
    // numbered lines, 500 in all, the most an article holds. Each later article a gets a lines.
    for (int a = 1; a <= 15; ++a) {
        const std::string file = "a" + std::to_string(a) + ".txt";
        toml += article_toml(a == 1 ? title40 : "Title " + std::to_string(a), author30, file);
        files.push_back({file, a == 1 ? line79 + "\n" + numbered_lines(499) : numbered_lines(a)});
    }
    // Sections 2 to 4 have no articles but still take one record each, making the table four
    // records.
    for (int s = 2; s <= 4; ++s) toml += section_toml("Section " + std::to_string(s));
    // A byte order mark, Windows line ends and a tab are taken in stride.
    files[1].second = "\xEF\xBB\xBFone\r\na\tb\r\n";
    write_source(work / "src", toml, files);

    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Line total: 500 + 2 + (3 + 4 + ... + 15 = 117) = 619.
    EXPECT_EQ(r.out,
              "kelissue: built out/KELPRS.TBL and out/KELPRS.DAT: 4 sections, 15 "
              "articles, 619 lines\n");
    const std::string tbl = kelissue::read_file(work / "out" / "KELPRS.TBL");
    const std::string dat = kelissue::read_file(work / "out" / "KELPRS.DAT");
    ASSERT_EQ(tbl.size(), 4 * 1213u);
    EXPECT_EQ(tbl[0], '\0');  // spare
    EXPECT_EQ(tbl[1], 15);    // artcount
    // Record layout: spare byte at 0, artcount at 1, a 41-byte name at 2, fifteen 41-byte titles
    // from 43, fifteen 31-byte authors from 43+615 = 658, fifteen 4-byte little-endian text
    // offsets from 658+465 = 1123, and fifteen 2-byte line counts from 1123+60 = 1183, ending at
    // 1213.
    EXPECT_EQ(tbl.substr(2, 41), name40 + '\0');
    EXPECT_EQ(tbl.substr(43, 41), title40 + '\0');
    EXPECT_EQ(tbl.substr(43 + 41, 8), std::string("Title 2\0", 8));
    EXPECT_EQ(tbl.substr(658, 31), author30 + '\0');
    // Article 1 has 500 lines (0x01F4) from byte 0; article 2 follows it at 40000 (0x9C40).
    EXPECT_EQ(tbl.substr(1123, 8), std::string("\0\0\0\0\x40\x9C\0\0", 8));
    EXPECT_EQ(tbl.substr(1183, 4), std::string("\xF4\x01\x02\0", 4));
    EXPECT_EQ(tbl[1213 + 1], 0);  // section 2 has no articles
    EXPECT_EQ(tbl.substr(1213 + 2, 10), std::string("Section 2\0", 10));

    // Each of the 619 lines takes an 80-byte slot, its text followed by NULs.
    ASSERT_EQ(dat.size(), 80u * 619);
    EXPECT_EQ(dat.substr(0, 80), line79 + '\0');
    EXPECT_EQ(dat.substr(80, 80), "line 1" + std::string(74, '\0'));
    // Article 2 starts right after article 1's 500 slots, at 500*80 = 40000.
    EXPECT_EQ(dat.substr(40000, 80), "one" + std::string(77, '\0'));
    EXPECT_EQ(dat.substr(40080, 10), std::string("a       b\0", 10));

    const RunResult check = kelissue({"check", "out"}, work.path());
    EXPECT_EQ(check.status, 0) << check.out;
}

TEST(Build, WrapBreaksLongLinesAtSpacesKeepingTheIndent) {
    TempDir work;
    // The indent is followed by 40 seven-character words joined by single spaces, one line of
    // 2+40*8-1 = 321 characters.
    std::string paragraph = "  ";
    for (int i = 0; i < 40; ++i) paragraph += "word" + std::to_string(100 + i) + " ";
    paragraph.pop_back();
    // The box line is 32 characters, short enough to pass through wrapping unchanged.
    const std::string box = "┌" + std::string(30, '-') + "┐";
    write_source(work / "src", section_toml("S") + article_toml("T", "A", "a.txt"),
                 {{"a.txt", paragraph + "\n" + box + "\n" + std::string(100, 'x') + "\n"}});

    const RunResult refused = kelissue({"build", "src", "-o", "out"}, work.path());
    // Without --wrap, overlong lines are refused, and the message names the option that would
    // accept them.
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(contains(refused.err, "(--wrap breaks long lines)"));

    ASSERT_EQ(kelissue({"build", "src", "-o", "out", "--wrap"}, work.path()).status, 0);
    ASSERT_EQ(kelissue({"extract", "out", "back"}, work.path()).status, 0);
    // extract names the section folder and the article file by position and lowercased name:
    // section 1 "S" becomes "1-s", and article 1 "T" becomes "01-t.txt".
    const std::string text = kelissue::read_file(work / "back" / "1-s" / "01-t.txt");
    std::vector<std::string> lines;
    // The text ends with a newline, so the split yields no empty last element.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Nine words of seven characters and their spaces fill 73 of the 79 columns after the indent.
    ASSERT_EQ(lines.size(), 8u);
    std::string words;
    for (int i = 0; i < 5; ++i) {
        EXPECT_LE(lines[i].size(), 79u);
        EXPECT_EQ(lines[i].substr(0, 2), "  ");
        EXPECT_NE(lines[i][2], ' ');
        EXPECT_NE(lines[i].back(), ' ');
        words += (i ? " " : "") + lines[i].substr(2);
    }
    EXPECT_EQ(lines[0].size(), 73u);
    // Rejoining the lines with single spaces must give back the paragraph, so no word was lost,
    // split or moved.
    EXPECT_EQ("  " + words, paragraph);
    EXPECT_EQ(lines[5], box);
    EXPECT_EQ(lines[6], std::string(79, 'x'));
    EXPECT_EQ(lines[7], std::string(21, 'x'));
}

// Each string in `messages` must appear somewhere in standard error. An empty `toml` means the
// good manifest is reused, so only the article files change.
struct Refusal {
    const char* name;
    std::string toml;  // empty: the good manifest
    Files files;
    std::vector<std::string> messages;
};

const std::string kGoodToml =
    section_toml("Front Desk") + article_toml("Hello", "Vantrel", "a.txt");

// Makes gtest print only the case name when a parameter is shown.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class BuildRefuses : public ::testing::TestWithParam<Refusal> {};

TEST_P(BuildRefuses, NamingFileLineAndLimitAndLeavingTheOldIssue) {
    const Refusal& c = GetParam();
    TempDir work;
    // A good build comes first, so the test can check that a refused build leaves the earlier
    // table and text byte for byte as they were.
    write_source(work / "src", kGoodToml, {{"a.txt", "An old issue.\n"}});
    ASSERT_EQ(kelissue({"build", "src", "-o", "out"}, work.path()).status, 0);
    const std::string old_tbl = kelissue::read_file(work / "out" / "KELPRS.TBL");
    const std::string old_dat = kelissue::read_file(work / "out" / "KELPRS.DAT");

    // Files from the good source that c.files does not rewrite, such as a.txt, stay in src.
    write_source(work / "src", c.toml.empty() ? kGoodToml : c.toml, c.files);
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    // A refused build prints nothing on standard output; all of its messages go to standard error.
    EXPECT_EQ(r.out, "");
    for (const auto& m : c.messages) EXPECT_TRUE(contains(r.err, m));
    EXPECT_TRUE(contains(r.err, "the issue was not built"));
    EXPECT_EQ(kelissue::read_file(work / "out" / "KELPRS.TBL"), old_tbl);
    EXPECT_EQ(kelissue::read_file(work / "out" / "KELPRS.DAT"), old_dat);
    // Exactly the two old files may remain, with no temporary or partly written file left beside
    // them.
    EXPECT_EQ(entries(work / "out"), (std::vector<std::string>{"KELPRS.DAT", "KELPRS.TBL"}));
}

TEST(Build, AFailedRenamePutsTheOldArticleTextBack) {
    TempDir work;
    write_source(work / "src", kGoodToml, {{"a.txt", "new\n"}});
    fs::create_directories(work / "out" / "KELPRS.TBL");  // the table cannot be renamed over this
    // The pre-existing text lets the test see whether the build restores it after the table's
    // rename fails.
    kelissue::write_file(work / "out" / "KELPRS.DAT", "old article text");

    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    // The error names the table's path. Afterwards the old text is back and the folder holds only
    // the two entries it held before.
    EXPECT_TRUE(contains(r.err, "out/KELPRS.TBL: cannot rename into place"));
    EXPECT_EQ(kelissue::read_file(work / "out" / "KELPRS.DAT"), "old article text");
    EXPECT_EQ(entries(work / "out"), (std::vector<std::string>{"KELPRS.DAT", "KELPRS.TBL"}));
}

std::string many_sections(int n) {
    std::string toml;
    for (int s = 1; s <= n; ++s) toml += section_toml("S" + std::to_string(s));
    return toml;
}

std::string many_articles(int n) {
    std::string toml = section_toml("Full");
    for (int a = 1; a <= n; ++a) toml += article_toml("T" + std::to_string(a), "A", "a.txt");
    return toml;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRefuses,
    ::testing::Values(
        Refusal{"NoCodePage437Form",
                "",
                {{"a.txt", "fine\nPrice: 5 😀\n"}},
                {"src/a.txt:2:10: character U+1F600 '😀' has no code page 437 form"}},
        Refusal{"InvalidUtf8",
                "",
                {{"a.txt", "ok\nbad \xFF\n"}},
                {"src/a.txt:2:5: invalid UTF-8 byte 0xFF"}},
        Refusal{"LineOver79",
                "",
                {{"a.txt", std::string(80, 'x')}},
                {"src/a.txt:1:80: line is 80 characters long; an article line holds at most 79"}},
        Refusal{"TabsPushALineOver79",
                "",
                {{"a.txt", "ok\n" + std::string(9, '\t') + std::string(8, 'x') + "\n"}},
                {"src/a.txt:2:80: line is 80 characters long"}},
        Refusal{"Over500Lines",
                "",
                {{"a.txt", numbered_lines(501)}},
                {"src/a.txt:501:1: article has more than 500 lines; an article holds at most 500"}},
        Refusal{"Bell",
                "",
                {{"a.txt", "ring\a\n"}},
                {"src/a.txt:1:5: control character bell would move the cursor"}},
        Refusal{"GlyphOfABackspace",
                "",
                {{"a.txt", "a box ◘ here\n"}},
                {"src/a.txt:1:7: character U+25D8 '◘' (the code page 437 byte of control "
                 "character backspace) would move the cursor on the reader's screen"}},
        Refusal{"Backspace",
                "",
                {{"a.txt", "\nback\bspace\n"}},
                {"src/a.txt:2:5: control character backspace"}},
        Refusal{"CarriageReturn",
                "",
                {{"a.txt", "carriage\rreturn\n"}},
                {"src/a.txt:1:9: control character carriage return"}},
        Refusal{"NulInALine",
                "",
                {{"a.txt", std::string("a\0b\n", 4)}},
                {"src/a.txt:1:2: a NUL character"}},
        Refusal{"LineFeedInATitle",
                section_toml("S") + article_toml("Two\\nLines", "A", "a.txt"),
                {{"a.txt", ""}},
                {"src/issue.toml:4:9: section 1, article 1: title, character 4: line feed is not "
                 "allowed in a title"}},
        Refusal{"GlyphOfALineFeedInAName",
                section_toml("Two◙Lines"),
                {},
                {"src/issue.toml:2:8: section 1: section name, character 4: character U+25D9 '◙' "
                 "(the code page 437 byte of line feed) is not allowed in a section name"}},
        Refusal{"TabInATitle",
                section_toml("S") + article_toml("Tab\\there", "A", "a.txt"),
                {{"a.txt", ""}},
                {"title, character 4: tab is not allowed in a title"}},
        Refusal{"SectionNameOver40",
                section_toml(std::string(41, 'n')),
                {},
                {"src/issue.toml:2:8: section 1: section name is 41 characters long; a section name "
                 "holds at most 40"}},
        Refusal{"TitleOver40",
                section_toml("S") + article_toml(std::string(41, 't'), "A", "a.txt"),
                {{"a.txt", ""}},
                {"src/issue.toml:4:9: section 1, article 1: title is 41 characters long; a title "
                 "holds at most 40"}},
        Refusal{"AuthorOver30",
                section_toml("S") + article_toml("T", std::string(31, 'a'), "a.txt"),
                {{"a.txt", ""}},
                {"author is 31 characters long; an author holds at most 30"}},
        Refusal{"TitleWithoutCodePage437Form",
                section_toml("S") + article_toml("Café ☕", "A", "a.txt"),
                {{"a.txt", ""}},
                {"title, character 6: character U+2615 '☕' has no code page 437 form"}},
        Refusal{"Over15Articles",
                many_articles(16),
                {{"a.txt", ""}},
                {"src/issue.toml:63:1: section 1: the section has 16 articles; a section holds at "
                 "most 15"}},
        Refusal{"Over4Sections",
                many_sections(5),
                {},
                {"src/issue.toml:9:1: the issue has 5 sections; an issue holds at most 4"}},
        Refusal{"MissingArticleFile",
                section_toml("S") + article_toml("T", "A", "gone.txt"),
                {},
                {"src/gone.txt: cannot read the article: No such file or directory"}},
        Refusal{"MisspeltKey",
                section_toml("S") + "[[section.article]]\ntitel = \"T\"\nauthor = \"A\"\nfile = "
                                    "\"a.txt\"\n",
                {{"a.txt", ""}},
                {"unknown key \"titel\"", "section 1, article 1: title is missing"}},
        Refusal{"TomlSyntax", "[[section]]\nname = \"unfinished\n", {}, {"src/issue.toml:2:"}},
        Refusal{"NoSection", "# nothing yet\n", {}, {"the issue names no section"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A good issue of one section: article 1 has 3 lines, article 2 has 2.
kelissue::IssueBytes good_issue(std::vector<kelissue::Section>* out = nullptr) {
    // The text is five 80-byte slots, 400 bytes in all. Article 1 takes bytes 0-239, and article 2
    // starts at 240.
    std::vector<kelissue::Section> issue{
        {"Good", {{"First", "Ann", {"one", "two", "three"}}, {"Second", "Bo", {"a", "b"}}}}};
    // Callers that need the sections as well as the bytes pass `out`.
    if (out) *out = issue;
    return kelissue::layout_issue(issue);
}

// Changes the first record of an issue.
void edit_record(kelissue::IssueBytes& issue,
                 const std::function<void(kelprs::SectionRecord&)>& edit) {
    // Only the first record is decoded, edited and re-encoded in place. Any later records and the
    // text stay untouched.
    kelprs::SectionRecord rec = kelissue::record_from_bytes(issue.table);
    edit(rec);
    issue.table.replace(0, kelprs::kRecordSize, kelissue::record_bytes(rec));
}

// `lines` must each appear on check's standard output, each followed by a newline. `status`
// defaults to 1, and only a case with warnings alone sets 0.
struct Broken {
    const char* name;
    std::function<void(kelissue::IssueBytes&)> damage;
    std::vector<std::string> lines;
    int status = 1;
};

void PrintTo(const Broken& c, std::ostream* os) {
    *os << c.name;
}

class CheckFinds : public ::testing::TestWithParam<Broken> {};

TEST_P(CheckFinds, EachProblemOnALineOfItsOwn) {
    const Broken& c = GetParam();
    TempDir work;
    kelissue::IssueBytes issue = good_issue();
    c.damage(issue);
    fs::create_directories(work / "issue");
    kelissue::write_issue(work / "issue", issue);
    // The text "missing" is a marker: the damage sets it, and the written KELPRS.DAT is then
    // removed, so check finds no text file at all.
    if (issue.text == "missing") fs::remove(work / "issue" / "KELPRS.DAT");

    const RunResult r = kelissue({"check", "issue"}, work.path());
    EXPECT_EQ(r.status, c.status);
    for (const auto& line : c.lines) EXPECT_TRUE(contains(r.out, line + "\n"));
}

// In LengthNotAMultipleOfTheRecord, 1213 + 100 = 1313 bytes. In ArticlePastTheEndOfTheText,
// cutting 40 bytes leaves 360, while article 2's two lines need bytes 240 to 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckFinds,
    ::testing::Values(
        Broken{"LengthNotAMultipleOfTheRecord",
               [](auto& i) { i.table += std::string(100, 'x'); },
               {"issue/KELPRS.TBL: its length of 1313 bytes is not a multiple of 1213; the last "
                "100 bytes are ignored"}},
        Broken{"NoRecord",
               [](auto& i) { i.table.clear(); },
               {"issue/KELPRS.TBL: it holds no section"}},
        Broken{"FiveSections",
               [](auto& i) { i.table = std::string(5 * 1213, '\0'); },
               {"issue/KELPRS.TBL: it holds 5 sections; the reader loads only the first 4"}},
        Broken{"ArtcountOver15",
               [](auto& i) { edit_record(i, [](auto& r) { r.artcount = 16; }); },
               {"issue/KELPRS.TBL: section 1: artcount 16 is over 15; the reader shows the first "
                "15 articles"}},
        Broken{"NameWithoutNul",
               [](auto& i) {
                   // 41 characters fill the whole 41-byte name field and leave no room for a NUL.
                   edit_record(
                       i, [](auto& r) { kelissue::set_field(r.secname, std::string(41, 'S')); });
               },
               {"issue/KELPRS.TBL: section 1: name has no NUL; the reader shows its first 40 "
                "characters"}},
        Broken{"TitleAndAuthorWithoutNul",
               [](auto& i) {
                   edit_record(i, [](auto& r) {
                       kelissue::set_title(r, 2, std::string(41, 'T'));
                       kelissue::set_author(r, 1, std::string(31, 'A'));
                   });
               },
               {"issue/KELPRS.TBL: section 1, article 2: title has no NUL; the reader shows its "
                "first 40 characters",
                "issue/KELPRS.TBL: section 1, article 1: author has no NUL; the reader shows its "
                "first 30 characters"}},
        Broken{"NlinesOver500",
               [](auto& i) {
                   // article 2 starts at 240 and 501 lines need 240 + 501*80 = 40320 bytes. The
                   // padding grows the text to 48400, so the only problem reported is the line
                   // count.
                   edit_record(i, [](auto& r) { kelissue::set_nlines(r, 2, 501); });
                   i.text += std::string(80 * 600, '\0');
               },
               {"issue/KELPRS.TBL: section 1, article 2: nlines 501 is over 500; the reader shows "
                "the first 500 lines"}},
        Broken{"ArticlePastTheEndOfTheText",
               [](auto& i) { i.text.resize(i.text.size() - 40); },
               {"issue/KELPRS.DAT: section 1, article 2: its 2 lines (bytes 240 to 400) run past "
                "the end of the file (360 bytes)"}},
        Broken{"SlotWithoutNul",
               [](auto& i) { i.text.replace(80, 80, std::string(80, 'z')); },
               {"issue/KELPRS.DAT: section 1, article 1, line 2: the slot has no NUL; the reader "
                "shows its first 79 characters"}},
        Broken{"CursorMovingCharactersInLines",
               [](auto& i) {
                   // In article 1's first line, the bell sits at column 2 and the backspace at
                   // column 4.
                   i.text.replace(0, 5, "a\ab\bc");
                   // Byte 240 is the start of article 2's first line.
                   i.text.replace(240, 3, "\n\rx");
               },
               {"issue/KELPRS.DAT: section 1, article 1, line 1: control character 0x07 (bell) at "
                "column 2 moves the cursor",
                "issue/KELPRS.DAT: section 1, article 1, line 1: control character 0x08 "
                "(backspace) at column 4 moves the cursor",
                "issue/KELPRS.DAT: section 1, article 2, line 1: control character 0x0A (line "
                "feed) at column 1 moves the cursor",
                "issue/KELPRS.DAT: section 1, article 2, line 1: control character 0x0D (carriage "
                "return) at column 2 moves the cursor"}},
        Broken{
            "CursorMovingCharacterInATitle",
            [](auto& i) { edit_record(i, [](auto& r) { kelissue::set_title(r, 1, "Ti\rtle"); }); },
            {"issue/KELPRS.TBL: section 1, article 1: title holds control character 0x0D "
             "(carriage return) at character 3, which moves the cursor"}},
        Broken{"PipeCodesAreOnlyAWarning",
               [](auto& i) {
                   // The name and the title each hold one bar, giving two warnings. The third in
                   // the summary is the warning for the missing companion programs, which
                   // good_issue's folder lacks. With warnings only, check ends with status 0.
                   edit_record(i, [](auto& r) {
                       kelissue::set_field(r.secname, "|CRed");
                       kelissue::set_title(r, 2, "Tips | Tricks");
                   });
               },
               {"issue/KELPRS.TBL: section 1: warning: name holds a bar '|' at character 1, which "
                "the menus take as a colour code with the character after it",
                "issue/KELPRS.TBL: section 1, article 2: warning: title holds a bar '|' at "
                "character 6, which the menus take as a colour code with the character after it",
                "issue: 1 section, 2 articles, 5 lines; 0 problems, 3 warnings"},
               0},
        Broken{"MissingArticleText",
               [](auto& i) { i.text = "missing"; },
               {"issue/KELPRS.DAT: cannot be read: No such file or directory"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Check, ManyBadLinesAreSummed) {
    TempDir work;
    std::vector<kelissue::Section> issue{{"S", {{"T", "A", {}}}}};
    // Twenty lines each hold a bell. check details the first five and sums the other 15 in one
    // line.
    for (int i = 0; i < 20; ++i) issue[0].articles[0].lines.push_back("bell\a");
    fs::create_directories(work / "issue");
    kelissue::write_issue(work / "issue", kelissue::layout_issue(issue));
    const RunResult r = kelissue({"check", "issue"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "section 1, article 1, line 5: control character 0x07"));
    EXPECT_FALSE(contains(r.out, "line 6:"));
    EXPECT_TRUE(contains(r.out,
                         "issue/KELPRS.DAT: section 1, article 1: and 15 more problems in "
                         "its lines\n"));
}

// Only the companions that are missing under both of their names are named.
TEST(Check, NamesTheMissingCompanions) {
    TempDir work;
    fs::create_directories(work / "issue");
    kelissue::write_issue(work / "issue", good_issue());
    // fst.bin and gal01.cns are present under their .bin and .cns names, and rst and gal03 under
    // .com and .exe. Only gal02 is missing under both names.
    for (const char* present : {"fst.bin", "rst.com", "gal01.cns", "gal03.exe"})
        kelissue::write_file(work / "issue" / present, "#!/bin/sh\n");
    const RunResult r = kelissue({"check", "issue"}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "issue: warning: companion programs missing (gal02.cns): the picture shows and "
              "the special font do nothing; 'kelissue install issue' puts them in");
}

TEST(List, TableOfContents) {
    TempDir work;
    write_source(work / "src",
                 section_toml("Front Desk") + article_toml("Hello", "Vantrel", "a.txt") +
                     article_toml("Boxes ┌─┐", "Ashgrove", "b.txt") + section_toml("Empty"),
                 {{"a.txt", numbered_lines(3)}, {"b.txt", numbered_lines(12)}});
    ASSERT_EQ(kelissue({"build", "src", "-o", "issue"}, work.path()).status, 0);
    const RunResult r = kelissue({"list", "issue"}, work.path());
    EXPECT_EQ(r.status, 0);
    // Titles and authors are padded to fixed columns and counts are right-aligned. Box-drawing
    // characters in a title take one column each in this padding.
    EXPECT_EQ(r.out,
              "Section 1: Front Desk (2 articles)\n"
              "   1  Hello                                     Vantrel                            "
              "3 lines\n"
              "   2  Boxes ┌─┐                                 Ashgrove                          "
              "12 lines\n"
              "Section 2: Empty (0 articles)\n");
}

TEST(List, ShowsWhatTheReaderLoadsOfABrokenTable) {
    TempDir work;
    kelissue::IssueBytes issue = good_issue();
    edit_record(issue, [](auto& r) {
        // An artcount of 200 is shown as the 15 articles the reader loads.
        r.artcount = 200;
        // A name of 41 S's and a bell has no NUL, so list shows its first 40 characters.
        kelissue::set_field(r.secname, std::string(41, 'S') + "\a");
    });
    // Five more zero records make six sections. list shows four and says how many more the reader
    // leaves out.
    issue.table += std::string(5 * 1213, '\0');
    fs::create_directories(work / "issue");
    kelissue::write_issue(work / "issue", issue);
    const RunResult r = kelissue({"list", "issue"}, work.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "Section 1: " + std::string(40, 'S') + " (15 articles)\n"));
    EXPECT_TRUE(contains(r.out, "  15  "));
    EXPECT_TRUE(contains(r.out, "Section 4:"));
    EXPECT_FALSE(contains(r.out, "Section 5:"));
    EXPECT_TRUE(contains(r.out, "(2 more sections that the reader does not load)\n"));
}

TEST(Extract, RefusesWhatASourceCannotHoldAndWritesNothing) {
    TempDir work;
    std::vector<kelissue::Section> issue{{"S", {{"T", "A", {"fine", "ring\a"}}}}};
    fs::create_directories(work / "issue");
    kelissue::write_issue(work / "issue", kelissue::layout_issue(issue));
    const RunResult r = kelissue({"extract", "issue", "src"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "section 1, article 1, line 2: character 5 is a bell"));
    EXPECT_TRUE(contains(r.err, "nothing was extracted"));
    EXPECT_FALSE(fs::exists(work / "src"));
}

TEST(Extract, KeepsAnExistingSourceUnlessForced) {
    TempDir work;
    fs::create_directories(work / "issue");
    kelissue::write_issue(work / "issue", good_issue());
    // An existing manifest in the target makes extract refuse without --force and leave the file
    // as it was.
    write_source(work / "src", "# mine\n", {});
    const RunResult refused = kelissue({"extract", "issue", "src"}, work.path());
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "src/issue.toml already exists"));
    EXPECT_EQ(kelissue::read_file(work / "src" / "issue.toml"), "# mine\n");
    // --force lets extract overwrite the manifest with the issue's own.
    EXPECT_EQ(kelissue({"extract", "issue", "src", "--force"}, work.path()).status, 0);
    EXPECT_TRUE(contains(kelissue::read_file(work / "src" / "issue.toml"), "name = \"Good\""));
}

// Article paths are predictable from the issue, so a link planted in a shared target folder
// would make extract overwrite whatever it points at. A link where a section folder, an article
// or the manifest goes is refused by name, before anything is written, and what it points at
// stays as it was.
TEST(Extract, NeverWritesThroughALinkInTheTarget) {
    // One planted link per case: `place` is a path in the target, and `to_folder` decides whether
    // it points at the outside folder or at the victim file in it.
    struct Planted {
        const char* place;  // in the target folder
        bool to_folder;     // the link points at a folder outside, else at a file outside
    };
    // The three places are an article file, a section folder and the manifest.
    for (const Planted& p : {Planted{"1-good/01-first.txt", false}, Planted{"1-good", true},
                             Planted{"issue.toml", false}}) {
        TempDir work;
        fs::create_directories(work / "issue");
        kelissue::write_issue(work / "issue", good_issue());
        fs::create_directories(work / "outside");
        kelissue::write_file(work / "outside" / "victim", "the user's own file\n");
        fs::create_directories((work / "src" / p.place).parent_path());
        fs::create_symlink(p.to_folder ? work / "outside" : work / "outside" / "victim",
                           work / "src" / p.place);

        const RunResult r = kelissue({"extract", "issue", "src", "--force"}, work.path());
        EXPECT_EQ(r.status, 1) << p.place;
        EXPECT_TRUE(contains(r.err, "src/" + std::string(p.place) + ": is a symbolic link"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "nothing was extracted")) << r.err;
        EXPECT_EQ(kelissue::read_file(work / "outside" / "victim"), "the user's own file\n");
        // The outside folder still holds only the victim, so nothing was written through the
        // folder link either.
        EXPECT_EQ(std::distance(fs::directory_iterator(work / "outside"), {}), 1) << p.place;
        // extract refuses but does not remove the link.
        EXPECT_TRUE(fs::is_symlink(work / "src" / p.place));
    }
}

TEST(Extract, WarnsWhereARebuildWillDiffer) {
    TempDir work;
    kelissue::IssueBytes issue = good_issue();
    edit_record(issue, [](auto& r) {
        // The spare byte and a 41-character title without a NUL cannot come back through a source,
        // so extract warns that a rebuild will differ.
        r.spare = 7;
        kelissue::set_title(r, 1, std::string(41, 'T'));
    });
    // Cutting the text to 300 bytes keeps article 2's first slot up to its NUL. The second slot,
    // at 320, lies past the end and is extracted as an empty line, giving "a\n\n".
    issue.text.resize(300);
    fs::create_directories(work / "issue");
    kelissue::write_issue(work / "issue", issue);
    const RunResult r = kelissue({"extract", "issue", "src"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "differ in section 1: its spare byte"));
    EXPECT_TRUE(contains(r.err, "differ in section 1, article 1: the title (it has no NUL"));
    EXPECT_TRUE(contains(r.err, "differ in section 1, article 2: lines past the end"));
    EXPECT_EQ(kelissue::read_file(work / "src" / "1-good" / "02-second.txt"), "a\n\n");
}

TEST(Robustness, ArbitraryBytesNeverCrashTheTool) {
    // A fixed seed makes every run see the same bytes, so a failure can be repeated.
    std::mt19937 random(12);
    for (int round = 0; round < 12; ++round) {
        TempDir work;
        // The sizes cycle over an empty table, part of a record, one record, two records plus 7
        // bytes, and five records.
        const std::size_t table_sizes[] = {0, 700, 1213, 2 * 1213 + 7, 5 * 1213};
        kelissue::IssueBytes issue;
        issue.table.resize(table_sizes[round % 5]);
        issue.text.resize(random() % 6000);
        // Even rounds use bytes below 20, which gives small counts and short fields; odd rounds
        // use any byte.
        for (char& c : issue.table) c = static_cast<char>(random() % (round % 2 ? 256 : 20));
        for (char& c : issue.text) c = static_cast<char>(random());
        fs::create_directories(work / "issue");
        kelissue::write_issue(work / "issue", issue);
        for (const char* command : {"check", "list"}) {
            const int status = kelissue({command, "issue"}, work.path()).status;
            // Any status other than 0 or 1, such as one from a crash, fails the test.
            EXPECT_TRUE(status == 0 || status == 1) << command << " ended with " << status;
        }
        const RunResult extracted = kelissue({"extract", "issue", "src"}, work.path());
        EXPECT_TRUE(extracted.status == 0 || extracted.status == 1) << extracted.status;
        // Whatever extract accepts must build again without error.
        if (extracted.status == 0) {
            const RunResult rebuilt = kelissue({"build", "src", "-o", "again"}, work.path());
            EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
        }
    }
}

TEST(CommandLine, UsageErrorsGoToStandardError) {
    TempDir work;
    const RunResult none = kelissue({}, work.path());
    EXPECT_NE(none.status, 0);
    // With no arguments, the program fails and names the missing subcommand on standard error.
    EXPECT_TRUE(contains(none.err, "subcommand"));
    const RunResult missing = kelissue({"build"}, work.path());
    EXPECT_NE(missing.status, 0);
    EXPECT_TRUE(contains(missing.err, "SOURCE is required"));
    const RunResult help = kelissue({"--help"}, work.path());
    EXPECT_EQ(help.status, 0);
    for (const char* sub : {"build", "check", "list", "extract"}) {
        EXPECT_TRUE(contains(help.out, sub));
    }
    const RunResult no_issue = kelissue({"check", "nowhere"}, work.path());
    EXPECT_EQ(no_issue.status, 1);
    // A missing issue is reported on standard output like other check findings, with status 1.
    EXPECT_TRUE(contains(no_issue.out, "nowhere/KELPRS.TBL: cannot be read"));
    // A word that is no subcommand is named as such, before or after an option.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"frob"}, std::vector<std::string>{"-h", "frob", "x"}}) {
        const RunResult frob = kelissue(args, work.path());
        // An unknown word gives status 2, even after -h, and nothing on standard output.
        EXPECT_EQ(frob.status, 2);
        EXPECT_TRUE(
            frob.err.starts_with("kelissue: 'frob' is no subcommand; the subcommands are "
                                 "build, check,"))
            << frob.err;
        EXPECT_EQ(frob.out, "");
    }
    for (const char* flag : {"-V", "--version"}) {
        const RunResult version = kelissue({flag}, work.path());
        EXPECT_EQ(version.status, 0);
        // KELPRS_VERSION is a compile-time string pasted after "kelissue ".
        EXPECT_EQ(version.out, "kelissue " KELPRS_VERSION "\n");
    }
}

// Every help text fits an 80-column terminal: lines of at most 79 characters.
TEST(CommandLine, HelpKeepsTo79Columns) {
    TempDir work;
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    // Each subcommand's own help is checked along with the program's.
    for (const char* sub : {"build", "check", "list", "extract", "web", "preview", "install"})
        helps.push_back({sub, "--help"});
    for (const std::vector<std::string>& args : helps) {
        const RunResult help = kelissue(args, work.path());
        EXPECT_EQ(help.status, 0) << args[0];
        std::istringstream lines(help.out);
        // getline drops the newline, and size counts bytes, so a non-ASCII character in a help
        // text would count more than one column here.
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 79u) << args[0] << ": " << line;
    }
}

}  // namespace
