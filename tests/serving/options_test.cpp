// The reader's options for serving, end to end in a pseudo-terminal: --idle-minutes ends a
// reader left alone as Esc in the section menu would, with its own status and the reason on
// standard error; --charset cp437 sends the glyphs as code page 437 bytes.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "src/screen/imagedata.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/serving/cp437_screen.hpp"

namespace kelprs::serving {
namespace {

using namespace kelprs::e2e;
using namespace std::chrono_literals;

PtyOptions reader_with(const IssueDir& dir, std::vector<std::string> options) {
    PtyOptions opts = reader_options(dir.path());
    opts.argv.insert(opts.argv.end(), options.begin(), options.end());
    return opts;
}

// 0.04 minutes is 2.4 seconds.
TEST(IdleMinutes, EndsAfterTheIdleTimeWithItsOwnStatus) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(dir, {"--idle-minutes", "0.04"}));
    ASSERT_TRUE(reach_section_menu(t));
    // Keys keep it going: each starts the idle time again. Time passing without a key is what is
    // tested, so the test lets it pass: a key every 0.8 s leaves 1.6 s for a key to reach a
    // reader on a loaded machine, and four of them outlast the idle time.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(800ms);
        t.press(i % 2 == 0 ? Key::Down : Key::Up);
        t.pump(0ms);
        ASSERT_TRUE(t.running()) << "ended " << i << " keys in";
    }
    EXPECT_GT(std::chrono::steady_clock::now() - start, 3000ms);
    auto status = t.wait_exit(5s);
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{3, 0}));
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_TRUE(t.contains("kelprs: ended after 0.04 minutes without a key")) << t.screen_dump();
}

// The idle time also runs during the start-up questions.
TEST(IdleMinutes, EndsDuringTheDialogue) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(dir, {"--idle-minutes=0.01"}));
    ASSERT_TRUE(wait_for_prompt(t, kFontPrompt));
    auto status = t.wait_exit(5s);
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(status->shell_status(), 3);
    EXPECT_TRUE(terminal_restored(t));
}

// Left alone in a picture show (the show has the keys then): the show is ended, the reader
// ends as above, and the companions are back under their stored names.
TEST(IdleMinutes, EndsDuringAPictureShow) {
    IssueDir dir;
    dir.write_tiny_issue();
    install_companions(dir);
    PtyTerminal t(reader_with(dir, {"--idle-minutes", "0.1"}));
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::F3);
    ASSERT_TRUE(t.wait_until(shows_picture)) << t.screen_dump();
    auto status = t.wait_exit(30s);
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{3, 0}));
    EXPECT_TRUE(terminal_restored(t));
    EXPECT_TRUE(t.contains("kelprs: ended after 0.1 minutes without a key")) << t.screen_dump();
    EXPECT_TRUE(stored_names_back(dir));
}

// Ctrl-S does not stop the reader's output (flow control is off while the reader runs, and it
// is a key like any other): the key after it acts, and the idle end comes as always, with the
// terminal's modes (flow control on) given back.
TEST(IdleMinutes, EndsAfterCtrlS) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(dir, {"--idle-minutes", "0.02"}));
    ASSERT_TRUE(reach_section_menu(t));
    t.write("\x13" + t.key_bytes(Key::Down) + "\r");
    EXPECT_TRUE(t.wait_for_text("Goal")) << t.screen_dump();
    auto status = t.wait_exit(10s);
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{3, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

// A Ctrl-S typed before the reader has set the terminal up (the terminal's flow control still
// on, which stops its output) does not hold it at its first write: the start-up questions come,
// the keys act, and the terminal's modes are given back at the end.
TEST(FlowControl, CtrlSTypedBeforeTheStartHoldsNothing) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(dir, {}));
    t.write("\x13");
    ASSERT_TRUE(reach_section_menu(t)) << t.screen_dump();
    t.press(Key::Esc);
    auto status = t.wait_exit(10s);
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

// A mouse report cut short (curses then reads the rest of it with a read that waits) does not
// hold the reader past its idle time.
TEST(IdleMinutes, EndsAfterAMouseReportCutShort) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(dir, {"--idle-minutes", "0.02"}));
    ASSERT_TRUE(reach_section_menu(t));
    t.write("\x1b[<0;12");
    auto status = t.wait_exit(10s);
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{3, 0}));
    EXPECT_TRUE(terminal_restored(t));
}

// Whether the process sleeps in a write: a write to a terminal whose buffers are full waits
// until the other side reads.
bool asleep_in_write(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream call(proc + "/syscall");
    long number = -1;
    if (!(call >> number) || number != SYS_write) return false;
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t state = text.rfind(") ");
    return state != std::string::npos && text.compare(state + 2, 1, "S") == 0;
}

// A terminal that stops reading (a client that no longer reads, its buffers full): the reader
// sleeps in a write that does not end, and the idle end comes all the same, with the terminal's
// modes given back. The output is made by changing the terminal's size, which redraws the whole
// screen, until the reader's write waits.
TEST(IdleMinutes, EndsWhenTheTerminalStopsReading) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyTerminal t(reader_with(dir, {"--idle-minutes", "0.02"}));
    ASSERT_TRUE(reach_section_menu(t));
    bool stuck = false;
    for (int i = 0; i < 500 && !stuck; ++i) {
        t.set_pty_size(30 + i % 2, 100);
        stuck = asleep_in_write(t.pid());
    }
    // The last redraws may still be under way.
    for (int i = 0; i < 1000 && !stuck; ++i) {
        std::this_thread::sleep_for(2ms);
        stuck = asleep_in_write(t.pid());
    }
    ASSERT_TRUE(stuck) << "the reader's output never had to wait";
    auto status = t.wait_exit_unread(20s);
    ASSERT_TRUE(status) << "the reader still waits";
    EXPECT_EQ(*status, (ExitStatus{3, 0}));
    EXPECT_EQ(t.modes(), t.initial_modes());
}

