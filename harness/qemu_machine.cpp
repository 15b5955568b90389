// QEMU driven through QMP and a serial line: both are sockets that this side listens on and QEMU
// connects to, so there is no window in which QEMU's own socket exists but is not yet answering.
#include "harness/qemu_machine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace kelprs::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Caps each side of a screendump that read_ppm accepts, which bounds its buffer at 4096 × 4096 × 3
// bytes, or 48 MiB.
constexpr int kMaxPpmSide = 4096;

// A Unix socket listening at `path` for a single connection. It returns an empty UniqueFd when the
// socket cannot be made, the path does not fit, or bind or listen fails.
UniqueFd listen_at(const fs::path& path) {
    // Removes a socket file left by an earlier run, since bind fails on a path that already
    // exists.
    fs::remove(path);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path, so a path of exactly sizeof
    // sun_path bytes is refused too; this is what makes the strcpy below stay in bounds.
    if (!fd || path.native().size() >= sizeof addr.sun_path) return {};
    std::strcpy(addr.sun_path, path.c_str());
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 1) != 0)
        return {};
    return fd;
}

// Clamps the time left at 0, because poll treats a negative timeout as waiting forever.
int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// While the child runs, waitpid with WNOHANG returns 0. Once the child has ended, the same call
// reaps it, so a later waitpid on it fails instead of blocking.
bool process_alive(pid_t pid) {
    return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0;
}

// The connection QEMU makes to `listener`, while QEMU lives and the deadline allows.
UniqueFd accept_from(int listener, pid_t qemu, Clock::time_point deadline) {
    while (Clock::now() < deadline && process_alive(qemu)) {
        pollfd p{listener, POLLIN, 0};
        // Polls in slices of at most 200 ms so that a QEMU that died is noticed without waiting
        // out the whole deadline.
        if (::poll(&p, 1, std::min(remaining_ms(deadline), 200)) > 0)
            return UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    return {};
}

// A whole line to a socket; false (not SIGPIPE) when QEMU has gone.
bool send_line(int fd, const std::string& line) {
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. A send that
        // returns 0 also counts as failure, so the loop cannot spin.
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Quotes `s` as a JSON string, escaping only '"' and '\'; for example, a\b becomes "a\\b".
std::string json_string(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The QEMU key code of a character typed on a US keyboard, with Shift where it needs one.
std::optional<Chord> chord_of(char c) {
    // Lower-case letters and digits are sent under a QEMU key name that is the character itself.
    static const std::string_view kPlain = "abcdefghijklmnopqrstuvwxyz0123456789";
    if (kPlain.find(c) != std::string_view::npos) return Chord{std::string(1, c)};
    // Upper-case letters become Shift plus the lower-case key; for example, 'Q' gives {"shift",
    // "q"}.
    if (c >= 'A' && c <= 'Z')
        return Chord{"shift", std::string(1, static_cast<char>(c - 'A' + 'a'))};
    switch (c) {
        case ' ':
            return Chord{"spc"};
        case '-':
            return Chord{"minus"};
        case '.':
            return Chord{"dot"};
        case '/':
            return Chord{"slash"};
        case '\n':
            return Chord{"ret"};
        default:
            return std::nullopt;
    }
}

}  // namespace

// Accepts only binary P6 pictures with a maxval of 255 and sides from 1 to kMaxPpmSide. Anything
// else, including a short pixel block, gives an empty Screendump.
Screendump read_ppm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0 || width > kMaxPpmSide ||
        height > kMaxPpmSide)
        return {};
    in.get();  // the one white space after the header
    Screendump dump;
    dump.width = width;
    dump.height = height;
    // Three bytes per pixel; for example, 720 × 400 needs 864000 bytes.
    dump.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    in.read(reinterpret_cast<char*>(dump.rgb.data()),
            static_cast<std::streamsize>(dump.rgb.size()));
    if (in.gcount() != static_cast<std::streamsize>(dump.rgb.size())) return {};
    return dump;
}

// Writes a P6 header and the pixels as they stand. Whether the stream is still good after the
// write is the result.
bool write_ppm(const fs::path& path, const Screendump& dump) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "P6\n" << dump.width << " " << dump.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(dump.rgb.data()),
              static_cast<std::streamsize>(dump.rgb.size()));
    return static_cast<bool>(out);
}

