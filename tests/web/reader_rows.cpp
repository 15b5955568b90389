// Prints the screen the reader waits on after the given keys, run on the in-memory console in
// the current folder (an issue folder): the 25 rows as UTF-8 glyphs, then 25 rows of foreground
// colours and 25 of background colours as hex digits ("8"-"F" in a background: blinking).
// The start-up questions are answered first: no special font, default colours, no picture show.
//   web_reader_rows [KEY...]   KEY: down, up, enter, esc, pgdn, pgup, f1, f2, or one character
#include <cstdio>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "console/memory_backend.hpp"
#include "src/kelprs.hpp"

int main(int argc, char** argv) {
    using namespace kelprs;
    MemoryBackend& backend = open_memory_console();
    backend.type("nyn");
    for (int i = 1; i < argc; ++i) {
        const std::string_view key = argv[i];
        if (key == "down")
            backend.press(scan::Down);
        else if (key == "up")
            backend.press(scan::Up);
        else if (key == "pgdn")
            backend.press(scan::PgDn);
        else if (key == "pgup")
            backend.press(scan::PgUp);
        else if (key == "f1")
            backend.press(scan::F1);
        else if (key == "f2")
            backend.press(scan::F2);
        else if (key == "enter")
            backend.type("\r");
        else if (key == "esc")
            backend.type("\x1b");
        else if (key.size() == 1)
            backend.type(key);
        else {
            std::fprintf(stderr, "web_reader_rows: unknown key %s\n", argv[i]);
            return 2;
        }
    }
    try {
        kelprs_run();
        std::fprintf(stderr, "web_reader_rows: the reader ended\n");
        return 1;
    } catch (const KeysExhausted&) {
    } catch (const ProgramExit& exit) {
        std::fprintf(stderr, "web_reader_rows: the reader ended: %s\n", exit.message.c_str());
        return 1;
    }
    const CellGrid grid = backend.shown;
    for (int row = 1; row <= kScreenRows; ++row)
        std::printf("%s\n", dump_glyphs(grid, row).c_str());
    for (int row = 1; row <= kScreenRows; ++row) std::printf("%s\n", dump_fg(grid, row).c_str());
    for (int row = 1; row <= kScreenRows; ++row) std::printf("%s\n", dump_bg(grid, row).c_str());
    return 0;
}
