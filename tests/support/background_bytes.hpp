// Background picture files for tests: cells unlike the built-in picture, and SAUCE records and
// comment blocks as drawing programs write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelprs::test {

// 4000 bytes of cells: letters in every colour pair, some blinking, differing from cell to cell.
inline std::string picture_cells(int seed = 0) {
    std::string cells;
    for (int i = 0; i < 2000; ++i) {
        cells += static_cast<char>('A' + (i + seed) % 26);
        cells += static_cast<char>((i * 7 + seed) % 256);
    }
    return cells;
}

struct SauceFields {
    std::string title = "Harbour Lights";
    std::string author = "Quillwhistle";
    std::string group = "KEL";
    std::uint8_t data_type = 5;   // binary text
    std::uint8_t file_type = 40;  // half the width
    std::uint16_t tinfo1 = 0, tinfo2 = 0;
    std::uint8_t comments = 0;
    std::string version = "00";
};

// A 128-byte SAUCE record.
inline std::string sauce_record(const SauceFields& f = {}) {
    auto padded = [](std::string s, std::size_t n) {
        s.resize(n, ' ');
        return s;
    };
    auto le = [](std::uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    std::string rec = "SAUCE" + f.version + padded(f.title, 35) + padded(f.author, 20) +
                      padded(f.group, 20) + "20261212" + le(4000, 4);
    rec += static_cast<char>(f.data_type);
    rec += static_cast<char>(f.file_type);
    rec += le(f.tinfo1, 2) + le(f.tinfo2, 2) + le(0, 2) + le(0, 2);
    rec += static_cast<char>(f.comments);
    rec += '\0';                   // flags
    rec += std::string(22, '\0');  // font name
    return rec;
}

// A COMNT block of 64-byte lines.
inline std::string comment_block(const std::vector<std::string>& lines) {
    std::string block = "COMNT";
    for (std::string line : lines) {
        line.resize(64, ' ');
        block += line;
    }
    return block;
}

// Cells, the end-of-file byte and a record: a picture as a drawing program saves it.
inline std::string picture_with_sauce(const std::string& cells, const SauceFields& f = {}) {
    return cells + '\x1A' + sauce_record(f);
}

}  // namespace kelprs::test
