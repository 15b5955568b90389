// Spawn attributes for the programs the reader starts (companion programs, the print spooler):
// the signals the reader catches or ignores are back at their defaults in the child and none is
// blocked, so the child behaves as if started from a shell.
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

}  // namespace kelprs
