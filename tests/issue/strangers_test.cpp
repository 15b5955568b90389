// kelissue on sources and issues made by someone else: their bytes never reach the terminal as
// controls, and their files cannot make it wait for ever or hold more than the limits allow.
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "kelissue/issue_writer.hpp"
#include "tests/issue/test_support.hpp"
#include "tests/support/background_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using issue_test::RunResult;
using issue_test::TempDir;

RunResult kelissue(const std::vector<std::string>& args, const fs::path& cwd,
                   const std::vector<std::string>& env = {}) {
    return issue_test::run(KELISSUE_EXE, args, cwd, env);
}

::testing::AssertionResult contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not found in:\n" << text;
}

// Whether a terminal shows the text as it stands: UTF-8 whose only control is the line feed (no
// other C0 control, no DEL, no C1 control, no malformed byte that a terminal might take as one).
::testing::AssertionResult shows_as_text(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const kelprs::Utf8Char c = kelprs::decode_utf8_at(text, at);
        const bool control =
            (c.cp < 0x20 && c.cp != '\n') || c.cp == 0x7F || (c.cp >= 0x80 && c.cp < 0xA0);
        if (!c.valid || control) {
            return ::testing::AssertionFailure()
                   << "byte " << at << " (character U+" << std::hex << unsigned(c.cp)
                   << ") would act on the terminal in:\n"
                   << text;
        }
        at += c.length;
    }
    return ::testing::AssertionSuccess();
}

// A window title, a screen clearing and a colour, in both C0 (ESC) and C1 (CSI) form, and the
// same as a TOML string writes them.
const std::string kRetitle = "\x1b]0;owned\x07";
const std::string kRetitleToml = "\\u001b]0;owned\\u0007";
const std::string kRetitleShown = "\\x1B]0;owned\\x07";

TEST(StrangersBytes, NeverReachTheTerminalFromASource) {
    TempDir work;
    const fs::path src = work / "src";
    fs::create_directories(src);
    // Every place a source's text comes back in a message: the picture's and the articles' file
    // names (missing, and present with a problem in it), a quoted key nobody knows, a title
    // holding a C1 control.
    kelissue::write_file(src / "issue.toml",
                         "picture = \"" + kRetitleToml +
                             ".bin\"\n"
                             "\"\\u001b[2J\\u009b31m\" = 1\n"
                             "[[section]]\nname = \"S\"\n"
                             "[[section.article]]\ntitle = \"T\\u009b\"\nauthor = \"A\"\n"
                             "file = \"" +
                             kRetitleToml +
                             ".txt\"\n"
                             "[[section.article]]\ntitle = \"T\"\nauthor = \"A\"\n"
                             "file = \"ring\\u0007.txt\"\n");
    kelissue::write_file(src / "ring\a.txt", "a bell\a\n");
    const RunResult built = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(built.status, 1);
    EXPECT_TRUE(shows_as_text(built.out + built.err));
    EXPECT_TRUE(contains(built.err, "picture \"" + kRetitleShown + ".bin\""));
    EXPECT_TRUE(contains(built.err, "unknown key \"\\x1B[2J\\xC2\\x9B31m\""));
    EXPECT_TRUE(contains(built.err, "src/" + kRetitleShown + ".txt: cannot read the article"));
    EXPECT_TRUE(contains(built.err, "src/ring\\x07.txt:1:7: control character bell"));

    // A manifest that is no TOML, with the escape codes raw in it.
    kelissue::write_file(src / "issue.toml", kRetitle + " = \"" + kRetitle + "\n");
    const RunResult broken = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(shows_as_text(broken.out + broken.err));
    EXPECT_TRUE(contains(broken.err, "src/issue.toml:1"));
}