// With no accelerator named in the options or in KELPRS_VM_ACCEL, KVM is chosen when /dev/kvm
// opens and no verdict file exists, and tcg otherwise.
QemuMachine::QemuMachine(QemuOptions options) : options_(std::move(options)) {
    std::string accel = options_.accel;
    if (const char* forced = std::getenv("KELPRS_VM_ACCEL"); forced && *forced) accel = forced;
    const bool kvm_opens = UniqueFd(::open("/dev/kvm", O_RDWR | O_CLOEXEC)).get() >= 0;
    // A verdict file left by an earlier failed KVM boot makes later machines go straight to tcg.
    const bool kvm_known_bad = !options_.kvm_verdict.empty() && fs::exists(options_.kvm_verdict);
    if (accel.empty()) accel = kvm_opens && !kvm_known_bad ? "kvm" : "tcg";
    // Only an automatically chosen KVM gets a second chance on tcg. A forced accelerator boots
    // once, and its outcome is left in ready_ and why_.
    if (accel == "kvm" && options_.accel.empty() && std::getenv("KELPRS_VM_ACCEL") == nullptr) {
        if (boot("kvm", options_.kvm_boot_limit)) return;
        // /dev/kvm opened, but the guest showed no sign of life: a nested or partial KVM.
        const std::string kvm_why = why_;
        if (!options_.kvm_verdict.empty())
            std::ofstream(options_.kvm_verdict)
                << "KVM opened but the guest did not boot: " << kvm_why << "\n";
        stop();
        accel = "tcg";
    }
    boot(accel, options_.boot_limit);
}

QemuMachine::~QemuMachine() {
    stop();
}

// Boots QEMU with the given accelerator and waits up to `limit`, counted from the fork, for QMP
// and the agent to connect, the QMP greeting, and the guest's READY line. On failure it returns
// false with the reason in why_.
bool QemuMachine::boot(const std::string& accel, std::chrono::seconds limit) {
    accel_ = accel;
    ready_ = false;
    started_ = false;
    const fs::path qmp_path = options_.scratch / "qmp.sock";
    const fs::path agent_path = options_.scratch / "agent.sock";
    const fs::path serial_path = options_.scratch / "serial.log";
    UniqueFd qmp_listener = listen_at(qmp_path);
    UniqueFd agent_listener = listen_at(agent_path);
    // QEMU connects as a client to both sockets, so they must exist and be listening before it
    // starts.
    if (!qmp_listener || !agent_listener) {
        why_ = "cannot listen in " + options_.scratch.string();
        return false;
    }
    std::vector<std::string> args = {
        "qemu-system-x86_64",
        "-accel",
        accel,
        "-m",
        std::to_string(options_.memory_mib),
        "-nodefaults",
        "-no-reboot",
        "-display",
        "none",
        "-vga",
        options_.vga,
        "-kernel",
        options_.kernel.string(),
        "-initrd",
        options_.initrd.string(),
        "-append",
        options_.append,
        "-chardev",
        "socket,id=qmp,path=" + qmp_path.string(),
        "-mon",
        "chardev=qmp,mode=control",
        "-serial",
        "file:" + serial_path.string(),
        "-chardev",
        "socket,id=agent,path=" + agent_path.string(),
        "-serial",
        "chardev:agent",
    };
    // Only KVM can pass the host's CPU model through.
    if (accel == "kvm") args.insert(args.end(), {"-cpu", "host"});
    std::vector<char*> argv;
    // The pointers point into `args`, which must stay alive and unchanged until execvp.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path log = options_.scratch / "qemu.log";
    UniqueFd log_fd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    const auto started = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        // QEMU goes with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(log_fd.get(), STDOUT_FILENO);
        ::dup2(log_fd.get(), STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        why_ = "cannot start qemu-system-x86_64: " + std::string(std::strerror(errno));
        return false;
    }
    // All of the waits below share this single deadline.
    const auto deadline = started + limit;
    qmp_ = accept_from(qmp_listener.get(), pid_, deadline);
    agent_ = accept_from(agent_listener.get(), pid_, deadline);
    // QEMU's own output, appended to failure messages.
    auto qemu_said = [&] {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.empty() ? std::string() : ": " + text;
    };
    if (!qmp_ || !agent_) {
        why_ = "QEMU (" + accel + ") did not connect" + qemu_said();
        return false;
    }
    // Set once both connections exist, even if the boot then fails.
    started_ = true;
    // The greeting, then the capabilities negotiation that opens command mode.
    if (!read_line(qmp_.get(), qmp_pending_, milliseconds(remaining_ms(deadline))) ||
        !qmp(R"({"execute":"qmp_capabilities"})")) {
        why_ = "QMP did not answer" + qemu_said();
        return false;
    }
    std::optional<std::string> hello =
        read_line(agent_.get(), agent_pending_, milliseconds(remaining_ms(deadline)));
    // The guest's first agent line must begin with READY; rfind(…, 0) is a prefix test.
    if (!hello || hello->rfind("READY", 0) != 0) {
        std::string kernel_said = serial_log();
        // Keeps only the last 2000 characters of the serial log for the message.
        if (kernel_said.size() > 2000)
            kernel_said = "..." + kernel_said.substr(kernel_said.size() - 2000);
        why_ = "the guest did not boot within " + std::to_string(limit.count()) + " s on " + accel +
               (hello ? " (it said: " + *hello + ")" : "") + qemu_said() +
               (kernel_said.empty() ? "" : "\nthe kernel's last words:\n" + kernel_said);
        return false;
    }
    greeting_ = *hello;
    boot_time_ = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
    ready_ = true;
    return true;
}

