// The results of a search through the issue, or through every issue of a shelf: a list of the
// lines that hold the search text, in the reader's frame, from which Enter opens the viewer at a
// hit.
#include <algorithm>
#include <string>
#include <utility>

#include "console/console.hpp"
#include "src/kelprs.hpp"
#include "src/keys.hpp"
#include "src/screen/screen.hpp"
#include "src/screen/screen_text.hpp"
#include "src/search/search.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {
namespace {

// The columns of an entry: on a shelf the issue's name, then the section's name, the article's
// title, the line's number (from 1) and the line itself around its first hit; each cut to its
// width. On a shelf the titles and lines have less room.
struct Columns {
    int issue, issue_width;
    int section, section_width;
    int title, title_width;
    int number, number_width;
    int text, text_width;
};
constexpr Columns kIssueColumns = {0, 0, 2, 10, 13, 20, 34, 4, 39, 41};
constexpr Columns kShelfColumns = {2, SearchResults::kNameWidth, 19, 10, 30, 14, 45, 4, 50, 30};
static_assert(kIssueColumns.text + kIssueColumns.text_width - 1 == 79);
static_assert(kShelfColumns.text + kShelfColumns.text_width - 1 == 79);
static_assert(kShelfColumns.issue + kShelfColumns.issue_width < kShelfColumns.section);

const Columns& columns_of(const SearchResults& found) {
    return found.names.empty() ? kIssueColumns : kShelfColumns;
}
// Characters of the line shown before its first hit when the line is cut.
constexpr std::size_t kContext = 8;

constexpr int kHeadingRow = 4, kStatusRow = 25;
constexpr int kBlack = 0, kBlue = 1, kLightGrey = 7, kLightGreen = 10, kLightCyan = 11,
              kYellow = 14;
constexpr int kWhite = 15;

// "Search: " and the text on the rule; the text is shown as typed, its bars too.
constexpr std::string_view kTitlePrefix = "Search: ";
constexpr std::size_t kTitleRoom = 79 - kTitlePrefix.size();

constexpr std::string_view kKeysHint = "|EEnter |9- |FOpen  |E/ |9- |FSearch  |EEsc |9- |FBack";

// Screen positions are written in the work area's window (screen rows 4-25).
void goto_screen(int column, int row) {
    gotoxy(column, row - 3);
}

// Up to `width` bytes of `text` at a column, each as its glyph.
void put_field(int column, int row, std::string_view text, int width) {
    goto_screen(column, row);
    for (char c : text.substr(0, static_cast<std::size_t>(width)))
        putglyph(static_cast<unsigned char>(c));
}

void draw_title(std::string_view text) {
    std::string shown(text.substr(0, kTitleRoom));
    if (text.size() > kTitleRoom) shown.replace(kTitleRoom - 3, 3, "...");
    // The rule is drawn for the title's width, then the text goes in as it stands.
    kel_title(std::string(kTitlePrefix) + std::string(shown.size(), ' '));
    window(1, 3, 80, 3);
    gotoxy(2 + static_cast<int>(kTitlePrefix.size()), 1);
    textcolor(kWhite);
    for (char c : shown) putglyph(static_cast<unsigned char>(c));
}

void draw_headings(const Columns& c) {
    textbackground(kBlack);
    textcolor(kLightCyan);
    goto_screen(1, kHeadingRow);
    clreol();
    if (c.issue_width > 0) put_field(c.issue, kHeadingRow, "Issue", c.issue_width);
    put_field(c.section, kHeadingRow, "Section", c.section_width);
    put_field(c.title, kHeadingRow, "Article", c.title_width);
    put_field(c.number, kHeadingRow, "Line", c.number_width);
    put_field(c.text, kHeadingRow, "Text", c.text_width);
}

// The part of a line that an entry `width` wide shows: all of it where it fits, else from a
// little before its first hit (or as much of its end as fits), at the start of a word where one
// begins before the hit.
std::size_t shown_from(std::string_view line, std::string_view text, int text_width) {
    const auto width = static_cast<std::size_t>(text_width);
    if (line.size() <= width) return 0;
    const std::size_t hit = find_text(line, text);
    if (hit == std::string_view::npos) return 0;
    std::size_t from = std::min(hit < kContext ? 0 : hit - kContext, line.size() - width);
    if (from > 0 && line[from - 1] != ' ') {
        const std::size_t space = line.find(' ', from);
        if (space < hit) from = space + 1;
    }
    return from;
}

// One entry on its row: on the highlight bar (white on blue, the whole row) or as listed, the
// hits of the line in the hit colours either way.
void draw_entry(const SearchResults& found, int entry, std::string_view text, int row,
                bool highlighted) {
    const Columns& c = columns_of(found);
    const auto [issue, hit] = found.at(entry);
    const SectionRecord& record =
        found.issues[issue].records[static_cast<std::size_t>(hit.section - 1)];
    const int bg = highlighted ? kBlue : kBlack;
    textbackground(bg);
    goto_screen(1, row);
    clreol();
    if (c.issue_width > 0) {
        textcolor(highlighted ? kWhite : kLightGreen);
        put_field(c.issue, row, found.names[issue], c.issue_width);
    }
    textcolor(highlighted ? kWhite : kLightCyan);
    put_field(c.section, row, printed_text(field_text(record.secname)), c.section_width);
    textcolor(kWhite);
    put_field(c.title, row,
              printed_text(field_text(record.title[static_cast<std::size_t>(hit.article - 1)])),
              c.title_width);
    const std::string number = std::to_string(hit.line + 1);
    textcolor(highlighted ? kWhite : kYellow);
    put_field(c.number + c.number_width - static_cast<int>(number.size()), row, number,
              c.number_width);

    const std::string_view line = line_text(hit.text);
    const LineMarks marks = marks_of(line, text);
    const std::size_t from = shown_from(line, text, c.text_width);
    const SearchColours hits = hit_colours();
    const int fg = highlighted ? kWhite : kLightGrey;
    goto_screen(c.text, row);
    for (std::size_t i = from; i < line.size() && i < from + static_cast<std::size_t>(c.text_width);
         ++i) {
        textcolor(marks[i] ? hits.fg : fg);
        textbackground(marks[i] ? hits.bg : bg);
        putglyph(static_cast<unsigned char>(line[i]));
    }
}

// The last row: the number of hits (and which are shown, when they do not all fit) and the keys.
void draw_status(int count, int first) {
    textbackground(kBlack);
    goto_screen(1, kStatusRow);
    clreol();
    std::string status = std::to_string(count) + (count == 1 ? " hit" : " hits");
    if (count > kResultRows)
        status += ", " + std::to_string(first + 1) + "-" +
                  std::to_string(std::min(count, first + kResultRows)) + " shown";
    textcolor(kLightCyan);
    put_field(2, kStatusRow, status, 40);
    goto_screen(80 - printed_width(kKeysHint), kStatusRow);
    prtpmt(kKeysHint);
}

// The first entry on the list once `selected` is in view.
int in_view(int first, int selected) {
    if (selected < first) return selected;
    if (selected >= first + kResultRows) return selected - kResultRows + 1;
    return first;
}

// The issue's files searched for `text`; a file that cannot be opened ends the reader as it does
// when an article is opened.
SearchResults search_files(std::string_view text) {
    IssueFile table(idxname.data());
    if (!table.is_open()) fatal_end(kTableNotFound, kTableStatus);
    IssueFile articles(datname.data());
    if (!articles.is_open()) fatal_end(kDataNotFound, kDataStatus);
    SearchResults found;
    found.issues.push_back(search_issue(table, articles, text));
    return found;
}

// The prompt and the search: the hits (none when nothing was found, with the notice on the
// bottom row), or nothing when the prompt was cancelled.
std::optional<SearchResults> prompt_and_search(const ResultActions& actions) {
    auto text = search_prompt();
    if (!text) return std::nullopt;
    searchtext = *text;
    SearchResults found = actions.search(searchtext);
    if (found.count() == 0) search_notice(kNotFound);
    return found;
}

void open_entry(const ResultActions& actions, const SearchResults& found, int entry) {
    const auto [issue, hit] = found.at(entry);
    actions.open(issue, hit);
}

// The results screen's keys until Esc.
void show_results(SearchResults found, const ResultActions& actions) {
    int first = 0, selected = 0;
    bool keep = false;  // the screen stays as it is until the next key (a notice on it)
    for (;;) {
        const int count = found.count();
        if (!keep) draw_results(found, searchtext, first, selected);
        keep = false;
        const int key = read_level_key(KeyLevel::results);
        if (key == 27) return;
        if (key == 13) {
            open_entry(actions, found, selected);
            continue;
        }
        if (key == '/') {
            if (auto again = prompt_and_search(actions)) {
                if (again->count() == 0) {
                    keep = true;
                } else {
                    found = std::move(*again);
                    first = selected = 0;
                }
            }
            continue;
        }
        if (key == '?') {
            kel_keys();
            continue;
        }
        if (!(key & kExtendedKey)) continue;
        switch (key & 0xFF) {
            case scan::F1:
                actions.credits(found.at(selected).issue);
                break;
            case scan::F2:
                kel_help();
                break;
            case scan::Up:
                selected = selected == 0 ? count - 1 : selected - 1;
                break;
            case scan::Down:
                selected = selected == count - 1 ? 0 : selected + 1;
                break;
            // A page of entries: the list and the bar move together.
            case scan::PgUp:
                first = std::max(0, first - kResultRows);
                selected = std::max(0, selected - kResultRows);
                break;
            case scan::PgDn:
                first = std::max(0, std::min(first + kResultRows, count - kResultRows));
                selected = std::min(count - 1, selected + kResultRows);
                break;
            case scan::Home:
                selected = 0;
                break;
            case scan::End:
                selected = count - 1;
                break;
            case scan::Click:
                // The bar moves to the entry clicked, which opens as with Enter.
                if (auto entry = result_at(first, count, mouse_position())) {
                    selected = *entry;
                    draw_results(found, searchtext, first, selected);
                    open_entry(actions, found, selected);
                }
                break;
            default:
                break;
        }
        first = in_view(first, selected);
    }
}

}  // namespace

