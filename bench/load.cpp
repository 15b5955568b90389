// Many readers at once: N sessions, each in its own 80x25 pseudo-terminal, each typing a
// scripted visit with a person's think time between keys, driven by one event loop (epoll) so
// that the driver is not what limits the figures. For each run it prints sessions completed,
// key-to-first-output and key-to-settled-screen times (p50, p99; Esc apart, since the reader
// waits to tell a lone Esc from the start of a key sequence, and taken from the whole run, as
// the visits end with Esc after the window), CPU per key of each part and memory
// per session from /proc/PID/smaps_rollup; `less` paging the same article under the same load is
// the reference.
//
// The times that count are those of a window with every session at once: each session scrolls
// its article up and down until every session has started (shown its first screen) and the
// window has lasted --hold seconds, and only keys sent within the window are counted. The
// start-up ramp, with its logins, is over by then, and no session has ended yet.
//
//   load [--seed S] [--ramp MS] [--hold S] RUN...
//     RUN is N (the reader directly), less:N, ssh:N (the reader through a private sshd serving
//     the recipe of docs/kelprs-sshd.conf), or knee:FROM..TO (ssh:N for a growing N until the
//     window's p99 reaches 50 ms, then halving the step: the largest N below it is the knee)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/posix_fd.hpp"
#include "base/process.hpp"
#include "harness/process_table.hpp"
#include "harness/ssh_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Program { reader, less, reader_over_ssh };

// The knee: the largest N through sshd whose p99 in the window stays below this.
constexpr double kKneeMs = 50;

// One key of a visit: its bytes (the cursor keys as xterm sends them in the mode the program
// set) and whether it is Esc.
enum class KeyKind { text, down, up, pgdn, pgup, esc };
struct Step {
    KeyKind kind;
    const char* text = "";
};

// A visit: its keys in order, and the place in the article (after the first pass down) where a
// session scrolls back up and down again for as long as the window asks.
struct Visit {
    std::vector<Step> steps;
    std::size_t loop_at = 0;
    std::vector<Step> again;
};

std::vector<Step> scroll_again() {
    std::vector<Step> s;
    for (int i = 0; i < 5; ++i) s.push_back({KeyKind::pgup});
    for (int i = 0; i < 20; ++i) s.push_back({KeyKind::up});
    for (int i = 0; i < 20; ++i) s.push_back({KeyKind::down});
    for (int i = 0; i < 5; ++i) s.push_back({KeyKind::pgdn});
    return s;
}

Visit reader_visit() {
    Visit v;
    v.steps = {{KeyKind::text, "\r"}, {KeyKind::text, "\r"}, {KeyKind::text, "n"},
               {KeyKind::down},       {KeyKind::text, "\r"},  // a section: Features
               {KeyKind::text, "\r"}};                        // an article: Painting with Blocks
    for (int i = 0; i < 20; ++i) v.steps.push_back({KeyKind::down});
    for (int i = 0; i < 5; ++i) v.steps.push_back({KeyKind::pgdn});
    v.loop_at = v.steps.size();
    v.steps.push_back({KeyKind::esc});  // back to the article menu
    v.steps.push_back({KeyKind::down});
    v.steps.push_back({KeyKind::text, "\r"});  // another article: Why Disk Magazines Endure
    for (int i = 0; i < 3; ++i) v.steps.push_back({KeyKind::esc});  // article, menu, end
    v.again = scroll_again();
    return v;
}

Visit less_visit() {
    Visit v;
    for (int i = 0; i < 20; ++i) v.steps.push_back({KeyKind::down});
    for (int i = 0; i < 5; ++i) v.steps.push_back({KeyKind::pgdn});
    v.loop_at = v.steps.size();
    v.steps.push_back({KeyKind::text, "q"});
    v.again = scroll_again();
    return v;
}

// Texts that show the visit reached its articles (the articles' headings are written in one
// piece when an article is first drawn).
std::vector<std::string> visit_markers(Program p) {
    if (p == Program::less) return {"PAINTING WITH BLOCKS"};
    return {"PAINTING WITH BLOCKS", "WHY DISK MAGAZINES ENDURE"};
}

constexpr std::size_t kNotAgain = static_cast<std::size_t>(-1);

struct Session {
    pid_t pid = -1;
    kelprs::UniqueFd master;
    std::size_t next_step = 0;
    std::size_t again_at = kNotAgain;  // the place in Visit::again while scrolling again
    bool started = false;              // first output seen
    bool arrived = false;              // started, or ended before it could
    bool app_cursor = false;           // the program switched the cursor keys to application mode
    std::string tail;                  // the last bytes of output, for texts split across reads
    std::vector<bool> markers_seen;
    // The key in flight.
    bool pending = false;
    bool pending_esc = false;
    Clock::time_point sent, first, last;
    bool got_output = false;
    bool done = false;  // reaped
    int status = -1;
    double cpu_s = 0;
};

