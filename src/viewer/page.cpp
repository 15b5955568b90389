// The article as the viewer draws it: its heading, its lines and a whole page of them.
#include <string>

#include "console/console.hpp"
#include "src/screen/layout.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {

std::string article_heading(const SectionRecord& record, int article) {
    if (article < 1 || article > kMaxArticles) return {};
    const auto entry = static_cast<std::size_t>(article - 1);
    return "|F" + std::string(field_text(record.title[entry])) + " |9by |B" +
           std::string(field_text(record.author[entry]));
}

// A line is written as it stands: no format directives, no colour codes. A line feed, which
// would carry the rest of the line onto the next row (or scroll the article on the last one),
// is shown as its glyph so that every line stays on its own row.
void write_article_text(std::string_view text) {
    for (char ch : text) {
        if (ch == '\n')
            putglyph(ch);
        else
            putch(static_cast<unsigned char>(ch));
    }
}

void write_article_line(const ArticleLine& line) {
    write_article_text(line_text(line));
}

void paint_article_page(std::span<const ArticleLine> lines, int top, int fg, int bg) {
    textcolor(fg);
    textbackground(bg);
    window(1, kWorkTop, kScreenCols, kScreenRows);
    gotoxy(1, 1);
    clrscr();
    const int n = static_cast<int>(lines.size());
    for (int r = 1; r <= kArticleRows && top + r - 1 < n; ++r) {
        gotoxy(1, r);
        write_article_line(lines[static_cast<std::size_t>(top + r - 1)]);
    }
}

}  // namespace kelprs
