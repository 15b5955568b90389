// The reader's entry point: the command line first (it may end the program before the terminal
// is touched, and it enters the issue folder), then the terminal and the run.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "base/safe_text.hpp"
#include "console/console.hpp"
#include "console/terminal.hpp"
#include "src/command_line.hpp"
#include "src/kelprs.hpp"

int main(int argc, char** argv) {
    if (int status = kelprs::read_command_line(argc, argv); status != kelprs::kRunReader)
        return status;
    // The folder is the from here on (the command line entered it).
    kelprs::decide_folder_kept();
    std::string why;
    auto terminal = kelprs::open_terminal_backend(
        why, kelprs::charset_cp437 ? kelprs::Charset::cp437 : kelprs::Charset::locale);
    if (!terminal) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    kelprs::console_open(std::move(terminal));
    // A failure the reader cannot go on from ends it with the terminal given back and a line
    // saying why, as every other end does.
    try {
        int status = kelprs::kelprs_run();
        kelprs::console_close();
        return status;
    } catch (const std::bad_alloc&) {
        kelprs::console_exit(kelprs::kFailureStatus, "kelprs: out of memory\n");
    } catch (const std::exception& e) {
        kelprs::console_exit(kelprs::kFailureStatus,
                             "kelprs: " + kelprs::printable(e.what()) + "\n");
    }
}
