// The article viewer: loads one article, shows it under its title in the reading colours and
// moves through it by line and by page.
#include "src/viewer/viewer.hpp"

#include <string>

#include "console/console.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/keys.hpp"
#include "src/screen/screen.hpp"

namespace kelprs {
namespace {

constexpr int kWindowRows = 22;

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

// A line is written as it stands: no format directives, no colour codes. A line feed, which
// would carry the rest of the line onto the next row (or scroll the article on the last one),
// is shown as its glyph so that every line stays on its own row.
void write_line(int index) {
    for (char ch : line_text(data1[static_cast<std::size_t>(index)])) {
        if (ch == '\n')
            putglyph(ch);
        else
            putch(static_cast<unsigned char>(ch));
    }
}

void draw_viewer(std::uint16_t top, int article) {
    clrscr();
    std::string heading = "|F" + std::string(field_text(tmp1.title[article - 1])) + " |9by |B" +
                          std::string(field_text(tmp1.author[article - 1]));
    kel_title(heading);
    setscreen();
    read_article(top, 0, article);
}

}  // namespace

void get_article(int section, int article) {
    if (article < 1 || article > kMaxArticles) return;
    textcolor(fcolor);
    std::uint16_t top = 0;
    load_article(section, article);
    const int n = article_lines_held(tmp1, article);
    draw_viewer(top, article);
    for (;;) {
        int key = read_level_key(KeyLevel::viewer);
        if (key == 27) return;
        if (key == 'P' || key == 'p') {
            print_out(article);
            continue;
        }
        if (!(key & kExtendedKey)) continue;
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
    }
}

void read_article(std::uint16_t top, std::uint8_t mode, int article) {
    const int n = article_lines_held(tmp1, article);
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
    } else if (mode == 2) {
        gotoxy(1, 1);
        insline();
        gotoxy(1, 1);
        clreol();
        gotoxy(1, 1);
        write_line(top);
    } else {
        gotoxy(1, 1);
        clrscr();
        for (int r = 1; r <= kWindowRows && top + r - 1 < n; ++r) {
            gotoxy(1, r);
            write_line(top + r - 1);
        }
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
