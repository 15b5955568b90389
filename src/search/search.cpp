// Finding text: matching, the prompt and its notices, and the search through the issue's files.
#include "src/search/search.hpp"

#include <algorithm>
#include <cstring>

#include "base/cp437.hpp"
#include "console/console.hpp"
#include "src/kelprs.hpp"

namespace kelprs {

std::string searchtext;

namespace {

constexpr int kBottomRow = 25;
constexpr int kBackspace = 8, kEnter = 13, kEsc = 27, kCtrlU = 21, kDelete = 127;
constexpr int kBlack = 0, kCyan = 3, kBrown = 6, kLightGrey = 7;

// The bottom row of the screen as a window of its own, cleared in the prompt's colours.
void clear_bottom_row() {
    const SearchColours colours = prompt_colours();
    window(1, kBottomRow, 80, kBottomRow);
    textcolor(colours.fg);
    textbackground(colours.bg);
    clrscr();
}

}  // namespace

std::size_t find_text(std::string_view line, std::string_view text, std::size_t from) {
    if (text.empty() || text.size() > line.size()) return std::string_view::npos;
    const auto folded = [](char c) { return cp437_fold(static_cast<std::uint8_t>(c)); };
    const std::uint8_t first = folded(text[0]);
    for (std::size_t i = from; i + text.size() <= line.size(); ++i) {
        if (folded(line[i]) != first) continue;
        std::size_t k = 1;
        while (k < text.size() && folded(line[i + k]) == folded(text[k])) ++k;
        if (k == text.size()) return i;
    }
    return std::string_view::npos;
}

LineMarks marks_of(std::string_view line, std::string_view text) {
    LineMarks marks;
    line = line.substr(0, kLineSize);
    for (std::size_t at = find_text(line, text); at != std::string_view::npos;
         at = find_text(line, text, at + text.size()))
        for (std::size_t i = at; i < at + text.size(); ++i) marks.set(i);
    return marks;
}

// The reading colours the other way round. Where the text colour's dark half is the background
// itself (light blue on blue, or a text as dark as its background), reversing would hide the
// text, and light grey (or black, on light grey) stands in.
SearchColours prompt_colours() {
    int bg = fcolor & 7;
    if (bg == bcolor) bg = bcolor == kLightGrey ? kBlack : kLightGrey;
    return {bcolor, bg};
}

// Black on brown, the marker of a hit in most terminals' schemes; on cyan where the article's
// own background is brown.
SearchColours hit_colours() {
    return {kBlack, bcolor == kBrown ? kCyan : kBrown};
}

std::optional<std::string> search_prompt() {
    clear_bottom_row();
    putch('/');
    _setcursortype(2);
    std::string text;
    bool cancelled = false;
    for (;;) {
        const int c = getch();
        if (c == 0) {
            getch();  // an extended key, a click or the wheel: the text stays as it is
            continue;
        }
        if (c == kEnter) {
            cancelled = text.empty();
            break;
        }
        if (c == kEsc || (c == kBackspace && text.empty())) {
            cancelled = true;
            break;
        }
        if (c == kBackspace) {
            text.pop_back();
            gotoxy(static_cast<int>(text.size()) + 2, 1);
            putch(' ');
            gotoxy(static_cast<int>(text.size()) + 2, 1);
        } else if (c == kCtrlU) {
            text.clear();
            clrscr();
            putch('/');
        } else if (c >= ' ' && c != kDelete && text.size() < kMaxSearchText) {
            text += static_cast<char>(c);
            putch(c);
        }
    }
    _setcursortype(0);
    if (cancelled) return std::nullopt;
    return text;
}

void search_notice(std::string_view notice) {
    clear_bottom_row();
    cputs(notice);
}

IssueHits search_issue(IssueFile& table, IssueFile& articles, std::string_view text) {
    IssueHits found;
    found.sections =
        static_cast<int>(std::min<std::uint64_t>(table.length() / kRecordSize, kMaxSections));
    std::vector<ArticleLine> lines(kMaxLines);
    for (int s = 1; s <= found.sections; ++s) {
        SectionRecord& record = found.records[static_cast<std::size_t>(s - 1)];
        read_record(table, s, record);
        for (int a = 1; a <= article_count(record); ++a) {
            const auto n = static_cast<std::size_t>(article_lines_held(record, a));
            const std::size_t want = n * kLineSize;
            const std::size_t got =
                articles.read_at(article_textpos(record, a), lines.data(), want);
            std::memset(reinterpret_cast<char*>(lines.data()) + got, 0, want - got);
            for (std::size_t i = 0; i < n; ++i)
                if (find_text(line_text(lines[i]), text) != std::string_view::npos)
                    found.hits.push_back({static_cast<std::uint8_t>(s),
                                          static_cast<std::uint8_t>(a),
                                          static_cast<std::uint16_t>(i), lines[i]});
        }
    }
    return found;
}

}  // namespace kelprs
