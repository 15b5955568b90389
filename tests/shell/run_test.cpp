// The whole run in-process: the programs it starts from the dialogue to the end, the normal
// end (font reset always, cursor back, screen cleared) and the fatal end for a missing table.
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "src/kelprs.hpp"
#include "tests/shell/scratch_folder.hpp"

namespace kelprs {
namespace {

struct RunCase {
    const char* name;
    bool table;                       // an empty section table in the folder
    std::vector<int> keys;            // bytes, or kExtendedKey | scan code
    std::vector<std::string> ran;     // the programs, in order
    std::optional<int> fatal_status;  // the fatal end's status, or a normal end
};

const std::vector<RunCase> kCases = {
    {"FontResetEvenWithoutSpecialFont", true, {'\r', '\r', 'n', 27}, {"./rst.com"}, {}},
    {"SpecialFontThenFontResetAtEnd", true, {'y', '\r', 'n', 27}, {"./fst.com", "./rst.com"}, {}},
    // The scan code of an extended key at the VGA question is the section menu's first key, a
    // plain byte there (61, not F3), so no picture show runs from it.
    {"ScanCodeAfterVgaIsPlainKeyInSectionMenu",
     true,
     {'\r', '\r', kExtendedKey | scan::F3, 27},
     {"./gal01.exe", "./rst.com"},
     {}},
    {"MissingTableEndsWithoutFontReset", false, {'\r', '\r', 'n'}, {}, kTableStatus},
};

class Run : public test::ScratchFolder, public testing::WithParamInterface<RunCase> {};

TEST_P(Run, ProgramsAndEnd) {
    const RunCase& c = GetParam();
    for (const char* name : {"fst.bin", "gal01.cns", "rst.bin"}) install({name});
    if (c.table) std::ofstream("KELPRS.TBL").flush();
    backend_->keys.assign(c.keys.begin(), c.keys.end());

    std::optional<int> fatal;
    try {
        EXPECT_EQ(kelprs_run(), 0);
    } catch (const ProgramExit& end) {
        fatal = end.status;
        EXPECT_EQ(end.message, kTableNotFound);
    }
    EXPECT_EQ(fatal, c.fatal_status);
    EXPECT_TRUE(backend_->keys.empty());

    std::vector<std::string> ran;
    for (const std::string& line : log()) ran.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(ran, c.ran);
    EXPECT_TRUE(console_model().cursor_visible);
    if (fatal) return;
    // The normal end leaves the whole screen as the window, cleared, the cursor top left.
    EXPECT_EQ(console_model().win, Rect{});
    for (int row = 1; row <= kScreenRows; ++row)
        EXPECT_EQ(dump_glyphs(console_model().cells, row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(console_model().cx, 1);
    EXPECT_EQ(console_model().cy, 1);
    EXPECT_EQ(backend_->shown, console_model().cells);
}

INSTANTIATE_TEST_SUITE_P(Table, Run, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs
