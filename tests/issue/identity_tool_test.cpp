// kelissue and an issue's own identity and show pictures: build writes them, check tells why the
// reader would pass an identity over, list shows it, extract gives everything back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/zip_writer.hpp"
#include "kelissue/issue_writer.hpp"
#include "tests/issue/test_support.hpp"
#include "tests/support/background_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using issue_test::kelissue;
using issue_test::lines_of;
using issue_test::RunResult;
using issue_test::TempDir;

// The title carries a colour code ("|B") and the issue number after "#", and the subtitle starts
// with a code. The tests below check that build keeps these codes as written in KELPRS.IDN, while
// list and web show the text without them. The credits name one editor, two artists, three writers
// and one contributor, so list is seen joining artists with " / " and writers with ", ".
const std::string kIdentityToml =
    "title = \"The Tide |BLetter #13\"\n"
    "subtitle = \"|EWinter Issue\"\n"
    "magazine = \"The Tide Letter\"\n"
    "[credits]\n"
    "editor = \"Gullwing\"\n"
    "artists = [\"Inkwell\", \"Sandpiper\"]\n"
    "writers = [\"Ferryman\", \"Lamplight\", \"Oakum\"]\n"
    "contributors = [\"Flotsam\"]\n";

// A source of one section and one article, `top` before the section.
void write_source(const fs::path& dir, const std::string& top) {
    // create_directories does nothing when the folder already exists, so write_source can be
    // called again on the same source to rebuild with a changed manifest, as the round trip and
    // the picture loop do.
    fs::create_directories(dir);
    kelissue::write_file(dir / "a.txt", "Text.\n");
    // Keys in `top` come before any table header, so they sit at the manifest's top level, and a
    // `[credits]` table in `top` ends where `[[section]]` begins. Line and column numbers in
    // kSourceProblems therefore count from the first line of `top`.
    kelissue::write_file(dir / "issue.toml", top +
                                                 "[[section]]\nname = \"Front\"\n"
                                                 "[[section.article]]\ntitle = \"Hello\"\n"
                                                 "author = \"Ann\"\nfile = \"a.txt\"\n");
}

TEST(Identity, BuildWritesItListShowsItCheckFindsItClean) {
    TempDir work;
    write_source(work / "src", kIdentityToml);
    const RunResult built = kelissue({"build", "src", "-o", "out"}, work.path());
    ASSERT_EQ(built.status, 0) << built.err;
    // build names KELPRS.IDN as a third file only because the manifest gives an identity; the bare
    // manifests in kelissue_test.cpp build only the table and the text.
    EXPECT_EQ(built.out,
              "kelissue: built out/KELPRS.TBL, out/KELPRS.DAT and out/KELPRS.IDN: 1 section, 1 "
              "article, 1 line\n");
    // The number comes from the title.
    EXPECT_EQ(kelissue::read_file(work / "out/KELPRS.IDN"),
              "KELPRS IDENTITY 1\nnumber=13\ntitle=The Tide |BLetter #13\nsubtitle=|EWinter "
              "Issue\nmagazine=The Tide Letter\neditor=Gullwing\nartist=Inkwell\nartist=Sandpiper\n"
              "writer=Ferryman\nwriter=Lamplight\nwriter=Oakum\ncontributor=Flotsam\n");
    // With the companion programs in, nothing is left to warn about.
    ASSERT_EQ(kelissue({"install", "out"}, work.path()).status, 0);
    const RunResult check = kelissue({"check", "out"}, work.path());
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "out: 1 section, 1 article, 1 line; no problems\n");
    // list prints the table of contents first and the identity block last, so the last six lines
    // are checked without depending on how the contents are laid out.
    const std::vector<std::string> list = lines_of(kelissue({"list", "out"}, work.path()).out);
    // The Identity line shows the title and subtitle with their "|B" and "|E" codes removed,
    // joined by " - ", with the number from KELPRS.IDN in parentheses.
    EXPECT_EQ(std::vector<std::string>(list.end() - 6, list.end()),
              (std::vector<std::string>{
                  "Identity: The Tide Letter #13 - Winter Issue (number 13)",
                  "Magazine: The Tide Letter", "Editor: Gullwing", "Artists: Inkwell / Sandpiper",
                  "Writers: Ferryman, Lamplight, Oakum", "Contributors: Flotsam"}));
}

