// PNG files made chunk by chunk for tests and fuzzing seeds, so that any header, any chunk and
// any image data can be written, whether libpng would write it or not.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kelprs::test {

using PngBytes = std::vector<std::uint8_t>;

inline void put_be32(PngBytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One chunk: its length, type, data and CRC.
inline PngBytes png_chunk(const char* type, const PngBytes& data) {
    PngBytes out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    PngBytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out,
             static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

inline PngBytes deflated(const PngBytes& raw) {
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    PngBytes out(size);
    if (::compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
        out.clear();
    }
    out.resize(size);
    return out;
}

struct PngHeader {
    std::uint32_t width = 1, height = 1;
    std::uint8_t depth = 8;
    std::uint8_t colour = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    std::uint8_t interlace = 0;
};

// A PNG file: the header, the `extra` chunks, the filtered rows `rows` as its image data, the
// end.
inline PngBytes png_file(const PngHeader& h, const PngBytes& rows,
                         std::initializer_list<PngBytes> extra = {}) {
    PngBytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PngBytes header;
    put_be32(header, h.width);
    put_be32(header, h.height);
    header.insert(header.end(), {h.depth, h.colour, 0, 0, h.interlace});
    const auto add = [&out](const PngBytes& piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    };
    add(png_chunk("IHDR", header));
    for (const PngBytes& piece : extra) add(piece);
    add(png_chunk("IDAT", deflated(rows)));
    add(png_chunk("IEND", {}));
    return out;
}

}  // namespace kelprs::test
