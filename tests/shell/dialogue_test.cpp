// The start-up dialogue with scripted keys: the prompts on the screen, the settings it keeps,
// and the companion programs it starts, in a folder of stand-ins.
#include <string>
#include <vector>

#include "src/kelprs.hpp"
#include "tests/shell/scratch_folder.hpp"

namespace kelprs {
namespace {

// A key of the script: typed bytes, or an extended key by its scan code.
struct Key {
    Key(const char* typed) : typed(typed) {}
    static Key extended(int code) {
        Key k("");
        k.scan = code;
        return k;
    }
    std::string typed;
    int scan = 0;
};

const std::string kFont = "Use Special Font [N] ?";
const std::string kColours = "Use Default Colors For Reading [Y] ?";
const std::string kFore = "Foreground Color : ";
const std::string kBack = "Background Color : ";
const std::string kVga = "VGA [Y] ?";
constexpr int kNoKey = -1;

struct DialogueCase {
    const char* name;
    std::vector<Key> keys;
    std::vector<std::string> screen;  // rows from row 1, right-trimmed; the rest stay blank
    int x, y;                         // the cursor at the end, or where the dialogue waits
    bool completes = true;            // false: it waits for a key the script does not give
    int fonton = 0, fcolor = 15, bcolor = 1;
    std::vector<std::string> ran = {};  // the programs, in order, as they saw themselves
    int next_key = kNoKey;              // what the next getch after the dialogue returns
};

const std::vector<DialogueCase> kCases = {
    {"EnterAtAllThree",
     {"\r\r\r"},
     {kFont, kColours, kVga},
     11,
     3,
     true,
     0,
     15,
     1,
     {"./gal01.exe"}},
    {"FontYesVgaNo", {"Y\rn"}, {kFont, kColours, kVga}, 11, 3, true, 1, 15, 1, {"./fst.com"}},
    {"FontYesVgaEnter",
     {"y\r\r"},
     {kFont, kColours, kVga},
     11,
     3,
     true,
     1,
     15,
     1,
     {"./fst.com", "./gal01.exe", "./fst.com"}},
    {"OtherKeysAnswerNo", {"jyN"}, {kFont, kColours, kVga}, 11, 3, true, 0, 15, 1},
    {"ColoursInRange",
     {"nn15\r7\rn"},
     {kFont, kColours, kFore + "15", kBack + "7", "", kVga},
     11,
     6,
     true,
     0,
     15,
     7},
    {"ColoursJustOutOfRange",
     {"nN16\r8\rn"},
     {kFont, kColours, kFore + "16", kBack + "8", "", kVga},
     11,
     6,
     true,
     0,
     15,
     1},
    {"NegativeColoursGiveDefaults",
     {"nn-1\r-3\rn"},
     {kFont, kColours, kFore + "-1", kBack + "-3", "", kVga},
     11,
     6,
     true,
     0,
     15,
     1},
    {"ZeroIsBlack",
     {"nn0\r0\rn"},
     {kFont, kColours, kFore + "0", kBack + "0", "", kVga},
     11,
     6,
     true,
     0,
     0,
     0},
    {"NumbersKeepLow16Bits",
     {"nn65539\r65543\rn"},
     {kFont, kColours, kFore + "65539", kBack + "65543", "", kVga},
     11,
     6,
     true,
     0,
     3,
     7},
    {"BothNumbersOnOneLine",
     {"nn14 2\rn"},
     {kFont, kColours, kFore + "14 2", "Background Color :", kVga},
     11,
     5,
     true,
     0,
     14,
     2},
    {"NotANumberGivesDefaultAndDropsItsLine",
     {"nnabc 5\r3\rn"},
     {kFont, kColours, kFore + "abc 5", kBack + "3", "", kVga},
     11,
     6,
     true,
     0,
     15,
     3},
    {"BackgroundNotANumber",
     {"nn4\rx 6\rn"},
     {kFont, kColours, kFore + "4", kBack + "x 6", "", kVga},
     11,
     6,
     true,
     0,
     4,
     1},
    // Text after the foreground number is what the background read finds, as "%d" would.
    {"TextAfterForegroundNumber",
     {"nn4x\rn"},
     {kFont, kColours, kFore + "4x", "Background Color :", kVga},
     11,
     5,
     true,
     0,
     4,
     1},
    {"BackspaceEditsTheNumber",
     {"nn13\b\b\b7\b5\r4\b\b6\rn"},
     {kFont, kColours, kFore + "5", kBack + "6", "", kVga},
     11,
     6,
     true,
     0,
     5,
     6},
    {"ExtendedKeysDoNotEditTheNumber",
     {"nn1", Key::extended(scan::Up), "2\r3\rn"},
     {kFont, kColours, kFore + "12", kBack + "3", "", kVga},
     11,
     6,
     true,
     0,
     12,
     3},
    // An extended key's zero answers one question and its scan code the next.
    {"ExtendedKeyAtFontQuestion",
     {Key::extended(scan::F1), "n"},
     {kFont, kColours, kVga},
     11,
     3,
     true,
     0,
     15,
     1},
    {"ExtendedKeyAtColoursQuestion",
     {"y", Key::extended(scan::F2)},
     {kFont, kColours, kVga},
     11,
     3,
     true,
     1,
     15,
     1,
     {"./fst.com", "./gal01.exe", "./fst.com"}},
    {"ExtendedKeyAtVgaQuestionLeavesScanCode",
     {"\r\r", Key::extended(scan::F3)},
     {kFont, kColours, kVga},
     11,
     3,
     true,
     0,
     15,
     1,
     {"./gal01.exe"},
     scan::F3},
    // Where the dialogue waits: after each prompt's blank, and for a new line after a
    // non-number answer.
    {"WaitsAtFontQuestion", {}, {kFont}, 24, 1, false},
    {"WaitsAtColoursQuestion", {"\r"}, {kFont, kColours}, 38, 2, false},
    {"WaitsForForeground", {"nn"}, {kFont, kColours, "Foreground Color :"}, 20, 3, false},
    {"WaitsForBackgroundOnItsOwnLine",
     {"nnabc 5\r"},
     {kFont, kColours, kFore + "abc 5", "Background Color :"},
     20,
     4,
     false},
};

std::string trimmed_row(const CellGrid& grid, int row) {
    std::string text = dump_glyphs(grid, row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

class Dialogue : public test::ScratchFolder, public testing::WithParamInterface<DialogueCase> {};

TEST_P(Dialogue, PromptsSettingsAndPrograms) {
    const DialogueCase& c = GetParam();
    for (const char* name : {"fst.bin", "gal01.cns", "rst.bin"}) install({name});
    for (const Key& key : c.keys) key.scan ? backend_->press(key.scan) : backend_->type(key.typed);
    fonton = 9, fcolor = 99, bcolor = 99;
    idxname.fill('x'), datname.fill('x');

    bool completed = true;
    try {
        startup_dialogue();
    } catch (const KeysExhausted&) {
        completed = false;
    }
    ASSERT_EQ(completed, c.completes);

    const ConsoleModel& m = console_model();
    for (int row = 1; row <= kScreenRows; ++row) {
        std::size_t i = static_cast<std::size_t>(row - 1);
        EXPECT_EQ(trimmed_row(m.cells, row), i < c.screen.size() ? c.screen[i] : "")
            << "row " << row;
        EXPECT_EQ(dump_fg(m.cells, row) + dump_bg(m.cells, row),
                  std::string(80, '7') + std::string(80, '0'))
            << "row " << row;
    }
    EXPECT_EQ(m.cx, c.x);
    EXPECT_EQ(m.cy, c.y);

    std::vector<std::string> ran;
    for (const std::string& line : log()) ran.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(backend_->suspends, static_cast<int>(c.ran.size()));
    EXPECT_EQ(backend_->resumes, static_cast<int>(c.ran.size()));
    EXPECT_EQ(listing(), "fst.bin gal01.cns rst.bin");
    if (!c.completes) return;

    EXPECT_EQ(fonton, c.fonton);
    EXPECT_EQ(fcolor, c.fcolor);
    EXPECT_EQ(bcolor, c.bcolor);
    EXPECT_STREQ(idxname.data(), "KELPRS.TBL");
    EXPECT_STREQ(datname.data(), "KELPRS.DAT");
    if (c.next_key == kNoKey) {
        EXPECT_THROW(getch(), KeysExhausted);
    } else {
        EXPECT_EQ(getch(), c.next_key);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Dialogue, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs
