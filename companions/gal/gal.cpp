// The picture show. Run as gal01.exe, gal02.exe or gal03.exe it shows the PNG pictures of the
// folder of that name beside it; picture files named on the command line are shown instead.
// Every picture is read before the terminal is touched, so a show that cannot be shown ends at
// once with a message and leaves the terminal alone.
#include <unistd.h>
#include <cstdio>
#include <vector>

#include "companions/console_font.hpp"
#include "companions/gal/picture.hpp"
#include "companions/gal/render.hpp"
#include "companions/gal/session.hpp"

extern char** environ;

int main(int argc, char** argv) {
    using namespace kelprs;
    std::string show = show_name(argv[0]);
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        std::string folder = program_folder(argv[0]) + "/" + show;
        files = show_pictures(folder);
        if (files.empty()) {
            std::fprintf(stderr, "%s: no pictures in %s/\n", show.c_str(), folder.c_str());
            return 1;
        }
    }

    std::vector<Picture> pictures;
    for (const std::string& file : files) {
        try {
            pictures.push_back(read_picture(file));
        } catch (const PictureError& e) {
            std::fprintf(stderr, "%s: %s: %s\n", show.c_str(), file.c_str(), e.what());
            return 1;
        }
    }
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: the pictures need a terminal\n", show.c_str());
        return 1;
    }

    GraphicsCaps caps = detect_graphics(environ, terminal_geometry(STDOUT_FILENO));
    TerminalSession terminal(STDIN_FILENO, STDOUT_FILENO, caps);
    for (const Picture& picture : pictures) {
        ShowKey key = ShowKey::resized;
        while (key == ShowKey::resized) {
            terminal.write(draw_picture(picture, caps, terminal.geometry(), environ));
            key = terminal.wait_key();
        }
        if (key == ShowKey::end) break;
    }
    return 0;
}
