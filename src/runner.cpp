// Starting the companion programs: each is stored under a name that is not run, renamed to its
// runnable name, run with the terminal handed over, and renamed back. No result is looked at.
// A folder that cannot be written (a read-only medium, another user's folder) is left as it is:
// the stored file then runs under its runnable name without being renamed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "console/signals.hpp"
#include "src/child_signals.hpp"
#include "src/kelprs.hpp"

extern char** environ;

namespace kelprs {
namespace {

// Renames without ever replacing a file that is already there, as the DOS rename refuses to.
void rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) return;
    // A file system without the no-replace rename: a hard link also refuses an existing name.
    if (::link(from, to) == 0) ::unlink(from);
}

// Puts the program back under its stored name however its run ended.
class RenameBack {
  public:
    explicit RenameBack(const AuxiliaryNames& names) : names_(names) {}
    ~RenameBack() { rename_no_replace(names_.runnable, names_.stored); }
    RenameBack(const RenameBack&) = delete;
    RenameBack& operator=(const RenameBack&) = delete;

  private:
    AuxiliaryNames names_;
};

// Ignores SIGINT and SIGQUIT in the reader while a program runs, as a shell does.
class InterruptsIgnored {
  public:
    InterruptsIgnored() { ignore_interrupts(true); }
    ~InterruptsIgnored() { ignore_interrupts(false); }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;
};

// Holds SIGCHLD and the ending signals back except while sleeping in wait(), so that none can
// slip in between looking at the flags and going to sleep; SIGCHLD gets a handler meanwhile so
// that a child's end wakes the sleep.
class SignalsHeld {
  public:
    SignalsHeld() {
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_NOCLDSTOP;
        sigaction(SIGCHLD, &sa, &saved_child_);
        sigset_t held;
        sigemptyset(&held);
        for (int sig : kHeld) sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &previous_);
        sleeping_ = previous_;
        for (int sig : kHeld) sigdelset(&sleeping_, sig);
    }
    ~SignalsHeld() {
        sigprocmask(SIG_SETMASK, &previous_, nullptr);
        sigaction(SIGCHLD, &saved_child_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    void wait() const { sigsuspend(&sleeping_); }

  private:
    static constexpr int kHeld[] = {SIGCHLD, SIGTERM, SIGHUP};
    struct sigaction saved_child_ {};
    sigset_t previous_{}, sleeping_{};
};

// Starts ./file with `argv0` as its name. Returns the process, or -1 with errno's reason.
pid_t spawn_in_folder(const char* file, const std::string& argv0,
                      const ChildSignalDefaults& attributes) {
    std::string path = std::string("./") + file;
    std::string name = argv0;
    char* argv[] = {name.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, attributes.get(), argv, environ);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// Runs the program directly (no shell, no PATH search) under its runnable name and waits for
// it. Where that name is missing (the folder could not be written, or another reader in the same
// folder renamed the program back meanwhile), the stored file itself runs, still called by its
// runnable name so that it knows which program it is. Returns the ending signal (SIGTERM,
// SIGHUP) that reached the reader meanwhile, or 0.
int run_and_wait(const AuxiliaryNames& names) {
    const std::string argv0 = std::string("./") + names.runnable;
    ChildSignalDefaults attributes;
    int ending = 0;
    InterruptsIgnored quiet;
    SignalsHeld held;
    pid_t pid = spawn_in_folder(names.runnable, argv0, attributes);
    if (pid < 0 && errno == ENOENT) pid = spawn_in_folder(names.stored, argv0, attributes);
    if (pid < 0) return 0;
    for (;;) {
        if (int sig = take_exit_signal(); sig == SIGTERM || sig == SIGHUP) {
            ending = sig;
            kill(pid, sig);
        }
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (r == 0) held.wait();
    }
    return ending;
}

}  // namespace

AuxiliaryNames auxiliary_names(Auxiliary program) {
    switch (program) {
        case Auxiliary::fst:
            return {"fst.bin", "fst.com"};
        case Auxiliary::gal01:
            return {"gal01.cns", "gal01.exe"};
        case Auxiliary::gal02:
            return {"gal02.cns", "gal02.exe"};
        case Auxiliary::gal03:
            return {"gal03.cns", "gal03.exe"};
        case Auxiliary::rst:
            return {"rst.bin", "rst.com"};
    }
    return {"", ""};
}

void run_auxiliary(Auxiliary program) {
    AuxiliaryNames names = auxiliary_names(program);
    int ending = 0;
    console_suspend();
    {
        rename_no_replace(names.stored, names.runnable);
        RenameBack back(names);
        ending = run_and_wait(names);
    }
    if (ending != 0) console_exit(128 + ending);
    console_resume();
}

}  // namespace kelprs