TEST(IdleMinutes, RefusesWhatIsNotATime) {
    IssueDir dir;
    dir.write_tiny_issue();
    for (const char* value : {"0", "-1", "abc", "nan", "inf", "1e9", ""}) {
        PtyTerminal t(reader_with(dir, {"--idle-minutes", value}));
        auto status = t.wait_exit(5s);
        ASSERT_TRUE(status) << value;
        EXPECT_EQ(status->shell_status(), 2) << value << "\n" << t.screen_dump();
        EXPECT_TRUE(t.contains("--idle-minutes")) << value << "\n" << t.screen_dump();
    }
}

TEST(Charset, RefusesOtherCharsets) {
    IssueDir dir;
    dir.write_tiny_issue();
    for (const char* value : {"latin1", "CP437x", ""}) {
        PtyTerminal t(reader_with(dir, {"--charset", value}));
        auto status = t.wait_exit(5s);
        ASSERT_TRUE(status) << value;
        EXPECT_EQ(status->shell_status(), 2) << value << "\n" << t.screen_dump();
    }
}

// The rows of the section menu as a code page 437 terminal shows them: the same cells as the
// normal run, and where the background picture shows whole, exactly the picture's bytes.
TEST(Charset, Cp437SendsThePicturesOwnBytes) {
    IssueDir dir;
    dir.write_tiny_issue();
    PtyOptions normal = reader_options(dir.path());
    normal.env["TERM"] = "ansi";
    PtyTerminal u(normal);
    ASSERT_TRUE(reach_section_menu(u));
    const CellGrid want = u.to_cell_grid();

    PtyOptions cp437 = reader_with(dir, {"--charset", "cp437"});
    cp437.env["TERM"] = "ansi";
    PtyTerminal t(cp437);
    ASSERT_TRUE(reach_cp437_section_menu(t)) << t.screen_dump();

    const std::string& wire = t.output_since_mark();
    EXPECT_EQ(wire.find("\xE2\x95"), std::string::npos) << "UTF-8 line drawing on the wire";
    Cp437Screen screen;
    screen.feed(wire);
    int picture_rows = 0;
    for (int row = 1; row <= 25; ++row) {
        // The picture's first row is the screen's row 4.
        std::string expected, pictured;
        for (int col = 1; col <= 80; ++col) {
            expected += static_cast<char>(want[row - 1][col - 1].ch);
            if (row >= 4)
                pictured += static_cast<char>(
                    IMAGEDATA[static_cast<std::size_t>(2 * ((row - 4) * 80 + col - 1))]);
        }
        std::string got = screen.row_text(row);
        // The ansi terminal scrolls when its bottom-right cell is written, so that one is left.
        if (row == 25) expected.back() = got.back() = pictured.back() = ' ';
        EXPECT_EQ(got, expected) << "row " << row;
        if (row >= 4 && expected == pictured) {
            ++picture_rows;
            EXPECT_EQ(got, pictured) << "row " << row;
        }
    }
    EXPECT_GE(picture_rows, 1);

    t.press(Key::Esc);
    auto status = t.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
}

// In a terminal larger than the screen (80x50, the screen centred from row 13) every cell of
// the screen is sent: only the terminal's own bottom-right cell would scroll it, and that is a
// margin's. The issue's picture has a letter in every cell, so that a cell left out shows: the
// same cells as the normal run's, the last one of the screen's row 13 included.
TEST(Charset, Cp437DrawsEveryCellOfACentredScreen) {
    IssueDir dir;
    dir.write_tiny_issue();
    {
        std::string picture;
        for (int cell = 0; cell < 80 * 25; ++cell)
            picture += {static_cast<char>('A' + cell % 26), 7};
        std::ofstream(dir.path() / "KELPRS.BIN", std::ios::binary) << picture;
    }
    PtyOptions normal = reader_options(dir.path());
    normal.env["TERM"] = "ansi";
    normal.rows = 50;
    PtyTerminal u(normal);
    ASSERT_TRUE(reach_section_menu(u));
    const CellGrid want = u.to_cell_grid(13, 1);

    PtyOptions cp437 = reader_with(dir, {"--charset", "cp437"});
    cp437.env["TERM"] = "ansi";
    cp437.rows = 50;
    PtyTerminal t(cp437);
    ASSERT_TRUE(reach_cp437_section_menu(t)) << t.screen_dump();
    Cp437Screen screen(50, 80);
    screen.feed(t.output_since_mark());
    for (int row = 1; row <= 25; ++row) {
        std::string expected;
        for (int col = 1; col <= 80; ++col)
            expected += static_cast<char>(want[row - 1][col - 1].ch);
        EXPECT_EQ(screen.row_text(12 + row), expected) << "row " << row;
    }
    t.press(Key::Esc);
    auto status = t.wait_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
}

}  // namespace
}  // namespace kelprs::serving
