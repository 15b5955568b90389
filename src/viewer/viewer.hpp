// The article viewer and printing.
#pragma once

#include <cstdint>

namespace kelprs {
void get_article(int section, int article);  // both from 1; returns on Esc
void read_article(std::uint16_t top, std::uint8_t mode, int article);
void setscreen();
void print_out(int article);
}  // namespace kelprs
