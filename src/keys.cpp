#include "src/keys.hpp"

#include "console/console.hpp"
#include "src/screen/layout.hpp"

namespace kelprs {
namespace {

constexpr unsigned kSectionMenu = static_cast<unsigned>(KeyLevel::section_menu);
constexpr unsigned kViewer = static_cast<unsigned>(KeyLevel::viewer);
constexpr unsigned kResults = static_cast<unsigned>(KeyLevel::results);
constexpr unsigned kShelf = static_cast<unsigned>(KeyLevel::shelf);
constexpr unsigned kEverywhere =
    kSectionMenu | static_cast<unsigned>(KeyLevel::article_menu) | kViewer | kResults | kShelf;

// Help, credits, the picture shows, back one level, line and page moves, first and last. The
// search keys ('/', 'n', 'N') and '?' (the added keys' own screen) are keys of their own.
constexpr AddedKey kAddedKeys[] = {
    {'h', kExtendedKey | scan::F2, kEverywhere},
    {'i', kExtendedKey | scan::F1, kEverywhere},
    {'1', kExtendedKey | scan::F3, kSectionMenu},
    {'2', kExtendedKey | scan::F4, kSectionMenu},
    {'3', kExtendedKey | scan::F5, kSectionMenu},
    {'q', 27, kEverywhere},
    {'Q', 27, kEverywhere},
    {'j', kExtendedKey | scan::Down, kEverywhere},
    {'k', kExtendedKey | scan::Up, kEverywhere},
    {' ', kExtendedKey | scan::PgDn, kViewer | kResults | kShelf},
    {'b', kExtendedKey | scan::PgUp, kViewer | kResults | kShelf},
    {'g', kExtendedKey | scan::Home, kEverywhere},
    {'G', kExtendedKey | scan::End, kEverywhere},
};

}  // namespace

std::optional<int> added_key(KeyLevel level, int code) {
    for (const AddedKey& key : kAddedKeys)
        if (code == static_cast<unsigned char>(key.typed) &&
            (key.levels & static_cast<unsigned>(level)) != 0)
            return key.acts_as;
    return std::nullopt;
}

int read_level_key(KeyLevel level) {
    const bool left_behind = scan_code_pending();
    const int code = getch();
    if (code == 0) {
        const int key = kExtendedKey | getch();
        // A click on a key that the header names is that key.
        if (key == (kExtendedKey | scan::Click))
            return header_key_at(level, mouse_position()).value_or(key);
        return key;
    }
    if (left_behind) return code;
    return added_key(level, code).value_or(code);
}

}  // namespace kelprs
