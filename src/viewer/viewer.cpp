// The article viewer: loads one article, shows it under its title in the reading colours and
// moves through it by line and by page.
#include "src/viewer/viewer.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/keys.hpp"
#include "src/screen/layout.hpp"
#include "src/screen/screen.hpp"
#include "src/search/search.hpp"

namespace kelprs {
namespace {

constexpr int kWindowRows = kArticleRows;

// Loads record `section` into tmp1 and the article's lines into data1; both files are closed
// before anything is drawn.
void load_article(int section, int article) {
    IssueFile table(idxname.data());
    if (!table.is_open()) fatal_end(kTableNotFound, kTableStatus);
    IssueFile text(datname.data());
    if (!text.is_open()) fatal_end(kDataNotFound, kDataStatus);
    read_record(table, section, tmp1);
    read_lines(text, article_textpos(tmp1, article), article_lines_held(tmp1, article));
    table.close();
    text.close();
}

// A line is written as it stands (write_article_text); the matches of `marked` in the hit
// colours, the rest in the reading colours.
void write_line(int index, std::string_view marked = {}) {
    const std::string_view line = line_text(data1[static_cast<std::size_t>(index)]);
    const LineMarks marks = marks_of(line, marked);
    const SearchColours hit = hit_colours();
    std::size_t i = 0;
    while (i < line.size()) {
        const bool in_hit = marks[i];
        std::size_t end = i + 1;
        while (end < line.size() && marks[end] == in_hit) ++end;
        textcolor(in_hit ? hit.fg : fcolor);
        textbackground(in_hit ? hit.bg : bcolor);
        write_article_text(line.substr(i, end - i));
        i = end;
    }
    textcolor(fcolor);
    textbackground(bcolor);
}

void draw_viewer(std::uint16_t top, int article) {
    clrscr();
    kel_title(article_heading(tmp1, article));
    setscreen();
    read_article(top, 0, article);
}

// What a search left on the screen until the next key, and where its last hit was.
struct ViewerSearch {
    int hit = -1;         // line of the last hit while the window stays where the hit put it
    bool marked = false;  // the hits on the screen are in the hit colours
    bool notice = false;  // a notice (or the prompt) covers the bottom row
};

// The window (reading colours, the article window) as read_article leaves it.
void article_window() {
    textcolor(fcolor);
    textbackground(bcolor);
    window(1, 4, 80, 25);
}

// Every line on the screen that holds the search text written again, its matches in the hit
// colours (or, with `marked` empty, in the reading colours again). True when there was one.
bool rewrite_hit_lines(std::uint16_t top, int n, std::string_view marked) {
    article_window();
    bool any = false;
    for (int r = 1; r <= kWindowRows && top + r - 1 < n; ++r) {
        const int index = top + r - 1;
        if (find_text(line_text(data1[static_cast<std::size_t>(index)]), searchtext) ==
            std::string_view::npos)
            continue;
        gotoxy(1, r);
        write_line(index, marked);
        any = true;
    }
    return any;
}

// The bottom row of the article window as the page shows it.
void restore_bottom_row(std::uint16_t top, int n) {
    article_window();
    gotoxy(1, kWindowRows);
    clreol();
    if (top + kWindowRows - 1 < n) write_line(top + kWindowRows - 1);
}

// Takes back what a search left on the screen, before the next key acts.
void clear_search(std::uint16_t top, int n, ViewerSearch& search) {
    if (search.marked) rewrite_hit_lines(top, n, {});
    if (search.notice) restore_bottom_row(top, n);
    search.marked = search.notice = false;
}

// The window's top line that shows `line` on the first row, or as near it as the end allows.
std::uint16_t top_showing(int line, int n) {
    return static_cast<std::uint16_t>(std::min(line, std::max(0, n - kWindowRows)));
}

// The next line from `from` on, a line at a time in `step` (1 or -1), that holds the search
// text, round the end of the article to its other end; `wrapped` when the search went round.
std::optional<int> next_hit(int n, int from, int step, bool& wrapped) {
    for (int k = 0; k < n; ++k) {
        const int raw = from + step * k;
        const int index = ((raw % n) + n) % n;
        if (find_text(line_text(data1[static_cast<std::size_t>(index)]), searchtext) ==
            std::string_view::npos)
            continue;
        wrapped = raw < 0 || raw >= n;
        return index;
    }
    return std::nullopt;
}

// Shows a hit: the window moved to it and the matches on the screen in the hit colours.
void show_hit(int line, std::uint16_t& top, int n, int article, ViewerSearch& search) {
    top = top_showing(line, n);
    read_article(top, 0, article);
    search.hit = line;
    search.marked = rewrite_hit_lines(top, n, searchtext);
}

// '/' (a new search forward from the line below the top), 'n' (the next hit) and 'N' (the hit
// before), each going round the article; "Not found" leaves the window where it is.
void search_key(int key, std::uint16_t& top, int n, int article, ViewerSearch& search) {
    int from = 0, step = 1;
    if (key == '/') {
        auto text = search_prompt();
        if (!text) {
            restore_bottom_row(top, n);
            return;
        }
        searchtext = *text;
        search.hit = -1;
        from = top + 1;
    } else {
        if (searchtext.empty()) return;
        step = key == 'n' ? 1 : -1;
        from = (search.hit >= 0 ? search.hit : top) + step;
    }
    bool wrapped = false;
    const auto hit = next_hit(n, from, step, wrapped);
    if (!hit) {
        search_notice(kNotFound);
        search.notice = true;
        return;
    }
    show_hit(*hit, top, n, article, search);
    if (wrapped) {
        search_notice(kSearchWrapped);
        search.notice = true;
    }
}

// The viewer on an article, with line `top_line` (as near as the end allows) on the first row
// and, when `hit_line` is one of its lines, that hit of the search shown.
void view_article(int section, int article, int top_line, int hit_line) {
    if (article < 1 || article > kMaxArticles) return;
    textcolor(fcolor);
    load_article(section, article);
    const int n = article_lines_held(tmp1, article);
    ViewerSearch search;
    std::uint16_t top = top_showing(std::max(top_line, 0), n);
    draw_viewer(top, article);
    if (hit_line >= 0 && hit_line < n) show_hit(hit_line, top, n, article, search);
    for (;;) {
        readplace = Place{section, article, top};
        int key = read_level_key(KeyLevel::viewer);
        clear_search(top, n, search);
        if (key == 27) {
            save_place(*readplace);
            readplace.reset();
            return;
        }
        if (key == 'P' || key == 'p') {
            search.notice = print_out(article);
            continue;
        }
        if (key == '/' || key == 'n' || key == 'N') {
            search_key(key, top, n, article, search);
            continue;
        }
        if (key == '?') {
            kel_keys();
            draw_viewer(top, article);
            continue;
        }
        if (!(key & kExtendedKey)) continue;
        // A move of the window ends the run of hits: the next search starts from the new top.
        const std::uint16_t was = top;
        switch (key & 0xFF) {
            case scan::F1:
                kel_credits();
                draw_viewer(top, article);
                break;
            case scan::F2:
                kel_help();
                draw_viewer(top, article);
                break;
            case scan::Up:
                if (top > 0) {
                    --top;
                    read_article(top, 2, article);
                }
                break;
            case scan::Down:
                if (top + kWindowRows + 1 <= n) {
                    ++top;
                    read_article(top, 1, article);
                }
                break;
            case scan::PgUp: {
                int t = top - kWindowRows;
                top = static_cast<std::uint16_t>(t < 0 ? 0 : t);
                read_article(top, 0, article);
                break;
            }
            case scan::PgDn: {
                int t = top + kWindowRows;
                if (t + kWindowRows >= n) t = n - kWindowRows;
                if (t < 0) t = 0;
                top = static_cast<std::uint16_t>(t);
                read_article(top, 0, article);
                break;
            }
            // The first and the last page, repainted whole as the page keys repaint.
            case scan::Home:
                top = 0;
                read_article(top, 0, article);
                break;
            case scan::End:
                top = static_cast<std::uint16_t>(n > kWindowRows ? n - kWindowRows : 0);
                read_article(top, 0, article);
                break;
            default:
                break;
        }
        if (top != was) search.hit = -1;
    }
}

}  // namespace

std::optional<Place> readplace;

void get_article(int section, int article, int line) {
    view_article(section, article, 0, line);
}

void get_article_at(int section, int article, int line) {
    view_article(section, article, line, -1);
}

void read_article(std::uint16_t top, std::uint8_t mode, int article) {
    const int n = article_lines_held(tmp1, article);
    if (mode != 1 && mode != 2) {
        paint_article_page(std::span(data1).first(static_cast<std::size_t>(n)), top, fcolor,
                           bcolor);
        return;
    }
    textcolor(fcolor);
    textbackground(bcolor);
    window(1, 4, 80, 25);
    if (mode == 1) {
        if (top + kWindowRows > n) return;
        gotoxy(1, kWindowRows);
        cputs("\n\r");  // the line feed below the last row moves the window up one row
        clreol();
        gotoxy(1, kWindowRows);
        write_line(top + kWindowRows - 1);
    } else {
        gotoxy(1, 1);
        insline();
        gotoxy(1, 1);
        clreol();
        gotoxy(1, 1);
        write_line(top);
    }
}

void setscreen() {
    window(1, 4, 80, 25);
    textbackground(bcolor);
    textcolor(fcolor);
    for (int i = 0; i < 19; ++i) {
        clreol();
        cputs("\n\r");
    }
}

}  // namespace kelprs
