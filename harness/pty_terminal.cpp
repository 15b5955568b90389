// The pty harness: a child in a fresh pty, its output fed to libvterm, keys sent as xterm would.
#include "harness/pty_terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/cp437.hpp"
#include "base/posix_fd.hpp"
#include "base/private_folder.hpp"

// The test's own environment, the base that test_environment copies for the child.
extern char** environ;

namespace kelprs::test {

namespace {

using Clock = std::chrono::steady_clock;

// `err` is read when the call begins, so callers report the errno of the call that just failed;
// resolve_program passes ENOENT itself because no system call failed there.
[[noreturn]] void throw_errno(const std::string& what, int err = errno) {
    throw std::system_error(err, std::generic_category(), what);
}

struct VTermDeleter {
    void operator()(VTerm* vt) const { vterm_free(vt); }
};

// The file execve should run: argv[0] as given when it names a path, else found in PATH.
std::string resolve_program(const std::string& name, const std::vector<std::string>& env) {
    // A relative path such as ./prog is left for execve, which runs after the child's chdir, so it
    // is resolved against options.cwd when that is set.
    if (name.find('/') != std::string::npos) return name;
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    // The last PATH= entry in the child's environment wins, and it is searched rather than the
    // test's own PATH.
    for (const auto& e : env)
        if (e.starts_with("PATH=")) path = e.substr(5);
    std::string_view rest(path);
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty element is searched as ".", so "/bin::/usr/bin" tries /bin, then ., then
        // /usr/bin; a trailing colon adds "." at the end.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // Throws before any fork, so a missing program leaves no child behind.
    throw_errno("cannot find " + name + " in PATH", ENOENT);
}

// Default colours map to kDefaultColour, the 16 indexed colours to PC numbers, and anything else
// (palette entries from 16 up, or RGB) to kOtherColour.
int colour_number(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return kDefaultColour;
    if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return xterm_to_pc_colour(c.indexed.idx);
    return kOtherColour;
}

// One character per cell for fg_row and bg_row: '.' for the default colour, '*' for any other
// negative number, otherwise a hex digit, so PC colour 12 shows as 'C'.
char colour_digit(int colour) {
    if (colour == kDefaultColour) return '.';
    if (colour < 0) return '*';
    return "0123456789ABCDEF"[colour];
}

// libvterm puts this value in chars[0] of the cell that holds the right half of a double-width
// character.
constexpr std::uint32_t kWideRightHalf = 0xFFFFFFFFu;

}  // namespace

// Copies the test's environment without the names in `changes`, then adds each change that has a
// value, so an empty value removes the variable. XDG_CONFIG_HOME and XDG_STATE_HOME point into one
// private folder unless `changes` names them; the folder is created at most once and is held by
// the caller.
std::vector<std::string> test_environment(const EnvChanges& changes,
                                          std::optional<PrivateFolder>& home) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        // An entry without '=' is taken whole as its name.
        std::string name(entry.substr(0, entry.find('=')));
        if (!changes.contains(name)) env.emplace_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value) env.push_back(name + "=" + *value);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        if (changes.contains(name)) continue;
        if (!home) home.emplace("kelprs-test-home-");
        const std::string prefix = std::string(name) + "=";
        // Drops any copy of the variable kept from the test's environment, so the child sees
        // exactly one definition.
        std::erase_if(env, [&prefix](const std::string& e) { return e.starts_with(prefix); });
        env.push_back(prefix + home->path().string());
    }
    return env;
}

// Example: xterm 1 (red) gives kSwap[1] = 4, PC red; xterm 12 (bright blue) gives kSwap[4] | 8 =
// 9, PC bright blue.
int xterm_to_pc_colour(int xterm_index) {
    // Red and blue swap places (bits 0 and 2), the brightness bit stays.
    static constexpr std::array<int, 8> kSwap = {0, 4, 2, 6, 1, 5, 3, 7};
    return kSwap[static_cast<std::size_t>(xterm_index & 7)] | (xterm_index & 8);
}

