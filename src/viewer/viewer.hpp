// The article viewer and printing.
#pragma once

#include <cstdint>

namespace kelprs {
// Both from 1; returns on Esc. With `line` (from 0) the article opens at that line with the hits
// of the search text on the screen marked, as a search there would show them.
void get_article(int section, int article, int line = -1);
void read_article(std::uint16_t top, std::uint8_t mode, int article);
void setscreen();
void print_out(int article);
}  // namespace kelprs