int SearchResults::count() const {
    std::size_t n = 0;
    for (const IssueHits& issue : issues) n += issue.hits.size();
    return static_cast<int>(n);
}

SearchResults::Entry SearchResults::at(int entry) const {
    auto left = static_cast<std::size_t>(entry);
    std::size_t issue = 0;
    while (left >= issues[issue].hits.size()) left -= issues[issue++].hits.size();
    return {issue, issues[issue].hits[left]};
}

void draw_results(const SearchResults& found, std::string_view text, int first, int selected) {
    const int count = found.count();
    draw_title(text);
    window(1, 4, 80, 25);
    draw_headings(columns_of(found));
    for (int r = 0; r < kResultRows; ++r) {
        const int entry = first + r, row = kFirstResultRow + r;
        if (entry < count) {
            draw_entry(found, entry, text, row, entry == selected);
        } else {
            textbackground(kBlack);
            goto_screen(1, row);
            clreol();
        }
    }
    draw_status(count, first);
    textcolor(kLightGrey);
    textbackground(kBlack);
}

std::optional<int> result_at(int first, int count, ScreenPos at) {
    const int entry = first + at.y - kFirstResultRow;
    if (at.y < kFirstResultRow || at.y >= kFirstResultRow + kResultRows || entry >= count)
        return std::nullopt;
    return entry;
}

IssueSearch search_and_show(const ResultActions& actions) {
    auto found = prompt_and_search(actions);
    if (!found) return IssueSearch::cancelled;
    if (found->count() == 0) return IssueSearch::not_found;
    show_results(std::move(*found), actions);
    return IssueSearch::shown;
}

IssueSearch search_the_issue() {
    return search_and_show(
        {.search = search_files,
         .open = [](std::size_t,
                    const SearchHit& hit) { get_article(hit.section, hit.article, hit.line); },
         .credits = [](std::size_t) { kel_credits(); }});
}

}  // namespace kelprs
