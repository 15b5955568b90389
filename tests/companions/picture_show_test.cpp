// The picture show run as the reader runs it, as ./gal0N.exe in an issue folder, in a
// pseudo-terminal read back through a terminal emulator.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "harness/pty_terminal.hpp"
#include "media/picture.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::test {
namespace {

namespace fs = std::filesystem;
using Rgb = std::array<std::uint8_t, 3>;

void write_png(const fs::path& file, unsigned width, unsigned height,
               const std::function<Rgb(unsigned, unsigned)>& colour) {
    std::vector<std::uint8_t> rgb;
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            Rgb c = colour(x, y);
            rgb.insert(rgb.end(), c.begin(), c.end());
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), 0, nullptr))
        << image.message;
}

// A bright picture with no black in it, so that every cell it covers stands out from the
// black around it.
void write_picture(const fs::path& file, unsigned width, unsigned height) {
    write_png(file, width, height, [&](unsigned x, unsigned y) {
        return Rgb{static_cast<std::uint8_t>(128 + 127 * x / width),
                   static_cast<std::uint8_t>(200 - 100 * y / height), 64};
    });
}

// An issue folder with the show program under its runnable name.
void install_show(const fs::path& issue, const std::string& runnable) {
    fs::copy_file(KELGAL_EXE, issue / runnable, fs::copy_options::overwrite_existing);
}

PtyOptions show_options(const fs::path& issue, const std::string& runnable, int rows = 25,
                        int cols = 80) {
    PtyOptions o;
    o.argv = {"./" + runnable};
    o.cwd = issue;
    o.rows = rows;
    o.cols = cols;
    return o;
}

// The cells a picture covers (1-based, inclusive), told from the black around it: in a direct
// colour terminal the picture's cells carry RGB colours, the surround the palette's black.
struct Box {
    int top = 0, left = 0, bottom = -1, right = -1;
    int rows() const { return bottom - top + 1; }
    int cols() const { return right - left + 1; }
    bool empty() const { return bottom < top; }
};

Box picture_box(const PtyTerminal& t) {
    Box b{t.rows() + 1, t.cols() + 1, 0, 0};
    for (int r = 1; r <= t.rows(); ++r) {
        for (int c = 1; c <= t.cols(); ++c) {
            ScreenCell cell = t.cell(r, c);
            bool picture =
                cell.bg == kOtherColour || (cell.glyph != " " && cell.fg == kOtherColour);
            if (!picture) continue;
            b.top = std::min(b.top, r);
            b.left = std::min(b.left, c);
            b.bottom = std::max(b.bottom, r);
            b.right = std::max(b.right, c);
        }
    }
    return b;
}

::testing::AssertionResult shows_picture(PtyTerminal& t, unsigned width, unsigned height) {
    bool drawn = t.wait_until([](const PtyTerminal& s) { return !picture_box(s).empty(); });
    t.settle();
    Box b = picture_box(t);
    if (!drawn || b.empty())
        return ::testing::AssertionFailure() << "no picture\n" << t.screen_dump();
    // Cells are twice as tall as wide: a picture w:h wide covers 2h*w/h columns for h rows.
    double want_cols = 2.0 * b.rows() * width / height;
    bool fills_a_side = b.cols() == t.cols() || b.rows() == t.rows();
    bool proportional = std::abs(b.cols() - want_cols) <= 2.0;
    bool centred = std::abs((b.left - 1) - (t.cols() - b.right)) <= 1 &&
                   std::abs((b.top - 1) - (t.rows() - b.bottom)) <= 1;
    if (fills_a_side && proportional && centred) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "picture " << width << "x" << height << " at rows " << b.top << "-" << b.bottom
           << ", columns " << b.left << "-" << b.right << " of " << t.rows() << "x" << t.cols();
}

