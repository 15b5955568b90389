// Where the parts of the reader's screens lie, in screen columns and rows from 1: the header's
// keys, the title on the rule, the work area and the article window. The screens draw there,
// the mouse is read there, and the web edition puts its links there; each fact is kept once.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "console/console.hpp"
#include "src/keys.hpp"
#include "src/screen/screen_text.hpp"

namespace kelprs {

// A run of cells on one screen row, first to last column inclusive; empty when last < first.
struct ScreenSpan {
    int row = 0, first = 1, last = 0;
    constexpr bool contains(ScreenPos at) const {
        return at.y == row && at.x >= first && at.x <= last;
    }
    friend constexpr bool operator==(const ScreenSpan&, const ScreenSpan&) = default;
};

// The header bar's texts (rows 1-2); each one sets its own colours. Row 1 holds the texts of the
// issue the reader was first made for, which an issue without an identity of its own shows.
inline constexpr PlacedText kHeaderTexts[] = {
    {1, 1, "|FThe K|BE|9L |FReport #12"},
    {50, 1, "|F1|Est Anniversary Issue"},
    {1, 2, "|EF1 |9- |FCredits"},
    {20, 2, "|EF2 |9- |FHelp"},
    {39, 2, "|EF3/F4/F5 |9- |FView VGA Screens"},
};

// Where the built-in masthead's initials ("KEL") stand.
ScreenSpan masthead_initials();

// The keys' texts of row 2.
inline constexpr std::span<const PlacedText> kHeaderKeyTexts = std::span(kHeaderTexts).subspan(2);

// A key of the header and the cells that name it: "F1 - Credits", "F2 - Help", and each of
// "F3", "F4" and "F5". The key is as read_level_key returns it (kExtendedKey | scan code).
struct KeySpan {
    int key = 0;
    ScreenSpan span;
};

// The header's keys that act at `level`: F1 and F2 everywhere, F3 to F5 in the section menu
// only, as the keys themselves.
std::span<const KeySpan> header_keys(KeyLevel level);
// The header key at a place, if one that acts at `level` lies there.
std::optional<int> header_key_at(KeyLevel level, ScreenPos at);

// The title rule (row 3): one rule character, the title from column 2, rules to column 80.
inline constexpr int kTitleRow = 3;
// Where a marked-up title stands on the rule.
ScreenSpan title_span(std::string_view msg);

// The work area below the title rule: the background picture, the menus, the article window
// and the info screens' panels.
inline constexpr int kWorkTop = 4;
inline constexpr int kArticleRows = 22;  // rows 4-25: the article window

}  // namespace kelprs
