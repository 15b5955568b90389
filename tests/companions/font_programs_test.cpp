// fst and rst away from the Linux console: in a terminal emulator's pseudo-terminal and with no
// terminal at all the font is the user's terminal's, so both end at once, quietly, touching
// nothing (no state file either).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "harness/pty_terminal.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace kelprs::test {
namespace {

namespace fs = std::filesystem;

// An issue folder with the program under its runnable name and the special font beside it.
fs::path install(const TempDir& issue, const char* exe, const char* runnable) {
    fs::copy_file(exe, issue.path() / runnable);
    fs::copy_file(KELPRS_SPECIAL_FONT, issue.path() / "kelprs.psf");
    return issue.path() / runnable;
}

struct Program {
    const char* exe;
    const char* runnable;
};
const Program kPrograms[] = {{KELFST_EXE, "fst.com"}, {KELRST_EXE, "rst.com"}};

TEST(FontPrograms, DoNothingInATerminalEmulator) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.runnable);
        TempDir issue, runtime;
        install(issue, p.exe, p.runnable);
        PtyOptions o;
        o.argv = {std::string("./") + p.runnable};
        o.cwd = issue.path();
        o.env["XDG_RUNTIME_DIR"] = runtime.path().string();
        PtyTerminal t(o);
        EXPECT_EQ(t.wait_exit(), (ExitStatus{0, 0}));
        EXPECT_EQ(t.bytes_received(), 0u) << t.screen_dump();
        EXPECT_EQ(t.modes(), t.initial_modes());
        EXPECT_TRUE(fs::is_empty(runtime.path()));
    }
}

TEST(FontPrograms, DoNothingWithoutATerminal) {
    for (const Program& p : kPrograms) {
        SCOPED_TRACE(p.runnable);
        TempDir issue;
        fs::path program = install(issue, p.exe, p.runnable);
        fs::path output = issue.path() / "output";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(fs::file_size(output), 0u);
    }
}

}  // namespace
}  // namespace kelprs::test
