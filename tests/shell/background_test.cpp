// The issue's own background picture: KELPRS.BIN in the issue folder is shown cell for cell where
// the built-in picture would be, and anything else leaves the built-in picture.
#include <fstream>
#include <optional>
#include <string>

#include "src/kelprs.hpp"
#include "src/screen/imagedata.hpp"
#include "src/screen/screen.hpp"
#include "tests/shell/scratch_folder.hpp"
#include "tests/support/background_bytes.hpp"

namespace kelprs {
namespace {

using namespace kelprs::test;

struct PictureCase {
    const char* name;
    std::optional<std::string> file;  // KELPRS.BIN, or none
    bool own;                         // its cells are shown, else the built-in ones
};

const std::string kCells = picture_cells(5);

const PictureCase kCases[] = {
    {"CellsAlone", kCells, true},
    {"WithSauceRecord", picture_with_sauce(kCells), true},
    {"Absent", std::nullopt, false},
    {"TooShort", kCells.substr(2), false},
    {"SauceSaysWider",
     picture_with_sauce(kCells,
                        [] {
                            SauceFields f;
                            f.file_type = 66;
                            return f;
                        }()),
     false},
};

class IssuePicture : public test::ScratchFolder, public testing::WithParamInterface<PictureCase> {
  protected:
    void TearDown() override {
        fs::remove(kPictureFile);
        load_background();  // the built-in picture again for the tests after this one
        ScratchFolder::TearDown();
    }
    static constexpr const char* kPictureFile = "KELPRS.BIN";
};

TEST_P(IssuePicture, ShownCellForCell) {
    const PictureCase& c = GetParam();
    picdata.fill(0);  // whatever an earlier run chose
    if (c.file) std::ofstream(kPictureFile, std::ios::binary) << *c.file;
    load_background();
    display_ansi();
    console_flush();

    const std::string expected = c.own ? kCells : std::string(IMAGEDATA.begin(), IMAGEDATA.end());
    int differing = 0;
    for (int row = 4; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const auto at = static_cast<std::size_t>(((row - 4) * 80 + col - 1) * 2);
            const Cell want{static_cast<std::uint8_t>(expected[at]),
                            static_cast<std::uint8_t>(expected[at + 1])};
            if (backend_->shown[row - 1][col - 1] != want && ++differing <= 5)
                ADD_FAILURE() << "row " << row << " column " << col;
        }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Folder, IssuePicture, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelprs
