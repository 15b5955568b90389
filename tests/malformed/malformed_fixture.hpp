// The whole reader run in-process on the in-memory console, from the start-up dialogue on, in a
// folder of its own that holds one crafted pair of issue files: what it showed at every key it
// waited for, and how the run ended.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "console/console.hpp"
#include "console/memory_backend.hpp"
#include "kelissue/issue_writer.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/screen/screen.hpp"
#include "tests/support/screen_match.hpp"

namespace kelprs::malformed {

namespace fs = std::filesystem;
using test::region_glyphs;
using test::screen_matches;
using test::ScreenPicture;

// The answers that take the dialogue to the section menu: no special font, the default reading
// colours (white on blue), no picture show.
inline constexpr std::string_view kDialogue = "\r\rn";
inline constexpr int ext(int scan_code) {
    return kExtendedKey | scan_code;
}

// A memory back end that keeps the screen it showed at each key wait.
class RecordingBackend : public MemoryBackend {
  public:
    std::vector<CellGrid> waits;
    std::vector<int> bells_at;  // bells rung before each wait

    int read_key() override {
        waits.push_back(shown);
        bells_at.push_back(bells);
        return MemoryBackend::read_key();
    }
};

// How a run ended.
struct Outcome {
    enum Kind { normal_end, waiting, fatal_end } kind = waiting;
    int status = 0;
    std::string message;
    friend bool operator==(const Outcome&, const Outcome&) = default;
    friend void PrintTo(const Outcome& o, std::ostream* os) {
        const char* kinds[] = {"normal end", "waiting for a key", "fatal end"};
        *os << kinds[o.kind] << " status " << o.status << " message \"" << o.message << "\"";
    }
};
inline const Outcome kWaiting{Outcome::waiting, 0, ""};
inline const Outcome kNormalEnd{Outcome::normal_end, 0, ""};
inline const Outcome kTableFatal{Outcome::fatal_end, kTableStatus, std::string(kTableNotFound)};
inline const Outcome kDataFatal{Outcome::fatal_end, kDataStatus, std::string(kDataNotFound)};

// Rows 1-2 as kel_header draws them, on a console of their own: taken once, before a test
// opens its console.
inline const std::array<CellRow, 2>& header_rows() {
    static const std::array<CellRow, 2> rows = [] {
        console_open(std::make_unique<MemoryBackend>());
        kel_header();
        std::array<CellRow, 2> r{console_model().cells[0], console_model().cells[1]};
        console_close();
        return r;
    }();
    return rows;
}

// Two cells look the same: glyph and background, and the foreground where there is a glyph
// (that of a blank depends on the colour that cleared it, and cannot be seen).
inline bool looks_same(const Cell& a, const Cell& b) {
    if (a.ch != b.ch || attr_bg(a.attr) != attr_bg(b.attr)) return false;
    return a.ch == ' ' || a.attr == b.attr;
}

// Writes the two issue files of a case into its folder, as they stand.
struct IssueFiles {
    fs::path dir;
    void table(std::string_view bytes) const { kelissue::write_file(dir / "KELPRS.TBL", bytes); }
    void text(std::string_view bytes) const { kelissue::write_file(dir / "KELPRS.DAT", bytes); }
};

// The glyphs of `n` cells of a row from column `col`.
inline std::string cells_at(const CellGrid& grid, int col, int row, int n) {
    return region_glyphs(grid, col, row, n, 1).at(0);
}

inline std::string pad(std::string_view text, std::size_t width) {
    std::string out(text);
    out.resize(width, ' ');
    return out;
}

// A folder of its own made the current folder, PATH pointing into an empty folder (so that
// printing finds no spooler and no program outside the folder can run), a limit on the test's
// time, and fresh reader globals.
class MalformedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelprs-malformed-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        dir = root / "issue";
        fs::create_directory(dir);
        fs::create_directory(root / "empty");
        previous_dir = fs::current_path();
        fs::current_path(dir);
        if (const char* path = std::getenv("PATH")) previous_path = path;
        ::setenv("PATH", (root / "empty").c_str(), 1);
        tablerecord.fill(SectionRecord{});
        tmp1 = SectionRecord{};
        data1.fill(ArticleLine{});
        cursel = 0;
        header_rows();
        auto owned = std::make_unique<RecordingBackend>();
        backend = owned.get();
        console_open(std::move(owned));
        // A reader that hangs on a malformed file ends the test instead of holding up the run.
        ::alarm(60);
    }

    void TearDown() override {
        ::alarm(0);
        console_close();
        std::error_code ec;
        fs::current_path(previous_dir, ec);
        ::setenv("PATH", previous_path.c_str(), 1);
        for (const fs::path& folder : {root, dir})
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    IssueFiles files() const { return IssueFiles{dir}; }

    void keys(const std::vector<int>& codes) const {
        for (int code : codes) backend->keys.push_back(code);
    }

    // Runs the whole reader: the dialogue answered as kDialogue, then the given keys.
    Outcome run(const std::vector<int>& after_dialogue) {
        backend->keys.clear();
        backend->waits.clear();
        backend->bells_at.clear();
        backend->type(kDialogue);
        keys(after_dialogue);
        try {
            kelprs_run();
            return kNormalEnd;
        } catch (const KeysExhausted&) {
            return kWaiting;
        } catch (const ProgramExit& end) {
            return Outcome{Outcome::fatal_end, end.status, end.message};
        }
    }

    // The screen at key wait `i` counted from the first wait after the dialogue.
    const CellGrid& at_key(std::size_t i) const { return backend->waits.at(kDialogue.size() + i); }
    std::size_t key_waits() const { return backend->waits.size() - kDialogue.size(); }

    // What must hold at every key wait once the frame is up: the header bar as kel_header drew
    // it, and (unless a title moves the cursor) a title rule that runs from column 1 to column 80
    // in light blue.
    ::testing::AssertionResult frame_kept(bool title_rule = true) const {
        const auto& header = header_rows();
        for (std::size_t i = 0; i < key_waits(); ++i) {
            const CellGrid& grid = at_key(i);
            for (std::size_t row = 0; row < 2; ++row)
                for (std::size_t col = 0; col < 80; ++col)
                    if (!looks_same(grid[row][col], header[row][col]))
                        return ::testing::AssertionFailure()
                               << "row " << row + 1 << " at key " << i << ": "
                               << dump_glyphs(grid, static_cast<int>(row) + 1);
            if (!title_rule) continue;
            const Cell first = grid[2][0], last = grid[2][79];
            if (first != Cell{196, make_attr(9, 0)} || last != Cell{196, make_attr(9, 0)})
                return ::testing::AssertionFailure()
                       << "title rule at key " << i << ": " << dump_glyphs(grid, 3);
        }
        return ::testing::AssertionSuccess();
    }

    RecordingBackend* backend = nullptr;
    fs::path root, dir, previous_dir;
    std::string previous_path;
};

}  // namespace kelprs::malformed