// The terminal as the show found it: modes, main screen, cursor shown, nothing left on screen.
void expect_terminal_given_back(PtyTerminal& t) {
    EXPECT_EQ(t.modes(), t.initial_modes());
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_FALSE(t.alt_screen());
    for (const std::string& row : t.screen_text()) EXPECT_EQ(row, "") << t.screen_dump();
}

TEST(PictureShow, FitsThePictureToTheTerminalKeepingItsProportions) {
    struct Case {
        unsigned width, height;
        int rows, cols;
    };
    const Case cases[] = {
        {320, 200, 25, 80},   // exactly the screen
        {320, 200, 40, 120},  // a larger terminal: full width, rows to spare
        {320, 200, 60, 100},  // a tall terminal
        {200, 320, 25, 80},   // a portrait picture: full height
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        TempDir issue;
        install_show(issue.path(), "gal01.exe");
        write_picture(issue.path() / "gal01" / "a.png", c.width, c.height);
        PtyTerminal t(show_options(issue.path(), "gal01.exe", c.rows, c.cols));
        EXPECT_TRUE(shows_picture(t, c.width, c.height));
        if (c.rows == 25 && c.width == 320) {
            Box b = picture_box(t);
            EXPECT_EQ(b.rows(), 25);
            EXPECT_EQ(b.cols(), 80);
        }
        t.type("x");
        EXPECT_EQ(t.wait_exit(), (ExitStatus{0, 0}));
    }
}

TEST(PictureShow, KeysWalkThroughTheShowAndTheTerminalIsGivenBack) {
    TempDir issue;
    install_show(issue.path(), "gal02.exe");
    write_picture(issue.path() / "gal02" / "01.png", 320, 200);
    write_picture(issue.path() / "gal02" / "02.png", 200, 320);
    write_picture(issue.path() / "gal02" / "03.png", 320, 80);
    PtyTerminal t(show_options(issue.path(), "gal02.exe"));

    ASSERT_TRUE(shows_picture(t, 320, 200));
    EXPECT_TRUE(t.alt_screen());
    EXPECT_FALSE(t.cursor_visible());
    t.type("x");
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return picture_box(s).cols() < 40; }));
    EXPECT_TRUE(shows_picture(t, 200, 320));
    t.press(Key::Down);  // a key that comes as an escape sequence is not Esc
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return picture_box(s).rows() < 15; }));
    EXPECT_TRUE(shows_picture(t, 320, 80));
    EXPECT_TRUE(t.running());
    t.press(Key::Enter);  // the last picture's key ends the show
    EXPECT_EQ(t.wait_exit(), (ExitStatus{0, 0}));
    expect_terminal_given_back(t);
}

TEST(PictureShow, EscOrCtrlCEndsTheShowAtOnce) {
    for (Key key : {Key::Esc, Key::CtrlC}) {
        TempDir issue;
        install_show(issue.path(), "gal03.exe");
        write_picture(issue.path() / "gal03" / "01.png", 320, 200);
        write_picture(issue.path() / "gal03" / "02.png", 200, 320);
        PtyTerminal t(show_options(issue.path(), "gal03.exe"));
        ASSERT_TRUE(shows_picture(t, 320, 200));
        t.press(key);
        EXPECT_EQ(t.wait_exit(), (ExitStatus{0, 0}));
        expect_terminal_given_back(t);
    }
}

// SIGABRT too: an abort from inside a library (memory refused) gives the terminal back.
TEST(PictureShow, ASignalEndsTheShowWithTheTerminalGivenBack) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGABRT}) {
        SCOPED_TRACE(sig);
        TempDir issue;
        install_show(issue.path(), "gal01.exe");
        write_picture(issue.path() / "gal01" / "01.png", 320, 200);
        PtyTerminal t(show_options(issue.path(), "gal01.exe"));
        ASSERT_TRUE(shows_picture(t, 320, 200));
        t.send_signal(sig);
        EXPECT_EQ(t.wait_exit(), (ExitStatus{-1, sig}));
        expect_terminal_given_back(t);
    }
}

