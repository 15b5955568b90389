// The menus run in-process on the in-memory console, in a scratch folder of their own that holds
// the issue files of one test and stand-in picture shows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/memory_backend.hpp"
#include "kelissue/issue_writer.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/menus/menus.hpp"
#include "src/screen/imagedata.hpp"
#include "src/screen/screen.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::test {

namespace fs = std::filesystem;

inline std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
inline std::string spaces(int n) {
    return std::string(static_cast<std::size_t>(n), ' ');
}

// The header bar as kel_header draws it (the foreground of its blanks is not compared).
inline const std::vector<std::string> kHeaderGlyphs = {
    "The KEL Report #12                               1st Anniversary Issue          ",
    "F1 - Credits       F2 - Help          F3/F4/F5 - View VGA Screens               "};
inline const std::vector<std::string> kHeaderFg = {
    "FFFFFB99FFFFFFFFFF...............................FEEEEEEEEEEEEEEEEEEEE..........",
    "EEE99FFFFFFF.......EEE99FFFF..........EEEEEEEEE99FFFFFFFFFFFFFFFF..............."};

// Rows 1-3: the header bar and the title rule with a 17-character title.
inline ScreenPicture top_rows(std::string_view title) {
    return ScreenPicture{
        .left = 1,
        .top = 1,
        .glyphs = {kHeaderGlyphs[0], kHeaderGlyphs[1], "─" + std::string(title) + repeat("─", 62)},
        .fg = {kHeaderFg[0], kHeaderFg[1], "9" + repeat("F", 17) + repeat("9", 62)},
        .bg = {repeat("0", 80), repeat("0", 80), repeat("0", 80)}};
}

// The cell of the background picture shown at a screen position of the work area.
inline Cell picture_cell(int col, int row) {
    auto i = static_cast<std::size_t>(((row - 4) * 80 + (col - 1)) * 2);
    return Cell{IMAGEDATA[i], IMAGEDATA[i + 1]};
}

