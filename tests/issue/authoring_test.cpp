// kelissue for editors: text pasted from word processors, every problem of a source in one run,
// sources that name files outside their folder, and the issue's own background picture through
// build, check, list and extract.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelissue/issue_writer.hpp"
#include "tests/issue/test_support.hpp"
#include "tests/support/background_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using issue_test::lines_of;
using issue_test::RunResult;
using issue_test::TempDir;

// Runs the kelissue program at KELISSUE_EXE with `args`, starting in `cwd`. The tests start it in
// their scratch folder, so paths in its messages come out relative, such as "src/a.txt".
RunResult kelissue(const std::vector<std::string>& args, const fs::path& cwd) {
    return issue_test::run(KELISSUE_EXE, args, cwd);
}

// A source of one section and one article, "a.txt", with `text` as its article.
void write_one_article(const fs::path& dir, const std::string& text,
                       const std::string& extra_toml = "", const std::string& file = "a.txt") {
    fs::create_directories(dir);
    kelissue::write_file(dir / "issue.toml",
                         extra_toml +
                             "[[section]]\nname = \"Front\"\n"
                             "[[section.article]]\ntitle = \"Hello\"\nauthor = \"Ann\"\n"
                             "file = \"" +
                             file + "\"\n");
    // An empty `text` writes no a.txt. The LinkInside case depends on this: a symbolic link named
    // a.txt already stands there, and writing through it would replace the contents of
    // texts/real.txt.
    if (!text.empty()) kelissue::write_file(dir / "a.txt", text);
}

// The article text of a built one-article issue: its line slots up to each NUL.
std::vector<std::string> built_lines(const fs::path& dir) {
    // KELPRS.DAT is read as fixed 80-byte slots, and each slot is cut at its first NUL. A trailing
    // piece shorter than 80 bytes is dropped by the loop test, so a 160-byte file gives exactly
    // two lines. This assumes the file holds only the one article's lines.
    const std::string dat = kelissue::read_file(dir / "KELPRS.DAT");
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 80 <= dat.size(); at += 80)
        out.push_back(dat.substr(at, dat.find('\0', at) - at));
    return out;
}

const std::string kPasted =
    "He said \xE2\x80\x9Chello\xE2\x80\x9D \xE2\x80\x94 and paid 5\xC2\xA0\xE2\x82\xAC.\n"
    "It\xE2\x80\x99s \xE2\x80\x9Ejust\xE2\x80\x9C \xE2\x80\x98"
    "fine\xE2\x80\x99\xE2\x80\xA6 \xC2\xA9 2026 KEL\xE2\x84\xA2, \xC2\xAE\n";