// A stranger's terminal may report any size: a window of 65535x65535 pixels, or answers of cells
// and a text area of 99999x99999 pixels and sixel images without limit. The show believes no
// cell larger than 64x128 pixels and draws no frame longer than 4096 pixels a side, so its memory
// stays small (before, such numbers asked for gigabytes, and terabytes ended the show with the
// terminal left raw), and the terminal is given back.
TEST(PictureShow, TheTerminalsNumbersDoNotSetItsMemory) {
    struct Case {
        const char* name;
        int x_pixels, y_pixels;
        std::string answer;
    };
    const Case cases[] = {
        {"window pixels", 65535, 65535, "\x1b[?1;0;1024S\x1b[?62;4c"},
        {"answers", 0, 0,
         "\x1b[6;99999;99999t\x1b[4;99999;99999t\x1b[?1;0;99999S\x1b[?2;0;99999;99999S"
         "\x1b[?62;4c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir issue;
        install_show(issue.path(), "gal01.exe");
        write_png(issue.path() / "gal01" / "01.png", 320, 200, [](unsigned x, unsigned y) {
            return Rgb{static_cast<std::uint8_t>(x < 160 ? 200 : 40),
                       static_cast<std::uint8_t>(y < 100 ? 180 : 60), 90};
        });
        PtyOptions o = show_options(issue.path(), "gal01.exe");
        o.x_pixels = c.x_pixels;
        o.y_pixels = c.y_pixels;
        o.answer_queries = false;
        PtyTerminal t(o);
        ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) {
            return s.output_since_mark().find("\x1b[c") != std::string::npos;
        })) << "the show asked nothing";
        t.write(c.answer);
        // The sixel image, whole: it ends with the string terminator, then the colours' reset.
        // (Some seconds for a frame this large; more under the sanitizers.)
        ASSERT_TRUE(t.wait_until(
            [](const PtyTerminal& s) {
                return s.output_since_mark().find("\x1b\\\x1b[0m") != std::string::npos;
            },
            120s))
            << t.output_since_mark().substr(0, 200);
        const std::optional<long> peak = t.peak_resident_kib();
        ASSERT_TRUE(peak);
        // The frame is 64 cells of 64 pixels by 24 of 128.
        EXPECT_NE(t.output_since_mark().find("\"1;1;4096;3072"), std::string::npos);
        std::printf("%s: peak resident memory %ld KiB\n", c.name, *peak);
        EXPECT_LT(*peak, 400 * 1024);
        t.press(Key::Esc);
        EXPECT_EQ(t.wait_exit(), (ExitStatus{0, 0}));
        expect_terminal_given_back(t);
    }
}

TEST(PictureShow, RedrawsWhenTheTerminalChangesSize) {
    TempDir issue;
    install_show(issue.path(), "gal01.exe");
    write_picture(issue.path() / "gal01" / "01.png", 320, 200);
    PtyTerminal t(show_options(issue.path(), "gal01.exe"));
    ASSERT_TRUE(shows_picture(t, 320, 200));
    t.resize(40, 120);
    ASSERT_TRUE(t.wait_until([](const PtyTerminal& s) { return picture_box(s).cols() == 120; }));
    EXPECT_TRUE(shows_picture(t, 320, 200));
    t.type(" ");
    EXPECT_EQ(t.wait_exit(), (ExitStatus{0, 0}));
}

