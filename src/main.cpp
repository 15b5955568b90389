// The reader's entry point: the command line is not read.
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "console/terminal.hpp"
#include "src/kelprs.hpp"

int main() {
    std::string why;
    auto terminal = kelprs::open_terminal_backend(why);
    if (!terminal) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    kelprs::console_open(std::move(terminal));
    int status = kelprs::kelprs_run();
    kelprs::console_close();
    return status;
}
