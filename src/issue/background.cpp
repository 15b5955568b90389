// Reading an issue's background picture and the SAUCE record behind it.
#include "src/issue/background.hpp"

#include <algorithm>
#include <filesystem>

#include "base/little_endian.hpp"
#include "src/issue/issue.hpp"

namespace kelprs {

namespace {

constexpr char kEndOfFile = 0x1A;
constexpr std::size_t kCommentIdBytes = 5;  // "COMNT"
constexpr int kPictureColumns = 80, kPictureRows = 25;

// SAUCE data types that describe text: none at all, character text with its width and height in
// TInfo1 and TInfo2, and binary text whose file type is half its width.
constexpr std::uint8_t kTypeNone = 0, kTypeCharacter = 1, kTypeBinaryText = 5;
constexpr std::array<const char*, 9> kTypeNames = {"none",   "character", "bitmap",
                                                   "vector", "audio",     "binary text",
                                                   "XBin",   "archive",   "executable"};

// A fixed-width text of the record without its padding (spaces or NULs).
std::string field(std::string_view b, std::size_t at, std::size_t width) {
    // The field is cut at its first NUL and then stripped of trailing spaces, so "AB  \0xx" gives
    // "AB" and a field of padding alone gives an empty string.
    std::string_view s = b.substr(at, width);
    s = s.substr(0, s.find('\0'));
    const std::size_t end = s.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1));
}

// The offsets index a record of exactly kSauceBytes that starts with "SAUCE00"; the caller ensures
// the length, so rec[105] is in range. Numbers are little-endian.
SauceRecord sauce_fields(std::string_view rec) {
    SauceRecord s;
    s.title = field(rec, 7, 35);
    s.author = field(rec, 42, 20);
    s.group = field(rec, 62, 20);
    s.date = field(rec, 82, 8);
    s.file_size = le32(rec, 90);
    s.data_type = static_cast<std::uint8_t>(rec[94]);
    s.file_type = static_cast<std::uint8_t>(rec[95]);
    // The four TInfo values lie at 96 to 103; byte 104, the comment count, is left to
    // parse_background.
    for (std::size_t i = 0; i < 4; ++i) s.tinfo[i] = le16(rec, 96 + 2 * i);
    s.flags = static_cast<std::uint8_t>(rec[105]);
    return s;
}

std::string type_name(std::uint8_t type) {
    return type < kTypeNames.size() ? kTypeNames[type] : "unknown";
}

// Why a record does not describe 80x25 text, or an empty string when it does (or says nothing).
std::string size_problem(const SauceRecord& s) {
    int width = 0, height = 0;
    if (s.data_type == kTypeBinaryText) {
        // The file type gives half the width, so file type 40 means 80 columns; no height is set,
        // so the height check passes.
        width = s.file_type * 2;
    } else if (s.data_type == kTypeCharacter) {
        width = s.tinfo[0];
        height = s.tinfo[1];
    } else if (s.data_type != kTypeNone) {
        return "its SAUCE record says the file is of data type " + std::to_string(s.data_type) +
               " (" + type_name(s.data_type) + "), not binary text";
    }
    // Binary text is always checked, so file type 0 (width 0) is refused, while character text
    // with width 0 counts as giving no width.
    if (s.data_type == kTypeBinaryText || width != 0) {
        if (width != kPictureColumns) {
            return "its SAUCE record gives a width of " + std::to_string(width) +
                   " columns; a picture is 80 wide";
        }
    }
    if (height != 0 && height != kPictureRows) {
        return "its SAUCE record gives a height of " + std::to_string(height) +
               " lines; a picture is 25 high";
    }
    return {};
}

}  // namespace

// Scans the 41 by 17 menu rectangle row by row; rows and columns are 1-based, so row 4, column 20
// sits at ((3*80)+19)*2 = 518, the character byte, with its attribute at 519.
std::string drawn_under_menus(const BackgroundCells& cells) {
    int drawn = 0, first_column = 0, first_row = 0;
    for (int row = kMenuAreaTop; row <= kMenuAreaBottom; ++row) {
        for (int column = kMenuAreaLeft; column <= kMenuAreaRight; ++column) {
            const auto at =
                static_cast<std::size_t>(((row - 1) * kPictureColumns + column - 1) * 2);
            const std::uint8_t ch = cells[at], attribute = cells[at + 1];
            // A cell is blank when its character is a space, NUL or 0xFF and its background bits
            // (0x70) are zero; the foreground and the top bit do not matter.
            if ((ch == ' ' || ch == 0 || ch == 0xFF) && (attribute & 0x70) == 0) continue;
            // Only the first non-blank cell in row order is remembered for the message, while
            // every one is counted.
            if (drawn++ == 0) {
                first_column = column;
                first_row = row;
            }
        }
    }
    if (drawn == 0) return {};
    return "is not blank where the menus write (columns 20-60 of picture rows 4-20): " +
           std::to_string(drawn) + (drawn == 1 ? " cell, at" : " cells, the first at") +
           " column " + std::to_string(first_column) + " of row " + std::to_string(first_row) +
           "; the menus write there without clearing, so the drawing shows around their entries";
}

