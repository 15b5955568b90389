// The keys of the menus and the viewer as one code each: the PC's keys as getch delivers them,
// and the added keys that every keyboard has, standing for the function and cursor keys that
// many terminals and laptops keep for themselves.
#pragma once

#include <optional>

#include "console/backend.hpp"

namespace kelprs {

// The levels that read keys (the results of a search through the issue and the shelf among
// them); bit flags, so that an added key can serve several.
enum class KeyLevel : unsigned {
    section_menu = 1,
    article_menu = 2,
    viewer = 4,
    results = 8,
    shelf = 16
};

// One added key: the character typed, the key it acts as (a plain code, or kExtendedKey | scan
// code) and the levels where it does.
struct AddedKey {
    char typed;
    int acts_as;
    unsigned levels;  // KeyLevel flags
};

// The added key `code` stands for at `level`, if any.
std::optional<int> added_key(KeyLevel level, int code);

// Reads one key for `level`: a plain code (13, 27, 'P'...) or kExtendedKey | scan code, with
// the added keys turned into the keys they stand for, and a click on a key named in the header
// (F1 - Credits...) into that key where it acts. The second code of an extended key that
// an earlier level left behind stays the plain code it is.
int read_level_key(KeyLevel level);

}  // namespace kelprs
