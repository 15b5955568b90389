// The article viewer and printing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "src/issue/issue.hpp"
#include "src/places.hpp"

namespace kelprs {
// Both from 1; returns on Esc. With `line` (from 0) the article opens at that line with the hits
// of the search text on the screen marked, as a search there would show them.
void get_article(int section, int article, int line = -1);
// Opened with `line` (from 0) as its first line shown, or the last page's, as where the reader
// left it.
void get_article_at(int section, int article, int line);
// Where the viewer is while it shows an article; saved as the place when it is left.
extern std::optional<Place> readplace;
void read_article(std::uint16_t top, std::uint8_t mode, int article);
void setscreen();
// Prints the article (from 1). Where the job does not reach the spooler, "Printing failed: ..."
// is left on the prompt row and the result is true: the caller restores the row at the next key.
bool print_out(int article);

// What the viewer draws, from any record and lines: the title rule's text for article `article`
// (from 1), "|F<title> |9by |B<author>"; the text of a line as it stands at the cursor, and a
// whole line; and the whole article window (screen rows 4-25) in the reading colours with
// `lines` from `top` on.
std::string article_heading(const SectionRecord& record, int article);
void write_article_text(std::string_view text);
void write_article_line(const ArticleLine& line);
void paint_article_page(std::span<const ArticleLine> lines, int top, int fg, int bg);
}  // namespace kelprs
