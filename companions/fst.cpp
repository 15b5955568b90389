// fst: loads the special font on the Linux console after keeping the font in use, so
// that rst can put it back. Anywhere else the font belongs to the user's terminal: nothing to do.
#include <cstdio>
#include <exception>

#include "companions/console_font.hpp"

namespace {

int run(char** argv) {
    using namespace kelprs;
    int vt = find_virtual_terminal();
    if (vt < 0) return 0;

    std::string font_file = program_folder(argv[0]) + "/" + kSpecialFontFile;
    ConsoleFont special;
    try {
        special = console_font_from_psf(read_psf_file(font_file));
    } catch (const PsfError& e) {
        std::fprintf(stderr, "fst: %s: %s\n", font_file.c_str(), e.what());
        return 1;
    }

    // The font in use is kept unless it is ours already: fst runs again after every picture
    // show, and must not take the special font for the user's.
    std::optional<ConsoleFont> current = get_console_font(vt);
    if (current && !same_glyphs(*current, special)) {
        std::optional<std::string> state = font_state_path(vt);
        if (!state || !save_font_state(*state, *current)) {
            std::fprintf(stderr, "fst: cannot keep the font in use; rst will load the default\n");
        }
    }
    if (!put_console_font(vt, special)) {
        std::perror("fst: loading the special font");
        return 1;
    }
    return 0;
}

}  // namespace

// A failure it cannot go on from (memory refused) ends it with a message, not an abort.
int main(int /*argc*/, char** argv) {
    try {
        return run(argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fst: %s\n", e.what());
    }
    return 1;
}
