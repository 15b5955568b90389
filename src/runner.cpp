// Starting the companion programs: each is stored under a name that is not run, renamed to its
// runnable name, run with the terminal handed over, and renamed back. No result is looked at.
// A folder that cannot be written (a read-only medium, another user's folder) is left as it is:
// the stored file then runs under its runnable name without being renamed. So is a folder that
// must not change however the reader runs: the system's (a packaged sample issue, which the
// package manager checks file by file) or any folder while the reader runs as root, since a
// reader killed mid-show would leave a program under its runnable name there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "base/process.hpp"
#include "base/signals.hpp"
#include "console/console.hpp"
#include "src/command_line.hpp"
#include "src/kelprs.hpp"

namespace kelprs {

std::uint8_t folderkept = 0;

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

// Starts the program directly (no shell, no PATH search) under its runnable name, with the
// terminal handed over. Where that name is missing (the folder could not be written, or another
// reader in the same folder renamed the program back meanwhile), the stored file itself runs,
// still called by its runnable name so that it knows which program it is.
Process start_program(const AuxiliaryNames& names) {
    const std::string argv0 = std::string("./") + names.runnable;
    for (const char* file : {names.runnable, names.stored}) {
        const std::string path = std::string("./") + file;
        // A program that is not there is not started: spawning would cost a process that only
        // fails (an issue shipped without its companions, or a name already renamed back).
        if (::faccessat(AT_FDCWD, path.c_str(), F_OK, 0) != 0 && errno == ENOENT) continue;
        SpawnRequest request;
        request.argv = {argv0};
        request.file = path;
        Process program = Process::spawn(request);
        if (program || program.error() != ENOENT) return program;
    }
    return {};
}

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

// Runs the program and waits for it. An ending signal meanwhile is passed on to it; with an idle
// limit, a program left alone that long is told to end. Either way a program that does not end
// two seconds later is killed.
RunEnd run_and_wait(const AuxiliaryNames& names) {
    const InterruptsIgnored quiet;  // as a shell does while a program runs
    Process program = start_program(names);
    if (!program) return {};
    WaitRules rules;
    if (idle_minutes > 0) {
        const double started = now_seconds(), limit = idle_minutes * 60.0;
        rules.time_left = [started, limit] {
            const double left = last_key_seconds(started) + limit - now_seconds();
            return std::chrono::ceil<WaitRules::Millis>(std::chrono::duration<double>(left));
        };
    }
    const ProcessEnd end = program.wait(rules);
    return {end.ending_signal != 0 ? take_exit_signal() : 0, end.timed_out};
}

}  // namespace

bool folder_is_kept(unsigned reader_uid, unsigned owner_uid, std::string_view real_path) {
    if (reader_uid == 0 || owner_uid == 0) return true;
    return real_path == "/usr" || real_path.starts_with("/usr/");
}

void decide_folder_kept() {
    struct stat st {};
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(".", nullptr), &std::free);
    // A folder that cannot be looked at is treated as the system's: nothing is renamed in it.
    if (::stat(".", &st) != 0 || !real) {
        folderkept = 1;
        return;
    }
    folderkept = folder_is_kept(::geteuid(), st.st_uid, real.get()) ? 1 : 0;
}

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
        std::optional<RenameBack> back;
        if (folderkept != 1) {
            rename_no_replace(names.stored, names.runnable);
            back.emplace(names);
        }
        end = run_and_wait(names);
    }
    if (end.signal != 0) console_exit(128 + end.signal);
    console_resume();
    if (end.idle) idle_end();
}

void run_auxiliary_at_end(Auxiliary program) {
    constexpr std::chrono::seconds kTime{3};
    AuxiliaryNames names = auxiliary_names(program);
    std::optional<RenameBack> back;
    if (folderkept != 1) {
        rename_no_replace(names.stored, names.runnable);
        back.emplace(names);
    }
    Process end_program = start_program(names);
    if (!end_program) return;
    WaitRules rules;
    rules.time_left = run_for(kTime);
    rules.pass_on_signals = false;  // the signal that ends the reader must not cut this short
    end_program.wait(rules);
}

}  // namespace kelprs
