// The real reader in a pseudo-terminal with malformed issues, and with companion programs that
// are killed while they run: each ends as it must, gives the terminal back, and leaves the
// companion programs under their stored names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kelissue/issue_writer.hpp"
#include "tests/e2e/e2e_support.hpp"

namespace kelprs::e2e {
namespace {

// The whole reader's end: status, terminal back, and the fatal line on the user's screen.
void expect_fatal_end(PtyTerminal& t, int code, std::string_view message) {
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{code, 0}));
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_TRUE(t.contains(message)) << t.screen_dump();
}

TEST(MalformedInATerminal, TableThatIsAFolder) {
    IssueDir dir;
    dir.write_tiny_issue();
    dir.remove("KELPRS.TBL");
    fs::create_directory(dir.path() / "KELPRS.TBL");
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    t.write("\r\rn");
    expect_fatal_end(t, 255, "ERROR: Article table not found");
}

// The files are there but the user may not read them (the reader runs as nobody: the
// superuser could read them all the same).
TEST(MalformedInATerminal, FilesWithoutReadPermission) {
    IssueDir dir;
    dir.write_tiny_issue();
    fs::permissions(dir.path(), fs::perms(0755));
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT"}) {
        SCOPED_TRACE(name);
        fs::permissions(dir.path() / name, fs::perms::none);
        PtyOptions opts = reader_options(dir.path());
        if (::geteuid() == 0)
            opts.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELPRS_EXE};
        PtyTerminal t(opts);
        ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
        t.write("\r\rn");
        if (std::string(name) == "KELPRS.TBL") {
            expect_fatal_end(t, 255, "ERROR: Article table not found");
        } else {
            ASSERT_TRUE(wait_for_section_menu(t));
            t.press(Key::Enter);
            ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
            t.press(Key::Enter);
            expect_fatal_end(t, 254, "ERROR: Article data not found");
        }
        fs::permissions(dir.path() / name, fs::perms(0644));
    }
}

// Lines holding bell, backspace, carriage return, 0xFF and "%n": the bell rings, every line
// stays on its row, the frame above the article stays, and Down then Up give the same screen.
TEST(MalformedInATerminal, LinesWithControlBytes) {
    IssueDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < 30; ++i) lines.push_back("line " + std::to_string(i));
    lines[0] = "bell\a!";
    lines[1] = "ab\bc";
    lines[2] = "abc\rX";
    lines[3] = "\xFF|\xFF";
    lines[4] = "100%n %s";
    lines[21] = "next\b\b\bN";
    kelissue::write_issue(
        dir.path(),
        kelissue::layout_issue(std::vector<kelissue::Section>{{"News", {{"Odd", "Ann", lines}}}}));
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    const int bells = t.bells();
    t.press(Key::Enter);
    ASSERT_TRUE(t.wait_for_text("Odd by Ann") && t.settle()) << t.screen_dump();
    EXPECT_EQ(t.bells(), bells + 1);

    auto expect_page = [&t](int top) {
        std::vector<std::string> shown;
        for (int i = 0; i < 30; ++i) shown.push_back("line " + std::to_string(i));
        shown[0] = "bell!";
        shown[1] = "ac";
        shown[2] = "Xbc";
        shown[4] = "100%n %s";
        shown[21] = "nNxt";
        EXPECT_EQ(trimmed_row(t, 1),
                  "The KEL Report #12                               "
                  "1st Anniversary Issue")
            << t.screen_dump();
        EXPECT_EQ(trimmed_row(t, 2),
                  "F1 - Credits       F2 - Help          F3/F4/F5 - View VGA "
                  "Screens")
            << t.screen_dump();
        EXPECT_EQ(cells_text(t, 3, 1, 13), "─Odd by Ann──");
        EXPECT_EQ(cells_text(t, 3, 80, 1), "─");
        for (int r = 0; r < 22; ++r) {
            std::string want = shown[static_cast<std::size_t>(top + r)];
            std::string got = trimmed_row(t, 4 + r);
            if (top + r == 3) {
                // The byte 0xFF is a blank, plain or no-break.
                EXPECT_TRUE(got == " |" || got == "\u00A0|\u00A0")
                    << "row " << 4 + r << ": " << got;
            } else {
                EXPECT_EQ(got, want) << "row " << 4 + r << "\n" << t.screen_dump();
            }
            EXPECT_EQ(t.bg_row(4 + r), std::string(80, '1')) << "row " << 4 + r;
        }
    };
    expect_page(0);
    t.press(Key::Down);
    ASSERT_TRUE(t.wait_for_text("line 22") && t.settle()) << t.screen_dump();
    expect_page(1);
    t.press(Key::Up);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return s.contains("bell!"); }));
    ASSERT_TRUE(t.settle());
    expect_page(0);
    t.write("\x1b\x1b\x1b");
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

