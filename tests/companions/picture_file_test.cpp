// The picture show's PNG files as someone else may make them: a picture is read whole from a
// regular file, its chunks are looked at before libpng sees them, and the size it claims costs
// memory only when its image data can hold that size.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/picture.hpp"
#include "tests/support/png_bytes.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::test {
namespace {

namespace fs = std::filesystem;
using Bytes = PngBytes;

// A PNG file of 8-bit RGBA claiming width x height, whose image data holds `rows`.
Bytes rgba_png(std::uint32_t width, std::uint32_t height, const Bytes& rows,
               const std::vector<Bytes>& extra = {}) {
    Bytes file = png_file({width, height}, rows);
    // The extra chunks go before the image data, after the header's 8 + 25 bytes.
    for (auto it = extra.rbegin(); it != extra.rend(); ++it)
        file.insert(file.begin() + 33, it->begin(), it->end());
    return file;
}

// Two pixels, red and half-transparent blue.
const Bytes kTwoPixels = {0, 255, 0, 0, 255, 0, 0, 255, 128};

// The process's peak resident memory since the last reset, in KiB.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

TEST(PictureFile, DecodesTheChunksThatMakeThePicture) {
    // A text and a compressed text beside the picture change nothing of it.
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    Bytes compressed = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes words = deflated(Bytes(1000, 'x'));
    compressed.insert(compressed.end(), words.begin(), words.end());
    for (const auto& extra :
         {std::vector<Bytes>{}, {png_chunk("tEXt", text), png_chunk("zTXt", compressed)}}) {
        const Picture p = decode_picture(rgba_png(2, 1, kTwoPixels, extra));
        EXPECT_EQ(p.width, 2u);
        EXPECT_EQ(p.height, 1u);
        EXPECT_EQ(p.rgba, (Bytes{255, 0, 0, 255, 0, 0, 255, 128}));
    }
}

TEST(PictureFile, TextChunksCostNoMemory) {
    // Forty compressed texts of four megabytes each take 160 KB of file; libpng would keep each
    // of them unpacked while it reads the header.
    Bytes bomb = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes words = deflated(Bytes(4 << 20, 'x'));
    bomb.insert(bomb.end(), words.begin(), words.end());
    const std::vector<Bytes> texts(40, png_chunk("zTXt", bomb));
    const Bytes file = rgba_png(2, 1, kTwoPixels, texts);
    reset_peak();
    const long before = peak_kib();
    const Picture p = decode_picture(file);
    EXPECT_EQ(p.rgba.size(), 8u);
    EXPECT_LT(peak_kib() - before, 16 * 1024);
}

TEST(PictureFile, ASizeItsImageDataCannotHoldIsRefusedBeforeItsPixels) {
    // 4096x4096 pixels would take 64 MiB; 4 KiB of image data can give no more than 4 MiB.
    const Bytes file = rgba_png(4096, 4096, Bytes(4096, 0));
    reset_peak();
    const long before = peak_kib();
    try {
        decode_picture(file);
        ADD_FAILURE() << "decoded";
    } catch (const PictureError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot hold 4096x4096 pixels"), std::string::npos)
            << e.what();
    }
    EXPECT_LT(peak_kib() - before, 16 * 1024);
}

TEST(PictureFile, RefusesWhatIsNoPictureFile) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.png");
    struct Case {
        const char* name;
        Bytes bytes;  // written as the file, unless it is one of those made above
        const char* message;
    };
    Bytes cut = rgba_png(2, 1, kTwoPixels);
    cut.resize(cut.size() - 5);
    Bytes no_header = rgba_png(2, 1, kTwoPixels);
    no_header.erase(no_header.begin() + 8, no_header.begin() + 8 + 25);
    const Case cases[] = {
        // Nobody writes to the pipe: reading it would wait for ever.
        {"pipe.png", {}, "not a regular file"},
        {"folder.png", {}, "not a regular file"},
        {"text.png", {'G', 'I', 'F', '8', '9', 'a'}, "not a PNG picture"},
        {"cut.png", cut, "damaged picture (cut short)"},
        {"headless.png", no_header, "damaged picture (no header first)"},
        {"huge.png", rgba_png(4097, 1, Bytes(4 * 4097 + 1, 0)),
         "picture size 4097x1 is out of range"},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) {
            std::ofstream(dir / c.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(c.bytes.data()),
                       std::streamsize(c.bytes.size()));
        }
        try {
            read_picture(dir / c.name);
            ADD_FAILURE() << c.name << " was read";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace kelprs::test
