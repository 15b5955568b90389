// Terminal modes for the picture show. The modes and the leaving bytes are also kept where a
// signal handler can reach them, so that SIGINT, SIGTERM, SIGHUP or SIGQUIT still give the
// terminal back before the program dies.
#include "companions/gal/session.hpp"

#include "base/posix_fd.hpp"
#include "companions/gal/probe.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kelprs {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kCtrlC = 0x03;
// How long after Esc the rest of a key's sequence may take to arrive.
constexpr int kSequenceWaitMs = 50;
// SIGABRT too: a failure the show cannot go on from (memory refused inside a library) gives the
// terminal back before the show ends.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

// What a signal handler needs to give the terminal back.
struct Restore {
    int in_fd = -1;
    int out_fd = -1;
    termios modes{};
    std::array<char, 128> leave{};
    std::size_t leave_size = 0;
};
Restore g_restore;
volatile std::sig_atomic_t g_resized = 0;

extern "C" void on_ending_signal(int sig) {
    if (g_restore.in_fd >= 0) {
        write_all(g_restore.out_fd, g_restore.leave.data(), g_restore.leave_size);
        ::tcsetattr(g_restore.in_fd, TCSADRAIN, &g_restore.modes);
    }
    // The handler was installed with SA_RESETHAND: the signal now ends the program as usual.
    ::raise(sig);
}

extern "C" void on_resize(int) {
    g_resized = 1;
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
}

// Reads one byte, or returns -1 when nothing arrives within `timeout_ms` (-1: no limit) or a
// resize interrupts the wait; `gone` is set when the terminal has hung up. SIGWINCH is blocked
// outside this wait, so a resize cannot slip in between the check and the wait.
int read_byte(int fd, int timeout_ms, const sigset_t& wait_mask, bool& gone) {
    pollfd p{fd, POLLIN, 0};
    timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int r = ::ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, &wait_mask);
    if (r <= 0) return -1;
    unsigned char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) gone = true;
    return -1;
}

}  // namespace

TerminalGeometry terminal_geometry(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        return geometry_of(ws.ws_col, ws.ws_row, ws.ws_xpixel, ws.ws_ypixel);
    TerminalGeometry g;
    if (const char* c = std::getenv("COLUMNS"); c && std::atoi(c) > 0) g.cols = std::atoi(c);
    if (const char* l = std::getenv("LINES"); l && std::atoi(l) > 0) g.rows = std::atoi(l);
    return geometry_of(g.cols, g.rows, 0, 0);
}

TerminalSession::TerminalSession(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
    ::tcgetattr(in_fd_, &saved_);
    g_restore.in_fd = in_fd_;
    g_restore.out_fd = out_fd_;
    g_restore.modes = saved_;
    g_restore.leave_size = 0;
    for (int sig : kEndingSignals) install(sig, on_ending_signal, SA_RESETHAND);
    install(SIGWINCH, on_resize, 0);  // no SA_RESTART: the key wait wakes up to redraw
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    ::sigprocmask(SIG_BLOCK, &winch, &started_mask_);
    wait_mask_ = started_mask_;
    sigdelset(&wait_mask_, SIGWINCH);

    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(in_fd_, TCSANOW, &raw);
}

void TerminalSession::begin(const GraphicsCaps& caps) {
    leave_ = leave_sequence(caps);
    // The handler sees the new bytes only once they are whole.
    g_restore.leave_size = 0;
    std::size_t size = std::min(leave_.size(), g_restore.leave.size());
    std::copy_n(leave_.begin(), size, g_restore.leave.begin());
    g_restore.leave_size = size;
    write(enter_sequence(caps));
}

TerminalSession::~TerminalSession() {
    write(leave_);
    ::tcsetattr(in_fd_, TCSADRAIN, &saved_);
    for (int sig : kEndingSignals) install(sig, SIG_DFL, 0);
    g_restore.in_fd = -1;
    install(SIGWINCH, SIG_DFL, 0);
    g_resized = 0;
    ::sigprocmask(SIG_SETMASK, &started_mask_, nullptr);
}

void TerminalSession::write(std::string_view bytes) const {
    write_all(out_fd_, bytes.data(), bytes.size());
}

std::string TerminalSession::ask(std::string_view question, int timeout_ms) const {
    write(question);
    ReplyReader reader;
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    std::array<char, 256> buffer{};
    for (;;) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= timeout_ms) break;
        pollfd p{in_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout_ms - spent)) <= 0) continue;
        ssize_t n = ::read(in_fd_, buffer.data(), buffer.size());
        if (n > 0) {
            if (reader.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    return reader.replies();
}

TerminalGeometry TerminalSession::geometry() const {
    return terminal_geometry(out_fd_);
}

ShowKey TerminalSession::wait_key() {
    for (;;) {
        if (g_resized) {
            g_resized = 0;
            return ShowKey::resized;
        }
        bool gone = false;
        int c = read_byte(in_fd_, -1, wait_mask_, gone);
        if (gone) return ShowKey::end;
        if (c < 0) continue;
        if (c == kCtrlC) return ShowKey::end;
        if (c != kEsc) return ShowKey::next;
        // A lone Esc ends the show; Esc followed at once by more bytes is a function or cursor
        // key, whose whole sequence is swallowed.
        if (read_byte(in_fd_, kSequenceWaitMs, wait_mask_, gone) < 0) return ShowKey::end;
        while (read_byte(in_fd_, kSequenceWaitMs / 5, wait_mask_, gone) >= 0) {
        }
        return ShowKey::next;
    }
}

}  // namespace kelprs