TEST(StrangersBytes, NeverReachTheTerminalFromAnIssue) {
    TempDir work;
    // The folder's own name is printed too.
    const std::string folder = "issue" + kRetitle;
    const fs::path issue = work / folder;
    fs::create_directories(issue);
    kelissue::write_issue(
        issue, kelissue::layout_issue(std::vector<kelissue::Section>{{"Esc\x1b Csi\x9b Smile\x01",
                                                                      {{"Title\x1b[2J",
                                                                        "Author\x9b"
                                                                        "31m",
                                                                        {"text\x1b[5m"}}}}}));
    // A background picture whose SAUCE date holds escape codes: list shows the date.
    std::string picture = kelprs::test::picture_with_sauce(kelprs::test::picture_cells());
    picture.replace(4001 + 82, 8, "\x1b[2J\x1b]0;");
    kelissue::write_file(issue / "KELPRS.BIN", picture);

    const RunResult list = kelissue({"list", folder}, work.path());
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(shows_as_text(list.out + list.err));
    // Code page 437 shows these bytes as glyphs, and so does the list.
    EXPECT_TRUE(contains(list.out, "Section 1: Esc\u2190 Csi\u00a2 Smile\u263a (1 article)"));
    EXPECT_TRUE(contains(list.out, "Title\u2190[2J"));
    EXPECT_TRUE(contains(list.out, "(KEL, \\x1B[2J\\x1B]0;)"));

    const RunResult check = kelissue({"check", folder}, work.path());
    EXPECT_EQ(check.status, 0);
    EXPECT_TRUE(shows_as_text(check.out + check.err));
    EXPECT_TRUE(contains(check.out, "issue" + kRetitleShown + ": 1 section, 1 article, 1 line"));

    const RunResult extracted = kelissue({"extract", folder, "src" + kRetitle}, work.path());
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_TRUE(shows_as_text(extracted.out + extracted.err));
    EXPECT_TRUE(contains(extracted.out, "into src" + kRetitleShown));

    // The web edition's messages pass through the same filter, and only once.
    const RunResult web = kelissue({"web", "gone" + kRetitle, "-o", "site"}, work.path());
    EXPECT_EQ(web.status, 1);
    EXPECT_TRUE(shows_as_text(web.out + web.err));
    EXPECT_TRUE(contains(web.err, "kelissue: gone" + kRetitleShown + ": not a folder\n"));

    // A picture of an unknown SAUCE version: check and list say which version it is.
    picture.replace(4001 + 5, 2, "\x1b\x9b");
    kelissue::write_file(issue / "KELPRS.BIN", picture);
    for (const char* command : {"check", "list"}) {
        const RunResult r = kelissue({command, folder}, work.path());
        EXPECT_TRUE(shows_as_text(r.out + r.err)) << command;
        EXPECT_TRUE(contains(r.out, "version \"\\x1B\\x9B\"")) << command;
    }
}

TEST(StrangersBytes, OutsideAUtf8LocaleEveryOtherByteIsShownByItsNumber) {
    TempDir work;
    fs::create_directories(work / "issue");
    kelissue::write_issue(
        work / "issue", kelissue::layout_issue(std::vector<kelissue::Section>{{"Smile\x01", {}}}));
    const RunResult list = kelissue({"list", "issue"}, work.path(), {"LC_ALL=C"});
    EXPECT_EQ(list.out, "Section 1: Smile\\xE2\\x98\\xBA (0 articles)\n");
}

// A source of one section and one article, "a.txt"; `picture` names a background picture.
void write_source(const fs::path& dir, const std::string& picture = "") {
    fs::create_directories(dir);
    kelissue::write_file(dir / "issue.toml",
                         (picture.empty() ? "" : "picture = \"" + picture + "\"\n") +
                             "[[section]]\nname = \"S\"\n[[section.article]]\ntitle = \"T\"\n"
                             "author = \"A\"\nfile = \"a.txt\"\n");
}

TEST(StrangersFiles, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    TempDir work;
    struct Case {
        const char* pipe;
        std::string picture;
        std::string message;
    };
    const Case cases[] = {
        {"a.txt", "", "src/a.txt: cannot read the article: not a regular file"},
        {"cover.bin", "cover.bin", "picture \"cover.bin\": cannot be read: not a regular file"},
        {"issue.toml", "", "src/issue.toml: cannot read the manifest: not a regular file"},
    };
    for (const Case& c : cases) {
        fs::remove_all(work / "src");
        write_source(work / "src", c.picture);
        kelissue::write_file(work / "src" / "a.txt", "text\n");
        fs::remove(work / "src" / c.pipe);
        ASSERT_EQ(::mkfifo((work / "src" / c.pipe).c_str(), 0600), 0);
        // Nobody ever writes to the pipe: a program that opened it to read would wait for ever.
        for (const char* command : {"build", "preview"}) {
            std::vector<std::string> args{command, "src"};
            if (command == std::string("build")) args.insert(args.end(), {"-o", "out"});
            const RunResult r = kelissue(args, work.path());
            EXPECT_EQ(r.status, 1) << command << " " << c.pipe;
            EXPECT_TRUE(contains(r.err, c.message)) << command;
        }
    }
}