TEST(WordProcessor, StandInsBuildWithAWarningEach) {
    TempDir work;
    write_one_article(work / "src", kPasted);
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(built_lines(work / "out"),
              (std::vector<std::string>{"He said \"hello\" - and paid 5\xFF"
                                        "EUR.",
                                        "It's \"just\" 'fine'... (c) 2026 KELTM, (R)"}));
    // There is one warning per occurrence, in source order, even when the same character appears
    // again.
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{
                  "src/a.txt:1:9: warning: character U+201C '\xE2\x80\x9C' has no code page 437 "
                  "form; written as '\"'",
                  "src/a.txt:1:15: warning: character U+201D '\xE2\x80\x9D' has no code page 437 "
                  "form; written as '\"'",
                  "src/a.txt:1:17: warning: character U+2014 '\xE2\x80\x94' has no code page 437 "
                  "form; written as '-'",
                  "src/a.txt:1:30: warning: character U+20AC '\xE2\x82\xAC' has no code page 437 "
                  "form; written as 'EUR'",
                  "src/a.txt:2:3: warning: character U+2019 '\xE2\x80\x99' has no code page 437 "
                  "form; written as '''",
                  "src/a.txt:2:6: warning: character U+201E '\xE2\x80\x9E' has no code page 437 "
                  "form; written as '\"'",
                  "src/a.txt:2:11: warning: character U+201C '\xE2\x80\x9C' has no code page 437 "
                  "form; written as '\"'",
                  "src/a.txt:2:13: warning: character U+2018 '\xE2\x80\x98' has no code page 437 "
                  "form; written as '''",
                  "src/a.txt:2:18: warning: character U+2019 '\xE2\x80\x99' has no code page 437 "
                  "form; written as '''",
                  "src/a.txt:2:19: warning: character U+2026 '\xE2\x80\xA6' has no code page 437 "
                  "form; written as '...'",
                  "src/a.txt:2:21: warning: character U+00A9 '\xC2\xA9' has no code page 437 "
                  "form; written as '(c)'",
                  "src/a.txt:2:31: warning: character U+2122 '\xE2\x84\xA2' has no code page 437 "
                  "form; written as 'TM'",
                  "src/a.txt:2:34: warning: character U+00AE '\xC2\xAE' has no code page 437 "
                  "form; written as '(R)'",
              }));
    // Only the tail from the last ';' of the final stdout line is compared, so the rest of the
    // summary wording is free to change.
    EXPECT_EQ(lines_of(r.out).back().substr(lines_of(r.out).back().rfind(';')), "; 13 warnings");

    // --strict refuses each of them, and builds nothing.
    const RunResult strict = kelissue({"build", "--strict", "src", "-o", "strict"}, work.path());
    EXPECT_EQ(strict.status, 1);
    EXPECT_FALSE(fs::exists(work / "strict"));
    const auto err = lines_of(strict.err);
    ASSERT_EQ(err.size(), 14u) << strict.err;
    EXPECT_EQ(err[0],
              "src/a.txt:1:9: character U+201C '\xE2\x80\x9C' has no code page 437 form (--strict "
              "refuses its stand-in '\"')");
    // The summary counts the problems and states that the output folder was left untouched.
    EXPECT_EQ(err[13],
              "kelissue: the issue was not built (13 problems); nothing in strict was changed");
}

// The texts of the manifest get the same stand-ins, counted in their length.
TEST(WordProcessor, StandInsInTitles) {
    TempDir work;
    fs::create_directories(work / "src");
    kelissue::write_file(work / "src/a.txt", "Text.\n");
    kelissue::write_file(work / "src/issue.toml",
                         "[[section]]\nname = \"Caf\xC3\xA9 \xE2\x80\x9CLe Port\xE2\x80\x9D\"\n"
                         "[[section.article]]\ntitle = \"" +
                             std::string(38, 'x') +
                             "\xE2\x80\xA6\"\nauthor = \"Ann\"\nfile = \"a.txt\"\n");
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err),
              (std::vector<std::string>{
                  "src/issue.toml:2:8: section 1: warning: section name, character 6: character "
                  "U+201C '\xE2\x80\x9C' has no code page 437 form; written as '\"'",
                  "src/issue.toml:2:8: section 1: warning: section name, character 14: character "
                  "U+201D '\xE2\x80\x9D' has no code page 437 form; written as '\"'",
                  "src/issue.toml:4:9: section 1, article 1: warning: title, character 39: "
                  "character U+2026 '\xE2\x80\xA6' has no code page 437 form; written as '...'",
                  "src/issue.toml:4:9: section 1, article 1: title is 41 characters long; a title "
                  "holds at most 40",
                  "kelissue: the issue was not built (1 problem, 3 warnings); nothing in out was "
                  "changed"}));
}

