// The picture shows started from the reader: the first one after the start-up questions, the
// three from the section menu's F3-F5, each drawn in the terminal and followed by the reader's
// screen as it was, with the companion programs back under their stored names.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::e2e {
namespace {

// What a user sees: glyph and background of every cell, foreground where there is a glyph (a
// blank's foreground, left by whichever colour cleared it, cannot be seen).
CellGrid visible(CellGrid grid) {
    for (auto& row : grid)
        for (auto& cell : row)
            if (cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF)
                cell.attr = static_cast<std::uint8_t>(cell.attr & 0xF0);
    return grid;
}

TEST(PictureShows, FirstShowBeforeTheFrame) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kColoursPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kVgaPrompt));
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_until(shows_picture)) << t.screen_dump();
    // Renamed to its runnable name while it runs, except where the reader runs as root (the
    // KeptFolders tests below).
    const bool renamed = ::geteuid() != 0;
    EXPECT_EQ(fs::exists(dir.path() / "gal01.cns"), !renamed);
    EXPECT_EQ(fs::exists(dir.path() / "gal01.exe"), renamed);
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for_section_menu(t)) << t.screen_dump();
    EXPECT_TRUE(stored_names_back(dir));
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
    EXPECT_TRUE(stored_names_back(dir));
}

// With the special font chosen (the font programs do nothing outside a Linux console), each of
// F3, F4 and F5 shows its pictures; afterwards the header bar, the menu and its highlight on the
// first section are back cell for cell.
TEST(PictureShows, FunctionKeysInTheSectionMenu) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t, true));
    const CellGrid menu = visible(t.to_cell_grid());

    for (Key key : {Key::F3, Key::F4, Key::F5}) {
        t.press(Key::Down);  // the highlight leaves the first section before the show
        ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return s.cell(8, 40).bg == 1; }))
            << t.screen_dump();
        t.press(key);
        ASSERT_TRUE(through_the_show(t)) << t.screen_dump();
        EXPECT_TRUE(same_screen(menu, visible(t.to_cell_grid()))) << t.screen_dump();
        EXPECT_FALSE(t.cursor_visible());
        EXPECT_TRUE(stored_names_back(dir));
    }
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
    EXPECT_TRUE(stored_names_back(dir));
}

// Who runs the reader in whose folder, and whether a show renames anything there: never as root
// (whoever owns the folder) nor in a folder of the system's (owned by root, here one that every
// user may write), as any other user in their own folder. Where nothing was renamed, a reader
// killed mid-show leaves the folder as it was.
struct KeptCase {
    const char* name;
    bool reader_root;
    bool folder_root;
    bool renamed;
    friend void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }
};

class KeptFolders : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptFolders, RenameOnlyInAUsersOwnFolder) {
    const KeptCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the reader as root and as nobody";
    constexpr uid_t kNobody = 65534;
    IssueDir dir;
    dir.write_tiny_issue();
    // The stand-in show lists the folder it runs in, then waits for a line from the terminal.
    const fs::path log = dir.path().parent_path() / (dir.path().filename().string() + ".log");
    std::ofstream(dir.path() / "gal01.cns")
        << "#!/bin/sh\nls > '" << log.string() << "'\necho show running\nread line\n";
    std::ofstream(log).flush();
    fs::permissions(log, fs::perms(0666));
    fs::permissions(dir.path() / "gal01.cns", fs::perms(0755));
    fs::permissions(dir.path(), fs::perms(0777));
    const uid_t owner = c.folder_root ? 0 : kNobody;
    for (const fs::path& p : {dir.path(), dir.path() / "gal01.cns", dir.path() / "KELPRS.TBL",
                              dir.path() / "KELPRS.DAT"})
        ASSERT_EQ(::chown(p.c_str(), owner, owner), 0);

    PtyOptions opts = reader_options(dir.path());
    if (!c.reader_root)
        opts.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELPRS_EXE};
    PtyTerminal t(opts);
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    t.write("\r\r\r");
    ASSERT_TRUE(t.wait_for_text("show running")) << t.screen_dump();
    std::ifstream in(log);
    const std::string listing((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(listing, c.renamed ? "KELPRS.DAT\nKELPRS.TBL\ngal01.exe\n"
                                 : "KELPRS.DAT\nKELPRS.TBL\ngal01.cns\n");
    if (c.renamed) return;
    t.send_signal(SIGKILL);
    ASSERT_TRUE(t.wait_exit());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"KELPRS.DAT", "KELPRS.TBL", "gal01.cns"}));
    fs::remove(log);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, KeptFolders,
                         ::testing::Values(KeptCase{"RootInAUsersFolder", true, false, false},
                                           KeptCase{"UserInTheSystemsFolder", false, true, false},
                                           KeptCase{"UserInOwnFolder", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs::e2e
