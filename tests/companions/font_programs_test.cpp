// fst and rst away from the Linux console: in a terminal emulator's pseudo-terminal and with no
// terminal at all the font is the user's terminal's, so both end at once, quietly, touching
// nothing (no state file either).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "harness/pty_terminal.hpp"
#include "harness/run_program.hpp"
#include "tests/support/temp_dir.hpp"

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
        SpawnRequest request;
        request.argv = {program.string()};
        request.null_input = true;
        const ProgramRun run = run_program(request);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.out + run.err, "");
    }
}

}  // namespace
}  // namespace kelprs::test
