// Finding text: a search text matched in a line (letters without regard to case, every other
// byte as it stands, pipe codes included), the last search text of the run, the prompt and its
// notices on the bottom row, and the search through every article of the issue with its
// results screen.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "src/issue/issue.hpp"

namespace kelprs {

// The longest search text: "/" and the text fill the bottom row up to the cursor in its last
// column, and no article line (79 characters at most) could hold a longer one.
inline constexpr std::size_t kMaxSearchText = 78;

// The last search text of the run; empty until the first search.
extern std::string searchtext;

// Where `text` occurs in `line` from byte `from` on, letters compared without regard to case
// (cp437_fold); npos where it does not, and for an empty text.
std::size_t find_text(std::string_view line, std::string_view text, std::size_t from = 0);

// Colours of the search: the prompt and its notices in the reading colours reversed, and the
// hits on the screen.
struct SearchColours {
    int fg, bg;
};
SearchColours prompt_colours();
SearchColours hit_colours();

// Which bytes of `line` lie in a match of `text`: the matches found from left to right, each
// from the end of the one before.
using LineMarks = std::bitset<kLineSize>;
LineMarks marks_of(std::string_view line, std::string_view text);

// The prompt on the bottom row (screen row 25): "/" and the text as it is typed, code page 437
// bytes from the keys, with the cursor shown. Backspace takes back a character, Ctrl-U the whole
// text; Enter ends it; Esc, or Backspace or Enter on an empty text, cancels. Returns the text, or
// nothing when cancelled; the row is then the caller's to restore. Extended keys and the mouse
// do not edit the text.
std::optional<std::string> search_prompt();

// A notice on the bottom row in the prompt's colours, until the caller restores the row.
void search_notice(std::string_view notice);
inline constexpr std::string_view kSearchWrapped = "Search wrapped";
inline constexpr std::string_view kNotFound = "Not found";

// One line of an article that holds the search text.
struct SearchHit {
    std::uint8_t section = 0;  // from 1, as get_article takes it
    std::uint8_t article = 0;  // from 1
    std::uint16_t line = 0;    // from 0
    ArticleLine text{};
};

// The hits of a search through an issue, with the records of the sections searched (for their
// names and the titles of their articles).
struct IssueHits {
    std::array<SectionRecord, kMaxSections> records{};
    int sections = 0;
    std::vector<SearchHit> hits;
};

// Every line that holds `text` in every article of the sections the section menu lists (the
// first four records of the table), in the order of the issue: section by section, article by
// article, line by line. Each article is read once, in one read; lines the file does not hold
// are empty.
IssueHits search_issue(IssueFile& table, IssueFile& articles, std::string_view text);

// The hits of a search as its results screen lists them: the hits of each issue searched (the
// issue read, or every issue of a shelf in shelf order) and, on a shelf, the name of each issue,
// which its entries show in a column of their own.
struct SearchResults {
    // The room an issue's name has in its column.
    static constexpr int kNameWidth = 16;
    std::vector<IssueHits> issues;
    std::vector<std::string> names;  // one per issue on a shelf; none for the search of an issue
    int count() const;
    // Entry `entry` (from 0, below count()) as the issue it is in and its hit there.
    struct Entry {
        std::size_t issue;
        const SearchHit& hit;
    };
    Entry at(int entry) const;
};

// The results screen of `found` for `text` (at least one hit), with entry `selected` highlighted
// and entry `first` on the list's first row: the title rule "Search: <text>", the list of hits in
// the work area and the count on its last row. The reader draws it at every key; anything that
// draws the reader's screens can draw it the same way.
void draw_results(const SearchResults& found, std::string_view text, int first, int selected);
// The rows of the work area where the results list its hits, and the entry under a click on
// the screen, if any.
inline constexpr int kFirstResultRow = 5;  // screen row of the list's first entry
inline constexpr int kResultRows = 20;     // screen rows 5-24
std::optional<int> result_at(int first, int count, ScreenPos at);

// The search from a menu or the shelf: the prompt on the bottom row, the search, and the results
// screen until Esc (Enter there opens the viewer at a hit).
enum class IssueSearch {
    cancelled,  // the prompt was cancelled: the bottom row is the caller's to restore
    not_found,  // "Not found" stands on the bottom row until the next key
    shown,      // the results screen was shown: the caller draws its screen again
};

// What a results screen does besides moving its bar: the search itself (again for '/' on it),
// the viewer at a hit (Enter, a click), returning when the viewer does, with the results' frame
// as it was (the header bar); and the credits (F1) for the issue of the hit under the bar.
struct ResultActions {
    std::function<SearchResults(std::string_view text)> search;
    std::function<void(std::size_t issue, const SearchHit& hit)> open;
    std::function<void(std::size_t issue)> credits;
};
IssueSearch search_and_show(const ResultActions& actions);

// The search through the issue read: its articles, a hit opened in its viewer.
IssueSearch search_the_issue();

}  // namespace kelprs
