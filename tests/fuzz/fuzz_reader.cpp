// Fuzz target: the whole reader on the in-memory console, from the start-up dialogue on, with
// the input's issue files and keys, until the keys run out or a fatal end. No companion program
// can run (the folder holds only the issue files) and printing finds no spooler (PATH names an
// empty folder).
#include <spawn.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "console/console.hpp"
#include "console/memory_backend.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/screen/screen.hpp"
#include "src/search/search.hpp"
#include "tests/fuzz/fuzz_support.hpp"

// Printing looks for the spooler clients in PATH, which names an empty folder: posix_spawnp would
// start a process only for it to find nothing there. Here nothing is found at once, as there:
// "P" is common in fuzzed keys, and each press cost two processes, most of a run's time.
extern "C" int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*,
                            const posix_spawnattr_t*, char* const[], char* const[]) {
    return ENOENT;
}

namespace {

using namespace kelprs;
using kelprs::fuzz::require;

// A key byte of the input: 0xF0-0xFF are the extended keys, any other byte is typed as it is.
constexpr int kExtended[16] = {
    scan::F1,   scan::F2,   scan::F3,  scan::F4,   scan::F5,    scan::Up,  scan::Down, scan::PgUp,
    scan::PgDn, scan::Home, scan::End, scan::Left, scan::Right, scan::Ins, scan::Del,  scan::F10};

int key_of(unsigned char b) {
    return b >= 0xF0 ? kExtendedKey | kExtended[b - 0xF0] : b;
}

// Rows 1-2 as kel_header draws them.
const std::array<CellRow, 2>& header_rows() {
    static const std::array<CellRow, 2> rows = [] {
        console_open(std::make_unique<MemoryBackend>());
        kel_header();
        std::array<CellRow, 2> r{console_model().cells[0], console_model().cells[1]};
        console_close();
        return r;
    }();
    return rows;
}

// Checks at every showing of the screen while the frame is up (the cursor is hidden from the
// header bar's first drawing until the end) that nothing has drawn over the header bar, and
// that the window and the cursor lie on the screen.
class CheckingBackend : public MemoryBackend {
  public:
    void present(ConsoleModel& model) override {
        const Rect& w = model.win;
        require(w.left >= 1 && w.left <= w.right && w.right <= kScreenCols && w.top >= 1 &&
                    w.top <= w.bottom && w.bottom <= kScreenRows,
                "the window lies off the screen");
        require(
            model.cx >= 1 && model.cx <= kScreenCols && model.cy >= 1 && model.cy <= kScreenRows,
            "the cursor lies off the screen");
        if (!model.cursor_visible) check_header(model.cells);
        MemoryBackend::present(model);
    }

  private:
    // Rows 1-2 as last found right; only a change is compared cell by cell.
    std::array<CellRow, 2> seen_{};
    bool have_seen_ = false;

    void check_header(const CellGrid& cells) {
        if (have_seen_ && std::memcmp(cells.data(), seen_.data(), sizeof seen_) == 0) return;
        const auto& header = header_rows();
        for (std::size_t row = 0; row < 2; ++row)
            for (std::size_t col = 0; col < kScreenCols; ++col) {
                const Cell& got = cells[row][col];
                const Cell& want = header[row][col];
                // The foreground of a blank depends on the colour that cleared it.
                const bool same = got.ch == want.ch && attr_bg(got.attr) == attr_bg(want.attr) &&
                                  (got.ch == ' ' || got.attr == want.attr);
                require(same, "something was drawn over the header bar");
            }
        seen_ = {cells[0], cells[1]};
        have_seen_ = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelprs::fuzz::enter_scratch_folder();
    header_rows();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = kelprs::fuzz::split_input(data, size);
    kelprs::fuzz::write_issue(in);
    tablerecord.fill(SectionRecord{});
    tmp1 = SectionRecord{};
    data1.fill(ArticleLine{});
    cursel = 0;
    searchtext.clear();

    auto owned = std::make_unique<CheckingBackend>();
    CheckingBackend& backend = *owned;
    console_open(std::move(owned));
    for (char c : in.keys) backend.keys.push_back(key_of(static_cast<unsigned char>(c)));
    try {
        kelprs_run();
    } catch (const KeysExhausted&) {
    } catch (const ProgramExit& end) {
        // The only ends besides the normal one: an issue file that cannot be opened.
        require((end.status == kTableStatus && end.message == kTableNotFound) ||
                    (end.status == kDataStatus && end.message == kDataNotFound),
                "an end other than the two fatal ones");
    }
    console_close();
    return 0;
}