struct Times {
    std::vector<double> first_ms, settled_ms, esc_first_ms, esc_settled_ms;
    long keys = 0, keys_without_output = 0;
};

// CPU seconds of each part at one moment, and the machine's busy and total jiffies.
struct Parts {
    double programs = 0;  // what the driver started: readers, less, or ssh clients
    double sshd = 0;      // the listening sshd and every process of its sessions but the readers
    double served = 0;    // the readers under sshd
    double driver = 0;
    long long busy = 0, total = 0;
    Clock::time_point at;
};

struct Figures {
    Times all, window;
    Parts open, close;
    double window_s = 0, all_started_s = 0;
    std::string load_at_open, load_at_close;
    double child_cpu_s = 0;   // the started programs from start to end (their rusage when reaped)
    double sshd_whole_s = 0;  // the listener and all it reaped: sshd and readers, start to end
    std::vector<long> private_dirty, pss, sshd_private_dirty, sshd_pss;
    int completed = 0, exited_zero = 0, started = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

long median(std::vector<long> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Busy and total jiffies of the whole machine.
std::pair<long long, long long> machine_jiffies() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    long long user, nice, system, idle, iowait, irq, softirq, steal;
    in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    long long busy = user + nice + system + irq + softirq + steal;
    return {busy, busy + idle + iowait};
}

std::string loadavg() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

void smaps(pid_t pid, long& private_dirty, long& pss) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value;
    std::string unit;
    while (in >> key) {
        if (key == "Private_Dirty:" && in >> value >> unit)
            private_dirty = value;
        else if (key == "Pss:" && in >> value >> unit)
            pss = value;
        else
            in.ignore(1 << 12, '\n');
    }
}

// Time on a CPU of a single-threaded process, in seconds, to the nanosecond (the scheduler's own
// sum; /proc/PID/stat counts in 10 ms ticks, too coarse for a few keys per process).
double task_cpu_s(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    long long ns = 0;
    in >> ns;
    return static_cast<double>(ns) / 1e9;
}

