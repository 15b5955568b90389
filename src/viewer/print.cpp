// Printing an article: the heading and the lines as a plain byte stream, handed to the system's
// print spooler as a raw job. Nothing is shown and no result is looked at.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/posix_fd.hpp"
#include "src/child_signals.hpp"
#include "src/issue/issue.hpp"
#include "src/viewer/viewer.hpp"

extern char** environ;

namespace kelprs {
namespace {

// The bytes of one printout: "<title> by <author>", 10 13 10 13, then each line and 10 13.
std::string printout_bytes(int article) {
    std::string out;
    out += field_text(tmp1.title[static_cast<std::size_t>(article - 1)]);
    out += " by ";
    out += field_text(tmp1.author[static_cast<std::size_t>(article - 1)]);
    out += "\n\r\n\r";
    int n = article_lines_held(tmp1, article);
    for (int i = 0; i < n; ++i) {
        out += line_text(data1[static_cast<std::size_t>(i)]);
        out += "\n\r";
    }
    return out;
}

// Starts the spooler client with its standard input on a pipe and its output discarded,
// writes the job and waits for it. Returns false when the client could not be started.
bool spool(const char* client, std::initializer_list<const char*> args, const std::string& job) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    UniqueFd read_end(fds[0]), write_end(fds[1]);
    UniqueFd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));

    SpawnFileActions actions;
    actions.dup2(read_end.get(), STDIN_FILENO);
    if (null_fd) {
        actions.dup2(null_fd.get(), STDOUT_FILENO);
        actions.dup2(null_fd.get(), STDERR_FILENO);
    }
    ChildSignalDefaults attributes;

    std::string name = client;
    std::vector<std::string> words{name};
    for (const char* a : args) words.emplace_back(a);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (posix_spawnp(&pid, client, actions.get(), attributes.get(), argv.data(), environ) != 0)
        return false;
    read_end.reset();
    {
        // A spooler that stops reading must not end the reader.
        const SignalIgnored no_sigpipe(SIGPIPE);
        write_all(write_end.get(), job.data(), job.size());
        write_end.reset();
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

void print_out(int article) {
    if (article < 1 || article > kMaxArticles) return;
    std::string job = printout_bytes(article);
    // The user's printer is the spooler's choice: LPDEST, PRINTER or the default destination.
    if (!spool("lp", {"-s", "-o", "raw"}, job)) spool("lpr", {"-o", "raw"}, job);
}

}  // namespace kelprs
