/*
 * Runs a private sshd on a loopback port for tests, inside a fresh temporary folder holding its
 * keys, configurations, log, a copy of the program and a read-only issue folder. The constructor
 * builds the folder, the accounts (two system accounts named after this process's pid when run as
 * root, otherwise the current user for both), the keys and the client configuration; start() then
 * writes the server configuration from a recipe file and launches sshd. stop() takes all of this
 * down, both from the destructor and when construction throws, so it copes with any partly built
 * state. client_argv, effective_settings and log use the files start() wrote.
 */
#include "harness/ssh_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/posix_fd.hpp"
#include "harness/folder_watch.hpp"
#include "harness/process_table.hpp"
#include "harness/run_program.hpp"

namespace kelprs::serving {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSshd = "/usr/sbin/sshd";
// Debian's sshd needs this empty folder for its privilege separation when it runs as root.
constexpr const char* kPrivsepDir = "/run/sshd";

// A file that cannot be opened gives an empty string; nothing is thrown.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is checked after writing, so both a failed open and a failed write throw.
void write_file(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Runs argv with standard output into `out` (when given) and waits; returns the exit status.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
    SpawnRequest request;
    request.argv = args;
    request.null_input = true;
    const test::ProgramRun ran = test::run_program(request);
    if (out != nullptr) *out = ran.out;
    return ran.status;
}

bool executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

// An unset PATH falls back to "/usr/bin:/bin"; empty entries are skipped instead of meaning the
// current folder.
bool in_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && executable((fs::path(dir) / name).c_str())) return true;
    return false;
}