std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
    if (s.exited()) return os << "exit " << s.code;
    return os << "signal " << s.signal << " (" << strsignal(s.signal) << ")";
}

TermModes TermModes::from(const termios& t) {
    TermModes m;
    m.iflag = t.c_iflag;
    m.oflag = t.c_oflag;
    m.cflag = t.c_cflag;
    m.lflag = t.c_lflag;
    std::copy(std::begin(t.c_cc), std::end(t.c_cc), m.cc.begin());
    return m;
}

// Prints the modes in the form stty -g uses: the four flag words and then every control character,
// all in hex and joined by colons, so an iflag of 0x500 appears as 500.
std::string TermModes::stty_g() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lx:%lx:%lx:%lx", static_cast<unsigned long>(iflag),
                  static_cast<unsigned long>(oflag), static_cast<unsigned long>(cflag),
                  static_cast<unsigned long>(lflag));
    std::string out = buf;
    for (cc_t c : cc) {
        std::snprintf(buf, sizeof buf, ":%lx", static_cast<unsigned long>(c));
        out += buf;
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const TermModes& m) {
    return os << m.stty_g();
}

std::ostream& operator<<(std::ostream& os, const CursorPos& p) {
    return os << "(row " << p.row << ", col " << p.col << ")";
}

// Owns the pty ends, the child and the emulator. Its address is handed to libvterm as the callback
// user pointer, and because it lives behind PtyTerminal's unique_ptr, moving a PtyTerminal does
// not move it.
struct PtyTerminal::Impl {
    UniqueFd master;
    UniqueFd slave;  // kept open so that the modes stay readable after the program ends
    pid_t pid = -1;
    std::optional<ExitStatus> status;
    std::unique_ptr<VTerm, VTermDeleter> vt;
    VTermScreen* screen = nullptr;
    std::string outbox;              // bytes waiting to be written to the program
    std::string* capture = nullptr;  // while set, libvterm's output goes here instead
    bool answer_queries = true;      // libvterm's answers go to the program
    // `received` counts every byte ever read; `marked` is its value at the last mark(), so their
    // difference is the count since then.
    std::uint64_t received = 0, marked = 0;
    std::string raw;  // the bytes received since the last mark, as they came
    bool cursor_visible = true, alt_screen = false;
    // Set by watch_mouse_modes from the raw output, not through on_termprop.
    int mouse_mode = VTERM_PROP_MOUSE_NONE;
    int bells = 0;
    // The slave's modes as set up in open_pty, before the child has run.
    TermModes initial;
    std::optional<PrivateFolder> home;  // the child's own XDG folders

    // Runs before the members are destroyed, so the child is killed and reaped while the pty is
    // still open.
    ~Impl() { kill_and_reap(); }
    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // After setsid the child leads its own process group, so -pid also reaches what it started in
    // that group. The status is set after the wait, so a later reap returns at once without
    // waiting again.
    void kill_and_reap() {
        if (pid <= 0 || status) return;
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
        status = ExitStatus{};
    }

