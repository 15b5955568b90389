// kelissue preview: an issue source built into a private temporary folder with the companion
// programs, read in the reader in this terminal, and the folder removed when the reader ends.
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "kelissue/companions.hpp"
#include "kelissue/tool.hpp"

namespace kelissue {

namespace {

namespace fs = std::filesystem;

// A folder of our own under the temporary folder (mode 0700, as mkdtemp makes it), removed with
// everything in it when it goes.
class PreviewFolder {
  public:
    PreviewFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            (fs::path(tmp && *tmp ? tmp : "/tmp") / "kelissue-preview-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(),
                                    "cannot make a temporary folder from " + pattern);
        }
        path_ = pattern;
    }
    ~PreviewFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    PreviewFolder(const PreviewFolder&) = delete;
    PreviewFolder& operator=(const PreviewFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Signals that end the preview are passed on to the reader, so that it restores the terminal and
// ends, and the folder is still removed after it.
pid_t g_reader = -1;
void pass_on(int sig) {
    if (g_reader > 0) ::kill(g_reader, sig);
}

// Restores the signal dispositions that the preview changed while the reader runs.
class SignalsWhileWaiting {
  public:
    SignalsWhileWaiting() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction forward {};
        forward.sa_handler = pass_on;
        ::sigemptyset(&forward.sa_mask);
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            // Keyboard signals reach the reader from the terminal itself.
            const bool keyboard = kSignals[i] == SIGINT || kSignals[i] == SIGQUIT;
            ::sigaction(kSignals[i], keyboard ? &ignore : &forward, &saved_[i]);
        }
    }
    ~SignalsWhileWaiting() {
        for (std::size_t i = 0; i < kSignals.size(); ++i)
            ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    SignalsWhileWaiting(const SignalsWhileWaiting&) = delete;
    SignalsWhileWaiting& operator=(const SignalsWhileWaiting&) = delete;

  private:
    static constexpr std::array<int, 4> kSignals = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};
    std::array<struct sigaction, 4> saved_{};
};

// Runs a program with arguments (no shell) in a folder and waits for it; returns its status as
// the shell gives it ($?), or -1 when it could not be started.
int run_program(const std::vector<std::string>& argv, const fs::path& cwd, bool forward_signals) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::optional<SignalsWhileWaiting> signals;
    if (forward_signals) signals.emplace();
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) ::signal(sig, SIG_DFL);
        if (::chdir(cwd.c_str()) != 0) ::_exit(127);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    g_reader = forward_signals ? pid : -1;
    int wstatus = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &wstatus, 0);
    } while (done < 0 && errno == EINTR);
    g_reader = -1;
    if (done < 0) return -1;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

int run_preview(const fs::path& source, const BuildOptions& options, std::ostream& err) {
    const fs::path here = own_folder();
    const fs::path reader = here / "kelprs";
    if (::access(reader.c_str(), X_OK) != 0) {
        err << "kelissue: cannot find the reader: " << reader.string()
            << " is not there or cannot be run\n";
        return 1;
    }
    try {
        const PreviewFolder folder;
        // The build reports problems and warnings as `build` does; its closing line would name a
        // folder that the user never sees, so it is left out.
        std::ostringstream built;
        if (const int status = run_build(source, folder.path(), options, built, err); status != 0) {
            return status;
        }
        std::ostringstream installed;
        if (install_companions(folder.path(), own_companion_sources(), installed, err) != 0) {
            err << "kelissue: warning: the picture shows and the special font will not run\n";
        }
        const int status = run_program({reader.string()}, folder.path(), true);
        if (status < 0) {
            err << "kelissue: cannot start the reader " << reader.string() << '\n';
            return 1;
        }
        return status;
    } catch (const std::exception& e) {
        err << "kelissue: " << e.what() << '\n';
        return 1;
    }
}

}  // namespace kelissue