// A port on 127.0.0.1 that nothing listens on now.
int free_port() {
    // Binding to port 0 lets the kernel pick a port; the socket closes on return, so another
    // process may take the port before sshd binds it, which start() retries around.
    UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (!s || ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::system_error(errno, std::generic_category(), "free port");
    return ntohs(addr.sin_port);
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again: from "X" to "XX" turns "aXb" into "aXXb" once.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Takes every write permission away below and including `dir`, or gives the owner's back.
void set_writable(const fs::path& dir, bool writable) {
    std::error_code ec;
    const auto write_bits =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // Granting adds only the owner's write bit; taking away removes it for owner, group and
    // others. Errors are ignored through `ec`.
    auto apply = [&](const fs::path& p) {
        if (writable)
            fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
        else
            fs::permissions(p, write_bits, fs::perm_options::remove, ec);
    };
    if (writable) apply(dir);
    // Symbolic links are skipped because fs::permissions would follow them and change their
    // targets.
    for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
        if (!entry.is_symlink()) apply(entry.path());
    if (!writable) apply(dir);
}

}  // namespace

// Returns the first missing tool as the reason; useradd and userdel matter only as root, the only
// case where accounts are made.
std::optional<std::string> sshd_unavailable() {
    if (!executable(kSshd)) return std::string(kSshd) + " is not installed (openssh-server)";
    for (const char* tool : {"ssh", "ssh-keygen"})
        if (!in_path(tool)) return std::string(tool) + " is not installed (openssh-client)";
    if (::geteuid() == 0)
        for (const char* tool : {"useradd", "userdel"})
            if (!in_path(tool)) return std::string(tool) + " is not available to make the accounts";
    return std::nullopt;
}

SshServer::SshServer(SshServerOptions options) : options_(std::move(options)) {
    std::string pattern = (fs::temp_directory_path() / "kelprs-sshd-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    scratch_ = pattern;
    // A throwing constructor never runs the destructor, so the catch below calls stop() itself to
    // undo what was already made.
    try {
        // The reading accounts must reach the program and the issue through this folder.
        fs::permissions(scratch_, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
        issue_ = scratch_ / "issue";
        fs::create_directory(issue_);
        if (options_.fill_issue) options_.fill_issue(issue_);
        // The issue folder is made read-only only after fill_issue has written it; stop() gives
        // the owner's write back before removing it.
        set_writable(issue_, false);
        fs::copy_file(options_.program, scratch_ / "kelprs");
        fs::permissions(scratch_ / "kelprs", fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);

        if (::geteuid() == 0) {
            // The pid suffix keeps accounts from test processes running side by side apart, e.g.
            // "kelrd" + "4211" gives "kelrd4211".
            const std::string suffix = std::to_string(::getpid());
            reader_ = "kelrd" + suffix;
            bbs_reader_ = "kelbb" + suffix;
            make_account(reader_);
            make_account(bbs_reader_);
            // The privilege separation folder is created only when absent, and made_privsep_dir_
            // makes stop() remove only one created here.
            if (!fs::exists(kPrivsepDir)) {
                fs::create_directory(kPrivsepDir);
                fs::permissions(kPrivsepDir, fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
                made_privsep_dir_ = true;
            }
        } else {
            const passwd* me = ::getpwuid(::geteuid());
            if (me == nullptr) throw std::runtime_error("the current user has no name");
            // Both roles share one name here; start() then lists it just once in AllowUsers.
            reader_ = bbs_reader_ = me->pw_name;
        }

        for (const char* key : {"host_key", "client_key"})
            if (run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "kelprs-test", "-f",
                     (scratch_ / key).string()}) != 0)
                throw std::runtime_error("ssh-keygen failed");
        fs::copy_file(scratch_ / "client_key.pub", scratch_ / "authorized_keys");
        // With StrictHostKeyChecking yes and only the known_hosts file that start() writes, the
        // client accepts nothing but this server's host key.
        write_file(scratch_ / "ssh_config",
                   "Host *\n"
                   "    IdentityFile " +
                       (scratch_ / "client_key").string() +
                       "\n"
                       "    IdentitiesOnly yes\n"
                       "    IdentityAgent none\n"
                       "    UserKnownHostsFile " +
                       (scratch_ / "known_hosts").string() +
                       "\n"
                       "    GlobalKnownHostsFile /dev/null\n"
                       "    StrictHostKeyChecking yes\n"
                       "    BatchMode yes\n"
                       "    LogLevel ERROR\n"
                       "    ControlMaster no\n"
                       "    ControlPath none\n"
                       "    ForwardAgent no\n"
                       "    ForwardX11 no\n");
        start();
    } catch (...) {
        stop();
        throw;
    }
}

SshServer::~SshServer() {
    stop();
}

void SshServer::make_account(const std::string& name) {
    // A system account without a password ('*' locks out passwords without locking the account
    // for keys), whose home is the issue folder, where sshd then starts the login.
    if (run({"useradd", "--system", "--no-create-home", "--home-dir", issue_.string(), "--shell",
             "/bin/sh", "--password", "*", name}) != 0)
        throw std::runtime_error("useradd " + name + " failed");
    // Recorded only after useradd succeeds, so stop() deletes only accounts that exist.
    made_accounts_.push_back(name);
}

void SshServer::start() {
    std::string recipe = read_file(KELPRS_SSHD_RECIPE);
    // Each of the four placeholders must appear in the recipe; a recipe missing one throws before
    // anything is written.
    for (const char* name : {kRecipeReader, kRecipeBbsReader, kRecipeProgram, kRecipeIssue})
        if (recipe.find(name) == std::string::npos)
            throw std::runtime_error(std::string("the recipe does not name ") + name);
    replace_all(recipe, kRecipeIssue, issue_.string());
    replace_all(recipe, kRecipeProgram, (scratch_ / "kelprs").string());
    replace_all(recipe, kRecipeReader, reader_);
    replace_all(recipe, kRecipeBbsReader, bbs_reader_);

    std::string log_text;
    // Up to five attempts, each with a new port, configuration and known_hosts entry.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port_ = free_port();
        std::string settings =
            "ListenAddress 127.0.0.1\n"
            "Port " +
            std::to_string(port_) +
            "\n"
            "HostKey " +
            (scratch_ / "host_key").string() +
            "\n"
            "PidFile none\n"
            "UsePAM no\n"
            // The keys live in the scratch folder under the world-writable temporary folder,
            // which the ownership checks would refuse.
            "StrictModes no\n"
            "AuthorizedKeysFile " +
            (scratch_ / "authorized_keys").string() +
            "\n"
            "PubkeyAuthentication yes\n"
            "PasswordAuthentication no\n"
            "KbdInteractiveAuthentication no\n"
            "PermitRootLogin no\n"
            "AllowUsers " +
            reader_ + (bbs_reader_ != reader_ ? " " + bbs_reader_ : "") +
            "\n"
            "LogLevel VERBOSE\n";
        // Extra settings go after the built-in ones and before the recipe.
        for (const auto& line : options_.extra_settings) settings += line + "\n";
        config_ = scratch_ / "sshd_config";
        write_file(config_, settings + "\n" + recipe);
        std::string host_key = read_file(scratch_ / "host_key.pub");
        write_file(scratch_ / "known_hosts",
                   "[127.0.0.1]:" + std::to_string(port_) + " " + host_key);

        const std::string log_path = (scratch_ / "sshd.log").string();
        const UniqueFd log(
            ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!log) throw std::system_error(errno, std::generic_category(), log_path);
        SpawnRequest request;
        // -D keeps sshd in the foreground so the Process handle tracks it, and -e sends its log to
        // standard error, which goes to sshd.log; `log` closes this process's copy when the
        // attempt ends.
        request.argv = {kSshd, "-D", "-e", "-f", config_.string()};
        request.null_input = true;
        request.descriptors = {{STDOUT_FILENO, log.get()}, {STDERR_FILENO, log.get()}};
        sshd_ = Process::spawn(request);
        if (!sshd_) throw std::system_error(sshd_.error(), std::generic_category(), kSshd);

        // sshd says in its log when it listens; it may also end at once instead.
        const auto listening = [&] {
            log_text = read_file(log_path);
            return log_text.find("Server listening on") != std::string::npos;
        };
        // Waits at most 10 s until sshd logs that it listens or has ended.
        test::wait_in_folder(
            scratch_, [&] { return listening() || sshd_.try_wait(); }, 10s);
        // Checked again after the wait, which may have ended at its limit: sshd counts as started
        // only if it listens and still runs.
        if (listening() && !sshd_.try_wait()) return;
        sshd_ = Process();  // ended and reaped, if it still runs
        // Only a port taken meanwhile is worth another try.
        if (log_text.find("Address already in use") == std::string::npos) break;
    }
    throw std::runtime_error("sshd did not start:\n" + log_text);
}

void SshServer::stop() {
    // Killed logins may leave others behind (sshd starts one for each new connection).
    for (int round = 0; round < 50; ++round) {
        auto pids = login_processes();
        if (pids.empty()) break;
        for (pid_t pid : pids) ::kill(pid, SIGKILL);
        wait_until_ended(pids, 1s);
    }
    if (sshd_) {
        // SIGTERM first, then up to 5 s for sshd to end.
        sshd_.signal(SIGTERM);
        WaitRules rules;
        rules.time_left = run_for(5s);
        sshd_.wait(rules);
        sshd_ = Process();
    }
    // userdel's exit status is not checked.
    for (const auto& name : made_accounts_) run({"userdel", name});
    made_accounts_.clear();
    if (made_privsep_dir_) {
        ::rmdir(kPrivsepDir);
        made_privsep_dir_ = false;
    }
    std::error_code ec;
    // The error_code overloads keep stop() from throwing, since it also runs from the destructor.
    if (!scratch_.empty() && fs::exists(scratch_, ec)) {
        if (!issue_.empty()) set_writable(issue_, true);
        fs::remove_all(scratch_, ec);
    }
}

std::vector<std::string> SshServer::client_argv(const std::string& account,
                                                const std::vector<std::string>& extra) const {
    std::vector<std::string> argv = {
        "ssh", "-tt", "-F", (scratch_ / "ssh_config").string(), "-p", std::to_string(port_)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(account + "@127.0.0.1");
    return argv;
}

std::string SshServer::effective_settings(const std::string& account) const {
    std::string out;
    // -T prints the settings sshd would use, and -C supplies the connection so the recipe's Match
    // blocks apply; a failure gives empty or partial text, and the status is ignored.
    run({kSshd, "-T", "-f", config_.string(), "-C",
         "user=" + account + ",host=localhost,addr=127.0.0.1"},
        &out);
    return out;
}

std::vector<pid_t> SshServer::login_processes() const {
    std::vector<uid_t> uids;
    // Accounts that getpwnam no longer finds are skipped; with none left, the search falls back to
    // matching the issue folder as the working folder.
    for (const auto& name : made_accounts_)
        if (const passwd* pw = ::getpwnam(name.c_str())) uids.push_back(pw->pw_uid);
    std::vector<pid_t> found;
    // A process that has ended but is not yet reaped (whose parent, say an init that does not
    // reap, has not collected it) runs nothing and holds nothing but its exit status.
    for (const test::ProcessEntry& e : test::process_table()) {
        if (e.ended()) continue;
        const pid_t pid = e.pid;
        const fs::path proc = fs::path("/proc") / std::to_string(pid);
        struct stat st {};
        if (!uids.empty()) {
            // The owner of a process's /proc entry is compared with each account's uid; a process
            // that ended between the table read and stat is skipped.
            if (::stat(proc.c_str(), &st) != 0) continue;
            for (uid_t uid : uids)
                if (st.st_uid == uid) found.push_back(pid);
        } else if (!issue_.empty()) {
            std::error_code ec;
            // Without made accounts (not root), a login is recognised by its working folder being
            // the issue folder.
            if (fs::read_symlink(proc / "cwd", ec) == issue_) found.push_back(pid);
        }
    }
    return found;
}

std::string SshServer::log() const {
    // Read afresh on each call, so it includes everything sshd has logged so far.
    return read_file(scratch_ / "sshd.log");
}

}  // namespace kelprs::serving
