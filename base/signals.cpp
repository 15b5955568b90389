/*
 * Records SIGINT, SIGQUIT, SIGTERM and SIGHUP as the first ending signal and SIGWINCH as a resize
 * flag, and writes one byte per signal to a non-blocking close-on-exec pipe whose read end waits
 * can poll. Callers install the handlers first, then poll signal_wakeup_fd, drain it when readable
 * and take or peek at the flags.
 */
#include "base/signals.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace kelprs {
namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_exit_signal = 0;
volatile std::sig_atomic_t g_resize = 0;

void on_signal(int sig) {
    // errno is saved and put back because the write below can change it under the interrupted
    // code.
    int saved = errno;
    if (sig == SIGWINCH) {
        g_resize = 1;
    } else if (g_exit_signal == 0) {
        g_exit_signal = sig;
    }
    if (g_pipe[1] >= 0) {
        char byte = static_cast<char>(sig);
        // The pipe is non-blocking, so a full pipe drops the byte instead of hanging the handler;
        // the unread bytes already wake a poll.
        ssize_t ignored = ::write(g_pipe[1], &byte, 1);
        (void)ignored;
    }
    errno = saved;
}

void set_handler(int sig, void (*handler)(int), bool restart) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
    if (g_pipe[0] >= 0) return;
    // If pipe2 fails both ends stay -1: the flags still work, but nothing wakes a poll.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
    // Ending signals interrupt waits (no restart), so that every wait looks at them at once.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) set_handler(sig, on_signal, false);
    set_handler(SIGWINCH, on_signal, true);
}

int signal_wakeup_fd() {
    return g_pipe[0];
}

void drain_signal_wakeup() {
    char buf[64];
    // Reads until the non-blocking pipe is empty, when read fails and the loop stops.
    while (g_pipe[0] >= 0 && ::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
}

int take_exit_signal() {
    int sig = g_exit_signal;
    g_exit_signal = 0;
    return sig;
}

int pending_exit_signal() {
    return g_exit_signal;
}

bool take_resize() {
    bool resized = g_resize != 0;
    g_resize = 0;
    return resized;
}

void ignore_interrupts(bool ignore) {
    for (int sig : {SIGINT, SIGQUIT}) set_handler(sig, ignore ? SIG_IGN : on_signal, false);
}

}  // namespace kelprs
