// The issue's own background picture: which files are pictures the reader shows, what their SAUCE
// records say, and why the others are refused.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "src/issue/background.hpp"
#include "tests/support/background_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using kelprs::Background;
using kelprs::parse_background;
using namespace kelprs::test;

// One file's bytes and the exact problem the parser must give, or an empty problem if the file is
// valid.
struct PictureCase {
    const char* name;
    std::string bytes;
    std::string problem;  // empty when the picture is valid
};

// Starts from the default SauceFields and applies one change. The captureless lambdas in kCases
// convert to this function pointer.
SauceFields with(void (*change)(SauceFields&)) {
    SauceFields f;
    change(f);
    return f;
}

const std::string kCells = picture_cells(3);

// Accepted forms are: bare cells; cells with an end-of-file byte 0x1A; a SAUCE record with or
// without that byte; and a COMNT block whose size the record announces. ExtraBytesAreNotARecord
// adds 1 + 14 bytes, giving 4015. ShortBeforeRecord drops 160 bytes, one 80-column row of two-byte
// cells.
const PictureCase kCases[] = {
    {"CellsAlone", kCells, ""},
    {"EndOfFileByteAlone", kCells + '\x1A', ""},
    {"SauceRecord", picture_with_sauce(kCells), ""},
    {"SauceRecordWithoutEndOfFileByte", kCells + sauce_record(), ""},
    {"CommentBlock",
     kCells + '\x1A' + comment_block({"first", "second"}) +
         sauce_record(with([](SauceFields& f) { f.comments = 2; })),
     ""},
    {"CharacterTypeOf80x25", picture_with_sauce(kCells, with([](SauceFields& f) {
                                                    // The comma operator makes all four assignments one
                                                    // statement. Character data with a width of 80 and a
                                                    // height of 25 is accepted.
                                                    f.data_type = 1, f.file_type = 0, f.tinfo1 = 80,
                                                    f.tinfo2 = 25;
                                                })),
     ""},
    {"NoDataTypeSaysNothing",
     picture_with_sauce(kCells, with([](SauceFields& f) { f.data_type = 0, f.file_type = 0; })),
     ""},
    {"OneByteShort", kCells.substr(1),
     "holds 3999 bytes; a picture holds 4000 (80x25 cells of character and attribute), "
     "optionally followed by a SAUCE record"},
    {"ExtraBytesAreNotARecord", kCells + "\x1A trailing junk",
     "holds 4015 bytes; a picture holds 4000 (80x25 cells of character and attribute), "
     "optionally followed by a SAUCE record"},
    {"ShortBeforeRecord", picture_with_sauce(kCells.substr(160)),
     "holds 3841 bytes before its SAUCE record; a picture holds 4000 (80x25 cells of character "
     "and attribute), optionally followed by a SAUCE record"},
    {"WiderBinaryText", picture_with_sauce(kCells, with([](SauceFields& f) { f.file_type = 80; })),
     "its SAUCE record gives a width of 160 columns; a picture is 80 wide"},
    {"TallerCharacterText", picture_with_sauce(kCells, with([](SauceFields& f) {
                                                   // The same character type with a height of 50 is
                                                   // refused on its height alone, since the width is
                                                   // the accepted 80.
                                                   f.data_type = 1, f.file_type = 1, f.tinfo1 = 80,
                                                   f.tinfo2 = 50;
                                               })),
     "its SAUCE record gives a height of 50 lines; a picture is 25 high"},
    {"Bitmap", picture_with_sauce(kCells, with([](SauceFields& f) { f.data_type = 2; })),
     "its SAUCE record says the file is of data type 2 (bitmap), not binary text"},
    {"UnknownVersion", picture_with_sauce(kCells, with([](SauceFields& f) { f.version = "01"; })),
     "its SAUCE record is of version \"01\"; only version 00 is known"},
    {"CommentsWithoutBlock",
     picture_with_sauce(kCells, with([](SauceFields& f) { f.comments = 1; })),
     "its SAUCE record announces 1 comment line, but no COMNT block of that size comes before "
     "it"},
};

class PictureFiles : public testing::TestWithParam<PictureCase> {};

// Every case is present, and ok exactly when no problem is expected. A valid file's cells must
// equal kCells with every trailing byte removed. A refused file must carry no parsed SAUCE fields.
TEST_P(PictureFiles, ValidOrWhyNot) {
    const PictureCase& c = GetParam();
    const Background pic = parse_background(c.bytes);
    EXPECT_TRUE(pic.present);
    EXPECT_EQ(pic.ok, c.problem.empty());
    EXPECT_EQ(pic.problem, c.problem);
    if (pic.ok) {
        EXPECT_EQ(std::string(pic.cells.begin(), pic.cells.end()), kCells);
    } else {
        EXPECT_FALSE(pic.sauce);
    }
}

INSTANTIATE_TEST_SUITE_P(Picture, PictureFiles, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty group stays empty. file_size records the 4000 cell bytes, and the comment lines come
// back in file order.
TEST(Picture, SauceFieldsAndComments) {
    SauceFields f;
    f.title = "Harbour Lights at Dusk";
    f.author = "Quillwhistle";
    f.group = "";
    f.comments = 2;
    const Background pic = parse_background(
        kCells + '\x1A' + comment_block({"Drawn for issue 12.", "Thanks, Brassfinch"}) +
        sauce_record(f));
    ASSERT_TRUE(pic.ok) << pic.problem;
    ASSERT_TRUE(pic.sauce);
    EXPECT_EQ(pic.sauce->title, "Harbour Lights at Dusk");
    EXPECT_EQ(pic.sauce->author, "Quillwhistle");
    EXPECT_EQ(pic.sauce->group, "");
    EXPECT_EQ(pic.sauce->date, "20261212");
    EXPECT_EQ(pic.sauce->file_size, 4000u);
    EXPECT_EQ(pic.sauce->comments,
              (std::vector<std::string>{"Drawn for issue 12.", "Thanks, Brassfinch"}));
}

TEST(Picture, ReadFromFile) {
    TempDir dir;
    const std::string path = (dir / "KELPRS.BIN").string();

    // A missing path reads as not present and not ok. The ok flag alone does not tell a missing
    // file from a broken one.
    Background absent = kelprs::read_background(path.c_str());
    EXPECT_FALSE(absent.present);
    EXPECT_FALSE(absent.ok);

    std::ofstream(path, std::ios::binary) << picture_with_sauce(kCells);
    Background shown = kelprs::read_background(path.c_str());
    EXPECT_TRUE(shown.present && shown.ok) << shown.problem;
    EXPECT_EQ(shown.sauce->title, "Harbour Lights");

    // A file far larger than any picture is refused by its length, without being read.
    std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
    Background huge = kelprs::read_background(path.c_str());
    EXPECT_TRUE(huge.present);
    EXPECT_FALSE(huge.ok);
    EXPECT_EQ(huge.problem.substr(0, 19), "holds 1048576 bytes");

    // A folder under the name is there, but is no picture.
    std::filesystem::remove(path);
    // A folder under the picture's name counts as present but is not read.
    std::filesystem::create_directory(path);
    Background folder = kelprs::read_background(path.c_str());
    EXPECT_TRUE(folder.present);
    EXPECT_EQ(folder.problem, "cannot be read: not a regular file");
}

}  // namespace
