// What a stranger's terminal may send the reader and tell it: bytes that are no character of
// the locale, window sizes no screen has, a pasted megabyte, escape codes in the terminal's type.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.hpp"
#include "tests/serving/cp437_screen.hpp"

namespace kelprs::e2e {
namespace {

using serving::cp437_shows;
using serving::reach_cp437_section_menu;

PtyOptions reader_with(const IssueDir& dir, const std::vector<std::string>& options) {
    PtyOptions opts = reader_options(dir.path());
    opts.argv.insert(opts.argv.end(), options.begin(), options.end());
    return opts;
}

// A terminal that sends code page 437 or Latin-1 bytes ("ä" is 0x84 in code page 437, 0xE4 in
// Latin-1) to a reader in a UTF-8 locale: the bytes are passed over, the key after them acts,
// and the reader lives on. Under --charset cp437 they are the letters they stand for.
class EightBitBytes : public ::testing::TestWithParam<bool> {};

TEST_P(EightBitBytes, PassedOverAndTheNextKeyActs) {
    const bool cp437 = GetParam();
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(
        dir, cp437 ? std::vector<std::string>{"--charset", "cp437"} : std::vector<std::string>{}));
    if (cp437)
        ASSERT_TRUE(reach_cp437_section_menu(t)) << t.screen_dump();
    else
        ASSERT_TRUE(reach_section_menu(t));
    // Down moves the highlight to "Sports", whose article menu lists "Goal".
    for (std::string_view bytes : {"\x84\x94", "\xE4", "\xC3", "\x84"}) {
        t.write(bytes);
        ASSERT_TRUE(wait_keys_dropped(t));
    }
    t.write("\x84\x94" + t.key_bytes(Key::Down));
    ASSERT_TRUE(wait_keys_dropped(t));
    t.mark();
    t.press(Key::Enter);
    if (cp437)
        EXPECT_TRUE(t.wait_until(cp437_shows("Goal"))) << t.output_since_mark();
    else
        EXPECT_TRUE(t.wait_for_text("Goal")) << t.screen_dump();
    ASSERT_TRUE(t.running());
    t.write("\x1b\xE4\x1b");
    ASSERT_TRUE(wait_keys_dropped(t));
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, EightBitBytes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cp437" : "Utf8Locale"; });

// A window larger than any screen, as a stranger's client may report: the reader shows a notice
// of its own instead of the screen, curses never takes that size (the reader's memory does not
// grow with it), keys typed meanwhile do not act (but Esc and q, which end the reader as in a
// terminal too small), and the screen comes back once the window is a screen's size again. Started
// that large, and made that large in the menu.
TEST(HugeTerminal, NoticeInsteadOfTheScreenWithoutTheMemory) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions opts = reader_options(dir.path());
    opts.argv = {"/bin/sh", "-c", "stty rows 3000 cols 3000 && exec \"$0\"", KELPRS_EXE};
    PtyTerminal t(opts);
    ASSERT_TRUE(t.wait_for_text("at most 1000x1000") && t.settle()) << t.screen_dump();
    EXPECT_EQ(trimmed_row(t, 1),
              "kelprs can use a terminal of at most 1000x1000; this one is 3000x3000.");
    EXPECT_EQ(trimmed_row(t, 2),
              "Make the window smaller to go on, or press Esc or q to end kelprs.");
    const std::optional<long> started = t.peak_resident_kib();
    ASSERT_TRUE(started);
    t.type("y");  // would answer the font question
    ASSERT_TRUE(wait_keys_dropped(t));
    t.set_pty_size(25, 80);
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt)) << t.screen_dump();
    t.press(Key::Enter);
    t.press(Key::Enter);
    ASSERT_TRUE(wait_for_prompt(t, kVgaPrompt)) << t.screen_dump();
    t.type("n");
    ASSERT_TRUE(wait_for_section_menu(t));
    const CellGrid menu = t.to_cell_grid();

    for (auto [rows, cols] : {std::pair{65535, 65535}, std::pair{1001, 80}, std::pair{25, 4000}}) {
        t.set_pty_size(rows, cols);
        const std::string size = std::to_string(cols) + "x" + std::to_string(rows) + ".";
        ASSERT_TRUE(t.wait_for_text(size) && t.settle()) << t.screen_dump();
        t.press(Key::Enter);  // would open the section
        ASSERT_TRUE(wait_keys_dropped(t));
    }
    t.set_pty_size(25, 80);
    ASSERT_TRUE(wait_for_section_menu(t));
    EXPECT_EQ(t.to_cell_grid(), menu) << t.screen_dump();
    const std::optional<long> peak = t.peak_resident_kib();
    ASSERT_TRUE(peak);
    std::printf("peak resident memory: %ld KiB at the notice, %ld KiB in the end\n", *started,
                *peak);
    // Curses at 3000x3000 holds some 500 MiB; the notice costs nothing of the kind.
    EXPECT_LT(*peak - *started, 16 * 1024);
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

// A large paste of keys draws only the screen after the last key waiting: a few screens per
// thousand keys, however many arrive (before, every key drew its own screen, and 0.8 MB of "i "
// wrote 1.5 GB). Credits opened and closed, and the highlight moved, many thousand times.
TEST(Paste, ManyKeysDrawAFewScreens) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    t.mark();
    t.type("i");
    ASSERT_TRUE(t.wait_for_text("Credits") && t.settle()) << t.screen_dump();
    const std::uint64_t screen = t.bytes_since_mark();
    t.type(" ");
    ASSERT_TRUE(wait_for_section_menu(t));
    const CellGrid menu = t.to_cell_grid();

    constexpr std::size_t kPasted = 1 << 18;
    const std::string down = t.key_bytes(Key::Down);
    for (std::string unit : {std::string("i "), down + down}) {
        SCOPED_TRACE(unit == "i " ? "i and space" : "Down");
        std::string paste;
        while (paste.size() + unit.size() <= kPasted) paste += unit;
        const std::size_t keys = paste.size() / unit.size() * 2;
        t.mark();
        const auto start = std::chrono::steady_clock::now();
        // Written in pieces of whole keys: an Esc at the end of a piece, with the rest of its
        // sequence late on a loaded machine, would be a lone Esc that ends the reader.
        const std::size_t piece = (std::size_t{1} << 12) / unit.size() * unit.size();
        for (std::size_t at = 0; at < paste.size(); at += piece)
            t.write(std::string_view(paste).substr(at, piece));
        // A quarter of a megabyte of keys: on a loaded machine reading them takes longer than one
        // wait for the input queue allows, so the wait is renewed while the reader lives.
        bool read = false;
        for (int tries = 0; tries < 12 && !read && t.running(); ++tries) read = wait_keys_read(t);
        ASSERT_TRUE(read && t.settle(std::chrono::milliseconds(150), std::chrono::seconds(60)));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t written = t.bytes_since_mark();
        std::printf("%zu keys: %.2f s, %llu bytes written (one screen %llu)\n", keys, seconds,
                    static_cast<unsigned long long>(written),
                    static_cast<unsigned long long>(screen));
        EXPECT_LE(written, keys / 1000 * 3 * screen);
        EXPECT_EQ(t.to_cell_grid(), menu) << t.screen_dump();
    }
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
}

// The terminal's type comes from the user's side (over SSH, from the client): the messages name
// it through the safe display, so its escape codes show as text instead of acting.
TEST(TerminalType, EscapeCodesInItAreShownAsText) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions unknown = reader_options(dir.path());
    unknown.env["TERM"] = "\x1b]0;owned\x07nosuch";
    PtyTerminal u(unknown);
    auto status = u.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{1, 0}));
    EXPECT_EQ(trimmed_row(u, 1),
              "kelprs: the terminal type '\\x1B]0;owned\\x07nosuch' is not known to terminfo")
        << u.screen_dump();

    PtyOptions stand_in = reader_options(dir.path());
    stand_in.env["TERM"] = "xterm\x1b[7m-nosuch";
    PtyTerminal t(stand_in);
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::Esc);
    status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    std::string shown;
    for (int r = 1; r <= 25; ++r) shown += trimmed_row(t, r);
    EXPECT_NE(shown.find("'xterm\\x1B[7m-nosuch' is not known to terminfo; 'xterm-256color' "
                         "stood in for it"),
              std::string::npos)
        << t.screen_dump();
    for (int c = 1; c <= 80; ++c) EXPECT_FALSE(t.cell(1, c).reverse) << t.screen_dump();
}

// Mouse reports are read by the reader itself, not by curses: ncurses 6.4 keeps the numbers of
// an SGR report in nine places and writes as many as there are semicolons, so that a report
// with fifty of them overwrites its stack (and a client over SSH may send any). Such reports,
// and reports cut short or with numbers no screen has, are passed over; a click still opens.
TEST(MouseReports, CraftedOnesArePassedOverAndClicksStillWork) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    const CellGrid menu = t.to_cell_grid();
    for (const std::string& report :
         {"\x1b[<" + std::string(50, ';') + "9999M", "\x1b[<" + std::string(70, ';') + "1;1M",
          std::string("\x1b[<0;99999999999;99999999999M"), std::string("\x1b[<0;40"),
          std::string("\x1b[<64;-5;-5M"), std::string("\x1b[M\xff\xff\xff")}) {
        t.write(report);
        t.write("\x1b[<65;1;1m");  // a wheel release: no key, and the end of anything begun
        ASSERT_TRUE(wait_keys_dropped(t));
        ASSERT_TRUE(t.running()) << t.wait_exit().value_or(ExitStatus{});
        EXPECT_TRUE(t.to_cell_grid() == menu) << report.substr(1) << "\n" << t.screen_dump();
    }
    // A click on "Sports" (row 8 of the menu, its title from column 30) opens it.
    t.write("\x1b[<0;32;8M\x1b[<0;32;8m");
    EXPECT_TRUE(t.wait_for_text("Goal")) << t.screen_dump();
    t.write("\x1b\x1b");
    ASSERT_TRUE(t.wait_exit());
}

// Where the start of an old-style mouse report is a key of the terminal type (F1 of scoansi,
// "ESC [ M"), it stays that key.
TEST(MouseReports, AKeyWithTheSameStartStaysAKey) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions opts = reader_options(dir.path());
    opts.env["TERM"] = "scoansi";
    PtyTerminal t(opts);
    ASSERT_TRUE(reach_section_menu(t));
    t.write("\x1b[M");
    EXPECT_TRUE(t.wait_for_text("Credits")) << t.screen_dump();
    t.write(" \x1b");
    ASSERT_TRUE(t.wait_exit());
}

// An abort (std::terminate, or a library that gives up on memory) still gives the terminal back:
// the main screen, the cursor and the terminal's modes as they were.
TEST(Abort, TheTerminalIsGivenBack) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_options(dir.path()));
    ASSERT_TRUE(reach_section_menu(t));
    t.send_signal(SIGABRT);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGABRT);
    EXPECT_TRUE(terminal_restored(t));
}

}  // namespace
}  // namespace kelprs::e2e