// The listener's own and its reaped children's CPU seconds, from its stat (ticks).
double with_reaped_cpu_s(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    // Fields 3 to 17: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime.
    for (int f = 3; f <= 17 && rest >> field; ++f)
        if (f >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double cpu_seconds_self() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

class Driver {
  public:
    Driver(Program program, int n, unsigned seed, const std::vector<std::string>& argv,
           const fs::path& cwd, pid_t sshd, Clock::duration ramp, Clock::duration hold)
        : program_(program),
          n_(n),
          rng_(seed),
          argv_(argv),
          cwd_(cwd),
          sshd_(sshd),
          ramp_(ramp),
          hold_(hold),
          visit_(program == Program::less ? less_visit() : reader_visit()),
          markers_(visit_markers(program)) {}

    Figures run();

  private:
    void spawn(std::size_t i);
    void on_output(std::size_t i);
    void send_key(std::size_t i);
    void close_key(Session& s);
    void arrive(Session& s) {
        if (!s.arrived) ++arrived_;
        s.arrived = true;
    }
    void schedule(std::size_t i, Clock::time_point at) { timers_.push({at, i}); }
    Clock::duration think() {
        return std::chrono::microseconds(
            std::uniform_int_distribution<long>(500000, 2000000)(rng_));
    }
    void reap();
    Parts settle_and_measure(bool memory);
    Parts measure(bool memory);

    Program program_;
    int n_;
    std::mt19937 rng_;
    std::vector<std::string> argv_;
    fs::path cwd_;
    pid_t sshd_;
    Clock::duration ramp_, hold_;
    Visit visit_;
    std::vector<std::string> markers_;
    std::vector<Session> sessions_;
    kelprs::UniqueFd epoll_;
    using Timer = std::pair<Clock::time_point, std::size_t>;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
    Figures f_;
    int running_ = 0;
    int arrived_ = 0;
    // The window: open once every session has arrived, closed after hold_.
    bool window_open_ = false, window_closed_ = false;
    Clock::time_point window_start_, window_stop_;
};

void Driver::spawn(std::size_t i) {
    Session& s = sessions_[i];
    s.markers_seen.assign(markers_.size(), false);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("load: a pseudo-terminal");
        std::exit(1);
    }
    s.master = kelprs::UniqueFd(master);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ::ioctl(master, TIOCSWINSZ, &ws);
    const char* slave = ::ptsname(master);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened after the new session is made, the terminal becomes the child's controlling one.
    posix_spawn_file_actions_addopen(&actions, 0, slave, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    if (!cwd_.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd_.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<char*> argv;
    for (auto& a : argv_) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8",
                                    "LESSHISTFILE=-", "PATH=/usr/bin:/bin"};
    if (const char* home = std::getenv("HOME")) env.push_back(std::string("HOME=") + home);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawnp(&s.pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "load: cannot start session %zu (%s): %s\n", i + 1, argv[0],
                     std::strerror(rc));
        std::exit(1);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = i;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, master, &ev);
    ++running_;
    ++f_.started;
}

void Driver::close_key(Session& s) {
    if (!s.pending) return;
    s.pending = false;
    const bool in_window =
        window_open_ && s.sent >= window_start_ && (!window_closed_ || s.sent < window_stop_);
    for (Times* t : {&f_.all, in_window ? &f_.window : nullptr}) {
        if (t == nullptr) continue;
        ++t->keys;
        if (!s.got_output) {
            ++t->keys_without_output;
            continue;
        }
        const double first = std::chrono::duration<double, std::milli>(s.first - s.sent).count();
        const double settled = std::chrono::duration<double, std::milli>(s.last - s.sent).count();
        (s.pending_esc ? t->esc_first_ms : t->first_ms).push_back(first);
        (s.pending_esc ? t->esc_settled_ms : t->settled_ms).push_back(settled);
    }
}

void Driver::send_key(std::size_t i) {
    Session& s = sessions_[i];
    if (s.done || !s.master || s.next_step >= visit_.steps.size()) return;
    close_key(s);
    // In the article after the first pass down, a session scrolls up and down again while the
    // window waits for the others or is still open, and goes on with its visit once it closes.
    if (s.again_at == kNotAgain && s.next_step == visit_.loop_at && !window_closed_) s.again_at = 0;
    if (window_closed_) s.again_at = kNotAgain;
    const Step& step =
        s.again_at != kNotAgain ? visit_.again[s.again_at++] : visit_.steps[s.next_step++];
    if (s.again_at == visit_.again.size()) s.again_at = kNotAgain;
    std::string bytes;
    switch (step.kind) {
        case KeyKind::text:
            bytes = step.text;
            break;
        case KeyKind::down:
            bytes = s.app_cursor ? "\x1bOB" : "\x1b[B";
            break;
        case KeyKind::up:
            bytes = s.app_cursor ? "\x1bOA" : "\x1b[A";
            break;
        case KeyKind::pgdn:
            bytes = "\x1b[6~";
            break;
        case KeyKind::pgup:
            bytes = "\x1b[5~";
            break;
        case KeyKind::esc:
            bytes = "\x1b";
            break;
    }
    s.pending = true;
    s.pending_esc = step.kind == KeyKind::esc;
    s.got_output = false;
    s.sent = Clock::now();
    kelprs::write_all(s.master.get(), bytes.data(), bytes.size());
    if (s.next_step < visit_.steps.size()) schedule(i, s.sent + think());
}

void Driver::on_output(std::size_t i) {
    Session& s = sessions_[i];
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(s.master.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN) return;
            // The program has closed the terminal (ended): nothing more to read.
            ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, s.master.get(), nullptr);
            close_key(s);
            s.master.reset();
            arrive(s);
            return;
        }
        const auto now = Clock::now();
        if (!s.started) {
            s.started = true;
            arrive(s);
            schedule(i, now + think());
        }
        if (s.pending) {
            if (!s.got_output) s.first = now;
            s.got_output = true;
            s.last = now;
        }
        std::string_view chunk(buf, static_cast<std::size_t>(n));
        std::string text = s.tail;
        text.append(chunk);
        for (std::size_t m = 0; m < markers_.size(); ++m)
            if (!s.markers_seen[m] && text.find(markers_[m]) != std::string::npos)
                s.markers_seen[m] = true;
        const auto set = text.rfind("\x1b[?1h"), reset = text.rfind("\x1b[?1l");
        if (set != std::string::npos || reset != std::string::npos)
            s.app_cursor = set != std::string::npos && (reset == std::string::npos || set > reset);
        s.tail = text.substr(text.size() > 64 ? text.size() - 64 : 0);
    }
}

void Driver::reap() {
    for (;;) {
        int status = 0;
        rusage ru{};
        pid_t pid = ::wait4(-1, &status, WNOHANG, &ru);
        if (pid <= 0) return;
        for (auto& s : sessions_)
            if (s.pid == pid && !s.done) {
                s.done = true;
                s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                s.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                          static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
                arrive(s);
                --running_;
                break;
            }
    }
}

// Sends no key until the keys in flight have their screens and the output has been quiet for
// a moment, then measures the parts, so that reading /proc at the window's edges delays no key
// that is measured; the sessions' next keys are then put off by the length of the pause, so
// that they do not all fall due at once.
Parts Driver::settle_and_measure(bool memory) {
    const auto pause = Clock::now();
    auto last_output = pause;
    std::vector<epoll_event> events(1024);
    for (;;) {
        const auto now = Clock::now();
        const bool waiting = std::any_of(sessions_.begin(), sessions_.end(), [](const Session& s) {
            return s.master && s.pending && !s.got_output;
        });
        if ((!waiting && now - last_output >= 100ms) || now - pause >= 3s) break;
        int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), 20);
        if (n > 0) last_output = Clock::now();
        for (int e = 0; e < n; ++e) on_output(static_cast<std::size_t>(events[e].data.u64));
        reap();
    }
    Parts parts = measure(memory);
    const auto put_off = Clock::now() - pause;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> later;
    for (; !timers_.empty(); timers_.pop())
        later.push({timers_.top().first + put_off, timers_.top().second});
    timers_.swap(later);
    return parts;
}

// The CPU time of each part now, and with `memory` the sessions' private and proportional
// memory: the reader's (or less's), and for a reader over SSH the sshd processes above it
// (those of its connection, below the listener) taken at the same moment.
Parts Driver::measure(bool memory) {
    Parts p;
    for (const auto& s : sessions_)
        if (!s.done && s.pid > 0) {
            p.programs += task_cpu_s(s.pid);
            if (memory && program_ != Program::reader_over_ssh) {
                long private_dirty = -1, pss = -1;
                smaps(s.pid, private_dirty, pss);
                if (pss >= 0) {
                    f_.private_dirty.push_back(private_dirty);
                    f_.pss.push_back(pss);
                }
            }
        }
    if (sshd_ > 0) {
        std::map<pid_t, std::vector<const kelprs::test::ProcessEntry*>> children;
        std::map<pid_t, pid_t> parent;
        const auto processes = kelprs::test::process_table();
        for (const auto& e : processes) {
            children[e.ppid].push_back(&e);
            parent[e.pid] = e.ppid;
        }
        p.sshd += task_cpu_s(sshd_);
        std::vector<pid_t> below = {sshd_};
        while (!below.empty()) {
            const pid_t at = below.back();
            below.pop_back();
            for (const kelprs::test::ProcessEntry* child : children[at]) {
                if (child->comm != "kelprs") {
                    p.sshd += task_cpu_s(child->pid);
                    below.push_back(child->pid);
                    continue;
                }
                p.served += task_cpu_s(child->pid);
                if (!memory) continue;
                long private_dirty = -1, pss = -1;
                smaps(child->pid, private_dirty, pss);
                long sshd_private_dirty = 0, sshd_pss = 0;
                for (pid_t up = parent[child->pid]; up > 1 && up != sshd_; up = parent[up]) {
                    long d = 0, s = 0;
                    smaps(up, d, s);
                    sshd_private_dirty += d;
                    sshd_pss += s;
                }
                if (pss < 0) continue;
                f_.private_dirty.push_back(private_dirty);
                f_.pss.push_back(pss);
                f_.sshd_private_dirty.push_back(sshd_private_dirty);
                f_.sshd_pss.push_back(sshd_pss);
            }
        }
    }
    p.driver = cpu_seconds_self();
    std::tie(p.busy, p.total) = machine_jiffies();
    p.at = Clock::now();
    return p;
}