TEST(StrangersFiles, TheManifestOfAFolderLiesInsideIt) {
    TempDir work;
    write_source(work / "elsewhere");
    kelissue::write_file(work / "elsewhere" / "a.txt", "text\n");
    fs::create_directories(work / "src");
    fs::create_symlink(work / "elsewhere" / "issue.toml", work / "src" / "issue.toml");
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err,
                         "src/issue.toml: cannot read the manifest: \"issue.toml\" leads "
                         "outside the source folder through a symbolic link"));
    // Named on the command line, it is read where it is, and names files beside the name.
    kelissue::write_file(work / "src" / "a.txt", "text\n");
    const RunResult named = kelissue({"build", "src/issue.toml", "-o", "out"}, work.path());
    EXPECT_EQ(named.status, 0) << named.err;
}

TEST(StrangersFiles, AnArticleIsReadNoFurtherThanItCanFit) {
    TempDir work;
    write_source(work / "src");
    // What a run costs with a small article, against which the huge ones are measured.
    kelissue::write_file(work / "src" / "a.txt", "text\n");
    const RunResult small = kelissue({"build", "src", "-o", "out"}, work.path());
    ASSERT_EQ(small.status, 0) << small.err;

    // Eight megabytes in one line, and in lines of twenty characters; a bell after them would be
    // a problem if it were read. They are written a piece at a time: the peak memory of a child
    // counts what it shared with its parent before it started the program.
    constexpr std::size_t kSize = 8 << 20;
    struct Case {
        const char* name;
        std::string piece;  // written over and over to make kSize bytes
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {"one line",
         std::string(4096, 'x'),
         {},
         "src/a.txt:1:80: line runs on past 632 bytes; an article line holds at most 79 characters "
         "(--wrap breaks long lines); the rest of the file was not read"},
        {"one line, wrapped",
         std::string(4096, 'x'),
         {"--wrap"},
         "src/a.txt:1:80: line runs on past 316000 bytes; even wrapped it would not fit into an "
         "article of 500 lines; the rest of the file was not read"},
        {"short lines",
         "a line of some text\n",
         {},
         "src/a.txt:501:1: article has more than 500 lines"},
    };
    for (const Case& c : cases) {
        {
            std::ofstream article(work / "src" / "a.txt", std::ios::binary);
            for (std::size_t written = 0; written < kSize; written += c.piece.size()) {
                article << c.piece;
            }
            article << "\n\a\n";
        }
        std::vector<std::string> args{"build", "src", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = kelissue(args, work.path());
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_TRUE(contains(r.err, c.message)) << c.name;
        EXPECT_FALSE(contains(r.err, "bell")) << c.name;
        // Holding the file whole would take more than its size.
        EXPECT_LT(r.peak_kib, small.peak_kib + long(kSize / 1024 * 3 / 4)) << c.name;
    }
}

TEST(StrangersFiles, AFileOfManyProblemsShowsAHundredAndCountsTheRest) {
    TempDir work;
    write_source(work / "src");
    std::string text;
    for (int i = 0; i < 130; ++i) text += "a bell\a and a dash \xE2\x80\x94\n";
    kelissue::write_file(work / "src" / "a.txt", text);
    const RunResult r = kelissue({"build", "src", "-o", "out"}, work.path());
    EXPECT_EQ(r.status, 1);
    // Each line has a warning and a problem: the first fifty lines show theirs.
    EXPECT_TRUE(contains(r.err, "src/a.txt:50:20: warning: character U+2014"));
    EXPECT_FALSE(contains(r.err, "src/a.txt:51:7: control character bell"));
    EXPECT_TRUE(contains(r.err,
                         "src/a.txt:51:20: and 80 more problems and 80 more warnings from "
                         "here on, not shown\n"));
    EXPECT_TRUE(contains(r.err, "not built (130 problems, 130 warnings)"));
}

}  // namespace