    // Takes what libvterm writes back: answers to the program's queries and the bytes of keys
    // pressed. capture (set only during key_bytes) comes first; otherwise answers queue in outbox
    // for the next io round, or are dropped when answer_queries is off.
    static void on_output(const char* s, size_t len, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (self->capture)
            self->capture->append(s, len);
        else if (self->answer_queries)
            self->outbox.append(s, len);
    }
    // The mouse modes asked for: libvterm 0.1 misses them when one sequence sets several modes
    // ("ESC [ ? 1006 ; 1000 h", as curses writes it), so the output is read for them here.
    std::string mode_tail;  // the start of a sequence cut off by the end of a read
    // Example: "ESC [ ? 1006 ; 1000 h" gives the parameters 1006 and 1000, and 1000 turns click
    // reporting on; "ESC [ ? 1000 l" turns it off. Within one sequence the last of 1000, 1002 and
    // 1003 decides.
    void watch_mouse_modes(std::string_view bytes) {
        std::string text = mode_tail + std::string(bytes);
        mode_tail.clear();
        std::size_t at = 0;
        while ((at = text.find("\x1b[?", at)) != std::string::npos) {
            std::size_t end = text.find_first_not_of("0123456789;", at + 3);
            if (end == std::string::npos) {
                // A sequence cut by the end of a read is kept (at most 31 bytes) and put in front
                // of the next read.
                if (text.size() - at < 32) mode_tail = text.substr(at);
                break;
            }
            const char final_byte = text[end];
            // Only set ('h') and reset ('l') change the mouse mode; other final bytes are passed
            // over.
            if (final_byte == 'h' || final_byte == 'l') {
                // The added ';' lets the loop find the last parameter like the others.
                std::string params = text.substr(at + 3, end - at - 3) + ";";
                for (std::size_t p = 0, q; (q = params.find(';', p)) != std::string::npos;
                     p = q + 1) {
                    const std::string mode = params.substr(p, q - p);
                    if (mode == "1000" || mode == "1002" || mode == "1003")
                        mouse_mode =
                            final_byte == 'h' ? VTERM_PROP_MOUSE_CLICK : VTERM_PROP_MOUSE_NONE;
                }
            }
            // The search continues from the final byte, past the sequence just read.
            at = end;
        }
    }

    // Only cursor visibility and the alternate screen are kept; returning 1 tells libvterm the
    // property was taken.
    static int on_termprop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean;
        if (prop == VTERM_PROP_ALTSCREEN) self->alt_screen = val->boolean;
        return 1;
    }
    static int on_bell(void* user) {
        ++static_cast<Impl*>(user)->bells;
        return 1;
    }

    // The emulator decodes the program's bytes as UTF-8. The callback table is static because it
    // is the same for every terminal; `this` tells them apart. The alternate screen is enabled so
    // that switching to it is tracked.
    void start_emulator(int rows, int cols) {
        vt.reset(vterm_new(rows, cols));
        if (!vt) throw std::runtime_error("vterm_new failed");
        vterm_set_utf8(vt.get(), 1);
        vterm_output_set_callback(vt.get(), &Impl::on_output, this);
        screen = vterm_obtain_screen(vt.get());
        static const VTermScreenCallbacks callbacks = {
            .damage = nullptr,
            .moverect = nullptr,
            .movecursor = nullptr,
            .settermprop = &Impl::on_termprop,
            .bell = &Impl::on_bell,
            .resize = nullptr,
            .sb_pushline = nullptr,
            .sb_popline = nullptr,
        };
        vterm_screen_set_callbacks(screen, &callbacks, this);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }

    void open_pty(int rows, int cols) {
        // O_NOCTTY keeps the pty from becoming the test's own controlling terminal; O_CLOEXEC
        // keeps the master out of the child after execve.
        master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!master) throw_errno("posix_openpt");
        // grantpt and unlockpt must come before the slave can be opened.
        if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) throw_errno("unlockpt");
        char name[128];
        if (::ptsname_r(master.get(), name, sizeof name) != 0) throw_errno("ptsname_r");
        slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!slave) throw_errno(std::string("open ") + name);
        // Non-blocking, so the read loop in io stops when nothing more is there instead of
        // waiting.
        if (::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK) != 0)
            throw_errno("fcntl O_NONBLOCK");
        // A fresh xterm's modes: the kernel's defaults plus UTF-8 input editing.
        termios t{};
        if (::tcgetattr(slave.get(), &t) != 0) throw_errno("tcgetattr");
        // IUTF8 lets the kernel's line editing erase a whole UTF-8 character at a time.
        t.c_iflag |= IUTF8;
        if (::tcsetattr(slave.get(), TCSANOW, &t) != 0) throw_errno("tcsetattr");
        initial = TermModes::from(t);
        set_size(rows, cols);
    }

    // Zero pixel sizes mean none is reported. When the size changes, the kernel sends SIGWINCH to
    // the pty's foreground process group.
    void set_size(int rows, int cols, int x_pixels = 0, int y_pixels = 0) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ws.ws_xpixel = static_cast<unsigned short>(x_pixels);
        ws.ws_ypixel = static_cast<unsigned short>(y_pixels);
        if (::ioctl(master.get(), TIOCSWINSZ, &ws) != 0) throw_errno("TIOCSWINSZ");
    }

    // A pipe reports failure: its write end closes on a successful execve, so the parent reads end
    // of file; on failure the child writes {step, errno} and exits 127, and the parent reaps it
    // and throws naming the step.
    void spawn(const PtyOptions& options) {
        if (options.argv.empty()) throw std::invalid_argument("PtyOptions::argv is empty");
        // Everything the child needs is prepared here: after fork it only makes system calls.
        std::vector<std::string> env = test_environment(options.env, home);
        std::string program = resolve_program(options.argv[0], env);
        std::vector<char*> argvp, envp;
        // execve takes char*; the strings stay unmodified and alive in the child's copy of memory.
        for (const auto& a : options.argv) argvp.push_back(const_cast<char*>(a.c_str()));
        argvp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string cwd = options.cwd.string();

        int pipefd[2];
        if (::pipe2(pipefd, O_CLOEXEC) != 0) throw_errno("pipe2");
        UniqueFd err_read(pipefd[0]), err_write(pipefd[1]);

        pid = ::fork();
        if (pid < 0) throw_errno("fork");
        if (pid == 0) {
            auto fail = [&](int step) {
                int report[2] = {step, errno};
                [[maybe_unused]] auto n = ::write(err_write.get(), report, sizeof report);
                ::_exit(127);
            };
            // A new session with no controlling terminal is needed before TIOCSCTTY can give it
            // the slave; it also makes the child's pid its process group id, which kill_and_reap
            // relies on.
            if (::setsid() < 0) fail(0);
            if (::ioctl(slave.get(), TIOCSCTTY, 0) != 0) fail(1);
            // dup2 clears close-on-exec on the copies, so standard input, output and error survive
            // execve while the original slave and the master are closed by it.
            for (int fd = 0; fd <= 2; ++fd)
                if (::dup2(slave.get(), fd) < 0) fail(2);
            // An empty cwd leaves the child in the test's working directory.
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) fail(3);
            // Signals ignored or blocked by the test must not leak into the program.
            for (int sig = 1; sig < NSIG; ++sig)
                if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
            // An empty mask, so no signal blocked by the test stays blocked in the program.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execve(program.c_str(), argvp.data(), envp.data());
            // execve returns only when it failed.
            fail(4);
        }
        // The parent must drop its write end first; while it holds it, the read below would never
        // see end of file.
        err_write.reset();
        int report[2] = {0, 0};
        ssize_t n;
        while ((n = ::read(err_read.get(), report, sizeof report)) < 0 && errno == EINTR) {
        }
        // n == 0 is end of file: the exec succeeded.
        if (n > 0) {
            int st = 0;
            ::waitpid(pid, &st, 0);
            // The failed child is reaped already, so the destructor must neither kill nor wait for
            // it.
            pid = -1;
            static constexpr std::array<const char*, 5> kSteps = {"setsid", "TIOCSCTTY", "dup2",
                                                                  "chdir", "execve"};
            // The step index is clamped to 0-4 before it indexes kSteps.
            throw_errno(std::string("cannot start ") + options.argv[0] + ": " +
                            kSteps[static_cast<std::size_t>(std::clamp(report[0], 0, 4))],
                        report[1]);
        }
    }

    // One round of I/O: waits at most `wait` for the program's output (or for room to write),
    // reads what is there into the emulator and writes what is pending. Returns bytes read.
    std::size_t io(Millis wait) {
        // After close_master there is nothing to read or write.
        if (!master) return 0;
        // POLLOUT is asked for only with bytes pending; the pty is nearly always writable, so
        // asking otherwise would wake poll at once.
        pollfd p{master.get(), static_cast<short>(POLLIN | (outbox.empty() ? 0 : POLLOUT)), 0};
        // A negative wait becomes 0, since a negative poll timeout means wait forever.
        int ready = ::poll(&p, 1, static_cast<int>(std::max<Millis::rep>(wait.count(), 0)));
        if (ready < 0) {
            if (errno == EINTR) return 0;
            throw_errno("poll");
        }
        std::size_t total = 0;
        // Hangup and error are read too, so the last bytes are taken and the read reports the end.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[16384];
            // One round reads at most about 1 MiB, so a program that writes without pause cannot
            // keep io from returning or from writing the outbox.
            while (total < (1u << 20)) {
                ssize_t n = ::read(master.get(), buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                // 0, EAGAIN (the master is non-blocking) or any other error ends the round.
                if (n <= 0) break;
                vterm_input_write(vt.get(), buf, static_cast<size_t>(n));
                raw.append(buf, static_cast<std::size_t>(n));
                watch_mouse_modes(std::string_view(buf, static_cast<std::size_t>(n)));
                total += static_cast<std::size_t>(n);
            }
            received += total;
        }
        // One write per round; what the pty does not take stays at the front of the outbox for the
        // next.
        if (!outbox.empty()) {
            ssize_t n = ::write(master.get(), outbox.data(), outbox.size());
            if (n > 0)
                outbox.erase(0, static_cast<std::size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw_errno("write to pty");
        }
        return total;
    }

    // Reads until nothing more arrives at once; the first read waits at most `wait`.
    std::size_t pump(Millis wait) {
        std::size_t total = io(wait);
        if (total == 0) return 0;
        while (std::size_t n = io(0ms)) total += n;
        return total;
    }

    // `flags` is WNOHANG or 0. True once the status is known; an exit gives {code, 0}, a signal
    // gives {-1, signal}.
    bool reap(int flags) {
        if (status) return true;
        if (pid <= 0) return false;
        int st = 0;
        pid_t r;
        while ((r = ::waitpid(pid, &st, flags)) < 0 && errno == EINTR) {
        }
        // Under WNOHANG, 0 means the child still runs.
        if (r != pid) return false;
        if (WIFEXITED(st))
            status = ExitStatus{WEXITSTATUS(st), 0};
        else
            status = ExitStatus{-1, WTERMSIG(st)};
        return true;
    }

    VTermScreenCell raw_cell(int row, int col) const {
        int rows = 0, cols = 0;
        vterm_get_size(vt.get(), &rows, &cols);
        // Coordinates are 1-based and are checked against the emulator's current size, which
        // resize changes.
        if (row < 1 || row > rows || col < 1 || col > cols)
            throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(col) +
                                    " outside the screen");
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
};

