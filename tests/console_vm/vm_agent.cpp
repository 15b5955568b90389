// The test's hands inside the virtual machine: started by the init script as the last thing it
// does, it takes one command a line from the second serial port and answers each with one line.
// It starts the reader on tty1 as a login would (its own session, tty1 its controlling terminal,
// TERM=linux), waits for it, signals it, and reports what the console keeps that a screendump
// cannot show: the keyboard mode, the terminal modes, the VGA cursor registers and the font.
//
//   font                 FONT <width> <height> <count> <hex rows>   the font of tty1
//   start <locale> [dir] STARTED <pid>     the reader on tty1 in dir (/issue), LANG=LC_ALL=<locale>
//   wait                 EXIT <status> | SIGNAL <number>            when the reader has ended
//   signal <number>      SENT              the signal to the reader
//   state                STATE kbmode=<m> mode=<m> termios=<hex> cursor=<start>,<end> at=<x>,<y>
//   chart <n>            CHART             console n shows every glyph of its font, in front
//   tty <n>              VT <n>            console n is in front
//   reset                RESET             no reader, the boot font, tty1 cleared and in front
//
// Anything that fails answers "ERROR <what>".
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <signal.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/posix_fd.hpp"
#include "companions/console_font.hpp"

namespace {

using kelprs::get_console_font;
using kelprs::put_console_font;
using kelprs::UniqueFd;

constexpr const char* kControl = "/dev/ttyS1";
constexpr const char* kReaderTty = "/dev/tty1";
constexpr unsigned kCrtcIndex = 0x3D4;
constexpr unsigned kCrtcData = 0x3D5;
constexpr unsigned kCursorStart = 0x0A;
constexpr unsigned kCursorEnd = 0x0B;

pid_t g_reader = -1;
std::optional<kelprs::ConsoleFont> g_boot_font;

std::string hex(const void* data, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

UniqueFd open_tty(const char* path) {
    return UniqueFd(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC));
}

std::string font_line() {
    UniqueFd tty = open_tty(kReaderTty);
    std::optional<kelprs::ConsoleFont> font = get_console_font(tty.get());
    if (!font) return "ERROR no font";
    // The rows that draw, glyph after glyph (the kernel keeps 32 rows a glyph whatever its height).
    const unsigned row_bytes = (font->width + 7) / 8;
    std::string rows;
    for (unsigned g = 0; g < font->glyph_count; ++g) {
        rows += hex(font->data.data() + std::size_t{g} * kelprs::kConsoleGlyphRows * row_bytes,
                    std::size_t{font->height} * row_bytes);
    }
    return "FONT " + std::to_string(font->width) + " " + std::to_string(font->height) + " " +
           std::to_string(font->glyph_count) + " " + rows;
}

[[noreturn]] void exec_reader(const std::string& locale, const std::string& folder) {
    ::setsid();
    int tty = ::open(kReaderTty, O_RDWR);  // the first terminal a session leader opens is its own
    if (tty < 0) ::_exit(120);
    ::ioctl(tty, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(tty, fd);
    if (tty > 2) ::close(tty);
    if (::chdir(folder.c_str()) != 0) ::_exit(121);
    const std::string lang = "LANG=" + locale, all = "LC_ALL=" + locale;
    char* const argv[] = {const_cast<char*>("kelprs"), nullptr};
    char* const envp[] = {const_cast<char*>("TERM=linux"), const_cast<char*>(lang.c_str()),
                          const_cast<char*>(all.c_str()),  const_cast<char*>("PATH=/bin"),
                          const_cast<char*>("HOME=/root"), nullptr};
    ::execve("/bin/kelprs", argv, envp);
    ::_exit(122);
}

std::string start(const std::string& locale, const std::string& folder) {
    if (g_reader > 0) return "ERROR a reader runs";
    pid_t pid = ::fork();
    if (pid < 0) return "ERROR fork";
    if (pid == 0) exec_reader(locale, folder);
    g_reader = pid;
    return "STARTED " + std::to_string(pid);
}

std::string wait_reader() {
    if (g_reader <= 0) return "ERROR no reader";
    int status = 0;
    while (::waitpid(g_reader, &status, 0) < 0) {
        if (errno != EINTR) return "ERROR waitpid";
    }
    g_reader = -1;
    if (WIFSIGNALED(status)) return "SIGNAL " + std::to_string(WTERMSIG(status));
    return "EXIT " + std::to_string(WEXITSTATUS(status));
}

std::string signal_reader(int number) {
    if (g_reader <= 0) return "ERROR no reader";
    return ::kill(g_reader, number) == 0 ? "SENT" : "ERROR kill";
}

unsigned crtc(unsigned index) {
    ::outb(static_cast<unsigned char>(index), kCrtcIndex);
    return ::inb(kCrtcData);
}

std::string state() {
    UniqueFd tty = open_tty(kReaderTty);
    int kbmode = -1, mode = -1;
    ::ioctl(tty.get(), KDGKBMODE, &kbmode);
    ::ioctl(tty.get(), KDGETMODE, &mode);
    termios modes{};
    if (::tcgetattr(tty.get(), &modes) != 0) return "ERROR tcgetattr";
    // The flags and control characters, not the speed fields that nothing here sets.
    std::string termios_hex =
        hex(&modes.c_iflag, sizeof modes.c_iflag) + hex(&modes.c_oflag, sizeof modes.c_oflag) +
        hex(&modes.c_cflag, sizeof modes.c_cflag) + hex(&modes.c_lflag, sizeof modes.c_lflag) +
        hex(modes.c_cc, sizeof modes.c_cc);
    // The cursor as the VGA shows it: start and end scan line (bit 5 of the start hides it).
    std::string cursor = "-,-";
    if (::ioperm(kCrtcIndex, 2, 1) == 0)
        cursor = std::to_string(crtc(kCursorStart)) + "," + std::to_string(crtc(kCursorEnd));
    // Where the kernel has the cursor: bytes 2 and 3 of the attribute screen.
    std::array<unsigned char, 4> head{};
    UniqueFd vcsa(::open("/dev/vcsa1", O_RDONLY | O_CLOEXEC));
    if (::read(vcsa.get(), head.data(), head.size()) != 4) return "ERROR vcsa1";
    return "STATE kbmode=" + std::to_string(kbmode) + " mode=" + std::to_string(mode) +
           " termios=" + termios_hex + " cursor=" + cursor + " at=" + std::to_string(head[2]) +
           "," + std::to_string(head[3]);
}

bool switch_to(int console) {
    UniqueFd tty = open_tty(kReaderTty);
    return ::ioctl(tty.get(), VT_ACTIVATE, console) == 0 &&
           ::ioctl(tty.get(), VT_WAITACTIVE, console) == 0;
}

// Glyph g at row 1 + g / 16 and column 1 + 2 * (g % 16) (from 0), light grey on black, written
// straight into the console's cells (its glyph numbers, past the Unicode map).
std::string chart(int console) {
    const std::string n = std::to_string(console);
    UniqueFd tty(open_tty(("/dev/tty" + n).c_str()));  // a console exists once it is opened
    UniqueFd vcsa(::open(("/dev/vcsa" + n).c_str(), O_RDWR | O_CLOEXEC));
    std::array<unsigned char, 4> head{};
    if (::read(vcsa.get(), head.data(), head.size()) != 4) return "ERROR vcsa" + n;
    const unsigned rows = head[0], cols = head[1];
    std::vector<unsigned char> cells(std::size_t{rows} * cols * 2);
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        cells[i] = ' ';
        cells[i + 1] = 0x07;
    }
    for (unsigned g = 0; g < 256; ++g) {
        const std::size_t at = ((1 + g / 16) * cols + 1 + 2 * (g % 16)) * 2;
        if (at + 1 < cells.size()) cells[at] = static_cast<unsigned char>(g);
    }
    if (::pwrite(vcsa.get(), cells.data(), cells.size(), 4) != static_cast<ssize_t>(cells.size()))
        return "ERROR writing the chart";
    return switch_to(console) ? "CHART" : "ERROR switching to tty" + n;
}

std::string reset() {
    if (g_reader > 0) {
        ::kill(g_reader, SIGKILL);
        ::waitpid(g_reader, nullptr, 0);
        g_reader = -1;
    }
    if (!switch_to(1)) return "ERROR switching to tty1";
    UniqueFd tty = open_tty(kReaderTty);
    if (g_boot_font && !put_console_font(tty.get(), *g_boot_font)) return "ERROR font";
    ::unlink("/tmp/kelprs-0/kelprs-font-tty1");
    static constexpr char kFullReset[] = "\033c";  // clears the screen, modes as at boot
    kelprs::write_all(tty.get(), kFullReset, sizeof kFullReset - 1);
    ::tcdrain(tty.get());
    return "RESET";
}

std::string answer(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "font") return font_line();
    if (command == "start") {
        std::string locale, folder = "/issue";
        in >> locale >> folder;
        return start(locale, folder);
    }
    if (command == "wait") return wait_reader();
    if (command == "signal") {
        int number = 0;
        in >> number;
        return signal_reader(number);
    }
    if (command == "state") return state();
    if (command == "chart") {
        int console = 0;
        in >> console;
        return chart(console);
    }
    if (command == "tty") {
        int n = 0;
        in >> n;
        return switch_to(n) ? "VT " + std::to_string(n) : "ERROR switching";
    }
    if (command == "reset") return reset();
    return "ERROR unknown command " + command;
}

}  // namespace

int main() {
    UniqueFd control(::open(kControl, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!control) {
        std::perror(kControl);
        return 1;
    }
    termios raw{};
    ::tcgetattr(control.get(), &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B115200);
    ::tcsetattr(control.get(), TCSANOW, &raw);
    {
        UniqueFd tty = open_tty(kReaderTty);
        g_boot_font = get_console_font(tty.get());
    }
    std::string pending;
    auto say = [&](const std::string& text) {
        const std::string line = text + "\n";
        kelprs::write_all(control.get(), line.data(), line.size());
    };
    say("READY");
    std::array<char, 256> buffer{};
    for (;;) {
        const ssize_t n = ::read(control.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        pending.append(buffer.data(), static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) say(answer(line));
        }
    }
}
