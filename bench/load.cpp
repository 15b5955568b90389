// Many readers at once: N sessions, each in its own 80x25 pseudo-terminal, each typing a
// scripted visit with a person's think time between keys, driven by one event loop (epoll) so
// that the driver is not what limits the figures. For each run it prints sessions completed,
// key-to-first-output and key-to-settled-screen times (p50, p99; Esc apart, since the reader
// waits to tell a lone Esc from the start of a key sequence), CPU seconds per key and memory
// per reader from /proc/PID/smaps_rollup; `less` paging the same article under the same load is
// the reference.
//
//   load [--seed S] RUN...     RUN is N (the reader directly), less:N, or ssh:N (the reader
//                              through a private sshd serving the recipe of docs/kelprs-sshd.conf)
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
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/posix_fd.hpp"
#include "harness/ssh_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Program { reader, less, reader_over_ssh };

// One key of a visit: its bytes (the cursor keys as xterm sends them in the mode the program
// set) and whether it is Esc.
enum class KeyKind { text, down, pgdn, esc };
struct Step {
    KeyKind kind;
    const char* text = "";
    bool dialogue = false;  // the answers before the menus, measured with the rest
};

std::vector<Step> reader_visit() {
    std::vector<Step> s = {{KeyKind::text, "\r", true}, {KeyKind::text, "\r", true},
                           {KeyKind::text, "n", true},  {KeyKind::down},
                           {KeyKind::text, "\r"},   // a section: Features
                           {KeyKind::text, "\r"}};  // an article: Painting with Blocks
    for (int i = 0; i < 20; ++i) s.push_back({KeyKind::down});
    for (int i = 0; i < 5; ++i) s.push_back({KeyKind::pgdn});
    s.push_back({KeyKind::esc});  // back to the article menu
    s.push_back({KeyKind::down});
    s.push_back({KeyKind::text, "\r"});  // another article: Why Disk Magazines Endure
    for (int i = 0; i < 3; ++i) s.push_back({KeyKind::esc});  // article, section menu, end
    return s;
}

std::vector<Step> less_visit() {
    std::vector<Step> s;
    for (int i = 0; i < 20; ++i) s.push_back({KeyKind::down});
    for (int i = 0; i < 5; ++i) s.push_back({KeyKind::pgdn});
    s.push_back({KeyKind::text, "q"});
    return s;
}

// Texts that show the visit reached its articles (the articles' headings are written in one
// piece when an article is first drawn).
std::vector<std::string> visit_markers(Program p) {
    if (p == Program::less) return {"PAINTING WITH BLOCKS"};
    return {"PAINTING WITH BLOCKS", "WHY DISK MAGAZINES ENDURE"};
}

struct Session {
    pid_t pid = -1;
    kelprs::UniqueFd master;
    std::size_t next_step = 0;
    bool started = false;     // first output seen
    bool app_cursor = false;  // the program switched the cursor keys to application mode
    std::string tail;         // the last bytes of output, for texts split across reads
    std::vector<bool> markers_seen;
    // The key in flight.
    bool pending = false;
    bool pending_esc = false;
    Clock::time_point sent, first, last;
    bool got_output = false;
    bool done = false;  // reaped
    int status = -1;
    double cpu_s = 0;
    long private_dirty_kib = -1, pss_kib = -1;
};

struct Figures {
    std::vector<double> first_ms, settled_ms, esc_first_ms, esc_settled_ms;
    long keys = 0, keys_without_output = 0;
    double child_cpu_s = 0;
    std::vector<long> private_dirty, pss;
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

class Driver {
  public:
    Driver(Program program, int n, unsigned seed, const std::vector<std::string>& argv,
           const fs::path& cwd)
        : program_(program),
          n_(n),
          rng_(seed),
          argv_(argv),
          cwd_(cwd),
          visit_(program == Program::less ? less_visit() : reader_visit()),
          markers_(visit_markers(program)) {}

    Figures run();

  private:
    void spawn(std::size_t i);
    void on_output(std::size_t i);
    void send_key(std::size_t i);
    void close_key(Session& s);
    void schedule(std::size_t i, Clock::time_point at) { timers_.push({at, i}); }
    Clock::duration think() {
        return std::chrono::microseconds(
            std::uniform_int_distribution<long>(500000, 2000000)(rng_));
    }
    void reap();

