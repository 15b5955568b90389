// Starting other programs (companion programs, the print spooler): spawn attributes that put the
// signals the reader catches or ignores back at their defaults in the child and block none, so
// the child behaves as if started from a shell; spawn file actions; and a signal ignored for a
// while. Each undoes itself when it goes.
#pragma once

#include <spawn.h>
#include <csignal>
#include <initializer_list>

namespace kelprs {

class ChildSignalDefaults {
  public:
    ChildSignalDefaults() {
        posix_spawnattr_init(&attr_);
        sigset_t defaults, empty;
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGCHLD})
            sigaddset(&defaults, sig);
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        posix_spawnattr_setsigmask(&attr_, &empty);
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~ChildSignalDefaults() { posix_spawnattr_destroy(&attr_); }
    ChildSignalDefaults(const ChildSignalDefaults&) = delete;
    ChildSignalDefaults& operator=(const ChildSignalDefaults&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

// The descriptor changes a spawned child starts with.
class SpawnFileActions {
  public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    void dup2(int fd, int onto) { posix_spawn_file_actions_adddup2(&actions_, fd, onto); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// A signal ignored while this lives; its earlier disposition comes back after.
class SignalIgnored {
  public:
    explicit SignalIgnored(int sig) : sig_(sig) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(sig_, &ignore, &previous_);
    }
    ~SignalIgnored() { sigaction(sig_, &previous_, nullptr); }
    SignalIgnored(const SignalIgnored&) = delete;
    SignalIgnored& operator=(const SignalIgnored&) = delete;

  private:
    int sig_;
    struct sigaction previous_ {};
};

}  // namespace kelprs
