// An issue's own identity, "KELPRS.IDN": the texts that tell one issue from another on the
// header bar (the magazine's name with the issue's number, the issue's own line) and on the
// credits screen (the magazine's full name and its people). An issue without the file shows the
// texts built into the reader.
//
// The file is code page 437 text, lines ended by a line feed, at most kIdentityFileMax bytes:
//
//     KELPRS IDENTITY 1
//     number=12
//     title=|FThe K|BE|9L |FReport #12
//     subtitle=|F1|Est Anniversary Issue
//     magazine=Kelvarion
//     editor=Quillwhistle
//     artist=Pixelmoth
//     writer=Brassfinch
//     contributor=Driftwood Kid
//
// `title` is required and every other line optional; `artist`, `writer` and `contributor`
// repeat, in the order the credits list them. The title, subtitle and magazine may hold colour
// codes (a bar and 0-9 or A-F); the people's handles are plain text. Every text must fit the
// columns its screen leaves it (the limits below, in printed characters). Lines with other keys
// are passed over, so that a later format can add to this one.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelprs {

inline constexpr const char* kIdentityName = "KELPRS.IDN";
inline constexpr std::string_view kIdentityMagic = "KELPRS IDENTITY 1";
inline constexpr std::size_t kIdentityFileMax = 2048;

// Where the texts go and how much room they have. The title starts at column 1 of the header
// and leaves column 49 blank before the subtitle at column 50; the magazine's name starts at
// column 2 inside the credits' left box (its edge is column 40); the right box's lines hold 36
// characters, the writers' second column starts at the 20th and the contributors' at the 18th.
inline constexpr int kTitleColumn = 1, kSubtitleColumn = 50;
inline constexpr int kTitleWidth = 48, kSubtitleWidth = 31, kMagazineWidth = 38;
inline constexpr int kCreditsLineWidth = 36;
inline constexpr std::string_view kEditorLabel = "|BEditor |9- |F";
inline constexpr std::string_view kArtistsLabel = "|BArtists |9- |F";
inline constexpr std::string_view kArtistSeparator = " / ";
inline constexpr int kEditorWidth = 27, kArtistsWidth = 26;
inline constexpr int kWriterSecondColumn = 20, kContributorSecondColumn = 18;
inline constexpr std::size_t kMaxArtists = 8, kMaxWriters = 8, kMaxContributors = 2;
inline constexpr unsigned kMaxIssueNumber = 99999;

struct Identity {
    std::optional<unsigned> number;  // orders a shelf of issues
    std::string title;               // header row 1, column 1 (colour codes allowed)
    std::string subtitle;            // header row 1, column 50 (colour codes allowed)
    std::string magazine;            // credits, the magazine's full name (colour codes allowed)
    std::string editor;
    std::vector<std::string> artists;
    std::vector<std::string> writers;       // two to a line, eight at most
    std::vector<std::string> contributors;  // two at most
};

// The widest handle of writer `index` (from 0): the first of a line ends before the second
// column, the second ends with the line.
constexpr int writer_width(std::size_t index) {
    return index % 2 == 0 ? kWriterSecondColumn - 2 : kCreditsLineWidth - kWriterSecondColumn + 1;
}
constexpr int contributor_width(std::size_t index) {
    return index % 2 == 0 ? kContributorSecondColumn - 2
                          : kCreditsLineWidth - kContributorSecondColumn + 1;
}

// Printed characters of a text with colour codes: a bar and the character after it print
// nothing.
constexpr int coded_width(std::string_view text) {
    int width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '|')
            ++i;
        else
            ++width;
    }
    return width;
}

// What can be wrong with one text of an identity.
enum class IdentityFault {
    missing,   // the title is empty
    empty,     // a handle in a list is empty
    control,   // a byte that is no glyph (NUL, bell, backspace, line feed, carriage return)
    bar,       // a bar in a handle, which is plain text
    bad_code,  // a bar not followed by 0-9 or A-F
    too_wide,  // more printed characters than its room
    too_many,  // more handles than the credits name
};

struct IdentityFaultAt {
    std::string_view field;  // "title", "writer"...
    std::size_t index;       // of a handle in its list, from 0
    IdentityFault fault;
    int value;  // the offending byte's position from 1, the width, or the count
    int room;   // the room or the most allowed
};

