// Writes the characters whose glyphs the web edition's font must have, one "U+XXXX" a line: the
// glyph the screen shows for each of the 256 code page 437 bytes, and the no-break space. The
// build gives the list to fonttools' subsetter.
//   web_font_glyphs OUT
#include <cstdint>
#include <cstdio>
#include <set>

#include "base/cp437.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_font_glyphs OUT\n");
        return 2;
    }
    std::set<char32_t> glyphs = {U'\u00A0'};
    for (int c = 0; c < 256; ++c)
        glyphs.insert(kelprs::cp437_to_unicode(static_cast<std::uint8_t>(c)));
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    for (char32_t g : glyphs) std::fprintf(out, "U+%04X\n", static_cast<unsigned>(g));
    return std::fclose(out) == 0 ? 0 : 1;
}
