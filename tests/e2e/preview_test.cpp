// kelissue preview: the source built into a private folder, the reader run on it in the terminal,
// the folder gone when the reader ends, and the reader's status passed on.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "harness/folder_watch.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::e2e {
namespace {

// A source of two sections; the second article's text holds a curly quote (a warning only).
void write_source(const fs::path& dir, bool broken = false) {
    fs::create_directories(dir / "texts");
    std::ofstream(dir / "issue.toml") << "[[section]]\nname = \"Harbour\"\n"
                                         "[[section.article]]\ntitle = \"Tides\"\n"
                                         "author = \"Ann\"\nfile = \"texts/tides.txt\"\n"
                                         "[[section]]\nname = \"Lanterns\"\n"
                                         "[[section.article]]\ntitle = \"Oil\"\n"
                                         "author = \"Bob\"\nfile = \"texts/oil.txt\"\n";
    std::ofstream(dir / "texts/tides.txt") << "The tide comes in twice a day.\n";
    std::ofstream(dir / "texts/oil.txt")
        << (broken ? "A line far too long: " + std::string(80, 'x') + "\n" : "Oil lamps.\n");
}

PtyOptions preview_options(const fs::path& source, const fs::path& tmp) {
    PtyOptions opts = reader_options(source);
    opts.argv = {KELISSUE_EXE, "preview", source.string()};
    opts.env["TMPDIR"] = tmp.string();
    return opts;
}

std::size_t entries(const fs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(Preview, ReadsTheSourceThenRemovesItsFolder) {
    test::TempDir source("kelprs-preview-source"), tmp("kelprs-preview-tmp");
    write_source(source.path());
    PtyTerminal t(preview_options(source.path(), tmp.path()));
    ASSERT_TRUE(reach_section_menu(t)) << t.screen_dump();
    EXPECT_EQ(cells_text(t, 7, 25, 12), "     Harbour");
    EXPECT_EQ(cells_text(t, 8, 25, 13), "     Lanterns");

    // While the reader runs, the issue lies in one private folder, with the companion programs.
    ASSERT_EQ(entries(tmp.path()), 1u);
    const fs::path folder = fs::directory_iterator(tmp.path())->path();
    EXPECT_EQ(folder.filename().string().substr(0, 17), "kelissue-preview-");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT", "fst.bin", "rst.bin", "gal01.cns"})
        EXPECT_TRUE(fs::exists(folder / name)) << name;

    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Tides")) << t.screen_dump();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("The tide comes in twice a day.")) << t.screen_dump();
    t.press(Key::Esc);
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for_section_menu(t)) << t.screen_dump();
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_EQ(entries(tmp.path()), 0u);
}

// An ending signal sent to kelissue reaches the reader, whose status kelissue gives back after
// removing the folder.
TEST(Preview, EndingSignalPassesToTheReader) {
    test::TempDir source("kelprs-preview-source"), tmp("kelprs-preview-tmp");
    write_source(source.path());
    PtyTerminal t(preview_options(source.path(), tmp.path()));
    ASSERT_TRUE(reach_section_menu(t)) << t.screen_dump();
    ::kill(t.pid(), SIGTERM);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(status->shell_status(), 128 + SIGTERM);
    EXPECT_TRUE(status->exited()) << "kelissue itself ends normally, with the reader's status";
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_EQ(entries(tmp.path()), 0u);
}

// SIGTERM while kelissue is still building the issue, before the reader is started (the moment
// its folder appears): it is not lost, the reader is never left running, and the folder goes.
TEST(Preview, EndingSignalBeforeTheReaderStartsIsNotLost) {
    test::TempDir source("kelprs-preview-source"), tmp("kelprs-preview-tmp");
    write_source(source.path());
    PtyTerminal t(preview_options(source.path(), tmp.path()));
    ASSERT_TRUE(test::wait_in_folder(
        tmp.path(), [&] { return entries(tmp.path()) > 0; }, 10s))
        << t.screen_dump();
    ::kill(t.pid(), SIGTERM);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{128 + SIGTERM, 0}));
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_EQ(entries(tmp.path()), 0u);
}

TEST(Preview, SourceWithProblemsStartsNoReader) {
    test::TempDir source("kelprs-preview-source"), tmp("kelprs-preview-tmp");
    write_source(source.path(), true);
    PtyTerminal t(preview_options(source.path(), tmp.path()));
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{1, 0}));
    EXPECT_TRUE(t.contains("texts/oil.txt:1:80: line is 101 characters")) << t.screen_dump();
    EXPECT_TRUE(t.contains("kelissue: the issue was not built (1 problem)")) << t.screen_dump();
    EXPECT_FALSE(t.contains("Use Special Font"));
    EXPECT_EQ(entries(tmp.path()), 0u);
}

}  // namespace
}  // namespace kelprs::e2e