// The emulator exists before anything can reach it; the size is set once more with the pixel
// sizes, and the child starts last, so it sees the final size.
PtyTerminal::PtyTerminal(const PtyOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->answer_queries = options.answer_queries;
    impl_->start_emulator(options.rows, options.cols);
    impl_->open_pty(options.rows, options.cols);
    impl_->set_size(options.rows, options.cols, options.x_pixels, options.y_pixels);
    impl_->spawn(options);
}

PtyTerminal::~PtyTerminal() = default;
// A moved-from PtyTerminal has no Impl and must not be used except to destroy or assign it.
PtyTerminal::PtyTerminal(PtyTerminal&&) noexcept = default;
PtyTerminal& PtyTerminal::operator=(PtyTerminal&&) noexcept = default;

pid_t PtyTerminal::pid() const {
    return impl_->pid;
}

// Each 20 ms round also reads the program's output, so a program that writes while it reads is not
// stopped by a full pty; after 5 s without the outbox emptying, this throws.
void PtyTerminal::write(std::string_view bytes) {
    if (!impl_->master) throw std::logic_error("write after close_master");
    impl_->outbox.append(bytes);
    auto deadline = Clock::now() + 5s;
    while (!impl_->outbox.empty()) {
        if (Clock::now() >= deadline)
            throw std::runtime_error("the program does not read its input");
        impl_->io(20ms);
    }
}

