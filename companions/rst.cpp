// rst: puts back the console font that fst kept. With nothing kept, the special font (if it is
// still loaded) gives way to the kernel's default; a font of the user's own is left alone.
// Outside the Linux console there is nothing to do.
#include <unistd.h>
#include <cstdio>
#include <exception>

#include "companions/console_font.hpp"

namespace {

int run(char** argv) {
    using namespace kelprs;
    int vt = find_virtual_terminal();
    if (vt < 0) return 0;

    if (std::optional<std::string> state = font_state_path(vt)) {
        if (std::optional<ConsoleFont> saved = load_font_state(*state)) {
            if (!put_console_font(vt, *saved)) {
                std::perror("rst: restoring the font");
                return 1;
            }
            ::unlink(state->c_str());
            return 0;
        }
    }

    std::optional<ConsoleFont> current = get_console_font(vt);
    if (!current) return 0;
    try {
        std::string font_file = program_folder(argv[0]) + "/" + kSpecialFontFile;
        if (!same_glyphs(*current, console_font_from_psf(read_psf_file(font_file)))) return 0;
    } catch (const PsfError&) {
        return 0;  // without the special font at hand, the font in use cannot be ours
    }
    if (!put_default_font(vt)) {
        std::perror("rst: loading the default font");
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
        std::fprintf(stderr, "rst: %s\n", e.what());
    }
    return 1;
}