// Checks run in order: the SAUCE version, the COMNT block, the byte count and then the record's
// size. A refusal drops the record already read but leaves present true.
Background parse_background(std::string_view bytes) {
    Background pic;
    pic.present = true;
    const auto refuse = [&](std::string why) {
        pic.problem = std::move(why);
        pic.sauce.reset();
        return pic;
    };
    std::string_view data = bytes;
    bool has_record = false;
    // A record is recognised only by "SAUCE" at the start of the last 128 bytes; without it every
    // byte counts as a cell.
    if (data.size() >= kSauceBytes && data.substr(data.size() - kSauceBytes, 5) == "SAUCE") {
        const std::string_view rec = data.substr(data.size() - kSauceBytes);
        if (rec.substr(5, 2) != "00") {
            return refuse("its SAUCE record is of version \"" + std::string(rec.substr(5, 2)) +
                          "\"; only version 00 is known");
        }
        has_record = true;
        pic.sauce = sauce_fields(rec);
        data.remove_suffix(kSauceBytes);
        // Byte 104 of the record holds the number of comment lines, 0 to 255, which is why
        // kBackgroundFileMax allows 255 of them.
        const std::size_t lines = static_cast<std::uint8_t>(rec[104]);
        if (lines > 0) {
            // For 2 lines the block is 5 + 2*64 = 133 bytes, which must end where the record
            // begins and start with "COMNT".
            const std::size_t block = kCommentIdBytes + lines * kCommentLineBytes;
            if (data.size() < block || data.substr(data.size() - block, 5) != "COMNT") {
                return refuse("its SAUCE record announces " + std::to_string(lines) +
                              " comment line" + (lines == 1 ? "" : "s") +
                              ", but no COMNT block of that size comes before it");
            }
            for (std::size_t i = 0; i < lines; ++i) {
                pic.sauce->comments.push_back(
                    field(data, data.size() - block + kCommentIdBytes + i * kCommentLineBytes,
                          kCommentLineBytes));
            }
            data.remove_suffix(block);
        }
    }
    // The end-of-file byte that separates the cells from the record (alone, too).
    if (data.size() == kBackgroundBytes + 1 && data.back() == kEndOfFile) data.remove_suffix(1);
    if (data.size() != kBackgroundBytes) {
        return refuse("holds " + std::to_string(data.size()) + " bytes" +
                      (has_record ? " before its SAUCE record" : "") +
                      "; a picture holds 4000 (80x25 cells of character and attribute), "
                      "optionally followed by a SAUCE record");
    }
    // The size fields are checked only once the byte count is right, so a wrong count is the
    // reason given first.
    if (pic.sauce) {
        if (std::string why = size_problem(*pic.sauce); !why.empty()) return refuse(why);
    }
    std::copy(data.begin(), data.end(), pic.cells.begin());
    pic.ok = true;
    return pic;
}

// symlink_status does not follow links, so a link under the name counts as present even when it
// cannot be opened.
Background read_background(const char* path) {
    Background pic;
    IssueFile file(path);
    if (!file.is_open()) {
        std::error_code ec;
        pic.present = std::filesystem::symlink_status(path, ec).type() !=
                      std::filesystem::file_type::not_found;
        pic.problem = std::string("cannot be read: ") + file.failure();
        return pic;
    }
    return read_background(file);
}

Background read_background(const IssueFile& file) {
    Background pic;
    // The length is checked before anything is allocated, so a file that is too large is never
    // read, and the message matches parse_background's.
    if (file.length() > kBackgroundFileMax) {
        pic.present = true;
        pic.problem = "holds " + std::to_string(file.length()) +
                      " bytes; a picture holds 4000 (80x25 cells of character and attribute), "
                      "optionally followed by a SAUCE record";
        return pic;
    }
    std::string bytes(static_cast<std::size_t>(file.length()), '\0');
    // The buffer is cut to the count read_at returns, so a file that has shrunk is checked as the
    // bytes actually read.
    bytes.resize(file.read_at(0, bytes.data(), bytes.size()));
    return parse_background(bytes);
}

}  // namespace kelprs
