// The picture show. Run as gal01.exe, gal02.exe or gal03.exe it shows the PNG pictures of the
// folder of that name beside it; picture files named on the command line are shown instead.
// Every picture is read before the terminal is touched, so a show that cannot be shown ends at
// once with a message and leaves the terminal alone.
#include <unistd.h>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "base/safe_text.hpp"
#include "companions/console_font.hpp"
#include "companions/gal/render.hpp"
#include "companions/gal/session.hpp"
#include "media/picture.hpp"
#include "media/sixel.hpp"

extern char** environ;

namespace {
// How long the terminal may take to answer; a terminal that answers nothing costs this once.
constexpr int kAnswerWaitMs = 500;
// The most sixel colour registers the show asks a terminal for (xterm's largest number).
constexpr int kMostRegisters = 1024;
}  // namespace

namespace kelprs {
namespace {

int run_show(int argc, char** argv, const std::string& show) {
    std::vector<std::string> files(argv + 1, argv + argc);
    if (files.empty()) {
        std::string folder = program_folder(argv[0]) + "/" + show;
        files = show_pictures(folder);
        if (files.empty()) {
            std::fprintf(stderr, "%s: no pictures in %s/\n", show.c_str(),
                         printable(folder).c_str());
            return 1;
        }
    }

    std::vector<Picture> pictures;
    for (const std::string& file : files) {
        try {
            pictures.push_back(read_picture(file));
        } catch (const PictureError& e) {
            std::fprintf(stderr, "%s: %s: %s\n", show.c_str(), printable(file).c_str(), e.what());
            return 1;
        }
    }
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "%s: the pictures need a terminal\n", show.c_str());
        return 1;
    }

    TerminalSession terminal(STDIN_FILENO, STDOUT_FILENO);
    TerminalReport report;
    // A terminal known for the kitty protocol by its environment is not asked about sixels.
    bool kitty = detect_graphics(environ, terminal.geometry()).pixels == PixelMode::kitty;
    if (may_ask_terminal(environ) && !kitty) {
        bool cells_known = terminal.geometry().cell_width > 0;
        read_replies(terminal.ask(graphics_question(!cells_known), kAnswerWaitMs), report);
    }
    GraphicsCaps caps =
        detect_graphics(environ, with_reported_cells(terminal.geometry(), report), report);
    // A terminal with fewer sixel colour registers than the pictures need (xterm emulating a
    // VT340 has 16) may grant more when asked; they are given back at the end.
    int wanted = 0;
    if (caps.pixels == PixelMode::sixels) {
        // Every colour of the most colourful picture, and the black around it.
        for (const Picture& p : pictures) {
            wanted = std::max(wanted, count_colours(p, kMostRegisters) + 1);
        }
        wanted = std::min(wanted, kMostRegisters);
    }
    if (caps.pixels == PixelMode::sixels && caps.colour_registers < wanted) {
        TerminalReport more;
        read_replies(terminal.ask(more_registers_question(wanted), kAnswerWaitMs), more);
        if (more.colour_registers > caps.colour_registers) {
            caps.colour_registers = more.colour_registers;
            caps.reset_registers = true;
        }
    }
    terminal.begin(caps);

    bool clear = true;
    unsigned number = 0;
    for (const Picture& picture : pictures) {
        ++number;
        ShowKey key = ShowKey::resized;
        while (key == ShowKey::resized) {
            terminal.write(draw_picture(picture, caps,
                                        with_reported_cells(terminal.geometry(), report), environ,
                                        clear, number));
            key = terminal.wait_key();
            clear = key == ShowKey::resized;
        }
        if (key == ShowKey::end) break;
    }
    return 0;
}

}  // namespace
}  // namespace kelprs

// A failure the show cannot go on from (memory refused) ends it with a message, the terminal
// given back first by the session's end on the way out.
int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");  // file names in messages as the user's terminal shows them
    const std::string show = kelprs::show_name(argv[0]);
    try {
        return kelprs::run_show(argc, argv, show);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", show.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", show.c_str(), kelprs::printable(e.what()).c_str());
    }
    return 1;
}