// One bad manifest head: `name` becomes the instance's name through the generator lambda of
// INSTANTIATE_TEST_SUITE_P, and `top` is handed to write_source. PrintTo makes gtest print only
// the name when a case fails.
struct SourceProblem {
    const char* name;
    std::string top;
    std::string message;  // the first line on standard error
    friend void PrintTo(const SourceProblem& c, std::ostream* os) { *os << c.name; }
};

const SourceProblem kSourceProblems[] = {
    {"TitleTooWide", "title = \"" + std::string(49, 'T') + "\"\n",
     "src/issue.toml:1:9: title is 49 characters wide; it has room for 48"},
    {"NoTitle", "magazine = \"Tide\"\n",
     "src/issue.toml: title is missing (the header's magazine name)"},
    {"BadCode", "title = \"Tide\"\nsubtitle = \"|eWinter\"\n",
     "src/issue.toml:2:12: subtitle has a bar '|' at character 1 that is not followed by a colour "
     "code 0-9 or A-F"},
    {"WriterTooWide",
     "title = \"Tide\"\n[credits]\nwriters = [\"Ferryman\",\n  \"" + std::string(18, 'w') + "\"]\n",
     "src/issue.toml:4:3: writer 2 is 18 characters wide; it has room for 17"},
    {"NineWriters",
     "title = \"Tide\"\n[credits]\nwriters = [\"a\", \"b\", \"c\", \"d\", \"e\", \"f\", \"g\", "
     "\"h\", "
     "\"i\"]\n",
     "src/issue.toml:3:12: there are 9 writers; the credits name at most 8"},
    {"UnknownCreditsKey", "title = \"Tide\"\n[credits]\nauthor = \"Orv\"\n",
     "src/issue.toml:3:10: [credits]: unknown key \"author\""},
    {"NumberOutOfRange", "title = \"Tide\"\nnumber = 0\n",
     "src/issue.toml:2:10: number must be a whole number from 1 to 99999 (the issue's number)"},
    {"NoCodePage437Form", "title = \"Tide \xF0\x9F\x8C\x8A\"\n",
     "src/issue.toml:1:9: title, character 6: character U+1F30A '\xF0\x9F\x8C\x8A' has no code page "
     "437 form"},
};

class IdentitySource : public ::testing::TestWithParam<SourceProblem> {};

// A refused source must end with status 1, put the expected message first on standard error, and
// leave no output folder.
TEST_P(IdentitySource, BuildRefusesNamingTheLine) {
    TempDir work;
    write_source(work / "src", GetParam().top);
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines_of(r.err).front(), GetParam().message);
    // "out" did not exist before this build, so its absence shows that a refused build creates
    // nothing, not even the folder.
    EXPECT_FALSE(fs::exists(work / "out"));
}