// Every other Key indexes kKeys by its value, so Key's enumerators must be numbered 0-16 in the
// order of this table.
std::string PtyTerminal::key_bytes(Key key) const {
    switch (key) {
        case Key::CtrlC:
            return "\x03";
        case Key::CtrlZ:
            return "\x1a";
        default:
            break;
    }
    static constexpr std::array<int, 17> kKeys = {
        VTERM_KEY_FUNCTION(1), VTERM_KEY_FUNCTION(2), VTERM_KEY_FUNCTION(3), VTERM_KEY_FUNCTION(4),
        VTERM_KEY_FUNCTION(5), VTERM_KEY_UP,          VTERM_KEY_DOWN,        VTERM_KEY_LEFT,
        VTERM_KEY_RIGHT,       VTERM_KEY_PAGEUP,      VTERM_KEY_PAGEDOWN,    VTERM_KEY_HOME,
        VTERM_KEY_END,         VTERM_KEY_ENTER,       VTERM_KEY_ESCAPE,      VTERM_KEY_BACKSPACE,
        VTERM_KEY_TAB,
    };
    std::string out;
    // The bytes depend on the modes the program set (application cursor keys, for one), which
    // libvterm learned from its output.
    impl_->capture = &out;
    vterm_keyboard_key(impl_->vt.get(), static_cast<VTermKey>(kKeys[static_cast<std::size_t>(key)]),
                       VTERM_MOD_NONE);
    impl_->capture = nullptr;
    return out;
}

void PtyTerminal::press(Key key) {
    impl_->pump(0ms);  // the cursor key mode the program set last
    write(key_bytes(key));
}

std::size_t PtyTerminal::pump(Millis wait) {
    return impl_->pump(wait);
}

// Output is read once before the first test; after that it waits in slices of at most 50 ms,
// testing after each.
bool PtyTerminal::wait_until(const std::function<bool(const PtyTerminal&)>& pred, Millis timeout) {
    auto deadline = Clock::now() + timeout;
    impl_->pump(0ms);
    while (!pred(*this)) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left <= 0ms) return false;
        impl_->pump(std::min<Millis>(left, 50ms));
    }
    return true;
}

bool PtyTerminal::wait_for_text(std::string_view text, Millis timeout) {
    return wait_until([text](const PtyTerminal& t) { return t.contains(text); }, timeout);
}

// True once `quiet` has passed with no output. Example: quiet 100 ms and output at 30 ms means
// waiting until 130 ms, unless the timeout comes first.
bool PtyTerminal::settle(Millis quiet, Millis timeout) {
    auto start = Clock::now();
    auto last = start;
    while (true) {
        auto now = Clock::now();
        if (now - last >= quiet) return true;
        if (now - start >= timeout) return false;
        auto wait = std::min(std::chrono::duration_cast<Millis>(quiet - (now - last)),
                             std::chrono::duration_cast<Millis>(timeout - (now - start)));
        // At least 1 ms, so a remainder cut to 0 ms does not make the loop spin without sleeping.
        if (impl_->pump(std::max(wait, 1ms)) > 0) last = Clock::now();
    }
}

std::uint64_t PtyTerminal::bytes_received() const {
    return impl_->received;
}
// Later output_since_mark and bytes_since_mark count from here.
void PtyTerminal::mark() {
    impl_->marked = impl_->received;
    impl_->raw.clear();
}
const std::string& PtyTerminal::output_since_mark() const {
    return impl_->raw;
}
std::uint64_t PtyTerminal::bytes_since_mark() const {
    return impl_->received - impl_->marked;
}

int PtyTerminal::rows() const {
    int rows = 0, cols = 0;
    vterm_get_size(impl_->vt.get(), &rows, &cols);
    return rows;
}

int PtyTerminal::cols() const {
    int rows = 0, cols = 0;
    vterm_get_size(impl_->vt.get(), &rows, &cols);
    return cols;
}

