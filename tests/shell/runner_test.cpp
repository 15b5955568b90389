// Starting the companion programs: rename to the runnable name, run, rename back, whatever
// the folder holds and however the program ends; nothing is ever overwritten.
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/signals.hpp"
#include "src/kelprs.hpp"
#include "tests/shell/scratch_folder.hpp"

namespace kelprs {
namespace {

using test::StandIn;
using test::fs::perms;

struct RunnerCase {
    std::string name;
    Auxiliary program;
    std::vector<StandIn> files;    // the folder before the run
    std::vector<std::string> log;  // the lines the programs wrote
    std::string after;             // the folder afterwards
};

std::vector<RunnerCase> runner_cases() {
    std::vector<RunnerCase> cases;
    const std::vector<StandIn> all = {
        {"fst.bin"}, {"gal01.cns"}, {"gal02.cns"}, {"gal03.cns"}, {"rst.bin"}};
    const char* everything = "fst.bin gal01.cns gal02.cns gal03.cns rst.bin";
    // Each program sees itself under its runnable name and its stored name gone; the others
    // stay as they are.
    struct Expected {
        Auxiliary program;
        const char* name;
        const char* while_running;
    };
    for (const Expected& e : {
             Expected{Auxiliary::fst, "fst",
                      "./fst.com: fst.com gal01.cns gal02.cns gal03.cns rst.bin"},
             Expected{Auxiliary::gal01, "gal01",
                      "./gal01.exe: fst.bin gal01.exe gal02.cns gal03.cns rst.bin"},
             Expected{Auxiliary::gal02, "gal02",
                      "./gal02.exe: fst.bin gal01.cns gal02.exe gal03.cns rst.bin"},
             Expected{Auxiliary::gal03, "gal03",
                      "./gal03.exe: fst.bin gal01.cns gal02.cns gal03.exe rst.bin"},
             Expected{Auxiliary::rst, "rst",
                      "./rst.com: fst.bin gal01.cns gal02.cns gal03.cns rst.com"},
         })
        cases.push_back({std::string("RenameRunRenameBack_") + e.name,
                         e.program,
                         all,
                         {e.while_running},
                         everything});
    cases.push_back(
        {"MissingProgramChangesNothing", Auxiliary::fst, {{"gal01.cns"}}, {}, "gal01.cns"});
    cases.push_back({"AlreadyUnderRunnableNameRunsAndIsRenamedBack",
                     Auxiliary::gal02,
                     {{"gal02.exe"}},
                     {"./gal02.exe: gal02.exe"},
                     "gal02.cns"});
    cases.push_back({"BothNamesPresentNothingOverwritten",
                     Auxiliary::fst,
                     {{"fst.bin", "stored "}, {"fst.com", "runnable "}},
                     {"runnable ./fst.com: fst.bin fst.com"},
                     "fst.bin fst.com"});
    cases.push_back({"CrashedProgramRenamedBack",
                     Auxiliary::rst,
                     {{"rst.bin", "", "ulimit -c 0; kill -SEGV $$; echo survived >> \"$log\""}},
                     {"./rst.com: rst.com"},
                     "rst.bin"});
    cases.push_back({"FailingProgramRenamedBack",
                     Auxiliary::gal03,
                     {{"gal03.cns", "", "exit 3"}},
                     {"./gal03.exe: gal03.exe"},
                     "gal03.cns"});
    // The program is executed itself: a file without the run bit, or a script without an
    // interpreter line, is not handed to a shell instead.
    cases.push_back(
        {"NoRunBitDoesNotRun", Auxiliary::fst, {{"fst.bin", "", "", perms(0644)}}, {}, "fst.bin"});
    cases.push_back({"ScriptWithoutInterpreterLineDoesNotRun",
                     Auxiliary::fst,
                     {{"fst.bin", "", "", perms(0755), false}},
                     {},
                     "fst.bin"});
    return cases;
}

class Runner : public test::ScratchFolder, public testing::WithParamInterface<RunnerCase> {};

TEST_P(Runner, RenamesRunsRenamesBack) {
    const RunnerCase& c = GetParam();
    for (const StandIn& file : c.files) install(file);
    run_auxiliary(c.program);
    EXPECT_EQ(log(), c.log);
    EXPECT_EQ(listing(), c.after);
    for (const StandIn& file : c.files) {
        if (!test::fs::exists(file.name)) continue;
        EXPECT_EQ(contents(file.name), script_text(file)) << file.name;
        EXPECT_EQ(test::fs::status(file.name).permissions(), file.mode) << file.name;
    }
    // The terminal was handed over and taken back, with the screen shown before and after.
    EXPECT_EQ(backend_->suspends, 1);
    EXPECT_EQ(backend_->resumes, 1);
    EXPECT_EQ(backend_->presents, 2);
}

INSTANTIATE_TEST_SUITE_P(Table, Runner, testing::ValuesIn(runner_cases()),
                         [](const auto& info) { return info.param.name; });

class RunnerFolder : public test::ScratchFolder {};

// The runnable name is looked for in the current folder only, never along PATH.
TEST_F(RunnerFolder, RunnerDoesNotSearchPath) {
    test::fs::create_directory(root_ / "bin");
    install({"fst.com", "from PATH "}, root_ / "bin");
    install({"gal01.exe", "from PATH "}, root_ / "bin");
    install({"gal01.cns"});
    std::optional<std::string> saved_path;
    if (const char* p = std::getenv("PATH")) saved_path = p;
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
    run_auxiliary(Auxiliary::fst);
    run_auxiliary(Auxiliary::gal01);
    if (saved_path) ::setenv("PATH", saved_path->c_str(), 1);
    EXPECT_EQ(log(), std::vector<std::string>{"./gal01.exe: gal01.exe"});
    EXPECT_EQ(listing(), "gal01.cns");
}

// Ctrl-C and Ctrl-\ while a program runs are the program's business: the reader ignores them
// (an unhandled one would end this test process) and notes no ending afterwards, while the
// program itself gets them with their usual effect.
TEST_F(RunnerFolder, InterruptsGoToTheProgramOnly) {
    install({"gal01.cns", "",
             "kill -INT $PPID; kill -QUIT $PPID; kill -INT $$; echo survived >> \"$log\""});
    run_auxiliary(Auxiliary::gal01);
    EXPECT_EQ(log(), std::vector<std::string>{"./gal01.exe: gal01.exe"});
    EXPECT_EQ(take_exit_signal(), 0);
    EXPECT_EQ(listing(), "gal01.cns");
}

// SIGTERM or SIGHUP reaching the reader while a program runs ends the reader with 128 + the
// signal, after the program has been put back under its stored name.
TEST_F(RunnerFolder, EndingSignalWhileProgramRunsRestoresNameThenEnds) {
    install_signal_handlers();
    for (int sig : {SIGTERM, SIGHUP}) {
        std::string name = sig == SIGTERM ? "TERM" : "HUP";
        install({"gal02.cns", "",
                 "kill -" + name + " $PPID; sleep 1 >/dev/null 2>&1; echo survived >> \"$log\""});
        try {
            run_auxiliary(Auxiliary::gal02);
            ADD_FAILURE() << "the reader went on after SIG" << name;
        } catch (const ProgramExit& end) {
            EXPECT_EQ(end.status, 128 + sig);
        }
        EXPECT_EQ(listing(), "gal02.cns") << name;
        test::fs::remove("gal02.cns");
    }
    EXPECT_EQ(log(), std::vector<std::string>(2, "./gal02.exe: gal02.exe"));
}

// A folder the reader cannot write (read-only medium, another user's folder): the stored file
// runs itself under its runnable name and the folder is left exactly as it was. Run as an
// unprivileged user, since root may write anywhere.
class ReadOnlyFolder : public RunnerFolder {
  protected:
    // Runs `program` in a child process that cannot write the current folder; true when the
    // child got as far as the end of the run.
    bool run_without_write_access(Auxiliary program) {
        ::chmod(root_.c_str(), 0755);
        std::ofstream(log_path(), std::ios::app).flush();
        ::chmod(log_path().c_str(), 0666);
        ::chmod(".", 0555);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
                ::_exit(3);
            if (::access(".", W_OK) == 0) ::_exit(4);  // the folder is still writable
            run_auxiliary(program);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::chmod(".", 0755);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void install_probe(const char* name) const {
        test::fs::copy_file(ARGV0_PROBE_EXE, name);
        test::fs::permissions(name, test::fs::perms(0755));
    }

    static constexpr uid_t kNobody = 65534;
};

TEST_F(ReadOnlyFolder, StoredFileRunsUnderItsRunnableName) {
    install_probe("gal02.cns");
    install_probe("fst.bin");
    install({"rst.bin"});
    ::setenv("KELPRS_PROBE_LOG", log_path().c_str(), 1);
    ASSERT_TRUE(run_without_write_access(Auxiliary::gal02));
    ASSERT_TRUE(run_without_write_access(Auxiliary::fst));
    ASSERT_TRUE(run_without_write_access(Auxiliary::rst));
    ::unsetenv("KELPRS_PROBE_LOG");
    // The shell stand-in shows the file it runs from; the probes the name they were given.
    EXPECT_EQ(log(), (std::vector<std::string>{"./gal02.exe: fst.bin gal02.cns rst.bin",
                                               "./fst.com: fst.bin gal02.cns rst.bin",
                                               "./rst.bin: fst.bin gal02.cns rst.bin"}));
    EXPECT_EQ(listing(), "fst.bin gal02.cns rst.bin");
}

// A program left under its runnable name in a folder that cannot be written runs under that
// name; the stored name is not made up.
TEST_F(ReadOnlyFolder, RunnableNameLeftBehindRuns) {
    install({"gal01.exe"});
    ASSERT_TRUE(run_without_write_access(Auxiliary::gal01));
    EXPECT_EQ(log(), std::vector<std::string>{"./gal01.exe: gal01.exe"});
    EXPECT_EQ(listing(), "gal01.exe");
}

// The folders in which nothing is renamed: any folder for root, and the system's for everyone
// (owned by root, or under /usr where a package puts its sample issue); a user's own folder
// elsewhere is renamed in. The rule's effect on a real reader is in the e2e KeptFolders tests.
TEST(KeptFolder, RootOrTheSystemsFolder) {
    struct Case {
        unsigned reader, owner;
        const char* path;
        bool kept;
    };
    for (const Case& c :
         {Case{0, 1000, "/home/ann/issue", true}, Case{1000, 0, "/srv/issue", true},
          Case{1000, 1000, "/usr/local/share/kelprs/sample", true}, Case{1000, 1000, "/usr", true},
          Case{1000, 1000, "/home/ann/issue", false}, Case{1000, 1000, "/usrlocal/issue", false},
          Case{1000, 1001, "/home/bob/issue", false}})
        EXPECT_EQ(folder_is_kept(c.reader, c.owner, c.path), c.kept)
            << c.reader << " in " << c.path << " of " << c.owner;
}

}  // namespace
}  // namespace kelprs
