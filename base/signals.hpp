// Signals that end or disturb the reader, turned into flags and a self-pipe so that the waits
// (for a key, for a companion program) can notice them without racing.
#pragma once

namespace kelprs {

// Catches SIGINT, SIGQUIT, SIGTERM, SIGHUP (end the reader) and SIGWINCH (resize). Idempotent.
void install_signal_handlers();
// The read end of the self-pipe: readable when a signal arrived. -1 before installation.
int signal_wakeup_fd();
void drain_signal_wakeup();
// The first ending signal that arrived and was not yet taken, or 0.
int take_exit_signal();
// The same without taking it: for a wait that must notice the signal and leave it to the caller.
int pending_exit_signal();
bool take_resize();
// While a companion program runs the reader ignores SIGINT and SIGQUIT, as a shell does.
void ignore_interrupts(bool ignore);

// SIGINT and SIGQUIT ignored while this lives (a child that has the terminal gets them from it),
// caught again after.
class InterruptsIgnored {
  public:
    InterruptsIgnored() { ignore_interrupts(true); }
    ~InterruptsIgnored() { ignore_interrupts(false); }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;
};

}  // namespace kelprs