// The work area shows `centre` (a literal picture) and the background picture everywhere else.
inline ::testing::AssertionResult work_area_shows(const CellGrid& grid,
                                                  const ScreenPicture& centre) {
    auto result = screen_matches(grid, centre);
    if (!result) return result;
    const int width =
        centre.glyphs.empty()
            ? 0
            : static_cast<int>(screen_match_detail::decode_utf8(centre.glyphs[0]).size());
    const int height = static_cast<int>(centre.glyphs.size());
    std::string report;
    int differing = 0;
    for (int row = 4; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col) {
            if (col >= centre.left && col < centre.left + width && row >= centre.top &&
                row < centre.top + height)
                continue;
            if (grid[row - 1][col - 1] == picture_cell(col, row)) continue;
            if (++differing <= 5)
                report += "  column " + std::to_string(col) + " row " + std::to_string(row) +
                          " is not the picture's\n";
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " cells outside the centre differ from the picture:\n"
           << report;
}

// The blank centre of the picture, screen columns 20-60, rows 7-23, with a menu in it: the rows
// given, then blank ones.
inline ScreenPicture centre(std::vector<std::string> glyphs, std::vector<std::string> fg,
                            std::vector<std::string> bg) {
    while (glyphs.size() < 17) {
        glyphs.push_back(spaces(41));
        fg.push_back(repeat("F", 41));
        bg.push_back(repeat("0", 41));
    }
    return {.left = 20, .top = 7, .glyphs = glyphs, .fg = fg, .bg = bg};
}

// The text of a screen row from a column on.
inline std::string row_text(const CellGrid& grid, int row, int col = 1, int width = 80) {
    return region_glyphs(grid, col, row, width, 1)[0];
}

// The rows (7 on) whose cell at `col` is on blue, the highlight's background.
inline std::vector<int> rows_on_blue(const CellGrid& grid, int col) {
    std::vector<int> rows;
    for (int row = 7; row <= kScreenRows; ++row)
        if (attr_bg(grid[row - 1][col - 1].attr) == 1) rows.push_back(row);
    return rows;
}

// Scripted keys with actions between them: an action runs when the program asks for the key
// that follows it in the script (a table deleted while a menu shows, for instance).
class ScriptedBackend : public MemoryBackend {
  public:
    int read_key() override {
        while (!keys.empty() && keys.front() == kAction) {
            keys.pop_front();
            auto action = std::move(actions.front());
            actions.pop_front();
            action();
        }
        return MemoryBackend::read_key();
    }
    ScriptedBackend& then(std::function<void()> action) {
        keys.push_back(kAction);
        actions.push_back(std::move(action));
        return *this;
    }

  private:
    static constexpr int kAction = 0x10000;
    std::deque<std::function<void()>> actions;
};

// An extended key in a script: a zero, then the scan code.
constexpr int ext(int scan) {
    return kExtendedKey | scan;
}

inline void script(ScriptedBackend& b, const std::vector<int>& keys) {
    for (int k : keys) b.keys.push_back(k);
}

// How a run of a menu ended.
struct Ran {
    enum Kind { returned, waiting, ended } kind;  // waiting: for a key after the script ran out
    int status = 0;
    std::string message;
};
inline std::ostream& operator<<(std::ostream& os, const Ran& r) {
    static const char* names[] = {"returned", "waiting for a key", "ended"};
    os << names[r.kind];
    if (r.kind == Ran::ended) os << " with status " << r.status << " \"" << r.message << "\"";
    return os;
}

class MenuTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelprs-menus-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "issue");
        saved_ = fs::current_path();
        fs::current_path(root_ / "issue");
        auto scripted = std::make_unique<ScriptedBackend>();
        backend = scripted.get();
        console_open(std::move(scripted));
        idxname.fill('\0');
        datname.fill('\0');
        std::string_view("KELPRS.TBL").copy(idxname.data(), 10);
        std::string_view("KELPRS.DAT").copy(datname.data(), 10);
        fonton = 0;
        fcolor = 15;
        bcolor = 1;
        cursel = 0;
        tablerecord = {};
        // As the run leaves the screen before the section menu.
        _setcursortype(0);
        kel_header();
    }

    void TearDown() override {
        console_close();
        fs::current_path(saved_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static void write_issue(const std::vector<kelissue::Section>& sections) {
        kelissue::write_issue(".", kelissue::layout_issue(sections));
    }
    // Sections named `names`, each with one article.
    static void write_sections(const std::vector<std::string>& names) {
        std::vector<kelissue::Section> sections;
        for (const auto& name : names)
            sections.push_back({name, {{"Only article", "Ann", {"Text."}}}});
        write_issue(sections);
    }
    static void write_table(std::string_view bytes) { kelissue::write_file("KELPRS.TBL", bytes); }

    // Runs a menu on the scripted keys until it returns, waits for a key that is not there or
    // ends the program.
    static Ran run(const std::function<void()>& menu) {
        try {
            menu();
            return {Ran::returned, 0, {}};
        } catch (const KeysExhausted&) {
            return {Ran::waiting, 0, {}};
        } catch (const ProgramExit& e) {
            return {Ran::ended, e.status, e.message};
        }
    }
    static Ran run_sections() { return run(kel_articles); }

    // A stand-in companion program that appends "$0" to the log beside the issue folder.
    void install_stand_in(const std::string& stored_name) const {
        std::ofstream(stored_name) << "#!/bin/sh\necho \"$0\" >> '" << log_path().string() << "'\n";
        fs::permissions(stored_name, fs::perms(0755));
    }
    fs::path log_path() const { return root_ / "log"; }
    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(log_path());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The grid as the back end shows it now.
    const CellGrid& shown() {
        console_flush();
        return backend->shown;
    }
    // Fills rows 1-2 with a pattern that no screen draws, to see whether the header bar is drawn.
    static void scribble_header_rows() {
        for (int row = 1; row <= 2; ++row)
            for (auto& cell : console_model().cells[row - 1]) cell = Cell{'#', make_attr(6, 5)};
    }
    static bool header_rows_scribbled(const CellGrid& grid) {
        for (int row = 1; row <= 2; ++row)
            for (const auto& cell : grid[row - 1])
                if (cell != Cell{'#', make_attr(6, 5)}) return false;
        return true;
    }

    ScriptedBackend* backend = nullptr;
    fs::path root_, saved_;
};

}  // namespace kelprs::test