// The Linux console: block glyphs that console fonts carry, its sixteen foreground and eight
// background colours (its default background is black), and no alternate screen (it has none).
TEST(PictureShow, OnTheLinuxConsoleUsesItsBlocksAndColours) {
    TempDir issue;
    install_show(issue.path(), "gal01.exe");
    write_png(issue.path() / "gal01" / "01.png", 320, 200, [](unsigned x, unsigned y) {
        return Rgb{static_cast<std::uint8_t>(x * 255 / 319), static_cast<std::uint8_t>(y),
                   static_cast<std::uint8_t>((x + y) % 256)};
    });
    PtyOptions o = show_options(issue.path(), "gal01.exe");
    o.env["TERM"] = "linux";
    PtyTerminal t(o);
    ASSERT_TRUE(
        t.wait_until([](const PtyTerminal& s) { return s.cell(13, 40).bg != kDefaultColour; }));
    t.settle();
    EXPECT_FALSE(t.alt_screen());
    const std::vector<std::string> blocks = {" ", "\u2580", "\u2584", "\u2588", "\u258C", "\u2590"};
    int coloured = 0;
    for (int r = 1; r <= 25; ++r) {
        for (int c = 1; c <= 80; ++c) {
            ScreenCell cell = t.cell(r, c);
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            EXPECT_NE(std::find(blocks.begin(), blocks.end(), cell.glyph), blocks.end())
                << cell.glyph;
            EXPECT_TRUE(cell.fg == kDefaultColour || (cell.fg >= 0 && cell.fg <= 15));
            EXPECT_TRUE(cell.bg == kDefaultColour || (cell.bg >= 0 && cell.bg <= 7)) << cell.bg;
            coloured += cell.bg > 0 || (cell.glyph != " " && cell.fg > 0);
        }
    }
    EXPECT_GT(coloured, 1000) << t.screen_dump();
    t.press(Key::Esc);
    EXPECT_EQ(t.wait_exit(), (ExitStatus{0, 0}));
    EXPECT_EQ(t.modes(), t.initial_modes());
    EXPECT_TRUE(t.cursor_visible());
}

// A show that cannot be shown ends at once with a line on standard error and leaves the
// terminal alone: same modes, cursor shown, nothing drawn but the message.
TEST(PictureShow, AShowThatCannotBeShownEndsAtOnceWithAMessage) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
        std::vector<std::string> args;
        const char* message;
    };
    auto truncated = [](const fs::path& issue) {
        write_picture(issue / "gal01" / "01.png", 320, 200);
        fs::resize_file(issue / "gal01" / "01.png", 120);
    };
    const std::vector<Case> cases = {
        {"no show folder", [](const fs::path&) {}, {}, "gal01: no pictures in ./gal01/"},
        {"empty show folder",
         [](const fs::path& i) { fs::create_directory(i / "gal01"); },
         {},
         "gal01: no pictures in ./gal01/"},
        {"truncated picture", truncated, {}, "damaged picture"},
        {"text named .png",
         [](const fs::path& i) {
             fs::create_directory(i / "gal01");
             std::ofstream(i / "gal01" / "01.png") << "not a picture\n";
         },
         {},
         "not a PNG picture"},
        {"second picture broken",
         [](const fs::path& i) {
             write_picture(i / "gal01" / "01.png", 320, 200);
             std::ofstream(i / "gal01" / "02.png") << "GIF89a";
         },
         {},
         "gal01: ./gal01/02.png: not a PNG picture"},
        {"named picture missing",
         [](const fs::path&) {},
         {"missing.png"},
         "gal01: missing.png: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir issue;
        install_show(issue.path(), "gal01.exe");
        c.setup(issue.path());
        PtyOptions o = show_options(issue.path(), "gal01.exe");
        o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
        PtyTerminal t(o);
        EXPECT_EQ(t.wait_exit(), (ExitStatus{1, 0}));
        std::vector<std::string> screen = t.screen_text();
        EXPECT_NE(screen[0].find(c.message), std::string::npos) << t.screen_dump();
        for (std::size_t r = 1; r < screen.size(); ++r) EXPECT_EQ(screen[r], "");
        EXPECT_EQ(t.modes(), t.initial_modes());
        EXPECT_TRUE(t.cursor_visible());
        EXPECT_FALSE(t.alt_screen());
    }
}

}  // namespace
}  // namespace kelprs::test
