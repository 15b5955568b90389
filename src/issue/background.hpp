// An issue's own background picture, "KELPRS.BIN": 80x25 binary art (4000 bytes of character and
// attribute pairs, the layout of the built-in picture), optionally followed by the SAUCE record
// that drawing programs append: an end-of-file byte 0x1A, an optional "COMNT" block of 64-byte
// comment lines, and the 128-byte "SAUCE00" record naming the title, author, group and size.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelprs {

inline constexpr const char* kBackgroundName = "KELPRS.BIN";
inline constexpr std::size_t kBackgroundBytes = 4000;  // 25 rows of 80 two-byte cells
inline constexpr std::size_t kSauceBytes = 128;
inline constexpr std::size_t kCommentLineBytes = 64;
// The largest file that can be a picture: the cells, the end-of-file byte, 255 comment lines
// and the record.
inline constexpr std::size_t kBackgroundFileMax =
    kBackgroundBytes + 1 + 5 + 255 * kCommentLineBytes + kSauceBytes;

using BackgroundCells = std::array<std::uint8_t, kBackgroundBytes>;

// The fields of a SAUCE record, texts in code page 437 with their padding removed.
struct SauceRecord {
    std::string title;   // 35 characters
    std::string author;  // 20
    std::string group;   // 20
    std::string date;    // "CCYYMMDD"
    std::uint32_t file_size = 0;
    std::uint8_t data_type = 0;
    std::uint8_t file_type = 0;
    std::array<std::uint16_t, 4> tinfo{};
    std::uint8_t flags = 0;
    std::vector<std::string> comments;
};

// A picture file as read: `present` when something is there under the name, `ok` when it is a
// picture the reader shows; otherwise `problem` says why not, e.g. "holds 3999 bytes; ...".
struct Background {
    bool present = false;
    bool ok = false;
    std::string problem;
    BackgroundCells cells{};
    std::optional<SauceRecord> sauce;
};

// Where the menus write their entries without clearing first: columns 20-60 of picture rows
// 4-20 (screen rows 7-23). A cell there that is not blank (a space, NUL or 0xFF on black)
// shows around the entries. Says how many there are and where the first is ("is not blank
// where the menus write: ..."), or nothing when the area is blank.
inline constexpr int kMenuAreaLeft = 20, kMenuAreaRight = 60, kMenuAreaTop = 4,
                     kMenuAreaBottom = 20;
std::string drawn_under_menus(const BackgroundCells& cells);

// The bytes of a picture file, checked: 4000 bytes of cells, and where a SAUCE record follows, a
// well-formed one that describes 80x25 binary text.
Background parse_background(std::string_view bytes);
// Reads and checks the picture file at `path` (a relative name is looked for in the current
// folder). An absent file gives present == false.
Background read_background(const char* path);
// The same for a file already open.
class IssueFile;
Background read_background(const IssueFile& file);

}  // namespace kelprs
