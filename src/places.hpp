// Where the reader left off: for each issue it was read in, the section, article and line last
// shown in the viewer, kept in $XDG_STATE_HOME/kelprs/places (default
// ~/.local/state/kelprs/places). An issue is known by its content (a fingerprint of its section
// table and article text), so a moved or copied issue, or one read from its archive, is found
// again.
//
// The file is text: the line "kelprs places 1", then one line per issue, "<fingerprint as 16 hex
// digits> <section> <article> <line> <seconds since 1970>", the most recent last. It is replaced
// whole in one step at each save (not flushed to disk: no wait at every Esc) and keeps the
// latest kMaxPlaces issues. A file that is missing,
// unreadable or damaged counts as empty (and is replaced at the next save); one that cannot be
// written is left as it is. Nothing here is ever an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelprs {

inline constexpr std::size_t kMaxPlaces = 1000;
inline constexpr std::size_t kMaxPlacesFile = 64 * 1024;

// A place in an issue: section and article counted from 1, the article's first line shown
// counted from 0.
struct Place {
    int section = 0;
    int article = 0;
    int line = 0;
    bool operator==(const Place&) const = default;
};

// The fingerprint of the issue read now, worked out by key_current_issue; 0 while places are
// not remembered (remember_on off) or the issue has no section table.
extern std::uint64_t issuekey;
// Works out issuekey for the issue in the current folder.
void key_current_issue();

// The place saved for the issue read now.
std::optional<Place> saved_place();
// Saves the place in the issue read now, in place of the one saved before.
void save_place(const Place& place);

// The file's path ("" when neither XDG_STATE_HOME nor HOME says where).
std::string places_path();

// The file's text and back: parsing drops what it cannot read, line by line.
struct PlaceEntry {
    std::uint64_t key = 0;
    Place place;
    std::int64_t when = 0;
};
std::vector<PlaceEntry> parse_places(std::string_view text);
std::string places_text(const std::vector<PlaceEntry>& entries);

}  // namespace kelprs
