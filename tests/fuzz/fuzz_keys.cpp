// Fuzz target: bytes from a terminal through the reader's own key decoding (TerminalKeys on
// curses' key sequences and mouse reports), on a curses screen made once over a pseudo-terminal
// (whose modes curses sets, as the reader's) with its input from a pipe, where the bytes are
// there at once and in order. Every key that comes out is one the reader knows, an Esc only
// from an Esc byte, and the decoding ends when the bytes do.
//
// Input: the first byte chooses the terminal's character set (bit 0: code page 437 bytes, else
// the UTF-8 locale's characters); the rest are the terminal's bytes.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/posix_fd.hpp"
#include "console/terminal_keys.hpp"
#include "tests/fuzz/fuzz_support.hpp"

#define NCURSES_NOMACROS 1
#include <curses.h>

namespace {

using namespace kelprs;
using fuzz::require;

// The longest input taken: more only repeats what shorter inputs reach.
constexpr std::size_t kMostBytes = 8192;
// After the input: bytes that end whatever it left begun (a mouse report waits for its final
// byte inside curses), and are keys of their own.
const std::string kEnd(80, 'M');

struct Terminal {
    int master = -1;  // the pseudo-terminal's other side, kept open for the whole run
    int pipe_in = -1, pipe_out = -1;
    TerminalKeys keys[2];  // [0]: the locale's characters, [1]: code page 437 bytes
};

// The screen and its keys: made once for the whole run, as curses keeps its screen per process.
Terminal make_terminal() {
    std::setlocale(LC_ALL, "C.UTF-8");
    Terminal made;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    require(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0, "no pty");
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    int fds[2];
    require(slave >= 0 && ::pipe2(fds, O_CLOEXEC) == 0, "no pty or pipe");
    made.master = master;
    made.pipe_in = fds[0];
    made.pipe_out = fds[1];
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 16);
    FILE* out = ::fdopen(slave, "w");
    FILE* in = ::fdopen(fds[0], "r");
    require(out != nullptr && in != nullptr, "no streams");
    require(newterm("xterm-256color", out, in) != nullptr, "no curses screen");
    made.keys[0].open(fds[0], false);
    made.keys[1].open(fds[0], true);
    for (TerminalKeys& keys : made.keys) keys.ask_for_mouse(true);
    return made;
}

Terminal& terminal() {
    static Terminal t = make_terminal();
    return t;
}

bool known_key(int key) {
    if (key >= 1 && key <= 255) return true;
    if (key == kTerminalClick) return true;
    if ((key & ~0xFF) != kExtendedKey) return false;
    switch (key & 0xFF) {
        case scan::F1:
        case scan::F2:
        case scan::F3:
        case scan::F4:
        case scan::F5:
        case scan::F6:
        case scan::F7:
        case scan::F8:
        case scan::F9:
        case scan::F10:
        case scan::Home:
        case scan::Up:
        case scan::PgUp:
        case scan::Left:
        case scan::Right:
        case scan::End:
        case scan::Down:
        case scan::PgDn:
        case scan::Ins:
        case scan::Del:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    Terminal& t = terminal();
    TerminalKeys& keys = t.keys[data[0] & 1];
    keys.forget_partial();
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (bytes.size() > kMostBytes) bytes = bytes.substr(0, kMostBytes);
    const bool has_esc = bytes.find('\x1b') != std::string_view::npos;
    require(write_all(t.pipe_out, bytes.data(), bytes.size()) &&
                write_all(t.pipe_out, kEnd.data(), kEnd.size()),
            "the pipe refused the bytes");
    // Every byte yields at most one key, and some keys are put back once (a second Esc).
    const std::size_t most_keys = 2 * (bytes.size() + kEnd.size()) + 2;
    std::size_t taken = 0;
    for (int idle = 0;;) {
        const int key = keys.take();
        if (key == kNoKey) {
            int waiting = 0;
            require(::ioctl(t.pipe_in, FIONREAD, &waiting) == 0, "FIONREAD failed");
            if (waiting == 0) break;
            require(++idle < 100, "bytes left that no key takes");
            continue;
        }
        idle = 0;
        require(++taken <= most_keys, "more keys than bytes");
        require(known_key(key), "a key the reader does not know");
        require(key != 27 || has_esc, "an Esc key without an Esc byte");
    }
    return 0;
}