// Checks the texts of an identity (the reader's own Identity, or the built-in texts at compile
// time) and calls report(IdentityFaultAt) for each fault; the first fault of a text ends its
// checking.
template <class Texts, class Report>
constexpr void check_identity(const Texts& id, Report&& report) {
    auto text = [&](std::string_view field, std::size_t index, std::string_view s, bool codes,
                    int room) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            const int at = static_cast<int>(i) + 1;
            if (c == '\0' || c == '\a' || c == '\b' || c == '\n' || c == '\r') {
                report(IdentityFaultAt{field, index, IdentityFault::control, at, 0});
                return;
            }
            if (c != '|') continue;
            if (!codes) {
                report(IdentityFaultAt{field, index, IdentityFault::bar, at, 0});
                return;
            }
            const char code = i + 1 < s.size() ? s[i + 1] : '\0';
            if (!((code >= '0' && code <= '9') || (code >= 'A' && code <= 'F'))) {
                report(IdentityFaultAt{field, index, IdentityFault::bad_code, at, 0});
                return;
            }
            ++i;
        }
        const int width = codes ? coded_width(s) : static_cast<int>(s.size());
        if (width > room)
            report(IdentityFaultAt{field, index, IdentityFault::too_wide, width, room});
    };
    auto list = [&](std::string_view field, const auto& handles, std::size_t most, auto room_of) {
        const std::size_t count = std::size(handles);
        if (count > most) {
            report(IdentityFaultAt{field, 0, IdentityFault::too_many, static_cast<int>(count),
                                   static_cast<int>(most)});
        }
        std::size_t i = 0;
        for (const auto& handle : handles) {
            const std::string_view h = handle;
            if (h.empty()) report(IdentityFaultAt{field, i, IdentityFault::empty, 0, 0});
            text(field, i, h, false, room_of(i));
            ++i;
        }
    };
    const std::string_view title = id.title;
    if (title.empty()) report(IdentityFaultAt{"title", 0, IdentityFault::missing, 0, 0});
    text("title", 0, title, true, kTitleWidth);
    text("subtitle", 0, id.subtitle, true, kSubtitleWidth);
    text("magazine", 0, id.magazine, true, kMagazineWidth);
    text("editor", 0, id.editor, false, kEditorWidth);
    list("artist", id.artists, kMaxArtists, [](std::size_t) { return kArtistsWidth; });
    // The artists share one line, " / " between them.
    int artists = 0;
    for (const auto& a : id.artists) {
        if (artists > 0) artists += static_cast<int>(kArtistSeparator.size());
        artists += static_cast<int>(std::string_view(a).size());
    }
    if (std::size(id.artists) > 1 && artists > kArtistsWidth)
        report(IdentityFaultAt{"artists", 0, IdentityFault::too_wide, artists, kArtistsWidth});
    list("writer", id.writers, kMaxWriters, writer_width);
    list("contributor", id.contributors, kMaxContributors, contributor_width);
}

// A fault as a sentence: "writer 3 is 19 characters wide; it has room for 18".
std::string describe_fault(const IdentityFaultAt& fault);

// What is wrong with an identity's texts and number, each as a sentence ("title is 52
// characters wide; it has room for 48"); empty when it fits its screens.
std::vector<std::string> identity_problems(const Identity& identity);

// The file's bytes for an identity (which the caller has checked).
std::string identity_bytes(const Identity& identity);

// A file as read: `present` when something is there; `identity` when it is one the reader
// shows; otherwise `problems` says why not, each with the line it was found on where it has
// one ("line 3: number must be..."). `ignored` lists lines of keys this format does not know.
struct IdentityFile {
    bool present = false;
    std::optional<Identity> identity;
    std::vector<std::string> problems;
    std::vector<std::string> ignored;
};

IdentityFile parse_identity(std::string_view bytes);
// Reads and checks the identity file at `path` (a relative name is looked for in the current
// folder). An absent file gives present == false.
IdentityFile read_identity(const char* path);
// Reads and checks an identity file that is open (a file that did not open is absent).
class IssueFile;
IdentityFile read_identity(const IssueFile& file);

}  // namespace kelprs
