// Starting the companion programs: each is stored under a name that is not run, renamed to its
// runnable name, run with the terminal handed over, and renamed back. No result is looked at.
// A folder that cannot be written (a read-only medium, another user's folder) is left as it is:
// the stored file then runs under its runnable name without being renamed.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>

#include "base/signals.hpp"
#include "console/console.hpp"
#include "src/child_signals.hpp"
#include "src/command_line.hpp"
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
    // Sleeps until a held signal arrives or `timeout` passes (null: no time limit).
    void wait(const timespec* timeout = nullptr) const { ppoll(nullptr, 0, timeout, &sleeping_); }

  private:
    static constexpr int kHeld[] = {SIGCHLD, SIGTERM, SIGHUP};
    struct sigaction saved_child_ {};
    sigset_t previous_{}, sleeping_{};
};

// Starts ./file with `argv0` as its name. Returns the process, or -1 with errno's reason.
pid_t spawn_in_folder(const char* file, const std::string& argv0,
                      const ChildSignalDefaults& attributes) {
    std::string path = std::string("./") + file;
    // A program that is not there is not started: spawning would cost a process that only
    // fails (an issue shipped without its companions, or a name already renamed back).
    if (::faccessat(AT_FDCWD, path.c_str(), F_OK, 0) != 0 && errno == ENOENT) return -1;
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
double seconds_of(const timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double now_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return seconds_of(now);
}

// While a companion program has the terminal, the keys go to it: the terminal's access time
// tells when it last read one (the system keeps that time to within eight seconds).
double last_key_seconds(double started) {
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) return started;
    return std::max(started, seconds_of(st.st_atim));
}

struct RunEnd {
    int signal = 0;     // the ending signal (SIGTERM, SIGHUP) that reached the reader meanwhile
    bool idle = false;  // the program was ended after the idle time without a key
};

RunEnd run_and_wait(const AuxiliaryNames& names) {
    const std::string argv0 = std::string("./") + names.runnable;
    ChildSignalDefaults attributes;
    int ending = 0;
    InterruptsIgnored quiet;
    SignalsHeld held;
    pid_t pid = spawn_in_folder(names.runnable, argv0, attributes);
    if (pid < 0 && errno == ENOENT) pid = spawn_in_folder(names.stored, argv0, attributes);
    if (pid < 0) return {};
    const double started = now_seconds(), idle_limit = idle_minutes * 60.0;
    double idle_kill = 0;  // when the program was told to end for the idle time
    for (;;) {
        if (int sig = take_exit_signal(); sig == SIGTERM || sig == SIGHUP) {
            ending = sig;
            kill(pid, sig);
        }
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (r != 0) continue;
        if (idle_limit <= 0) {
            held.wait();
            continue;
        }
        // Looked at again at least every ten seconds, and once the time is up; a program that
        // does not end two seconds after SIGTERM is killed.
        const double now = now_seconds();
        double left = last_key_seconds(started) + idle_limit - now;
        if (idle_kill == 0 && left <= 0) {
            idle_kill = now;
            kill(pid, SIGTERM);
        } else if (idle_kill > 0 && now - idle_kill >= 2) {
            kill(pid, SIGKILL);
        }
        if (idle_kill > 0) left = 0.2;
        const double sleep_s = std::clamp(left, 0.01, 10.0);
        timespec timeout{
            static_cast<time_t>(sleep_s),
            static_cast<long>((sleep_s - static_cast<double>(static_cast<time_t>(sleep_s))) * 1e9)};
        held.wait(&timeout);
    }
    return {ending, idle_kill > 0};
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
    RunEnd end;
    console_suspend();
    {
        rename_no_replace(names.stored, names.runnable);
        RenameBack back(names);
        end = run_and_wait(names);
    }
    if (end.signal != 0) console_exit(128 + end.signal);
    console_resume();
    if (end.idle) idle_end();
}

void run_auxiliary_at_end(Auxiliary program) {
    constexpr int kWaitMs = 3000;
    AuxiliaryNames names = auxiliary_names(program);
    rename_no_replace(names.stored, names.runnable);
    RenameBack back(names);
    const std::string argv0 = std::string("./") + names.runnable;
    ChildSignalDefaults attributes;
    pid_t pid = spawn_in_folder(names.runnable, argv0, attributes);
    if (pid < 0 && errno == ENOENT) pid = spawn_in_folder(names.stored, argv0, attributes);
    if (pid < 0) return;
    for (int waited = 0; ::waitpid(pid, nullptr, WNOHANG) == 0; waited += 10) {
        if (waited >= kWaitMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        ::usleep(10000);
    }
}

}  // namespace kelprs
