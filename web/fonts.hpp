// The fonts the web edition carries inside the program, made at build time: the page font (a
// WOFF2 subset of Debian's DejaVu Sans Mono to the glyphs of code page 437) with its licence, and
// the upright VGA font (art/vga16.psf) in which the share picture and the icon are drawn.
#pragma once

#include <cstdint>
#include <span>

namespace kelprs {

std::span<const std::uint8_t> web_font();
std::span<const std::uint8_t> web_font_licence();
std::span<const std::uint8_t> vga_font();

}  // namespace kelprs
