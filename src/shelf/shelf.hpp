// The shelf: a folder of issues, one level down (issue folders and .zip archives), listed by the
// texts of their headers on a screen of the reader's frame ("Issue Selection"), from which one
// is opened and read as if the reader had been started on it; Esc in its section menu comes back
// to the shelf.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/issue/identity.hpp"

namespace kelprs {

// Where the shelf lists its entries: from screen row kShelfFirstRow, kShelfRows of them, each
// showing the header texts where the header has them (the title at column 1, the
// subtitle at column 50).
inline constexpr int kShelfFirstRow = 5;
inline constexpr int kShelfRows = 20;
inline constexpr std::size_t kMaxShelfEntries = 10000;

// One issue on the shelf.
struct ShelfEntry {
    std::string name;                  // its folder's or archive's name in the shelf
    bool archive = false;              // a .zip archive, read out when it is opened
    std::optional<Identity> identity;  // its own, when it brings a valid one
    std::string problem;               // why an archive cannot be read, found when listing
};

// The shelf's issues, the highlighted one and the first one in sight.
extern std::vector<ShelfEntry> shelfentries;
extern int shelfsel;
extern int shelftop;

// The issues of the shelf folder open at `dirfd`, in shelf order: by the number where
// it has one, then by name. Links are not followed.
std::vector<ShelfEntry> read_shelf(int dirfd);

// An issue of the shelf made readable: the current folder is the folder (or the private
// folder its archive was read out into, `unpacked`), and its picture, identity and place key are
// loaded. Returns why it cannot be, or an empty string.
std::string open_shelf_entry(int shelf_fd, const ShelfEntry& entry);
// Back to the shelf folder; the private folder of an archive goes.
void close_shelf_entry(int shelf_fd);

// The shelf screen and its keys; returns on Esc. The current folder is the shelf's.
void kel_shelf();

}  // namespace kelprs