// --- Companion programs killed while they run ---

// A stand-in picture show that notes its process number and then waits to be ended.
void install_waiting_show(const IssueDir& dir, const char* stored, const fs::path& pid_file) {
    const fs::path script = dir.path() / stored;
    std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pid_file.string() << "'\nexec sleep 30\n";
    fs::permissions(script, fs::perms(0755));
}

// Waits until the show has written its process number.
pid_t wait_for_show(PtyTerminal& t, const fs::path& pid_file) {
    pid_t pid = 0;
    t.wait_until(
        [&](const PtyTerminal&) {
            std::ifstream in(pid_file);
            return static_cast<bool>(in >> pid) && pid > 0;
        },
        5s);
    return pid;
}

// Whether a process of the reader's is gone, once the reader has ended: the reader reaps its
// child before it ends, so a show still there then (running, or a zombie awaiting someone else)
// was left behind.
bool process_gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST(CompanionKilled, ReaderCarriesOnWithTheStoredName) {
    IssueDir dir;
    dir.write_tiny_issue();
    const fs::path pid_file = dir.path() / "show.pid";
    install_waiting_show(dir, "gal02.cns", pid_file);
    PtyOptions opts = reader_options(dir.path());
    // Root renames nothing: the renames are seen with an ordinary user in a folder of their own.
    if (::geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        opts.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", KELPRS_EXE};
    }
    PtyTerminal t(opts);
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::F4);
    const pid_t show = wait_for_show(t, pid_file);
    ASSERT_GT(show, 0) << "the picture show did not start";
    EXPECT_TRUE(fs::exists(dir.path() / "gal02.exe"));
    EXPECT_FALSE(fs::exists(dir.path() / "gal02.cns"));

    ASSERT_EQ(::kill(show, SIGKILL), 0);
    ASSERT_TRUE(t.wait_until([&](const PtyTerminal&) {
        return fs::exists(dir.path() / "gal02.cns");
    })) << "the stored name did not come back";
    EXPECT_FALSE(fs::exists(dir.path() / "gal02.exe"));
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_TRUE(t.running());
    EXPECT_TRUE(t.contains("     News")) << t.screen_dump();

    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

TEST(CompanionKilled, ReaderEndedWhileTheShowRuns) {
    IssueDir dir;
    dir.write_tiny_issue();
    const fs::path pid_file = dir.path() / "show.pid";
    install_waiting_show(dir, "gal03.cns", pid_file);
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::F5);
    const pid_t show = wait_for_show(t, pid_file);
    ASSERT_GT(show, 0) << "the picture show did not start";

    const auto sent = std::chrono::steady_clock::now();
    t.send_signal(SIGTERM);
    auto status = t.wait_exit(1s);
    ASSERT_TRUE(status) << "still running a second after SIGTERM\n" << t.screen_dump();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
    EXPECT_EQ(status->shell_status(), 143) << *status;
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_TRUE(fs::exists(dir.path() / "gal03.cns"));
    EXPECT_FALSE(fs::exists(dir.path() / "gal03.exe"));
    EXPECT_TRUE(process_gone(show)) << "the picture show was left running";
}

}  // namespace
}  // namespace kelprs::e2e
