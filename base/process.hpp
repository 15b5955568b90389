// Starting another program and waiting for it, for every part of the project: posix_spawn with
// the ending signals held back around the start (so that one arriving then is seen once the
// child is known, and passed on to it), the child started with the signal mask the caller had
// and the signals a program catches or ignores at their defaults, as a shell would start it;
// and a wait that sleeps on the child's process descriptor and the self-pipe of base/signals, so
// that an ending signal of ours, a deadline or the child's end wakes it at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/posix_fd.hpp"

namespace kelprs {

// What to start, and how.
struct SpawnRequest {
    std::vector<std::string> argv;  // argv[0] is the name the program is called by
    // The program file: a path with a '/' runs that file; a name without one is looked for in
    // PATH. Empty: argv[0].
    std::string file;
    std::filesystem::path cwd;  // the child's working folder; empty: the caller's
    // The child's descriptors: {descriptor in the child, descriptor of the caller to give it}.
    // Descriptors not named here are inherited as they are (those without close-on-exec).
    std::vector<std::pair<int, int>> descriptors;
    bool null_input = false;   // standard input from /dev/null
    bool null_output = false;  // standard output and error to /dev/null
    bool new_session = false;  // the child leads a session of its own (no controlling terminal)
    // "NAME=value" settings given to the child on top of the caller's environment (a later one
    // of the same name wins). Empty: the caller's environment as it is.
    std::vector<std::string> environment;
};

// How a child ended.
struct ProcessEnd {
    // As the shell gives it ($?): the exit code, or 128 + the signal that ended the child; -1
    // when it could not be waited for.
    int status = -1;
    int signal = 0;  // the signal that ended the child; 0 when it exited (or was not waited for)
    // An ending signal of ours (SIGINT, SIGQUIT, SIGTERM, SIGHUP, caught by base/signals) that
    // arrived while waiting and was passed on to the child; it is left pending for the caller to
    // take (take_exit_signal). 0: none.
    int ending_signal = 0;
    bool timed_out = false;  // the time ran out and the child was told to end
    long peak_kib = 0;       // the child's peak resident memory in KiB (0 when not reaped here)
};

// How long a child may go on, and what happens then.
struct WaitRules {
    using Millis = std::chrono::milliseconds;
    // How long the child may still run from now, asked again each time that time has passed:
    // a fixed deadline gives what is left of it (run_for), an idle limit what is left after the
    // last key. Once it gives zero or less the child is sent SIGTERM. Empty: no limit.
    std::function<Millis()> time_left;
    // After SIGTERM (for the time, or an ending signal passed on), SIGKILL follows this much
    // later if the child has not ended.
    Millis grace{2000};
    // An ending signal of ours is passed on to the child. Off for a child that is part of our
    // own end (it runs because we are ending): it gets its time all the same.
    bool pass_on_signals = true;
};

// A fixed deadline for WaitRules::time_left: `limit` from the moment this is called.
std::function<WaitRules::Millis()> run_for(WaitRules::Millis limit);

// Waits until every process of `pids` has ended (whoever's children they are; one that has ended
// but is not yet reaped counts as ended), at most `limit`. False when one still runs then.
bool wait_until_ended(const std::vector<pid_t>& pids, WaitRules::Millis limit);

// A started child. A child that is still running when this goes is killed (SIGKILL) and
// reaped, so that no process outlives the one that started it.
class Process {
  public:
    Process() = default;
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts the program. A program that could not be started (not found, not runnable) gives a
    // Process that is false, with the reason in error().
    static Process spawn(const SpawnRequest& request);

    explicit operator bool() const { return pid_ > 0; }  // started
    int error() const { return error_; }
    pid_t pid() const { return pid_; }

    // Waits until the child has ended, by the rules. An ending signal that reaches us meanwhile
    // is passed on to the child (the same signal), and it is waited for a while longer (the
    // grace).
    ProcessEnd wait(const WaitRules& rules = {});
    // Reaps the child if it has ended; false while it runs.
    bool try_wait();
    // The status of a child that has been reaped ($? as in ProcessEnd), -1 before; the signal
    // that ended it, 0 when it exited.
    int status() const { return status_; }
    int end_signal() const { return end_signal_; }
    long peak_kib() const { return peak_kib_; }
    void signal(int sig) const;

  private:
    pid_t pid_ = -1;
    UniqueFd pidfd_;  // readable once the child has ended
    int error_ = 0;
    int status_ = -1;
    int end_signal_ = 0;
    long peak_kib_ = 0;
    bool reaped_ = false;
};

}  // namespace kelprs
