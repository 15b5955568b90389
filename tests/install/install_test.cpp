// Installing: kelissue install putting the companions into an issue folder (and refusing to
// replace what is not its own), and `cmake --install` into a scratch prefix, whose reader reads
// its sample issue and whose kelissue takes the companions from the installed folders.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kelissue/companions.hpp"
#include "media/picture.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/install/commands.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::install_test {
namespace {

namespace fs = std::filesystem;
using kelprs::test::TempDir;
using namespace kelprs::e2e;

Outcome kelissue_install(const fs::path& kelissue, const fs::path& dir) {
    return run(quoted(kelissue) + " install " + quoted(dir));
}

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

constexpr const char* kPrograms[] = {"fst.bin", "rst.bin", "gal01.cns", "gal02.cns", "gal03.cns"};

// Everything a reader needs from the companions is in the folder: the programs runnable under
// their stored names, the special font, pictures the show can read for each show.
::testing::AssertionResult has_companions(const fs::path& dir) {
    for (const char* program : kPrograms) {
        const fs::path file = dir / program;
        if (!fs::is_regular_file(file)) return ::testing::AssertionFailure() << file << " missing";
        if ((fs::status(file).permissions() & fs::perms::owner_exec) == fs::perms::none)
            return ::testing::AssertionFailure() << file << " cannot be run";
    }
    if (!fs::is_regular_file(dir / "kelprs.psf"))
        return ::testing::AssertionFailure() << "no special font";
    for (const char* show : {"gal01", "gal02", "gal03"}) {
        const std::vector<std::string> pictures = show_pictures((dir / show).string());
        if (pictures.empty()) return ::testing::AssertionFailure() << "no pictures for " << show;
        for (const std::string& file : pictures) {
            const Picture p = read_picture(file);
            if (p.width != 320 || p.height != 200)
                return ::testing::AssertionFailure() << file << " does not read as 320x200";
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(KelissueInstall, PutsEverythingIntoANewFolderAndAgain) {
    TempDir scratch;
    const fs::path dir = scratch / "new" / "issue";
    Outcome first = kelissue_install(KELISSUE_EXE, dir);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(has_companions(dir));
    EXPECT_EQ(bytes_of(dir / "gal02.cns"), bytes_of(KELPRS_BUILD_DIR "/companions/kelgal"));
    EXPECT_TRUE(fs::is_regular_file(dir / kelissue::kCompanionList));
    // Where one file system holds both folders the programs are the built files under second
    // names, not copies; the pictures are copies, which the issue's author may change.
    struct stat built {
    }, put{}, picture{};
    ASSERT_EQ(::stat(KELPRS_BUILD_DIR "/companions/kelgal", &built), 0);
    ASSERT_EQ(::stat((dir / "gal02.cns").c_str(), &put), 0);
    ASSERT_EQ(::stat((dir / "gal01/01-title.png").c_str(), &picture), 0);
    if (built.st_dev == put.st_dev) {
        EXPECT_EQ(put.st_ino, built.st_ino);
    }
    EXPECT_EQ(picture.st_nlink, 1u);
    // Again over its own files, and over a show left under its runnable name.
    fs::rename(dir / "gal02.cns", dir / "gal02.exe");
    Outcome second = kelissue_install(KELISSUE_EXE, dir);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(has_companions(dir));
    EXPECT_FALSE(fs::exists(dir / "gal02.exe"));
    // No temporary name is left, also where a program was already the very file.
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(!name.starts_with('.') || name == kelissue::kCompanionList) << name;
    }
}

struct InTheWay {
    const char* name;
    const char* path;  // what is put there, and must be named in the message
    enum { other_bytes, link, folder } what;
    friend void PrintTo(const InTheWay& c, std::ostream* os) { *os << c.name; }
};

class Refuses : public ::testing::TestWithParam<InTheWay> {};

// Nothing at all is written when one thing in the way is not kelissue's: the message names it,
// and it stays as it was.
TEST_P(Refuses, WhatIsNotItsOwn) {
    const InTheWay& c = GetParam();
    TempDir scratch;
    const fs::path dir = scratch / "issue";
    fs::create_directories(dir / "gal01");
    const fs::path place = dir / c.path;
    switch (c.what) {
        case InTheWay::other_bytes:
            write_bytes(place, "the user's own file\n");
            break;
        case InTheWay::link:  // even to the very file kelissue would put there
            fs::create_symlink(KELPRS_BUILD_DIR "/companions/kelfst", place);
            break;
        case InTheWay::folder:
            fs::create_directory(place);
            break;
    }
    Outcome r = kelissue_install(KELISSUE_EXE, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(place.string() + ": in the way and not one of kelissue's own files"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("nothing was installed"), std::string::npos) << r.output;
    for (const char* program : kPrograms) {
        if (place.filename() != program) {
            EXPECT_FALSE(fs::exists(dir / program)) << program;
        }
    }
    if (place.filename() != kelissue::kCompanionList) {
        EXPECT_FALSE(fs::exists(dir / kelissue::kCompanionList));
    }
    if (c.what == InTheWay::other_bytes) {
        EXPECT_EQ(bytes_of(place), "the user's own file\n");
    }
    if (c.what == InTheWay::link) {
        EXPECT_TRUE(fs::is_symlink(place));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refuses,
    ::testing::Values(InTheWay{"AnotherProgram", "fst.bin", InTheWay::other_bytes},
                      InTheWay{"AFileUnderARunnableName", "gal03.exe", InTheWay::other_bytes},
                      InTheWay{"ALink", "fst.bin", InTheWay::link},
                      InTheWay{"AFolderForTheFont", "kelprs.psf", InTheWay::folder},
                      InTheWay{"AFileForAShowFolder", "gal02", InTheWay::other_bytes},
                      InTheWay{"AnotherList", ".kelissue-companions", InTheWay::folder}),
    [](const auto& info) { return std::string(info.param.name); });

// The peak resident memory of the largest program this test has run and waited for.
long children_peak_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// A file in the way is told from kelissue's own by reading it a piece at a time: a huge one
// costs no memory.
TEST(KelissueInstall, AHugeFileInTheWayIsNotHeldWhole) {
    TempDir scratch;
    const fs::path dir = scratch / "issue";
    fs::create_directories(dir);
    write_bytes(dir / "fst.bin", "the user's own file\n");
    ASSERT_EQ(kelissue_install(KELISSUE_EXE, dir).status, 1);
    const long small = children_peak_kib();
    constexpr std::uintmax_t kHuge = std::uintmax_t{64} << 20;
    fs::resize_file(dir / "fst.bin", kHuge);  // a sparse file: no disk taken
    const Outcome r = kelissue_install(KELISSUE_EXE, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("fst.bin: in the way"), std::string::npos) << r.output;
    EXPECT_LT(children_peak_kib(), small + long(kHuge / 1024 / 2));
}

std::string list_line(const std::string& bytes, const std::string& name) {
    TempDir t;
    write_bytes(t / "f", bytes);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  static_cast<unsigned long long>(kelissue::file_fingerprint(t / "f")));
    return std::string(hex) + " " + name + "\n";
}

// Files an earlier install wrote (older programs, a picture no longer shipped) are replaced or
// removed while unchanged; changed ones, the user's own, and anything the list names outside
// the show folders stay.
TEST(KelissueInstall, ReplacesItsOwnEarlierFilesOnly) {
    TempDir scratch;
    const fs::path dir = scratch / "issue";
    fs::create_directories(dir / "gal02");
    fs::create_directories(scratch / "elsewhere");
    write_bytes(dir / "fst.bin", "an older loader");
    write_bytes(dir / "gal02/00-dropped.png", "an older picture");
    write_bytes(dir / "gal02/00-edited.png", "edited since");
    write_bytes(dir / "gal02/my-own.png", "the issue's own");
    write_bytes(scratch / "elsewhere/x.png", "outside");
    write_bytes(dir / kelissue::kCompanionList,
                list_line("an older loader", "fst.bin") +
                    list_line("an older picture", "gal02/00-dropped.png") +
                    list_line("as installed", "gal02/00-edited.png") +
                    list_line("outside", "gal02/../../elsewhere/x.png") +
                    list_line("outside", "../elsewhere/x.png") + "not a line\n");
    Outcome r = kelissue_install(KELISSUE_EXE, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(bytes_of(dir / "fst.bin"), bytes_of(KELPRS_BUILD_DIR "/companions/kelfst"));
    // The second show has pictures of the issue's own, which it keeps without installed ones
    // among them; the other shows get theirs.
    EXPECT_FALSE(fs::exists(dir / "gal02/01-plasma.png"));
    EXPECT_TRUE(fs::exists(dir / "gal03/01-mandelbrot.png"));
    EXPECT_NE(r.output.find("the issue's own pictures stay in"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(dir / "gal02/00-dropped.png"));
    EXPECT_EQ(bytes_of(dir / "gal02/00-edited.png"), "edited since");
    EXPECT_EQ(bytes_of(dir / "gal02/my-own.png"), "the issue's own");
    EXPECT_EQ(bytes_of(scratch / "elsewhere/x.png"), "outside");
}

// Pictures that build put into a show's folder are the issue's own: install leaves them alone and
// puts none of its own beside them, and fills the other shows as ever.
TEST(KelissueInstall, LeavesTheIssuesOwnShowPicturesAlone) {
    TempDir scratch;
    const fs::path source = scratch / "src";
    fs::create_directories(source);
    const std::string picture =
        bytes_of(KELPRS_SOURCE_DIR "/companions/pictures/gal03/01-mandelbrot.png");
    write_bytes(source / "own.png", picture);
    write_bytes(source / "a.txt", "Text.\n");
    write_bytes(source / "issue.toml",
                "show1 = [\"own.png\"]\n[[section]]\nname = \"Front\"\n[[section.article]]\n"
                "title = \"Hello\"\nauthor = \"Ann\"\nfile = \"a.txt\"\n");
    const fs::path dir = scratch / "issue";
    ASSERT_EQ(run(quoted(KELISSUE_EXE) + " build " + quoted(source) + " -o " + quoted(dir)).status,
              0);
    for (int pass = 0; pass < 2; ++pass) {
        const Outcome r = kelissue_install(KELISSUE_EXE, dir);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("pictures of 2 shows are in " + dir.string() +
                                "; the issue's own pictures stay in gal01/"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(bytes_of(dir / "gal01/01.png"), picture);
        EXPECT_FALSE(fs::exists(dir / "gal01/01-title.png"));
        EXPECT_TRUE(fs::exists(dir / "gal02/01-plasma.png"));
    }
}

// One scratch prefix for the whole suite: `cmake --install` of this build into it.
class Installed : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir("kelprs-prefix");
        installed_ = run(quoted(KELPRS_CMAKE) + " --install " + quoted(KELPRS_BUILD_DIR) +
                         " --prefix " + quoted(prefix_->path()));
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(installed_.status, 0) << installed_.output; }
    static fs::path at(const char* relative) { return prefix_->path() / relative; }

    static inline TempDir* prefix_ = nullptr;
    static inline Outcome installed_;
};

TEST_F(Installed, EveryFileInItsPlace) {
    for (const char* file : {"bin/kelprs",
                             "bin/kelissue",
                             "libexec/kelprs/kelgal",
                             "libexec/kelprs/kelfst",
                             "libexec/kelprs/kelrst",
                             "share/kelprs/kelprs.psf",
                             "share/kelprs/pictures/gal01/01-title.png",
                             "share/kelprs/pictures/gal02/01-plasma.png",
                             "share/kelprs/pictures/gal03/01-mandelbrot.png",
                             "share/kelprs/sample/KELPRS.TBL",
                             "share/kelprs/sample/KELPRS.DAT",
                             "share/kelprs/sample/KELPRS.BIN",
                             "share/man/man1/kelprs.1.gz",
                             "share/man/man1/kelissue.1.gz",
                             "share/doc/kelprs/copyright",
                             "share/doc/kelprs/examples/sample/issue.toml",
                             "share/doc/kelprs/examples/sample/art/cover.bin",
                             "share/bash-completion/completions/kelprs",
                             "share/bash-completion/completions/kelissue",
                             "share/zsh/vendor-completions/_kelprs",
                             "share/zsh/vendor-completions/_kelissue",
                             "share/fish/vendor_completions.d/kelprs.fish",
                             "share/fish/vendor_completions.d/kelissue.fish"})
        EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
    // The example is the source alone, and builds.
    EXPECT_FALSE(fs::exists(at("share/doc/kelprs/examples/sample/CMakeLists.txt")));
    TempDir built;
    Outcome build =
        run(quoted(at("bin/kelissue")) + " build " +
            quoted(at("share/doc/kelprs/examples/sample")) + " -o " + quoted(built.path()));
    EXPECT_EQ(build.status, 0) << build.output;
    // The sample's companions lead to the installed ones.
    EXPECT_TRUE(has_companions(at("share/kelprs/sample")));
    EXPECT_TRUE(fs::equivalent(at("share/kelprs/sample/gal01.cns"), at("libexec/kelprs/kelgal")));
    Outcome check = run(quoted(at("bin/kelissue")) + " check " + quoted(at("share/kelprs/sample")));
    EXPECT_EQ(check.status, 0) << check.output;
    Outcome version = run(quoted(at("bin/kelprs")) + " --version");
    EXPECT_EQ(version.output, "kelprs " KELPRS_VERSION "\n");
}

// The programs are installed without symbols and without the compiler's .comment: the build
// folder keeps its own for debugging.
TEST_F(Installed, ProgramsAreStripped) {
    for (const char* program : {"bin/kelprs", "bin/kelissue", "libexec/kelprs/kelgal",
                                "libexec/kelprs/kelfst", "libexec/kelprs/kelrst"}) {
        Outcome sections = run("readelf -SW " + quoted(at(program)));
        ASSERT_EQ(sections.status, 0) << sections.output;
        for (const char* section : {" .symtab ", " .debug_info ", " .comment "})
            EXPECT_EQ(sections.output.find(section), std::string::npos) << program << section;
    }
}

// The manual pages name the folders of the prefix installed into, which the install chose.
TEST_F(Installed, ManualPagesNameThePrefix) {
    Outcome page = run("zcat " + quoted(at("share/man/man1/kelprs.1.gz")));
    EXPECT_NE(page.output.find(at("share/kelprs/sample").string()), std::string::npos);
    EXPECT_NE(page.output.find(at("share/doc/kelprs/examples/sample").string()), std::string::npos);
    EXPECT_EQ(page.output.find("/usr/local"), std::string::npos);
    page = run("zcat " + quoted(at("share/man/man1/kelissue.1.gz")));
    EXPECT_NE(page.output.find(at("libexec/kelprs").string()), std::string::npos);
    EXPECT_EQ(page.output.find("/usr/local"), std::string::npos);
}

TEST_F(Installed, ManualPagesRenderWithoutWarnings) {
    for (const char* page : {"share/man/man1/kelprs.1.gz", "share/man/man1/kelissue.1.gz"}) {
        Outcome r = run("MANWIDTH=80 man --warnings -l " + quoted(at(page)) + " >/dev/null");
        EXPECT_EQ(r.status, 0) << page;
        EXPECT_EQ(r.output, "") << page;
    }
}

// The installed kelissue takes the companions from the installed folders: a picture added
// there only reaches the issue through them.
TEST_F(Installed, KelissueInstallsFromTheInstalledFolders) {
    fs::copy_file(at("share/kelprs/pictures/gal01/01-title.png"),
                  at("share/kelprs/pictures/gal01/02-added.png"));
    TempDir scratch;
    Outcome r = kelissue_install(at("bin/kelissue"), scratch / "issue");
    fs::remove(at("share/kelprs/pictures/gal01/02-added.png"));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has_companions(scratch / "issue"));
    EXPECT_TRUE(fs::exists(scratch / "issue/gal01/02-added.png"));
    EXPECT_EQ(bytes_of(scratch / "issue/fst.bin"), bytes_of(at("libexec/kelprs/kelfst")));
}

// The installed sample is published as it lies, its shows with it: their pictures lie inside
// the sample's folder.
TEST_F(Installed, KelissuePublishesTheInstalledSample) {
    TempDir scratch;
    Outcome r = run(quoted(at("bin/kelissue")) + " web " + quoted(at("share/kelprs/sample")) +
                    " -o " + quoted(scratch / "site"));
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* page : {"index.html", "show-1.html", "show-2.html", "show-3.html"})
        EXPECT_TRUE(fs::is_regular_file(scratch / "site" / page)) << page;
}

// The installed reader, started elsewhere on the installed sample: its section menu, and the
// first picture show through the sample's links.
TEST_F(Installed, ReaderReadsTheInstalledSample) {
    TempDir elsewhere;
    PtyOptions opts;
    opts.argv = {at("bin/kelprs").string(), at("share/kelprs/sample").string()};
    opts.cwd = elsewhere.path();
    PtyTerminal t(opts);
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_TRUE(t.contains("Front Desk")) << t.screen_dump();
    t.press(Key::F3);
    ASSERT_TRUE(t.wait_until(shows_picture)) << t.screen_dump();
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for_section_menu(t)) << t.screen_dump();
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
    EXPECT_TRUE(fs::is_symlink(at("share/kelprs/sample/gal01.cns")));
}

}  // namespace
}  // namespace kelprs::install_test