// Characters with neither a code page 437 form nor a stand-in, and other problems, several on a
// line: every one is reported with its line and column, sorted, and counted.
TEST(Problems, EveryOneOfEveryLineSortedAndCounted) {
    TempDir work;
    // `bad` is a single byte with no continuation bytes after it, so it is invalid UTF-8 on its
    // own.
    const std::string smile = "\xF0\x9F\x98\x80", han = "\xE4\xB8\xAD", bad = "\xC3";
    write_one_article(work / "src", "fine\n" + smile + " a " + smile + " b " + smile + "\n" + han +
                                        han + han + "\nok " + bad + " " + bad + " and " + smile +
                                        "\n" + "\xE2\x80\x94 " + smile + smile + smile + "\n");
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    const std::string no_form = " has no code page 437 form";
    const std::string smiley = "character U+1F600 '" + smile + "'" + no_form;
    const std::string chinese = "character U+4E2D '" + han + "'" + no_form;
    EXPECT_EQ(lines_of(r.err), (std::vector<std::string>{
                                   "src/a.txt:2:1: " + smiley,
                                   "src/a.txt:2:5: " + smiley,
                                   "src/a.txt:2:9: " + smiley,
                                   "src/a.txt:3:1: " + chinese,
                                   "src/a.txt:3:2: " + chinese,
                                   "src/a.txt:3:3: " + chinese,
                                   "src/a.txt:4:4: invalid UTF-8 byte 0xC3",
                                   "src/a.txt:4:6: invalid UTF-8 byte 0xC3",
                                   "src/a.txt:4:12: " + smiley,
                                   "src/a.txt:5:1: warning: character U+2014 '\xE2\x80\x94' has "
                                   "no code page 437 form; written as '-'",
                                   "src/a.txt:5:3: " + smiley,
                                   "src/a.txt:5:4: " + smiley,
                                   "src/a.txt:5:5: " + smiley,
                                   "kelissue: the issue was not built (12 problems, 1 warning); "
                                   "nothing in out was changed",
                               }));
    // A failed build leaves no output folder behind.
    EXPECT_FALSE(fs::exists(work / "out"));
}

// Problems of several files come out by file, then line, each at file:line:column.
TEST(Problems, SortedByFileThenLine) {
    TempDir work;
    fs::create_directories(work / "src");
    kelissue::write_file(
        work / "src/issue.toml",
        "[[section]]\nname = \"Front\"\n"
        "[[section.article]]\ntitle = \"B\"\nauthor = \"Ann\"\nfile = \"b.txt\"\n"
        "[[section.article]]\ntitle = \"A\"\nauthor = \"Ann\"\nfile = \"a.txt\"\n"
        "[[section.article]]\ntitle = \"T\xF0\x9F\x98\x80\"\nauthor = \"Ann\"\nfile = \"c.txt\"\n");
    kelissue::write_file(work / "src/a.txt", "x\n\xF0\x9F\x98\x80\n");
    kelissue::write_file(work / "src/c.txt", "fine\n");
    // An 80-character line is reported at its 80th column, as the expected places show.
    kelissue::write_file(work / "src/b.txt", "\xF0\x9F\x98\x80\n" + std::string(80, 'x') + "\n");
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> where;
    // Each line is kept up to its first ": ", which leaves just the place. For the closing summary
    // line this leaves "kelissue".
    for (const auto& line : lines_of(r.err)) where.push_back(line.substr(0, line.find(": ")));
    // Every place with its line and column: the title at its value.
    EXPECT_EQ(where, (std::vector<std::string>{"src/a.txt:2:1", "src/b.txt:1:1", "src/b.txt:2:80",
                                               "src/issue.toml:12:9", "kelissue"}))
        << r.err;
}

// One way a source may name an article's file, and what the build must answer.
struct PathCase {
    const char* name;
    // "ABSOLUTE" is replaced at run time by the absolute path of the scratch folder's secret.txt.
    std::string file;                                        // as the manifest names it
    // Link names are relative to src. Targets are stored as written and resolved from the link's
    // own folder.
    std::vector<std::pair<std::string, std::string>> links;  // link name, target
    // This is compared against the start of the first error line. "ABSOLUTE" is replaced here too.
    std::string message;                                     // empty: builds
};

class SourcePaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(SourcePaths, InsideTheFolderOnly) {
    const PathCase& c = GetParam();
    TempDir work;
    // secret.txt sits one level above src, which is where every escaping case points.
    kelissue::write_file(work / "secret.txt", "the editor's own file\n");
    fs::create_directories(work / "src/texts");
    kelissue::write_file(work / "src/texts/real.txt", "inside\n");
    // texts/leak.txt with target ../../secret.txt resolves from src/texts up two levels to
    // work/secret.txt. The link "up" with target ".." is the work folder itself.
    for (const auto& [link, target] : c.links) fs::create_symlink(target, work / "src" / link);
    // The absolute path is known only once the temporary folder exists, so the swap happens here.
    const std::string named = c.file == "ABSOLUTE" ? (work / "secret.txt").string() : c.file;
    // Empty text, so no a.txt is written over the LinkInside link.
    write_one_article(work / "src", "", "", named);

    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    // Accepted cases must have built the contents of texts/real.txt.
    if (c.message.empty()) {
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(built_lines(work / "out"), (std::vector<std::string>{"inside"}));
        return;
    }
    EXPECT_EQ(r.status, 1);
    std::string message = c.message;
    // 8 is the length of "ABSOLUTE".
    if (const auto at = message.find("ABSOLUTE"); at != std::string::npos)
        message.replace(at, 8, (work / "secret.txt").string());
    // A link's message goes on with where it leads.
    // At the file's name in the manifest.
    const std::string at = "src/issue.toml:6:8: section 1, article 1: file ";
    // Only a prefix as long as the expected text is compared, so the continuation after a link
    // message does not matter.
    EXPECT_EQ(lines_of(r.err).front().substr(0, at.size() + message.size()), at + message);
    EXPECT_FALSE(fs::exists(work / "out"));
}