    Program program_;
    int n_;
    std::mt19937 rng_;
    std::vector<std::string> argv_;
    fs::path cwd_;
    std::vector<Step> visit_;
    std::vector<std::string> markers_;
    std::vector<Session> sessions_;
    kelprs::UniqueFd epoll_;
    using Timer = std::pair<Clock::time_point, std::size_t>;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<Timer>> timers_;
    Figures f_;
    int running_ = 0;
};

void Driver::spawn(std::size_t i) {
    Session& s = sessions_[i];
    s.markers_seen.assign(markers_.size(), false);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("posix_openpt");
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
        std::fprintf(stderr, "load: cannot start %s: %s\n", argv[0], std::strerror(rc));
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
    ++f_.keys;
    if (!s.got_output) {
        ++f_.keys_without_output;
        return;
    }
    const double first = std::chrono::duration<double, std::milli>(s.first - s.sent).count();
    const double settled = std::chrono::duration<double, std::milli>(s.last - s.sent).count();
    (s.pending_esc ? f_.esc_first_ms : f_.first_ms).push_back(first);
    (s.pending_esc ? f_.esc_settled_ms : f_.settled_ms).push_back(settled);
}

void Driver::send_key(std::size_t i) {
    Session& s = sessions_[i];
    if (s.done || !s.master || s.next_step >= visit_.size()) return;
    close_key(s);
    const Step& step = visit_[s.next_step++];
    std::string bytes;
    switch (step.kind) {
        case KeyKind::text:
            bytes = step.text;
            break;
        case KeyKind::down:
            bytes = s.app_cursor ? "\x1bOB" : "\x1b[B";
            break;
        case KeyKind::pgdn:
            bytes = "\x1b[6~";
            break;
        case KeyKind::esc:
            bytes = "\x1b";
            break;
    }
    // The article's memory is taken while it is open, before the page keys.
    if (program_ != Program::reader_over_ssh && step.kind == KeyKind::pgdn && s.pss_kib < 0)
        smaps(s.pid, s.private_dirty_kib, s.pss_kib);
    s.pending = true;
    s.pending_esc = step.kind == KeyKind::esc;
    s.got_output = false;
    s.sent = Clock::now();
    kelprs::write_all(s.master.get(), bytes.data(), bytes.size());
    if (s.next_step < visit_.size()) schedule(i, s.sent + think());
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
            return;
        }
        const auto now = Clock::now();
        if (!s.started) {
            s.started = true;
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
                --running_;
                break;
            }
    }
}

Figures Driver::run() {
    epoll_ = kelprs::UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    sessions_.resize(static_cast<std::size_t>(n_));
    // The sessions start spread over a ramp (20 ms apart), as people arrive.
    const auto start = Clock::now();
    std::size_t spawned = 0;
    const auto ramp_gap = 20ms;
    const auto give_up = start + ramp_gap * n_ + 300s;
    std::vector<epoll_event> events(1024);
    while ((running_ > 0 || spawned < sessions_.size()) && Clock::now() < give_up) {
        auto now = Clock::now();
        while (spawned < sessions_.size() && start + ramp_gap * static_cast<int>(spawned) <= now)
            spawn(spawned++);
        while (!timers_.empty() && timers_.top().first <= now) {
            std::size_t i = timers_.top().second;
            timers_.pop();
            send_key(i);
        }
        auto next = start + ramp_gap * static_cast<int>(spawned);
        if (spawned >= sessions_.size()) next = now + 50ms;
        if (!timers_.empty()) next = std::min(next, timers_.top().first);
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
        if (s.done && s.status == 0 && all_markers && s.next_step == visit_.size()) ++f_.completed;
        if (s.pss_kib >= 0) {
            f_.private_dirty.push_back(s.private_dirty_kib);
            f_.pss.push_back(s.pss_kib);
        }
    }
    return f_;
}

void raise_file_limit() {
    rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    rl.rlim_cur = rl.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &rl);
}