Figures Driver::run() {
    epoll_ = kelprs::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    sessions_.resize(static_cast<std::size_t>(n_));
    // The sessions start spread over a ramp, as people arrive.
    const auto start = Clock::now();
    std::size_t spawned = 0;
    const double sshd_before = sshd_ > 0 ? with_reaped_cpu_s(sshd_) : 0;
    auto give_up = start + ramp_ * n_ + hold_ + 300s;
    std::vector<epoll_event> events(1024);
    while ((running_ > 0 || spawned < sessions_.size()) && Clock::now() < give_up) {
        auto now = Clock::now();
        while (spawned < sessions_.size() && start + ramp_ * static_cast<int>(spawned) <= now)
            spawn(spawned++);
        if (!window_open_ && arrived_ == n_) {
            f_.all_started_s = std::chrono::duration<double>(now - start).count();
            f_.load_at_open = loadavg();
            f_.open = settle_and_measure(false);
            window_open_ = true;
            window_start_ = Clock::now();
            give_up = window_start_ + hold_ + 300s;
        }
        if (window_open_ && !window_closed_ && now >= window_start_ + hold_) {
            window_closed_ = true;
            window_stop_ = now;
            f_.close = settle_and_measure(true);
            f_.load_at_close = loadavg();
            f_.window_s = std::chrono::duration<double>(window_stop_ - window_start_).count();
        }
        now = Clock::now();
        while (!timers_.empty() && timers_.top().first <= now) {
            std::size_t i = timers_.top().second;
            timers_.pop();
            send_key(i);
        }
        auto next = start + ramp_ * static_cast<int>(spawned);
        if (spawned >= sessions_.size()) next = now + 50ms;
        if (!timers_.empty()) next = std::min(next, timers_.top().first);
        if (window_open_ && !window_closed_) next = std::min(next, window_start_ + hold_);
        int wait_ms = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, Clock::duration{}))
                .count());
        int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                             std::min(wait_ms, 50));
        for (int e = 0; e < n; ++e) on_output(static_cast<std::size_t>(events[e].data.u64));
        reap();
    }
    for (auto& s : sessions_) {
        if (!s.done && s.pid > 0) {
            ::kill(s.pid, SIGKILL);
            ::waitpid(s.pid, nullptr, 0);
        }
        close_key(s);
        f_.child_cpu_s += s.cpu_s;
        if (s.done && s.status == 0) ++f_.exited_zero;
        bool all_markers =
            std::all_of(s.markers_seen.begin(), s.markers_seen.end(), [](bool b) { return b; });
        if (s.done && s.status == 0 && all_markers && s.next_step == visit_.steps.size())
            ++f_.completed;
    }
    if (sshd_ > 0) {
        // The listener reaps each connection's process when its client has gone; its count of
        // reaped CPU is whole once it has no children left.
        std::vector<pid_t> connections;
        for (const auto& e : kelprs::test::process_table())
            if (e.ppid == sshd_) connections.push_back(e.pid);
        kelprs::wait_until_ended(connections, 10s);
        f_.sshd_whole_s = with_reaped_cpu_s(sshd_) - sshd_before;
    }
    return f_;
}

long read_long(const char* file) {
    std::ifstream in(file);
    long v = -1;
    in >> v;
    return v;
}

long meminfo_kib(const std::string& key) {
    std::ifstream in("/proc/meminfo");
    std::string k, unit;
    long v;
    while (in >> k >> v) {
        std::getline(in, unit);
        if (k == key + ":") return v;
    }
    return -1;
}

// Tasks (processes and threads) on the machine now: the fourth field of /proc/loadavg.
long tasks_now() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c, running;
    in >> a >> b >> c >> running;
    const auto slash = running.find('/');
    return slash == std::string::npos ? -1 : std::stol(running.substr(slash + 1));
}

void raise_limit(int resource) {
    rlimit rl{};
    ::getrlimit(resource, &rl);
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(resource, &rl);
}

unsigned long long soft_limit(int resource) {
    rlimit rl{};
    ::getrlimit(resource, &rl);
    return rl.rlim_cur;
}

// What keeps the machine from running N sessions of `program`, checked before any starts;
// empty when nothing does. Pseudo-terminals are counted by opening as many as the run needs
// (and closing them again): the kernel keeps kernel.pty.reserve of kernel.pty.max for the
// terminals of the initial mount namespace, so a container may get fewer than pty.max says.
std::vector<std::string> what_stops(Program program, int n) {
    std::vector<std::string> stops;
    const bool ssh = program == Program::reader_over_ssh;
    // Through sshd each session has two terminals (the client's and the reader's) and four
    // processes (the client, sshd's two for the connection, the reader).
    const long terminals = ssh ? 2L * n : n;
    const long processes = ssh ? 4L * n : n;
    const long spare = 16;

    long opened = 0;
    int refused = 0;
    {
        std::vector<kelprs::UniqueFd> probe;
        for (; opened < terminals + spare; ++opened) {
            kelprs::UniqueFd fd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
            if (!fd) {
                refused = errno;
                break;
            }
            probe.push_back(std::move(fd));
        }
    }
    // Out of descriptors, the probe says nothing about the terminals: the limit on open files
    // below names the cause.
    if (opened < terminals + spare && refused != EMFILE && refused != ENFILE)
        stops.push_back("pseudo-terminals: " + std::to_string(opened) + " could be opened, " +
                        std::to_string(terminals + spare) + " are needed (kernel.pty.max " +
                        std::to_string(read_long("/proc/sys/kernel/pty/max")) + ", in use " +
                        std::to_string(read_long("/proc/sys/kernel/pty/nr")) + ", reserve " +
                        std::to_string(read_long("/proc/sys/kernel/pty/reserve")) +
                        " kept for the initial mount namespace)");

    const auto files = soft_limit(RLIMIT_NOFILE);
    if (files < static_cast<unsigned long long>(n + 64))
        stops.push_back("open files: RLIMIT_NOFILE allows " + std::to_string(files) + ", " +
                        std::to_string(n + 64) +
                        " are needed (raise the hard limit: ulimit -Hn, LimitNOFILE=)");

    const long watches = read_long("/proc/sys/fs/epoll/max_user_watches");
    if (watches >= 0 && watches < n + 1024L)
        stops.push_back("epoll: fs.epoll.max_user_watches is " + std::to_string(watches));

    const long pid_max = read_long("/proc/sys/kernel/pid_max");
    const long threads_max = read_long("/proc/sys/kernel/threads-max");
    const long tasks = tasks_now();
    // Process numbers below 300 are not given out again.
    if (pid_max >= 0 && tasks + processes + spare > pid_max - 300)
        stops.push_back("processes: kernel.pid_max is " + std::to_string(pid_max) + ", " +
                        std::to_string(tasks) + " tasks run and " + std::to_string(processes) +
                        " are needed");
    if (threads_max >= 0 && tasks + processes + spare > threads_max)
        stops.push_back("processes: kernel.threads-max is " + std::to_string(threads_max));
    // RLIMIT_NPROC binds every account but root's: through sshd, the reading account's two
    // processes per session under the limit sshd inherits from here.
    const auto nproc = soft_limit(RLIMIT_NPROC);
    const long own = ssh ? 2L * n : (::geteuid() == 0 ? 0 : processes);
    if (own > 0 && nproc < static_cast<unsigned long long>(own + spare))
        stops.push_back("processes: RLIMIT_NPROC allows " + std::to_string(nproc) + ", " +
                        std::to_string(own + spare) + " are needed");
    return stops;
}

// The memory a session is expected to need at most, with room to spare (a reader keeps about
// 0.6 MiB and the kernel's terminal and process records about as much; through sshd add sshd's
// two processes and the client).
long expected_kib(Program program, int n) {
    return static_cast<long>(n) * (program == Program::reader_over_ssh ? 8192 : 2048);
}

void print_limits() {
    std::printf(
        "limits: pseudo-terminals %ld (reserve %ld, in use %ld), open files %llu, epoll "
        "watches %ld, kernel.pid_max %ld, threads-max %ld (tasks running %ld), RLIMIT_NPROC "
        "%llu, memory available %ld MiB, %ld CPUs\n",
        read_long("/proc/sys/kernel/pty/max"), read_long("/proc/sys/kernel/pty/reserve"),
        read_long("/proc/sys/kernel/pty/nr"), soft_limit(RLIMIT_NOFILE),
        read_long("/proc/sys/fs/epoll/max_user_watches"), read_long("/proc/sys/kernel/pid_max"),
        read_long("/proc/sys/kernel/threads-max"), tasks_now(), soft_limit(RLIMIT_NPROC),
        meminfo_kib("MemAvailable") / 1024, ::sysconf(_SC_NPROCESSORS_ONLN));
}

// The sample issue, built by kelissue, and the first article's text for less.
void make_issue(const fs::path& dir) {
    std::string command = std::string("'") + KELISSUE_EXE + "' build '" + SAMPLE_SOURCE + "' -o '" +
                          dir.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "load: cannot build the sample issue\n");
        std::exit(1);
    }
}

struct Options {
    unsigned seed = 12;
    // The gap between sessions' starts; by default 20 ms, and 60 ms through sshd, where a login
    // costs the client and sshd together about 0.1 s of CPU: logins arriving faster than two
    // CPUs can take them pile up until they hit sshd's LoginGraceTime.
    std::optional<Clock::duration> ramp;
    Clock::duration hold = 15s;
};

struct Outcome {
    bool ran = false;
    bool completed = false;
    double first99 = 0, settled99 = 0;
};

double ms_per(double seconds, double keys) {
    return keys > 0 ? 1000.0 * seconds / keys : 0;
}