// The lambda names each instance after SourceProblem::name, so a failure reads as, for example,
// Sources/IdentitySource.BuildRefusesNamingTheLine/TitleTooWide.
INSTANTIATE_TEST_SUITE_P(Sources, IdentitySource, ::testing::ValuesIn(kSourceProblems),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Identity, CheckTellsWhyTheReaderPassesABrokenOneOver) {
    TempDir work;
    write_source(work / "src", kIdentityToml);
    ASSERT_EQ(kelissue({"build", "src", "-o", "out"}, work.path()).status, 0);
    // Overwriting the built KELPRS.IDN with a 50-character title gives an identity that build
    // would refuse (the room is 48). This shows how check and list treat such a file when it
    // reaches them some other way.
    kelissue::write_file(work / "out/KELPRS.IDN",
                         "KELPRS IDENTITY 1\ntitle=" + std::string(50, 'T') + "\n");
    RunResult check = kelissue({"check", "out"}, work.path());
    // For check, a broken identity is a problem (status 1), and the message says that the reader
    // falls back to its built-in texts.
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(lines_of(check.out).front(),
              "out/KELPRS.IDN: title is 50 characters wide; it has room for 48; the reader "
              "shows the built-in texts");
    // list still runs, and puts the reason on its last line, where the identity block would
    // otherwise be.
    EXPECT_EQ(lines_of(kelissue({"list", "out"}, work.path()).out).back(),
              "Identity: KELPRS.IDN is not shown (title is 50 characters wide; it has room for "
              "48)");
    // A key of a later format is only a warning.
    kelissue::write_file(work / "out/KELPRS.IDN", "KELPRS IDENTITY 1\ntitle=Tide\nmood=calm\n");
    check = kelissue({"check", "out"}, work.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(lines_of(check.out).front(),
              "out/KELPRS.IDN: warning: line 3: unknown key \"mood\", which the reader passes "
              "over");
}

// Build, extract, build: the same files, the identity and the show pictures included, and
// nothing but the named pictures in the show's folder.
TEST(Identity, RoundTripWithShowPicturesByteForByte) {
    TempDir work;
    fs::create_directories(work / "src/shows");
    // KELPRS_PICTURES_DIR is a path given at compile time. The two PNG files serve only as valid
    // picture bytes to compare after building.
    const std::string title = kelissue::read_file(KELPRS_PICTURES_DIR "/gal01/01-title.png");
    const std::string plasma = kelissue::read_file(KELPRS_PICTURES_DIR "/gal02/01-plasma.png");
    // The first picture listed is named zebra and the second aardvark, so alphabetical and listed
    // order disagree. 01.png holding the zebra bytes then proves that build numbers pictures by
    // their place in show2.
    kelissue::write_file(work / "src/shows/zebra.png", title);
    kelissue::write_file(work / "src/shows/aardvark.png", plasma);
    // "number = 7" sits beside a title that says "#13". The round trip compares KELPRS.IDN byte
    // for byte, so whichever number build keeps must come back through extract unchanged.
    write_source(
        work / "src",
        "number = 7\nshow2 = [\"shows/zebra.png\", \"shows/aardvark.png\"]\n" + kIdentityToml);
    const RunResult first = kelissue({"build", "src", "-o", "first"}, work.path());
    ASSERT_EQ(first.status, 0) << first.err;
    // show2 pictures go to gal02 and are renamed by position to 01.png and 02.png.
    EXPECT_EQ(kelissue::read_file(work / "first/gal02/01.png"), title);
    EXPECT_EQ(kelissue::read_file(work / "first/gal02/02.png"), plasma);
    // No show1 is named, so no gal01 folder may appear.
    EXPECT_FALSE(fs::exists(work / "first/gal01"));
    EXPECT_EQ(lines_of(kelissue({"list", "first"}, work.path()).out).back(),
              "Show 2: 2 pictures of the issue's own");

    const RunResult extracted = kelissue({"extract", "first", "extracted"}, work.path());
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    // extract counts the show pictures and the identity along with the sections and articles, and
    // writes nothing to standard error.
    EXPECT_EQ(extracted.out,
              "kelissue: extracted 1 section, 1 article, 2 show pictures and the identity into "
              "extracted\n");
    const RunResult second = kelissue({"build", "extracted", "-o", "second"}, work.path());
    ASSERT_EQ(second.status, 0) << second.err;
    // All five built files must match byte for byte between the first and the second build.
    for (const char* name :
         {"KELPRS.TBL", "KELPRS.DAT", "KELPRS.IDN", "gal02/01.png", "gal02/02.png"})
        EXPECT_EQ(kelissue::read_file(work / "first" / name),
                  kelissue::read_file(work / "second" / name))
            << name;

    // Built again with one picture fewer, the folder holds just that one.
    write_source(work / "src", "show2 = [\"shows/aardvark.png\"]\n" + kIdentityToml);
    // This rebuild goes into the same "first" folder, so build must remove the 02.png left over
    // from the two-picture build.
    ASSERT_EQ(kelissue({"build", "src", "-o", "first"}, work.path()).status, 0);
    EXPECT_EQ(kelissue::read_file(work / "first/gal02/01.png"), plasma);
    EXPECT_FALSE(fs::exists(work / "first/gal02/02.png"));
    // A picture put there by someone else stops the build before anything is written.
    kelissue::write_file(work / "first/gal02/mine.png", title);
    const RunResult refused = kelissue({"build", "src", "-o", "first"}, work.path());
    // The stray file makes the build fail with status 1. The first error line names the file and
    // says how to clear it.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(lines_of(refused.err).front(),
              "kelissue: first/gal02/mine.png: in the way of the issue's show pictures and not "
              "one of kelissue's own files; move it away and build again");
}