// The right half of a double-width character gets an empty glyph; a cell with no character keeps
// ScreenCell's own glyph; combining characters follow the base character in the glyph.
ScreenCell PtyTerminal::cell(int row, int col) const {
    VTermScreenCell c = impl_->raw_cell(row, col);
    ScreenCell out;
    if (c.chars[0] == kWideRightHalf) {
        out.glyph.clear();
    } else if (c.chars[0] != 0) {
        out.glyph.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
            append_utf8(out.glyph, static_cast<char32_t>(c.chars[i]));
    }
    out.fg = colour_number(c.fg, true);
    out.bg = colour_number(c.bg, false);
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    out.reverse = c.attrs.reverse;
    out.underline = c.attrs.underline != 0;
    return out;
}

std::string PtyTerminal::row_text(int row) const {
    std::string out;
    // The right half of a wide character adds nothing, so each character appears once.
    for (int col = 1; col <= cols(); ++col) out += cell(row, col).glyph;
    return out;
}

std::vector<std::string> PtyTerminal::screen_text() const {
    std::vector<std::string> out;
    for (int row = 1; row <= rows(); ++row) {
        std::string line = row_text(row);
        // find_last_not_of gives npos on an all-space line, and npos + 1 is 0, so that line
        // becomes empty.
        line.erase(line.find_last_not_of(' ') + 1);
        out.push_back(std::move(line));
    }
    return out;
}

// Row by row, so text that wraps onto the next row is not found.
bool PtyTerminal::contains(std::string_view text) const {
    for (int row = 1; row <= rows(); ++row)
        if (row_text(row).find(text) != std::string::npos) return true;
    return false;
}

std::string PtyTerminal::screen_dump() const {
    std::string out;
    std::vector<std::string> lines = screen_text();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char num[24];
        // Rows are numbered to two places, " 1|" to "24|".
        std::snprintf(num, sizeof num, "%2zu|", i + 1);
        out += num + lines[i] + "\n";
    }
    CursorPos at = cursor();
    out += "cursor row " + std::to_string(at.row) + " col " + std::to_string(at.col) +
           (cursor_visible() ? "" : " (hidden)") + (alt_screen() ? ", alternate screen" : "") +
           "\n";
    return out;
}

std::string PtyTerminal::fg_row(int row) const {
    std::string out;
    for (int col = 1; col <= cols(); ++col) out += colour_digit(cell(row, col).fg);
    return out;
}

std::string PtyTerminal::bg_row(int row) const {
    std::string out;
    for (int col = 1; col <= cols(); ++col) out += colour_digit(cell(row, col).bg);
    return out;
}

// libvterm's 0-based position, given 1-based like the cells.
CursorPos PtyTerminal::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt.get()), &pos);
    return {pos.row + 1, pos.col + 1};
}

bool PtyTerminal::cursor_visible() const {
    return impl_->cursor_visible;
}
bool PtyTerminal::mouse_reporting() const {
    return impl_->mouse_mode != VTERM_PROP_MOUSE_NONE;
}
bool PtyTerminal::alt_screen() const {
    return impl_->alt_screen;
}
int PtyTerminal::bells() const {
    return impl_->bells;
}

kelprs::CellGrid PtyTerminal::to_cell_grid() const {
    return to_cell_grid(1, 1);
}

// Copies the region at (top, left) into a grid of at most kScreenRows by kScreenCols; cells beyond
// the screen keep the grid's zero value. A negative colour becomes 7 for text and 0 for
// background; reverse swaps after that and bold then brightens, so a bold reversed default cell
// gets foreground 8 and background 7.
kelprs::CellGrid PtyTerminal::to_cell_grid(int top, int left) const {
    kelprs::CellGrid grid{};
    for (int row = 1; row <= std::min(rows() - top + 1, kScreenRows); ++row) {
        for (int col = 1; col <= std::min(cols() - left + 1, kScreenCols); ++col) {
            VTermScreenCell raw = impl_->raw_cell(top + row - 1, left + col - 1);
            ScreenCell c = cell(top + row - 1, left + col - 1);
            int ch = ' ';
            if (raw.chars[0] != 0 && raw.chars[0] != kWideRightHalf) {
                ch = unicode_to_cp437(static_cast<char32_t>(raw.chars[0]));
                // A character with no code page 437 byte shows as '?'.
                if (ch < 0) ch = '?';
            }
            int fg = c.fg >= 0 ? c.fg : 7;
            int bg = c.bg >= 0 ? c.bg : 0;
            if (c.reverse) std::swap(fg, bg);
            if (c.bold && fg < 8) fg += 8;
            grid[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)] =
                Cell{static_cast<std::uint8_t>(ch), make_attr(fg, bg & 7, c.blink)};
        }
    }
    return grid;
}