// Asks QEMU to quit over QMP, then kills it anyway and reaps it. It also drops both connections
// and any half-read lines, so a following boot starts from nothing.
void QemuMachine::stop() {
    if (pid_ > 0) {
        if (qmp_) qmp(R"({"execute":"quit"})");
        ::kill(pid_, SIGKILL);
        // Retries only on EINTR. A child that process_alive already reaped makes waitpid fail with
        // ECHILD, which ends the loop.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    qmp_.reset();
    agent_.reset();
    qmp_pending_.clear();
    agent_pending_.clear();
    ready_ = false;
}

// One line from `fd`, without its '\n' or a trailing '\r'. `pending` keeps the bytes read past
// that line for the next call on the same socket. It returns nullopt on timeout, end of file or a
// read error.
std::optional<std::string> QemuMachine::read_line(int fd, std::string& pending,
                                                  milliseconds limit) {
    // An absolute deadline, so retries after EINTR do not extend the limit.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (std::size_t end = pending.find('\n'); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
}

// One command; its answer, with the asynchronous events QEMU sends meanwhile passed over.
std::optional<std::string> QemuMachine::qmp(const std::string& command) {
    const std::string line = command + "\n";
    if (!send_line(qmp_.get(), line)) return std::nullopt;
    // Each line gets up to 30 s. Lines mentioning "event" are skipped, and one mentioning "error"
    // fails the command with the answer in why_.
    for (;;) {
        std::optional<std::string> answer =
            read_line(qmp_.get(), qmp_pending_, milliseconds(30000));
        if (!answer) {
            why_ = "QMP gave no answer to " + command;
            return std::nullopt;
        }
        if (answer->find("\"event\"") != std::string::npos) continue;
        if (answer->find("\"error\"") != std::string::npos) {
            why_ = "QMP refused " + command + ": " + *answer;
            return std::nullopt;
        }
        return answer;
    }
}

// Presses all keys of the chord together through QMP send-key. For example, {"shift", "a"} sends
// [{"type":"qcode","data":"shift"},{"type":"qcode","data":"a"}].
bool QemuMachine::send(const Chord& chord) {
    std::string keys;
    for (const std::string& key : chord.keys) {
        if (!keys.empty()) keys += ",";
        keys += R"({"type":"qcode","data":)" + json_string(key) + "}";
    }
    return qmp(R"({"execute":"send-key","arguments":{"keys":[)" + keys + "]}}").has_value();
}

// Stops at the first character without a key, or at the first refused send. Any characters before
// it have already been typed.
bool QemuMachine::type(std::string_view text) {
    for (char c : text) {
        std::optional<Chord> chord = chord_of(c);
        if (!chord) {
            why_ = std::string("no key types '") + c + "'";
            return false;
        }
        if (!send(*chord)) return false;
    }
    return true;
}

Screendump QemuMachine::screendump(const fs::path& file) {
    // Removes any older file first, so that what is read can only be the picture this command
    // wrote.
    fs::remove(file);
    if (!qmp(R"({"execute":"screendump","arguments":{"filename":)" + json_string(file.string()) +
             "}}"))
        return {};
    Screendump dump = read_ppm(file);
    if (dump.empty()) why_ = "the screendump " + file.string() + " is not a PPM picture";
    return dump;
}

// Sends one line to the guest agent and returns its one-line answer. It returns nullopt without an
// agent connection, on a failed send, or when nothing arrives within `limit`.
std::optional<std::string> QemuMachine::ask(std::string_view line, milliseconds limit) {
    const std::string text = std::string(line) + "\n";
    if (!agent_ || !send_line(agent_.get(), text)) return std::nullopt;
    std::optional<std::string> answer = read_line(agent_.get(), agent_pending_, limit);
    if (!answer) why_ = "the guest did not answer '" + std::string(line) + "'";
    return answer;
}

// Everything the guest wrote on its first serial port so far; empty when the file does not exist.
std::string QemuMachine::serial_log() const {
    std::ifstream in(options_.scratch / "serial.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kelprs::test
