// The picture show's PNG files as someone else may make them: a picture is read whole from a
// regular file, its chunks are looked at before libpng sees them, and the size it claims costs
// memory only when its image data can hold that size.
#include <gtest/gtest.h>

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/picture.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One chunk: its length, type, data and CRC.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out,
             static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

Bytes deflated(const Bytes& raw) {
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(::compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// A PNG file of 8-bit RGBA: its header claims width x height; `rows` are the filtered rows that
// its image data holds, and `extra` chunks come before the image data.
Bytes png_file(std::uint32_t width, std::uint32_t height, const Bytes& rows,
               const std::vector<Bytes>& extra = {}) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_be32(header, width);
    put_be32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    for (const Bytes& piece : {chunk("IHDR", header)})
        out.insert(out.end(), piece.begin(), piece.end());
    for (const Bytes& piece : extra) out.insert(out.end(), piece.begin(), piece.end());
    for (const Bytes& piece : {chunk("IDAT", deflated(rows)), chunk("IEND", {})})
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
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
         {std::vector<Bytes>{}, {chunk("tEXt", text), chunk("zTXt", compressed)}}) {
        const Picture p = decode_picture(png_file(2, 1, kTwoPixels, extra));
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
    const std::vector<Bytes> texts(40, chunk("zTXt", bomb));
    const Bytes file = png_file(2, 1, kTwoPixels, texts);
    reset_peak();
    const long before = peak_kib();
    const Picture p = decode_picture(file);
    EXPECT_EQ(p.rgba.size(), 8u);
    EXPECT_LT(peak_kib() - before, 16 * 1024);
}

TEST(PictureFile, ASizeItsImageDataCannotHoldIsRefusedBeforeItsPixels) {
    // 4096x4096 pixels would take 64 MiB; 4 KiB of image data can give no more than 4 MiB.
    const Bytes file = png_file(4096, 4096, Bytes(4096, 0));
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
    Bytes cut = png_file(2, 1, kTwoPixels);
    cut.resize(cut.size() - 5);
    Bytes no_header = png_file(2, 1, kTwoPixels);
    no_header.erase(no_header.begin() + 8, no_header.begin() + 8 + 25);
    const Case cases[] = {
        // Nobody writes to the pipe: reading it would wait for ever.
        {"pipe.png", {}, "not a regular file"},
        {"folder.png", {}, "not a regular file"},
        {"text.png", {'G', 'I', 'F', '8', '9', 'a'}, "not a PNG picture"},
        {"cut.png", cut, "damaged picture (cut short)"},
        {"headless.png", no_header, "damaged picture (no header first)"},
        {"huge.png", png_file(4097, 1, Bytes(4 * 4097 + 1, 0)),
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