long read_long(const char* file) {
    std::ifstream in(file);
    long v = -1;
    in >> v;
    return v;
}

double cpu_seconds_self() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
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

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = 12;
    std::vector<std::string> runs;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--seed" && i + 1 < argc)
            seed = static_cast<unsigned>(std::atoi(argv[++i]));
        else
            runs.push_back(a);
    }
    if (runs.empty()) runs = {"100", "less:100"};
    raise_file_limit();
    ::signal(SIGPIPE, SIG_IGN);
    rlimit rl{};
    ::getrlimit(RLIMIT_NOFILE, &rl);
    std::printf("open files allowed %llu, pseudo-terminals in use %ld of at most %ld, %ld CPUs\n",
                static_cast<unsigned long long>(rl.rlim_cur), read_long("/proc/sys/kernel/pty/nr"),
                read_long("/proc/sys/kernel/pty/max"), ::sysconf(_SC_NPROCESSORS_ONLN));

    kelprs::serving::SshServerOptions ssh_options{
        KELPRS_EXE, make_issue, {"MaxStartups 2000", "MaxSessions 10"}};
    std::string pattern = (fs::temp_directory_path() / "kelprs-load-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path dir = pattern;
    make_issue(dir / "issue");

    std::printf("%-10s %5s %9s %7s %7s %7s %7s %7s %7s %9s %9s %8s %8s %s\n", "run", "N",
                "completed", "first50", "first99", "settl50", "settl99", "esc50", "esc99",
                "cpu_ms/k", "mach_ms/k", "PrivDirt", "Pss", "load average before / after");
    for (const std::string& wanted : runs) {
        Program program = Program::reader;
        std::string count = wanted;
        if (wanted.rfind("less:", 0) == 0) {
            program = Program::less;
            count = wanted.substr(5);
        } else if (wanted.rfind("ssh:", 0) == 0) {
            program = Program::reader_over_ssh;
            count = wanted.substr(4);
        }
        const int n = std::max(1, std::atoi(count.c_str()));
        if (read_long("/proc/sys/kernel/pty/max") - read_long("/proc/sys/kernel/pty/nr") <
            (program == Program::reader_over_ssh ? 2 * n : n) + 8) {
            std::printf("%-10s %5d not enough pseudo-terminals\n", wanted.c_str(), n);
            continue;
        }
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
                std::printf("%-10s %5d skipped: %s\n", wanted.c_str(), n, why->c_str());
                continue;
            }
            server = std::make_unique<kelprs::serving::SshServer>(ssh_options);
            argv_run = server->client_argv(server->reader());
        }
        // A program file just built still has dirty pages in the page cache, which would count as
        // the readers' private memory until written back.
        ::sync();
        const std::string load_before = loadavg();
        const auto [busy0, total0] = machine_jiffies();
        const double self0 = cpu_seconds_self();
        Driver driver(program, n, seed, argv_run, cwd);
        Figures f = driver.run();
        const auto [busy1, total1] = machine_jiffies();
        const double self1 = cpu_seconds_self();
        const double machine_s =
            static_cast<double>(busy1 - busy0) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        const double keys = static_cast<double>(std::max(1L, f.keys));
        std::printf(
            "%-10s %5d %4d/%-4d %7.2f %7.2f %7.2f %7.2f %7.2f %7.2f %9.3f %9.3f %8ld %8ld %s / "
            "%s\n",
            wanted.c_str(), n, f.completed, n, percentile(f.first_ms, 0.5),
            percentile(f.first_ms, 0.99), percentile(f.settled_ms, 0.5),
            percentile(f.settled_ms, 0.99), percentile(f.esc_first_ms, 0.5),
            percentile(f.esc_first_ms, 0.99), 1000.0 * f.child_cpu_s / keys,
            1000.0 * machine_s / keys, median(f.private_dirty), median(f.pss), load_before.c_str(),
            loadavg().c_str());
        std::printf(
            "%-10s       keys %ld (%ld without output), exited with 0: %d, driver CPU %.2f s\n", "",
            f.keys, f.keys_without_output, f.exited_zero, self1 - self0);
        std::fflush(stdout);
        (void)total0;
        (void)total1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