// DotDotBackInside shows that ".." is judged by where the path ends up, not rejected outright.
// LinkInside shows that a link whose target stays in the folder is allowed. Each case's name
// becomes its test's name.
INSTANTIATE_TEST_SUITE_P(
    Build, SourcePaths,
    ::testing::Values(
        PathCase{"DotDot", "../secret.txt", {}, "\"../secret.txt\" lies outside the source folder"},
        PathCase{"DotDotThroughASubfolder",
                 "texts/../../secret.txt",
                 {},
                 "\"texts/../../secret.txt\" lies outside the source folder"},
        PathCase{"Absolute",
                 "ABSOLUTE",
                 {},
                 "\"ABSOLUTE\" is an absolute path; the files of an issue lie inside its source "
                 "folder"},
        PathCase{"LinkOut",
                 "texts/leak.txt",
                 {{"texts/leak.txt", "../../secret.txt"}},
                 "\"texts/leak.txt\" leads outside the source folder through a symbolic link"},
        PathCase{"FolderLinkOut",
                 "up/secret.txt",
                 {{"up", ".."}},
                 "\"up/secret.txt\" leads outside the source folder through a symbolic link"},
        PathCase{"LinkInside", "a.txt", {{"a.txt", "texts/real.txt"}}, ""},
        PathCase{"DotDotBackInside", "texts/../texts/real.txt", {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Shared picture cells. The check messages below give a full picture as 4000 bytes.
const std::string kCells = kelprs::test::picture_cells(9);

// A round trip: build copies the picture byte for byte into KELPRS.BIN, check and list accept it,
// extract writes a source back, and rebuilding that source must reproduce all three issue files
// exactly.
TEST(Picture, BuildCopiesItAndExtractGivesItBack) {
    TempDir work;
    fs::create_directories(work / "src/art");
    kelprs::test::SauceFields sauce;
    sauce.title = "Harbour Lights";
    sauce.author = "Pixelmoth";
    const std::string picture = kelprs::test::picture_with_sauce(kCells, sauce);
    kelissue::write_file(work / "src/art/cover.bin", picture);
    write_one_article(work / "src", "Text.\n", "picture = \"art/cover.bin\"\n");

    const RunResult built = kelissue({"build", "src", "-o", "first"}, work.path());
    ASSERT_EQ(built.status, 0) << built.err;
    // The whole file is copied, SAUCE record included, not just its cells.
    EXPECT_EQ(kelissue::read_file(work / "first/KELPRS.BIN"), picture);

    const RunResult check = kelissue({"check", "first"}, work.path());
    EXPECT_EQ(check.status, 0) << check.out;
    const RunResult list = kelissue({"list", "first"}, work.path());
    EXPECT_EQ(list.status, 0);
    // The last line of list names the file and quotes the title and author from the picture's
    // SAUCE record.
    EXPECT_EQ(lines_of(list.out).back(),
              "Picture: KELPRS.BIN, \"Harbour Lights\" by Pixelmoth (KEL, 2026-12-12)");

    const RunResult extracted = kelissue({"extract", "first", "extracted"}, work.path());
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    // A clean extract prints nothing to stderr. Compare the broken-picture case below, which
    // warns.
    EXPECT_EQ(extracted.err, "");
    const RunResult rebuilt = kelissue({"build", "extracted", "-o", "second"}, work.path());
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
    // Equal bytes in all three files show that extract kept everything the build used, picture
    // included.
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT", "KELPRS.BIN"})
        EXPECT_EQ(kelissue::read_file(work / "first" / name),
                  kelissue::read_file(work / "second" / name))
            << name;
}

// Each loop pass rewrites the manifest in the same src folder, so each case fails by itself.
// outside.bin holds valid bare cells, so only its location is refused.
TEST(Picture, BuildRefusesABrokenOneOrOneOutside) {
    TempDir work;
    kelprs::test::SauceFields wide;
    // The expected message ties this file type to a width of 132 columns.
    wide.file_type = 66;
    fs::create_directories(work / "src");
    kelissue::write_file(work / "src/wide.bin", kelprs::test::picture_with_sauce(kCells, wide));
    kelissue::write_file(work / "outside.bin", kCells);
    for (const auto& [named, message] : std::vector<std::pair<std::string, std::string>>{
             {"wide.bin",
              "picture \"wide.bin\": its SAUCE record gives a width of 132 columns; a picture is "
              "80 wide"},
             {"../outside.bin", "picture \"../outside.bin\" lies outside the source folder"},
             {"none.bin", "picture \"none.bin\": cannot be read: No such file or directory"}}) {
        // The manifest's first line is `picture = "`, which puts the value at column 11. That
        // matches the 1:11 the messages expect.
        write_one_article(work / "src", "Text.\n", "picture = \"" + named + "\"\n");
        const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
        EXPECT_EQ(r.status, 1);
        // For a missing file, the message ends with the system's error text.
        EXPECT_EQ(lines_of(r.err).front(), "src/issue.toml:1:11: " + message);
        EXPECT_FALSE(fs::exists(work / "out"));
    }
}

// Two bytes are cut from the cells. An already-built issue is then checked, listed and extracted
// with a broken KELPRS.BIN.
TEST(Picture, CheckAndListTellWhyOneIsNotShown) {
    TempDir work;
    write_one_article(work / "src", "Text.\n");
    ASSERT_EQ(kelissue({"build", "src", "-o", "out"}, work.path()).status, 0);
    kelissue::write_file(work / "out/KELPRS.BIN", kCells.substr(0, 3998));

    const RunResult check = kelissue({"check", "out"}, work.path());
    // check fails (status 1) and says the reader falls back to its built-in picture.
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(lines_of(check.out).front(),
              "out/KELPRS.BIN: holds 3998 bytes; a picture holds 4000 (80x25 cells of character "
              "and attribute), optionally followed by a SAUCE record; the reader shows the "
              "built-in picture");
    const RunResult list = kelissue({"list", "out"}, work.path());
    EXPECT_EQ(lines_of(list.out).back(),
              "Picture: KELPRS.BIN is not shown (holds 3998 bytes; a picture holds 4000 (80x25 "
              "cells of character and attribute), optionally followed by a SAUCE record)");
    const RunResult extracted = kelissue({"extract", "out", "extracted"}, work.path());
    // extract still succeeds, but warns that a rebuild will differ. It writes no picture.bin,
    // since the bytes are not a picture the reader shows.
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(lines_of(extracted.err).front(),
              "kelissue: warning: a rebuilt issue will differ in KELPRS.BIN, which the reader does "
              "not show (holds 3998 bytes; a picture holds 4000 (80x25 cells of character and "
              "attribute), optionally followed by a SAUCE record)");
    EXPECT_FALSE(fs::exists(work / "extracted/picture.bin"));

    // With exactly the 4000 cell bytes and no record, list reports the picture as shown, only
    // without a SAUCE record.
    kelissue::write_file(work / "out/KELPRS.BIN", kCells);
    EXPECT_EQ(lines_of(kelissue({"list", "out"}, work.path()).out).back(),
              "Picture: KELPRS.BIN (no SAUCE record)");
}

}  // namespace
