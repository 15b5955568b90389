// The reader on the Linux console of a real kernel, seen through the machine's screen: Debian's
// kernel booted in QEMU from an initramfs of the built programs and the sample issue (make_vm.sh),
// the reader started on tty1 with TERM=linux by the helper inside the machine (vm_agent.cpp),
// keys sent and screendumps taken through QMP. Each screendump is read cell by cell: the pixels of
// a cell must be the expected glyph of the expected font, in the VGA palette's colours.
//
// Two machines: the VGA text console at 80x25 (the font lives in the VGA's memory and QEMU draws
// the glyphs from there, 9 pixels wide) and the frame buffer console (vesafb at 640x480, fbcon
// drawing 8x16 glyphs; the reader's 80x25 centred in its 80x30). The default font is what the
// console has at boot, read by the helper before anything runs; the special font is ours.
//
// The screendumps of a run are kept in the build folder when a check fails (the failure names
// them) and removed when every check passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cp437.hpp"
#include "base/utf8.hpp"
#include "harness/qemu_machine.hpp"
#include "media/psf.hpp"

namespace kelprs::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Reading a screendump as cells.

// The console's sixteen colours as the VGA's DAC and fbcon's default palette have them.
constexpr std::array<std::array<int, 3>, 16> kPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};
constexpr int kAny = -1;      // an expected colour that is not compared
constexpr int kUnknown = -2;  // a pixel of no palette colour
constexpr int kGlyphRows = 16;

// The palette colour of a pixel (a frame buffer of fewer bits rounds the channels a little).
int colour_of(const std::uint8_t* p) {
    for (int i = 0; i < 16; ++i) {
        bool near = true;
        for (int c = 0; c < 3; ++c) near &= std::abs(p[c] - kPalette[i][c]) <= 12;
        if (near) return i;
    }
    return kUnknown;
}

// An 8x16 font: one byte a row, the leftmost pixel in the top bit.
struct Glyphs {
    std::string name;
    std::vector<std::array<std::uint8_t, kGlyphRows>> glyph;
};

Glyphs glyphs_of_psf(const std::string& path) {
    const PsfFont psf = read_psf_file(path);
    Glyphs g{"the special font", {}};
    if (psf.width != 8 || psf.height != kGlyphRows) return g;
    for (unsigned i = 0; i < psf.glyph_count; ++i) {
        std::array<std::uint8_t, kGlyphRows> rows{};
        std::copy_n(psf.glyph(i).begin(), kGlyphRows, rows.begin());
        g.glyph.push_back(rows);
    }
    return g;
}