TEST(ShowPictures, BuildRefusesWhatTheShowCannotShow) {
    TempDir work;
    fs::create_directories(work / "src");
    kelissue::write_file(work / "src/fake.png", "not a picture");
    // outside.png exists, so the refusal of "../outside.png" can come only from where the file
    // lies, not from its content or its absence.
    kelissue::write_file(work / "outside.png", "");
    for (const auto& [named, message] : std::vector<std::pair<std::string, std::string>>{
             {"fake.png", "show1: picture \"fake.png\": not a PNG picture"},
             {"../outside.png", "show1: picture \"../outside.png\" lies outside the source folder"},
             {"none.png",
              "show1: picture \"none.png\": cannot be read: No such file or directory"}}) {
        // Each round rewrites the manifest with one bad picture name. Column 10 in the messages is
        // the opening quote after `show1 = [`.
        write_source(work / "src", "show1 = [\"" + named + "\"]\n");
        const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
        EXPECT_EQ(r.status, 1);
        // rfind(prefix, 0) == 0 checks that the first error line starts with the prefix. Anything
        // the message adds after it is allowed.
        EXPECT_EQ(lines_of(r.err).front().rfind("src/issue.toml:1:10: " + message, 0), 0u)
            << lines_of(r.err).front();
        // Each refusal must leave no output folder.
        EXPECT_FALSE(fs::exists(work / "out"));
    }
}

// The menus write over columns 20-60 of picture rows 4-20 without clearing: a picture drawn
// there is built and shown, with a warning.
TEST(Picture, NotBlankWhereTheMenusWriteIsAWarning) {
    TempDir work;
    fs::create_directories(work / "src");
    // The 4000 bytes are 80 columns by 25 rows of two-byte cells, the character first and its
    // attribute second. Every cell starts as a space with attribute 0x07.
    std::string cells(4000, '\0');
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    // A cell's character byte is at ((row-1)*80 + (column-1))*2. Row 5, column 30 gives (320+29)*2
    // = 698.
    cells[((5 - 1) * 80 + (30 - 1)) * 2] = '*';        // picture row 5, column 30
    // Only the attribute changes here, yet the cell still counts as not blank. That is why `drawn`
    // reports 2 cells: this one and the star on row 5.
    cells[((12 - 1) * 80 + (20 - 1)) * 2 + 1] = 0x17;  // a blank on blue
    // Row 21 lies outside rows 4-20, so this star is not counted, and "the first" cell stays at
    // row 5, column 30.
    cells[((21 - 1) * 80 + (30 - 1)) * 2] = '*';       // row 21: below the menus
    kelissue::write_file(work / "src/cover.bin", cells);
    write_source(work / "src", "picture = \"cover.bin\"\n");
    const std::string drawn =
        "is not blank where the menus write (columns 20-60 of picture rows 4-20): 2 cells, the "
        "first at column 30 of row 5; the menus write there without clearing, so the drawing "
        "shows around their entries";
    const RunResult built = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(built.status, 0);
    // The warning points at the picture value, 1:11, which is the quote after `picture = `. The
    // build still ends with status 0.
    EXPECT_EQ(built.err, "src/issue.toml:1:11: warning: picture \"cover.bin\": " + drawn + "\n");
    const RunResult check = kelissue({"check", "out"}, work.path());
    EXPECT_EQ(check.status, 0);
    // check sees the same picture as the built KELPRS.BIN and gives the same wording, also as a
    // warning.
    EXPECT_EQ(lines_of(check.out).front(), "out/KELPRS.BIN: warning: " + drawn);
}