Outcome run_one(const std::string& name, Program program, int n, const Options& options,
                const fs::path& dir) {
    Outcome outcome;
    const auto stops = what_stops(program, n);
    if (!stops.empty()) {
        std::printf("%-10s %5d cannot run:\n", name.c_str(), n);
        for (const auto& why : stops) std::printf("%-10s       %s\n", "", why.c_str());
        std::fflush(stdout);
        return outcome;
    }
    const long available = meminfo_kib("MemAvailable");
    if (available >= 0 && available < expected_kib(program, n))
        std::printf("%-10s %5d memory: %ld MiB available, about %ld MiB may be needed\n",
                    name.c_str(), n, available / 1024, expected_kib(program, n) / 1024);

    std::unique_ptr<kelprs::serving::SshServer> server;
    std::vector<std::string> argv_run;
    fs::path cwd;
    if (program == Program::reader) {
        argv_run = {KELPRS_EXE};
        cwd = dir / "issue";
    } else if (program == Program::less) {
        argv_run = {"less", SAMPLE_ARTICLE};
    } else {
        if (auto why = kelprs::serving::sshd_unavailable()) {
            std::printf("%-10s %5d skipped: %s\n", name.c_str(), n, why->c_str());
            return outcome;
        }
        // As many logins at once as the ramp can have under way.
        kelprs::serving::SshServerOptions ssh_options{
            KELPRS_EXE,
            make_issue,
            {"MaxStartups " + std::to_string(std::max(n, 100)), "MaxSessions 10"}};
        server = std::make_unique<kelprs::serving::SshServer>(ssh_options);
        argv_run = server->client_argv(server->reader());
    }
    // A program file just built still has dirty pages in the page cache, which would count as
    // the readers' private memory until written back.
    ::sync();
    const std::string load_before = loadavg();
    const Clock::duration ramp =
        options.ramp.value_or(program == Program::reader_over_ssh ? 60ms : 20ms);
    Driver driver(program, n, options.seed, argv_run, cwd, server ? server->sshd_pid() : -1, ramp,
                  options.hold);
    Figures f = driver.run();
    server.reset();

    const Times& w = f.window;
    const double keys = static_cast<double>(w.keys);
    const double programs = f.close.programs - f.open.programs;
    const double sshd = f.close.sshd - f.open.sshd;
    const double served = f.close.served - f.open.served;
    const double driver_s = f.close.driver - f.open.driver;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    const double machine = static_cast<double>(f.close.busy - f.open.busy) / tick;
    const double machine_total = static_cast<double>(f.close.total - f.open.total) / tick;
    const double measured = std::chrono::duration<double>(f.close.at - f.open.at).count();
    outcome.ran = true;
    outcome.completed = f.completed == n;
    outcome.first99 = percentile(w.first_ms, 0.99);
    outcome.settled99 = percentile(w.settled_ms, 0.99);
    std::printf(
        "%-10s %5d %4d/%-4d %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %9.3f %9.3f %8ld %8ld %s / %s / "
        "%s\n",
        name.c_str(), n, f.completed, n, percentile(w.first_ms, 0.5), outcome.first99,
        percentile(w.settled_ms, 0.5), outcome.settled99, percentile(f.all.esc_first_ms, 0.5),
        percentile(f.all.esc_first_ms, 0.99), ms_per(programs + sshd + served, keys),
        ms_per(machine, keys), median(f.private_dirty), median(f.pss), load_before.c_str(),
        f.load_at_close.c_str(), loadavg().c_str());
    std::printf(
        "%-10s       window %.1f s once all had started (%.1f s after the first, started %lld "
        "ms apart): %ld keys, %.0f a second (%ld without output); all %ld keys: first99 %.2f "
        "settl99 %.2f; exited with 0: %d\n",
        "", f.window_s, f.all_started_s,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ramp).count()),
        w.keys, keys / std::max(f.window_s, 1e-9), w.keys_without_output, f.all.keys,
        percentile(f.all.first_ms, 0.99), percentile(f.all.settled_ms, 0.99), f.exited_zero);
    // CPU per key of each part in the window, and the same as milliseconds per second against
    // the machine's (1000 per CPU): what the parts take of the machine at this N.
    const double cpus = static_cast<double>(::sysconf(_SC_NPROCESSORS_ONLN));
    const double other = std::max(0.0, machine - programs - sshd - served - driver_s);
    auto part = [&](const char* label, double seconds) {
        std::printf(" %s %.3f (%.0f/s)", label, ms_per(seconds, keys),
                    1000.0 * seconds / std::max(measured, 1e-9));
    };
    std::printf("%-10s       CPU ms per key (ms per second):", "");
    if (program == Program::reader_over_ssh) {
        part("ssh clients", programs);
        part("sshd", sshd);
        part("readers", served);
    } else {
        part(program == Program::less ? "less" : "readers", programs);
    }
    part("driver", driver_s);
    part("other work", other);
    std::printf("; machine busy %.0f%% of %.0f CPUs\n",
                100.0 * machine / std::max(machine_total, 1e-9), cpus);
    if (program == Program::reader_over_ssh) {
        std::printf(
            "%-10s       memory per session, median KiB Private_Dirty/Pss: reader %ld/%ld, "
            "sshd %ld/%ld\n",
            "", median(f.private_dirty), median(f.pss), median(f.sshd_private_dirty),
            median(f.sshd_pss));
        std::printf(
            "%-10s       CPU ms per session from login to end: ssh client %.1f, sshd with its "
            "reader %.1f\n",
            "", ms_per(f.child_cpu_s, n), ms_per(f.sshd_whole_s, n));
    }
    std::fflush(stdout);
    return outcome;
}