// The helper's "FONT width height count hex" line.
Glyphs glyphs_of_agent(const std::string& line, std::string name) {
    std::istringstream in(line);
    std::string word, hex;
    unsigned width = 0, height = 0, count = 0;
    in >> word >> width >> height >> count >> hex;
    Glyphs g{std::move(name), {}};
    if (word != "FONT" || width != 8 || height != kGlyphRows || hex.size() != count * 32u) return g;
    for (unsigned i = 0; i < count; ++i) {
        std::array<std::uint8_t, kGlyphRows> rows{};
        for (int r = 0; r < kGlyphRows; ++r)
            rows[static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(
                std::stoi(hex.substr(i * 32u + static_cast<unsigned>(r) * 2u, 2), nullptr, 16));
        g.glyph.push_back(rows);
    }
    return g;
}

// Where the reader's 80x25 cells lie in a screendump.
struct Layout {
    int cell_width = 9;  // the VGA text mode's 9-dot cells, fbcon's 8
    int left = 0;        // pixels before column 1 and row 1
    int top = 0;
};

Layout layout_of(const Screendump& dump) {
    if (dump.width == 720 && dump.height == 400) return {};
    const int cols = dump.width / 8, rows = dump.height / kGlyphRows;
    return {8, std::max(0, (cols - 80) / 2) * 8, std::max(0, (rows - 25) / 2) * kGlyphRows};
}

// A screendump kept in a file, with the cells' layout.
struct Shot {
    Screendump dump;
    fs::path file;
    Layout layout;

    // The palette colours of a cell's pixels (row 1-25, column 1-80), 9 or 8 columns wide.
    std::array<std::array<int, 9>, kGlyphRows> cell(int col, int row) const {
        std::array<std::array<int, 9>, kGlyphRows> px{};
        for (int y = 0; y < kGlyphRows; ++y)
            for (int x = 0; x < layout.cell_width; ++x)
                px[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
                    colour_of(dump.pixel(layout.left + (col - 1) * layout.cell_width + x,
                                         layout.top + (row - 1) * kGlyphRows + y));
        return px;
    }
};

// A cell as expected: the code page 437 glyph (the font's slot) and its colours.
struct Expected {
    int col = 1;
    int row = 1;
    int glyph = ' ';
    int fg = kAny;
    int bg = kAny;
};

// Whether a cell shows `glyph` of `font` in fg on bg. The VGA text mode's ninth column is the
// background, or a copy of the eighth for the line-drawing glyphs.
bool cell_shows(const Shot& shot, const Glyphs& font, const Expected& e) {
    if (e.glyph < 0 || static_cast<std::size_t>(e.glyph) >= font.glyph.size()) return false;
    const auto px = shot.cell(e.col, e.row);
    const auto& rows = font.glyph[static_cast<std::size_t>(e.glyph)];
    int fg = e.fg, bg = e.bg;
    for (int y = 0; y < kGlyphRows; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = (rows[static_cast<std::size_t>(y)] >> (7 - x)) & 1;
            int& want = on ? fg : bg;
            const int got = px[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (got == kUnknown) return false;
            if (want == kAny) want = got;
            if (got != want) return false;
        }
    if (shot.layout.cell_width == 9) {
        for (int y = 0; y < kGlyphRows; ++y) {
            const int ninth = px[static_cast<std::size_t>(y)][8];
            if (ninth != px[static_cast<std::size_t>(y)][7] && (bg == kAny || ninth != bg))
                return false;
        }
    }
    return true;
}

// The glyph of `font` that a cell shows in two colours (or one: a blank), as well as the pixels
// tell; nullopt when it shows none.
std::optional<Expected> decode_cell(const Shot& shot, const Glyphs& font, int col, int row) {
    const auto px = shot.cell(col, row);
    std::set<int> colours;
    for (int y = 0; y < kGlyphRows; ++y)
        for (int x = 0; x < 8; ++x)
            colours.insert(px[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    if (colours.count(kUnknown)) return std::nullopt;
    if (colours.size() == 1) return Expected{col, row, ' ', kAny, *colours.begin()};
    if (colours.size() != 2) return std::nullopt;
    const int a = *colours.begin(), b = *colours.rbegin();
    for (int g = 0; g < static_cast<int>(font.glyph.size()); ++g)
        for (auto [fg, bg] : {std::pair{a, b}, std::pair{b, a}})
            if (cell_shows(shot, font, {col, row, g, fg, bg})) return Expected{col, row, g, fg, bg};
    return std::nullopt;
}

std::string hex_digit(int colour) {
    return colour < 0 ? std::string(".") : std::string(1, "0123456789ABCDEF"[colour]);
}

// What a cell shows, for failure messages: "'glyph' fg/bg", or why no glyph fits.
std::string describe_cell(const Shot& shot, const Glyphs& font, int col, int row) {
    if (std::optional<Expected> e = decode_cell(shot, font, col, row)) {
        std::string glyph;
        append_utf8(glyph, cp437_to_unicode(static_cast<std::uint8_t>(e->glyph)));
        return "'" + glyph + "' " + hex_digit(e->fg) + "/" + hex_digit(e->bg);
    }
    return "no glyph of " + font.name + " in two palette colours";
}

// The cells that do not show what is expected, one line each (at most `most`), empty when all do.
std::string differences(const Shot& shot, const Glyphs& font, const std::vector<Expected>& cells,
                        int most = 12) {
    std::string report;
    int count = 0;
    for (const Expected& e : cells) {
        if (cell_shows(shot, font, e)) continue;
        if (++count > most) continue;
        std::string glyph;
        append_utf8(glyph, cp437_to_unicode(static_cast<std::uint8_t>(e.glyph)));
        report += "  row " + std::to_string(e.row) + " column " + std::to_string(e.col) +
                  ": expected '" + glyph + "' " + hex_digit(e.fg) + "/" + hex_digit(e.bg) + " of " +
                  font.name + ", shows " + describe_cell(shot, font, e.col, e.row) + "\n";
    }
    if (count == 0) return {};
    return std::to_string(count) + " cells differ in " + shot.file.string() + ":\n" + report;
}

// One row of expected cells from its glyphs (UTF-8) and colours (a hex digit a cell, "." for
// any colour; a shorter colour string leaves the rest open).
std::vector<Expected> row_of(int row, int col, std::string_view glyphs, std::string_view fg = {},
                             std::string_view bg = {}) {
    std::vector<Expected> cells;
    auto digit = [](std::string_view s, std::size_t i) {
        if (i >= s.size() || s[i] == '.') return kAny;
        const char c = s[i];
        return c <= '9' ? c - '0' : c - 'A' + 10;
    };
    const std::u32string text = decode_utf8(glyphs);
    for (std::size_t i = 0; i < text.size(); ++i)
        cells.push_back({col + static_cast<int>(i), row, unicode_to_cp437(text[i]), digit(fg, i),
                         digit(bg, i)});
    return cells;
}

std::vector<Expected> operator+(std::vector<Expected> a, const std::vector<Expected>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------------------------
// The machine, booted once for all the checks of one console.

struct AgentState {
    std::string kbmode, mode, termios, cursor;
    int x = -1, y = -1;
};

std::optional<AgentState> parse_state(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word != "STATE") return std::nullopt;
    AgentState s;
    for (std::string field; in >> field;) {
        const auto eq = field.find('=');
        const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
        if (key == "kbmode") s.kbmode = value;
        if (key == "mode") s.mode = value;
        if (key == "termios") s.termios = value;
        if (key == "cursor") s.cursor = value;
        if (key == "at") std::sscanf(value.c_str(), "%d,%d", &s.x, &s.y);
    }
    return s;
}

// The VGA cursor: visible when bit 5 of its start line is clear and it starts above its end.
bool vga_cursor_visible(const std::string& cursor) {
    int start = 0, end = 0;
    if (std::sscanf(cursor.c_str(), "%d,%d", &start, &end) != 2) return false;
    return (start & 0x20) == 0 && (start & 0x1F) <= (end & 0x1F);
}

class ConsoleMachine {
  public:
    ConsoleMachine(const std::string& name, const std::string& append) {
        const fs::path vm_dir = KELPRS_VM_DIR;
        if (std::ifstream skip(vm_dir / "skip"); skip) {
            std::getline(skip, skip_);
            return;
        }
        scratch_ = vm_dir / ("run-" + name);
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
        QemuOptions opts;
        opts.kernel = vm_dir / "kernel" / "vmlinuz";
        opts.initrd = vm_dir / "initramfs.cpio";
        opts.append = append;
        opts.scratch = scratch_;
        opts.kvm_verdict = vm_dir / "kvm-does-not-boot";
        vm_ = std::make_unique<QemuMachine>(opts);
        // No QEMU that runs here is a reason to skip; a kernel or an initramfs that does not
        // come up is a failure.
        if (!vm_->started()) {
            skip_ = "no virtual machine could start: " + vm_->why();
            return;
        }
        if (!vm_->ready()) {
            failure_ = "the machine did not come up: " + vm_->why();
            return;
        }
        std::printf("console-vm %s: booted on %s in %.1f s\n", name.c_str(), vm_->accel().c_str(),
                    static_cast<double>(vm_->boot_time().count()) / 1000.0);
        boot_font_ = glyphs_of_agent(vm_->ask("font").value_or(""), "the default font");
        special_ = glyphs_of_psf(KELPRS_SPECIAL_FONT);
    }

    ~ConsoleMachine() {
        vm_.reset();
        // A run whose every check passed leaves nothing behind, unless its screendumps are
        // wanted (KELPRS_VM_KEEP_SHOTS=1, for scripts/console_screenshot.sh).
        const char* keep = std::getenv("KELPRS_VM_KEEP_SHOTS");
        if (!scratch_.empty() && !::testing::UnitTest::GetInstance()->Failed() &&
            !(keep && std::string_view(keep) == "1"))
            fs::remove_all(scratch_);
    }

    const std::string& skip_reason() const { return skip_; }
    const std::string& failure() const { return failure_; }
    QemuMachine& vm() { return *vm_; }
    const Glyphs& boot_font() const { return boot_font_; }
    const Glyphs& special() const { return special_; }

    Shot shot(const std::string& what) {
        const fs::path file = scratch_ / (std::to_string(++shots_) + "-" + what + ".ppm");
        Screendump dump = vm_->screendump(file);
        return {dump, file, layout_of(dump)};
    }

    // Screendumps until one shows `cells` in `font`; the last one, and whether it did.
    std::pair<Shot, bool> wait_for(const std::string& what, const Glyphs& font,
                                   const std::vector<Expected>& cells,
                                   std::chrono::seconds limit = 90s) {
        return wait_until(
            what, [&](const Shot& s) { return differences(s, font, cells).empty(); }, limit);
    }

    std::pair<Shot, bool> wait_until(const std::string& what,
                                     const std::function<bool(const Shot&)>& ok,
                                     std::chrono::seconds limit = 90s) {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const fs::path file = scratch_ / "latest.ppm";
            Screendump dump = vm_->screendump(file);
            Shot s{dump, file, layout_of(dump)};
            const bool good = !dump.empty() && ok(s);
            if (good || Clock::now() >= deadline) {
                // The one that answered is kept under its own name.
                s.file = scratch_ / (std::to_string(++shots_) + "-" + what + ".ppm");
                fs::rename(file, s.file);
                return {s, good};
            }
            // The guest draws in its own time; a screendump costs QEMU some of it.
            std::this_thread::sleep_for(50ms);
        }
    }

    AgentState state() {
        return parse_state(vm_->ask("state").value_or("")).value_or(AgentState{});
    }

  private:
    std::string skip_;
    std::string failure_;
    fs::path scratch_;
    std::unique_ptr<QemuMachine> vm_;
    Glyphs boot_font_;
    Glyphs special_;
    int shots_ = 0;
};

std::string g_skipped;  // why the group could not run, for main's exit status

// ---------------------------------------------------------------------------------------------
// What the reader shows, as literal cells.

const std::string kFontPrompt = "Use Special Font [N] ? ";
const std::string kColoursPrompt = "Use Default Colors For Reading [Y] ? ";
const std::string kVgaPrompt = "VGA [Y] ? ";

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// The dialogue's first rows in the console's light grey on black.
std::vector<Expected> dialogue_rows(int rows) {
    const std::string texts[] = {kFontPrompt, kColoursPrompt, kVgaPrompt};
    std::vector<Expected> cells;
    for (int r = 0; r < rows; ++r) {
        const std::string& t = texts[r];
        cells = cells + row_of(r + 1, 1, t, std::string(t.size(), '7'), std::string(t.size(), '0'));
    }
    return cells;
}

// The frame of the section menu on the sample issue: both header rows, the title rule, the
// highlight bar on the first section and the second section as a plain entry.
std::vector<Expected> section_menu_frame(bool utf8 = true) {
    const std::string rule = utf8 ? "─" : "-";
    return row_of(1, 1, "The KEL Report #12" + std::string(31, ' ') + "1st Anniversary Issue",
                  "FFFFFB99FFFFFFFFFF" + std::string(31, '.') + "FEEEEEEEEEEEEEEEEEEEE",
                  std::string(70, '0')) +
           row_of(2, 1, "F1 - Credits       F2 - Help          F3/F4/F5 - View VGA Screens",
                  "EEE99FFFFFFF" + std::string(7, '.') + "EEE99FFFF" + std::string(10, '.') +
                      "EEEEEEEEE99FFFFFFFFFFFFFFFF",
                  std::string(65, '0')) +
           row_of(3, 1, rule + "Section Selection" + repeat(rule, 62),
                  "9" + std::string(17, 'F') + std::string(62, '9'), std::string(80, '0')) +
           row_of(7, 25, "     Front Desk" + std::string(16, ' '), std::string(31, 'F'),
                  std::string(31, '1')) +
           row_of(8, 25, "     Features", std::string(13, 'F'), std::string(13, '0'));
}

// Cells the section menu writes over the picture (rows 7-10 from column 25).
bool under_menu(int row, int col) {
    static const int widths[] = {31, 13, 19, 21};
    return row >= 7 && row <= 10 && col >= 25 && col < 25 + widths[row - 7];
}

// Every cell of a picture (80x25 binary art) that the menu leaves alone. A blinking cell (bit 7
// of its attribute) is drawn by QEMU's VGA and by fbcon alike as the VGA does with blinking
// switched off: steady, on the bright form of its background.
std::vector<Expected> picture_cells(const char* file, int* blinking = nullptr) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Expected> cells;
    for (int row = 4; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const auto at = static_cast<std::size_t>(((row - 4) * 80 + col - 1) * 2);
            if (under_menu(row, col) || at + 1 >= bytes.size()) continue;
            const auto ch = static_cast<std::uint8_t>(bytes[at]);
            const auto attr = static_cast<std::uint8_t>(bytes[at + 1]);
            cells.push_back({col, row, ch, attr & 15, (attr >> 4) & 15});
            if (blinking && (attr & 0x80)) ++*blinking;
        }
    return cells;
}

// A cleared screen: black everywhere (the cursor's cell may show the cursor).
bool cleared(const Shot& s, const AgentState& st) {
    for (int y = 0; y < s.dump.height; ++y)
        for (int x = 0; x < s.dump.width; ++x) {
            if (colour_of(s.dump.pixel(x, y)) == 0) continue;
            const int col = (x - s.layout.left) / s.layout.cell_width + 1;
            const int row = (y - s.layout.top) / kGlyphRows + 1;
            // The cursor's cell, as the kernel counts from the screen's corner.
            const int cursor_col = st.x + 1 - s.layout.left / s.layout.cell_width;
            const int cursor_row = st.y + 1 - s.layout.top / kGlyphRows;
            if (col == cursor_col && row == cursor_row) continue;
            return false;
        }
    return true;
}

// Glyph g of the helper's chart: row 2 + g / 16, column 2 + 2 * (g % 16), grey on black.
std::vector<Expected> chart_cells(const Glyphs& font, const Layout& layout) {
    std::vector<Expected> cells;
    const int row0 = 2 - layout.top / kGlyphRows, col0 = 2 - layout.left / layout.cell_width;
    for (int g = 0; g < 256 && g < static_cast<int>(font.glyph.size()); ++g)
        cells.push_back({col0 + 2 * (g % 16), row0 + g / 16, g, 7, 0});
    return cells;
}

// How many of the 256 glyphs differ between two fonts.
int glyphs_differing(const Glyphs& a, const Glyphs& b) {
    int n = 0;
    for (std::size_t g = 0; g < 256 && g < a.glyph.size() && g < b.glyph.size(); ++g)
        n += a.glyph[g] != b.glyph[g];
    return n;
}

// ---------------------------------------------------------------------------------------------
// The steps shared by the checks.

// The kernel's messages go to the first serial port, not onto the screen under test; and an
// emulated machine on a busy host can miss the deadline of the kernel's timer check, which is not
// what is tested here.
constexpr std::string_view kKernelArgs = "console=ttyS0 quiet loglevel=3 no_timer_check panic=-1";

class ConsoleTest : public ::testing::Test {
  protected:
    static void boot(const std::string& name, const std::string& append) {
        machine_ = std::make_unique<ConsoleMachine>(name, append);
        if (!machine_->skip_reason().empty()) g_skipped = machine_->skip_reason();
    }
    static void TearDownTestSuite() { machine_.reset(); }

    void SetUp() override {
        if (!machine_->skip_reason().empty()) GTEST_SKIP() << machine_->skip_reason();
        ASSERT_EQ(machine_->failure(), "");
        ASSERT_FALSE(machine_->boot_font().glyph.empty()) << "the helper sent no font";
        ASSERT_FALSE(machine_->special().glyph.empty()) << "the special font is not 8x16";
        ASSERT_EQ(vm().ask("reset"), "RESET") << vm().why();
        before_ = machine_->state();
        ASSERT_FALSE(before_.termios.empty()) << "no state from the helper";
    }

    QemuMachine& vm() { return machine_->vm(); }
    ConsoleMachine& m() { return *machine_; }

    // The reader started on tty1, through the dialogue (the special font or not, default
    // colours, no picture show) to the section menu.
    void reach_section_menu(bool special_font, const std::string& locale = "C.UTF-8",
                            const std::string& folder = "/issue") {
        ASSERT_EQ(vm().ask("start " + locale + " " + folder).value_or("").rfind("STARTED", 0), 0u)
            << vm().why();
        ASSERT_TRUE(m().wait_for("dialogue", m().boot_font(), dialogue_rows(1)).second);
        ASSERT_TRUE(vm().type(special_font ? "y" : "n")) << vm().why();
        const Glyphs& font = special_font ? m().special() : m().boot_font();
        ASSERT_TRUE(m().wait_for("colours-question", font, dialogue_rows(2)).second);
        ASSERT_TRUE(vm().send({"ret"})) << vm().why();
        ASSERT_TRUE(m().wait_for("vga-question", font, dialogue_rows(3)).second);
        ASSERT_TRUE(vm().type("n")) << vm().why();
        auto [menu, shown] = m().wait_for("section-menu", font, section_menu_frame(locale != "C"));
        ASSERT_TRUE(shown) << differences(menu, font, section_menu_frame(locale != "C"));
    }

    // The reader gone with the given status, its screen cleared, the default font back in every
    // glyph, the keyboard mode, the terminal modes and the cursor as before it started.
    void expect_console_given_back(const std::string& end, const std::string& status) {
        EXPECT_EQ(vm().ask("wait", 60s), status) << vm().why();
        const AgentState after = m().state();
        auto [screen, clear] =
            m().wait_until(end + "-cleared", [&](const Shot& s) { return cleared(s, after); });
        EXPECT_TRUE(clear) << "the screen is not cleared after " << end << ": " << screen.file;
        EXPECT_EQ(after.kbmode, before_.kbmode) << "keyboard mode after " << end;
        EXPECT_EQ(after.mode, before_.mode) << "console mode after " << end;
        EXPECT_EQ(after.termios, before_.termios) << "terminal modes after " << end;
        EXPECT_EQ(after.cursor, before_.cursor) << "cursor shape after " << end;
        EXPECT_EQ(after.x, 0) << "cursor column after " << end;
        EXPECT_EQ(after.y, 0) << "cursor row after " << end;
        // The reader's console is free now: its own font, every glyph.
        expect_chart(m().boot_font(), end + "-chart", 1);
    }

    // Every glyph of the font of a console, shown on it by the helper, is `font`'s; then tty1
    // is in front again. The VGA has one font for all its consoles, fbcon one for each.
    void expect_chart(const Glyphs& font, const std::string& what, int console) {
        ASSERT_EQ(vm().ask("chart " + std::to_string(console)), "CHART") << vm().why();
        auto [chart, same] = m().wait_until(what, [&](const Shot& s) {
            return differences(s, font, chart_cells(font, s.layout)).empty();
        });
        EXPECT_TRUE(same) << differences(chart, font, chart_cells(font, chart.layout));
        if (console != 1) {
            ASSERT_EQ(vm().ask("tty 1"), "VT 1") << vm().why();
        }
    }

    static std::unique_ptr<ConsoleMachine> machine_;
    AgentState before_;
};

std::unique_ptr<ConsoleMachine> ConsoleTest::machine_;

// ---------------------------------------------------------------------------------------------
// The VGA text console, 80x25.

class TextMode : public ConsoleTest {
  protected:
    static void SetUpTestSuite() {
        // The BIOS's 80x25 text mode, which no graphics driver takes over.
        boot("TextMode", std::string(kKernelArgs) + " vga=normal nomodeset");
    }
};

// "Y" loads the special font: the dialogue's letters change to its glyphs where they differ
// from the default, and every glyph the console then has is the special font's. The frame is
// drawn in the console's colours with the special font's box and block glyphs, the cursor is
// hidden, and Esc gives the console back with the default font.
TEST_F(TextMode, SpecialFontFrameAndEscape) {
    // Before the answer, in the default font; these letters differ in the special one.
    ASSERT_EQ(vm().ask("start C.UTF-8").value_or("").rfind("STARTED", 0), 0u) << vm().why();
    auto [question, asked] = m().wait_for("font-question", m().boot_font(), dialogue_rows(1));
    ASSERT_TRUE(asked) << differences(question, m().boot_font(), dialogue_rows(1));
    EXPECT_FALSE(differences(question, m().special(), dialogue_rows(1)).empty())
        << "the special font draws the question as the default does";
    const int differing = glyphs_differing(m().special(), m().boot_font());
    std::printf("the special font differs from the default in %d of 256 glyphs\n", differing);
    EXPECT_GT(differing, 60);

    ASSERT_TRUE(vm().type("y"));
    auto [loaded, changed] = m().wait_for("special-font", m().special(), dialogue_rows(2));
    ASSERT_TRUE(changed) << differences(loaded, m().special(), dialogue_rows(2));
    expect_chart(m().special(), "special-chart", 2);
    // Back on tty1 the kernel draws the dialogue again, as it was.
    ASSERT_TRUE(m().wait_for("dialogue-again", m().special(), dialogue_rows(2)).second);

    ASSERT_TRUE(vm().send({"ret"}));
    ASSERT_TRUE(m().wait_for("vga-question", m().special(), dialogue_rows(3)).second);
    ASSERT_TRUE(vm().type("n"));
    auto [menu, shown] = m().wait_for("section-menu", m().special(), section_menu_frame());
    ASSERT_TRUE(shown) << differences(menu, m().special(), section_menu_frame());

    // The picture in the special font's glyphs, its blinking cells included.
    int blinking = 0;
    EXPECT_EQ(differences(menu, m().special(), picture_cells(KELPRS_SAMPLE_PICTURE, &blinking)),
              "");
    EXPECT_GT(blinking, 0);

    const AgentState in_menu = m().state();
    EXPECT_FALSE(vga_cursor_visible(in_menu.cursor)) << "cursor " << in_menu.cursor;
    EXPECT_TRUE(vga_cursor_visible(before_.cursor)) << "cursor " << before_.cursor;

    ASSERT_TRUE(vm().send({"esc"}));
    expect_console_given_back("esc", "EXIT 0");
}

// Ctrl-C and SIGTERM end the reader with the special font loaded: the same console comes back.
// Without a picture of the issue's own, the reader's built-in one: its blinking cells have a
// background to show the blink on.
TEST_F(TextMode, CtrlCGivesTheConsoleBack) {
    reach_section_menu(true, "C.UTF-8", "/issue-builtin");
    if (HasFatalFailure()) return;
    int blinking = 0;
    const std::vector<Expected> picture = picture_cells(KELPRS_BUILTIN_PICTURE, &blinking);
    EXPECT_GT(blinking, 0);
    const Shot menu = m().shot("builtin-picture");
    EXPECT_EQ(differences(menu, m().special(), picture), "");
    ASSERT_TRUE(vm().send({"ctrl", "c"}));
    expect_console_given_back("ctrl-c", "EXIT 130");
}

TEST_F(TextMode, SigtermGivesTheConsoleBack) {
    reach_section_menu(true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(vm().ask("signal 15"), "SENT");
    expect_console_given_back("sigterm", "EXIT 143");
}

// The first picture show in block symbols, then back to the section menu exactly as it was, the
// special font loaded again.
TEST_F(TextMode, PictureShowAndBack) {
    reach_section_menu(true);
    if (HasFatalFailure()) return;
    const Shot before = m().shot("menu-before-show");
    ASSERT_TRUE(vm().type("1"));
    // The show covers the screen: the header is gone, half the cells or more are lit, in eight
    // colours or more, every pixel one of the palette's.
    auto [show, shown] = m().wait_until("show", [&](const Shot& s) {
        std::set<int> colours;
        int lit = 0;
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; ++col) {
                bool any = false;
                for (const auto& line : s.cell(col, row))
                    for (int c : line) {
                        colours.insert(c);
                        any |= c != 0;
                    }
                lit += any;
            }
        return !cell_shows(s, m().special(), {1, 1, 'T', 15, 0}) && !colours.count(kUnknown) &&
               colours.size() >= 8 && lit >= 1000;
    });
    ASSERT_TRUE(shown) << "no picture show on the screen: " << show.file;
    // Drawn in text: every cell is a glyph of the special font (blocks, shades, blanks) in two of
    // the console's colours.
    std::string not_glyphs;
    std::set<int> glyphs;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            std::optional<Expected> cell = decode_cell(show, m().special(), col, row);
            if (cell)
                glyphs.insert(cell->glyph);
            else if (not_glyphs.size() < 200)
                not_glyphs += " " + std::to_string(row) + ":" + std::to_string(col);
        }
    EXPECT_EQ(not_glyphs, "") << "cells (row:column) of no glyph in " << show.file;
    EXPECT_GE(glyphs.size(), 3u) << "the show drew in blanks alone: " << show.file;
    ASSERT_TRUE(vm().send({"esc"}));
    auto [after, back] = m().wait_until(
        "menu-after-show", [&](const Shot& s) { return s.dump.rgb == before.dump.rgb; });
    EXPECT_TRUE(back) << "the section menu after the show differs from before it: " << before.file
                      << " and " << after.file << "\n"
                      << differences(after, m().special(),
                                     section_menu_frame() + picture_cells(KELPRS_SAMPLE_PICTURE));
    ASSERT_TRUE(vm().send({"esc"}));
    expect_console_given_back("esc-after-show", "EXIT 0");
}

// In the C locale the console shows the reader's plain ASCII stand-ins for the line drawing.
TEST_F(TextMode, CLocale) {
    reach_section_menu(false, "C");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(vm().send({"esc"}));
    expect_console_given_back("esc-c-locale", "EXIT 0");
}

// ---------------------------------------------------------------------------------------------
// The frame buffer console: vesafb at 640x480, fbcon's 80x30 cells.

class FrameBuffer : public ConsoleTest {
  protected:
    static void SetUpTestSuite() {
        // VESA's 640x480 in 24 bits: vesafb, with fbcon drawing the console.
        boot("FrameBuffer", std::string(kKernelArgs) + " vga=0x312");
    }
};

TEST_F(FrameBuffer, SpecialFontFrameAndEscape) {
    reach_section_menu(true);
    if (HasFatalFailure()) return;
    const Shot menu = m().shot("section-menu");
    EXPECT_EQ(differences(menu, m().special(), picture_cells(KELPRS_SAMPLE_PICTURE)), "");
    ASSERT_TRUE(vm().send({"esc"}));
    expect_console_given_back("esc", "EXIT 0");
}

// The built-in picture with its blinking cells, then SIGTERM.
TEST_F(FrameBuffer, SigtermGivesTheConsoleBack) {
    reach_section_menu(true, "C.UTF-8", "/issue-builtin");
    if (HasFatalFailure()) return;
    const Shot menu = m().shot("builtin-picture");
    EXPECT_EQ(differences(menu, m().special(), picture_cells(KELPRS_BUILTIN_PICTURE)), "");
    ASSERT_EQ(vm().ask("signal 15"), "SENT");
    expect_console_given_back("sigterm", "EXIT 143");
}

}  // namespace
}  // namespace kelprs::test

// Status 77 (skipped, for CTest) when no machine could start here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (status == 0 && !kelprs::test::g_skipped.empty()) {
        std::printf("SKIPPED: %s\n", kelprs::test::g_skipped.c_str());
        return 77;
    }
    return status;
}