// Two bytes per cell, character and then attribute, row after row, the layout of PC text-mode
// memory.
void PtyTerminal::save_art(const std::filesystem::path& file) const {
    kelprs::CellGrid grid = to_cell_grid();
    std::string bytes;
    bytes.reserve(kScreenRows * kScreenCols * 2);
    for (const auto& row : grid)
        for (const Cell& c : row) {
            bytes += static_cast<char>(c.ch);
            bytes += static_cast<char>(c.attr);
        }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Read from the slave, which stays open after the program has ended.
TermModes PtyTerminal::modes() const {
    if (!impl_->slave) throw std::logic_error("modes after close_master");
    termios t{};
    if (::tcgetattr(impl_->slave.get(), &t) != 0) throw_errno("tcgetattr");
    return TermModes::from(t);
}

const TermModes& PtyTerminal::initial_modes() const {
    return impl_->initial;
}

// Output written for the old size is parsed at that size before the emulator changes.
void PtyTerminal::resize(int rows, int cols) {
    impl_->pump(0ms);
    vterm_set_size(impl_->vt.get(), rows, cols);
    impl_->set_size(rows, cols);
}

// Changes only what the program is told, not the emulator, so the two sizes can differ.
void PtyTerminal::set_pty_size(int rows, int cols, int x_pixels, int y_pixels) {
    if (!impl_->master) throw std::logic_error("set_pty_size after close_master");
    impl_->set_size(rows, cols, x_pixels, y_pixels);
}

void PtyTerminal::close_master() {
    impl_->master.reset();  // the kernel hangs up the terminal: SIGHUP to the program
    impl_->slave.reset();
    impl_->outbox.clear();
}

// Only the child itself; once it is reaped nothing is sent, since its pid may already belong to
// another process.
void PtyTerminal::send_signal(int sig) {
    if (impl_->pid > 0 && !impl_->status) ::kill(impl_->pid, sig);
}

// Reaps the child when it has ended, so the status is kept.
bool PtyTerminal::running() {
    return impl_->pid > 0 && !impl_->reap(WNOHANG);
}

std::optional<ExitStatus> PtyTerminal::wait_exit(Millis timeout) {
    auto deadline = Clock::now() + timeout;
    while (!impl_->reap(WNOHANG)) {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left <= 0ms) return std::nullopt;
        // Output is read while waiting, so a program blocked on a full pty can still finish.
        impl_->pump(std::min<Millis>(left, 10ms));
    }
    // What the program wrote before it ended is still in the pty.
    while (impl_->pump(0ms) > 0) {
    }
    return impl_->status;
}

// Reads none of the output; pidfd_open gives a descriptor that becomes readable when the child
// ends, and then reap(0) returns without waiting.
std::optional<ExitStatus> PtyTerminal::wait_exit_unread(Millis timeout) {
    if (impl_->reap(WNOHANG)) return impl_->status;
    // A process descriptor becomes readable when the process ends.
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, impl_->pid, 0)));
    if (!process) throw_errno("pidfd_open");
    pollfd p{process.get(), POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
    }
    if (ready <= 0 || !impl_->reap(0)) return std::nullopt;
    return impl_->status;
}

// Only for a child not yet reaped. "VmHWM:   1234 kB" gives 1234: stol skips the spaces and stops
// at the next one.
std::optional<long> PtyTerminal::peak_resident_kib() const {
    if (impl_->pid <= 0 || impl_->status) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(impl_->pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return std::nullopt;
}

}  // namespace kelprs::test