// check, list and web take an issue's archive as they take its folder, naming its files by the
// archive; a refused archive is named with the reason.
TEST(Archive, CheckListAndWebReadIt) {
    TempDir work;
    write_source(work / "src", kIdentityToml);
    ASSERT_EQ(kelissue({"build", "src", "-o", "out"}, work.path()).status, 0);
    const std::string table = kelissue::read_file(work / "out/KELPRS.TBL");
    // The table gets "extra" appended: 1213 + 5 = 1218 bytes. The files sit under an "issue/"
    // folder inside the archive, yet check names them as issue.zip/KELPRS.TBL.
    kelissue::write_file(work / "issue.zip",
                         kelprs::test::zip_bytes(
                             {{"issue/KELPRS.TBL", table + "extra"},
                              {"issue/KELPRS.DAT", kelissue::read_file(work / "out/KELPRS.DAT")},
                              {"issue/KELPRS.IDN", kelissue::read_file(work / "out/KELPRS.IDN")}}));
    const RunResult check = kelissue({"check", "issue.zip"}, work.path());
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(lines_of(check.out).front(),
              "issue.zip/KELPRS.TBL: its length of 1218 bytes is not a multiple of 1213; the last "
              "5 bytes are ignored");
    // The five ignored bytes count as one problem, so check ends with status 1, while the sections
    // and articles are still counted.
    EXPECT_EQ(lines_of(check.out).back(),
              "issue.zip: 1 section, 1 article, 1 line; 1 problem, 0 warnings");
    // Two lines come before the identity in list's output for this issue, so the identity is at
    // index 2.
    EXPECT_EQ(lines_of(kelissue({"list", "issue.zip"}, work.path()).out)[2],
              "Identity: The Tide Letter #13 - Winter Issue (number 13)");
    const RunResult web = kelissue({"web", "issue.zip", "-o", "site"}, work.path());
    // web reads the same archive and succeeds even though check reported a problem in it.
    EXPECT_EQ(web.status, 0) << web.err;
    // The site shows the issue's own header and credits, and is named by its title.
    const std::string index = kelissue::read_file(work / "site/index.html");
    EXPECT_NE(index.find("Winter Issue"), std::string::npos);
    EXPECT_NE(index.find("<title>The Tide Letter #13</title>"), std::string::npos);
    const std::string credits = kelissue::read_file(work / "site/credits.html");
    EXPECT_NE(credits.find("Gullwing"), std::string::npos);
    EXPECT_EQ(credits.find("Quillwhistle"), std::string::npos);

    // An absolute entry name makes check and list refuse the whole archive with status 1. The only
    // output is one line on standard error.
    kelissue::write_file(work / "hostile.zip", kelprs::test::zip_bytes({{"KELPRS.TBL", table},
                                                                        {"/etc/KELPRS.DAT", "x"}}));
    for (const char* command : {"check", "list"}) {
        const RunResult refused = kelissue({command, "hostile.zip"}, work.path());
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err,
                  "kelissue: hostile.zip: is refused: the entry '/etc/KELPRS.DAT' has an absolute "
                  "path; an issue's files lie inside the archive\n");
    }
    // An escape in an entry's name is shown by its number, once.
    kelissue::write_file(work / "escape.zip", kelprs::test::zip_bytes({{"KELPRS.TBL", table},
                                                                       {"../\x1b]0;x\a", "x"}}));
    // The quoted entry name shows its control bytes as \x1B and \x07. The reason given is the
    // climb out with "..".
    EXPECT_EQ(kelissue({"check", "escape.zip"}, work.path()).err,
              "kelissue: escape.zip: is refused: the entry '../\\x1B]0;x\\x07' climbs out of the "
              "archive with \"..\"; an issue's files lie inside it\n");
}

}  // namespace