bool below_knee(const Outcome& o) {
    return o.ran && o.completed && o.first99 < kKneeMs && o.settled99 < kKneeMs;
}

// ssh:N for N from `from` on, on the scale 1, 2, 3, 5, 7 times a power of ten, until a run's
// p99 reaches the knee's bound or `to` is passed; then halves the gap between the last N below
// and the first above while it is wider than a tenth of the N below.
void find_knee(int from, int to, const Options& options, const fs::path& dir) {
    std::vector<int> scale;
    for (int power = 1; power <= 100000; power *= 10)
        for (int step : {1, 2, 3, 5, 7})
            if (step * power >= from && step * power <= to) scale.push_back(step * power);
    if (scale.empty() || scale.front() != from) scale.insert(scale.begin(), from);
    int below = 0, above = 0;
    for (int n : scale) {
        const Outcome o = run_one("knee", Program::reader_over_ssh, n, options, dir);
        if (!o.ran) break;
        if (!below_knee(o)) {
            above = n;
            break;
        }
        below = n;
    }
    while (above > 0 && above - below > std::max(below / 10, 10)) {
        const int n = below + (above - below) / 2;
        const Outcome o = run_one("knee", Program::reader_over_ssh, n, options, dir);
        if (!o.ran) break;
        (below_knee(o) ? below : above) = n;
    }
    if (below == 0)
        std::printf("knee through sshd: below %d (p99 already %.0f ms or more at N = %d)\n", from,
                    kKneeMs, from);
    else if (above == 0)
        std::printf("knee through sshd: above %d (every run's p99 stayed under %.0f ms)\n", below,
                    kKneeMs);
    else
        std::printf(
            "knee through sshd: N = %d (p99 under %.0f ms and every session completed; not at N "
            "= %d)\n",
            below, kKneeMs, above);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> runs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc)
            options.seed = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (a == "--ramp" && i + 1 < argc)
            options.ramp = std::chrono::milliseconds(std::max(0, std::atoi(argv[++i])));
        else if (a == "--hold" && i + 1 < argc)
            options.hold = std::chrono::seconds(std::max(1, std::atoi(argv[++i])));
        else
            runs.push_back(a);
    }
    if (runs.empty()) runs = {"100", "less:100"};
    // As many descriptors and processes as the hard limits allow; what_stops says when even
    // those are too few.
    raise_limit(RLIMIT_NOFILE);
    raise_limit(RLIMIT_NPROC);
    ::signal(SIGPIPE, SIG_IGN);
    print_limits();

    std::string pattern = (fs::temp_directory_path() / "kelprs-load-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    make_issue(dir / "issue");

    std::printf("%-10s %5s %9s %7s %7s %7s %7s %7s %7s %9s %9s %8s %8s %s\n", "run", "N",
                "completed", "first50", "first99", "settl50", "settl99", "esc50", "esc99",
                "cpu_ms/k", "mach_ms/k", "PrivDirt", "Pss",
                "load average before / at the window's end / after");
    for (const std::string& wanted : runs) {
        if (wanted.rfind("knee:", 0) == 0) {
            const std::string range = wanted.substr(5);
            const auto dots = range.find("..");
            const int from = std::max(1, std::atoi(range.c_str()));
            const int to =
                dots == std::string::npos ? 4 * from : std::atoi(range.c_str() + dots + 2);
            find_knee(from, std::max(from, to), options, dir);
            continue;
        }
        Program program = Program::reader;
        std::string count = wanted;
        if (wanted.rfind("less:", 0) == 0) {
            program = Program::less;
            count = wanted.substr(5);
        } else if (wanted.rfind("ssh:", 0) == 0) {
            program = Program::reader_over_ssh;
            count = wanted.substr(4);
        }
        run_one(wanted, program, std::max(1, std::atoi(count.c_str())), options, dir);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
