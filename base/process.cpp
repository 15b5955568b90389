/*
 * Starts children with posix_spawn and waits for them. spawn builds mutable copies of argv, a
 * merged environment, file actions and attributes, blocks the ending signals across the start and
 * opens a process descriptor for the new pid; the Process it returns owns that pid until it is
 * reaped. wait loops on try_wait, which reaps with wait4 and records status, ending signal and
 * peak memory. Between tries it sleeps in poll on the process descriptor and the signal self-pipe,
 * with a timeout taken from the next time_left question or SIGKILL deadline. wait_until_ended uses
 * the same kind of descriptor for processes that need not be our children.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/signals.hpp"

// POSIX declares environ in no header, so it is declared here; spawn either passes it on as it is
// or copies its entries into envp.
extern char** environ;

namespace kelprs {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = WaitRules::Millis;

// Signals that end the one who waits: held back while the child is started.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
// Signals that a program of ours catches or ignores; the child starts with them at their
// defaults, as a program started from a shell does.
constexpr int kDefaultInChild[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGCHLD};
// Without a process descriptor (kernels before 5.3) the child's end is looked for this often.
constexpr Millis kWithoutPidfd{20};

// Pairs init with destroy so that every return path of spawn releases the file actions; copying is
// deleted because two copies would destroy the same object.
class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// The same ownership for the spawn attributes, which spawn fills with the signal defaults, the
// mask and the flags.
class SpawnAttributes {
  public:
    SpawnAttributes() { posix_spawnattr_init(&attr_); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

// The ending signals blocked while this lives; the mask before is kept for the child.
class EndingSignalsBlocked {
  public:
    EndingSignalsBlocked() {
        sigset_t block;
        sigemptyset(&block);
        for (int sig : kEndingSignals) sigaddset(&block, sig);
        // The old mask goes into before_, which the destructor puts back and spawn hands to the
        // child as its mask, so the child does not start with these signals blocked.
        pthread_sigmask(SIG_BLOCK, &block, &before_);
    }
    ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;
    const sigset_t& before() const { return before_; }

  private:
    sigset_t before_{};
};

// Turns a wait status into the shell's $?: exit 3 gives 3, death by SIGKILL (9) gives 128 + 9 =
// 137, anything else -1.
int shell_status(int wstatus) {
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
    return -1;
}

}  // namespace

std::function<Millis()> run_for(Millis limit) {
    const Clock::time_point end = Clock::now() + limit;
    // ceil rounds a remaining 0.4 ms up to 1 ms, so the deadline reads as passed only once it
    // really has.
    return [end] { return std::chrono::ceil<Millis>(end - Clock::now()); };
}

bool wait_until_ended(const std::vector<pid_t>& pids, Millis limit) {
    const Clock::time_point end = Clock::now() + limit;
    std::vector<UniqueFd> held;
    std::vector<pollfd> running;
    for (pid_t pid : pids) {
        // A process descriptor becomes readable to poll once that process ends, whether or not it
        // is our child.
        UniqueFd fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!fd) continue;  // gone already
        running.push_back({fd.get(), POLLIN, 0});
        held.push_back(std::move(fd));
    }
    while (!running.empty()) {
        // The time left is worked out again each round, so an interrupted poll never stretches the
        // limit.
        const auto left = std::chrono::ceil<Millis>(end - Clock::now()).count();
        if (left <= 0) return false;
        const int ready = ::poll(running.data(), running.size(), static_cast<int>(left));
        // An interrupted poll just goes round again; any other poll failure gives false.
        if (ready < 0 && errno != EINTR) return false;
        // Every entry that poll flagged, readable or in error, is dropped; the loop ends when none
        // remain.
        std::erase_if(running, [](const pollfd& p) { return p.revents != 0; });
    }
    return true;
}

Process Process::spawn(const SpawnRequest& request) {
    Process process;
    if (request.argv.empty()) {
        process.error_ = EINVAL;
        return process;
    }
    // posix_spawn takes non-const char pointers, so the words are copied into strings owned here;
    // argv points into them and stays valid through the spawn call.
    std::vector<std::string> words = request.argv;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string& file = request.file.empty() ? request.argv.front() : request.file;

    // The caller's environment with the request's settings in place of those of their names.
    const auto name_of = [](std::string_view setting) {
        // The name is everything before the first '='; a setting without '=' is its whole text.
        return setting.substr(0, setting.find('='));
    };
    std::vector<std::string> settings = request.environment;
    std::vector<char*> envp;
    if (!settings.empty()) {
        // True when a setting from index `from` on has the same name. The caller's entries are
        // checked from 0 and each request setting from the next one, so a later setting wins: with
        // LANG=C in environ and settings LANG=en, LANG=fr, only LANG=fr reaches the child.
        const auto replaced = [&](std::string_view setting, std::size_t from) {
            return std::any_of(
                settings.begin() + static_cast<std::ptrdiff_t>(from), settings.end(),
                [&](const std::string& s) { return name_of(s) == name_of(setting); });
        };
        for (char** e = environ; *e != nullptr; ++e) {
            if (!replaced(*e, 0)) envp.push_back(*e);
        }
        for (std::size_t i = 0; i < settings.size(); ++i) {
            if (!replaced(settings[i], i + 1)) envp.push_back(settings[i].data());
        }
        envp.push_back(nullptr);
    }
    // With no settings envp is never built and the caller's environment goes through unchanged.
    char** const env = settings.empty() ? environ : envp.data();

    SpawnActions actions;
    if (!request.cwd.empty())
        posix_spawn_file_actions_addchdir_np(actions.get(), request.cwd.c_str());
    if (request.null_input)
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (request.null_output) {
        // The child's standard error becomes a copy of the new standard output, so this open has
        // to come before the dup2.
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
    }
    // These dup2 actions run after the /dev/null ones, so a pair naming descriptor 0, 1 or 2 takes
    // its place.
    for (const auto& [in_child, ours] : request.descriptors)
        posix_spawn_file_actions_adddup2(actions.get(), ours, in_child);

    // Lives until spawn returns, so the signals stay blocked until the pid and the process
    // descriptor are stored.
    const EndingSignalsBlocked blocked;
    SpawnAttributes attributes;
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : kDefaultInChild) sigaddset(&defaults, sig);
    // Signals in this set start at their default action in the child, and the child's mask is the
    // caller's mask from before the block.
    posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    posix_spawnattr_setsigmask(attributes.get(), &blocked.before());
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (request.new_session) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(attributes.get(), flags);

    pid_t pid = -1;
    // A file name without '/' is looked up in PATH by posix_spawnp; one with a '/' is run as
    // given.
    const bool search = file.find('/') == std::string::npos;
    const int rc =
        search ? posix_spawnp(&pid, file.c_str(), actions.get(), attributes.get(), argv.data(), env)
               : posix_spawn(&pid, file.c_str(), actions.get(), attributes.get(), argv.data(), env);
    // posix_spawn returns the error number itself instead of setting errno, so rc is what error()
    // reports.
    if (rc != 0) {
        process.error_ = rc;
        return process;
    }
    process.pid_ = pid;
    // Through syscall(): the C library's own wrapper is missing from some of its versions.
    process.pidfd_ = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return process;
}

Process::~Process() {
    // A child still running is killed and then waited for with a blocking waitpid, retried after
    // EINTR, so it is not left unreaped.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      error_(other.error_),
      status_(other.status_),
      end_signal_(other.end_signal_),
      peak_kib_(other.peak_kib_),
      reaped_(other.reaped_) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The current child is moved into gone, whose destructor kills and reaps it at the end of
        // this block; *this is then empty and takes other's fields, while other is left with pid
        // -1 so its destructor does nothing.
        Process gone(std::move(*this));
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        error_ = other.error_;
        status_ = other.status_;
        end_signal_ = other.end_signal_;
        peak_kib_ = other.peak_kib_;
        reaped_ = other.reaped_;
    }
    return *this;
}

void Process::signal(int sig) const {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

bool Process::try_wait() {
    // Never started, or already reaped: the answer is reaped_ without a system call.
    if (pid_ <= 0 || reaped_) return reaped_;
    int wstatus = 0;
    struct rusage usage {};
    pid_t r;
    // WNOHANG makes wait4 return 0 at once while the child runs; usage receives its resource use,
    // whose ru_maxrss Linux gives in KiB.
    while ((r = ::wait4(pid_, &wstatus, WNOHANG, &usage)) < 0 && errno == EINTR) {
    }
    if (r == 0) return false;
    // Reaped here, or (ECHILD) by someone else already: either way it is gone.
    reaped_ = true;
    // Status, signal and peak memory are known only when this call did the reaping; after ECHILD
    // they are -1, 0 and 0.
    status_ = r == pid_ ? shell_status(wstatus) : -1;
    end_signal_ = r == pid_ && WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    peak_kib_ = r == pid_ ? usage.ru_maxrss : 0;
    pidfd_.reset();
    return true;
}

ProcessEnd Process::wait(const WaitRules& rules) {
    ProcessEnd end;
    if (pid_ <= 0) return end;
    std::optional<Clock::time_point> ask_at;   // when time_left is to be asked again
    std::optional<Clock::time_point> kill_at;  // when SIGKILL follows
    // Sends sig and sets the SIGKILL deadline to now plus grace, keeping an earlier deadline
    // already set, so a second reason to end never puts the kill off.
    const auto end_now = [&](int sig, Clock::time_point now) {
        signal(sig);
        const Clock::time_point last = now + rules.grace;
        if (!kill_at || last < *kill_at) kill_at = last;
    };
    // time_left is asked on the first round, and after that only once the time it gave has passed.
    if (rules.time_left) ask_at = Clock::now();
    while (!try_wait()) {
        Clock::time_point now = Clock::now();
        // The pending signal is only looked at, not taken, and passed on once: later rounds still
        // see it, but ending_signal is already set.
        if (const int sig = rules.pass_on_signals ? pending_exit_signal() : 0;
            sig != 0 && end.ending_signal == 0) {
            end.ending_signal = sig;
            end_now(sig, now);
        }
        if (ask_at && now >= *ask_at) {
            const Millis left = rules.time_left();
            ask_at.reset();
            // With run_for(5000ms) and the default grace, the first question gives 5000, so it is
            // asked again 5 s later; it then gives 0 or less, SIGTERM goes out and SIGKILL is due
            // 2000 ms after that.
            if (left.count() > 0) {
                ask_at = now + left;
            } else if (!end.timed_out) {
                end.timed_out = true;
                end_now(SIGTERM, now);
            }
        }
        if (kill_at && now >= *kill_at) {
            signal(SIGKILL);
            kill_at.reset();  // the end cannot be refused; it is only waited for now
        }
        // -1 lets poll sleep until the child ends or a signal byte arrives, for when no deadline
        // is pending.
        int timeout = -1;
        for (const auto& at : {ask_at, kill_at}) {
            if (!at) continue;
            const auto ms = std::chrono::ceil<Millis>(*at - now).count();
            // Each wait is clamped to 0..60000 ms so the count fits an int; a later deadline is
            // simply worked out again after a one-minute wake.
            const int bounded = static_cast<int>(std::clamp<Millis::rep>(ms, 0, 60000));
            timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
        }
        // Without a process descriptor nothing wakes poll at the child's end, so the sleep is
        // capped at kWithoutPidfd and try_wait looks again.
        if (!pidfd_) {
            const int most = static_cast<int>(kWithoutPidfd.count());
            timeout = timeout < 0 ? most : std::min(timeout, most);
        }
        // poll ignores an entry whose descriptor is -1, so a missing process descriptor or
        // uninstalled self-pipe leaves only the other; the pipe is drained so that the next poll
        // does not return at once.
        pollfd fds[2] = {{pidfd_.get(), POLLIN, 0}, {signal_wakeup_fd(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) drain_signal_wakeup();
    }
    end.status = status_;
    end.signal = end_signal_;
    end.peak_kib = peak_kib_;
    return end;
}

}  // namespace kelprs
