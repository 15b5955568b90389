// The README's commands, in the order it shows them, on a fresh clone: ./run.sh alone (which
// builds only what the reader needs and runs it on the sample issue), then `cmake --install`
// into a scratch prefix, `man -l` on the built page, the installed reader on the installed
// sample, and the authoring tool's commands from the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_support.hpp"
#include "tests/install/commands.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelprs::install_test {
namespace {

namespace fs = std::filesystem;
using kelprs::test::TempDir;
using namespace kelprs::e2e;
using namespace std::chrono_literals;

// Answers the reader's dialogue, sees the section menu and leaves it with Esc.
void read_and_leave(PtyTerminal& t) {
    ASSERT_TRUE(reach_section_menu(t));
    EXPECT_TRUE(t.contains("Front Desk")) << t.screen_dump();
    t.press(Key::Esc);
    auto status = t.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->shell_status(), 0);
}

TEST(Readme, CommandsInOrderOnAFreshClone) {
    TempDir scratch("kelprs-clone");
    const fs::path clone = scratch / "kelprs";
    const fs::path prefix = scratch / "prefix";
    // What a clone holds: the files git tracks (as they are now) and the new ones it does not
    // ignore; no build folder.
    fs::create_directory(clone);
    Outcome copied = run("cd " + quoted(KELPRS_SOURCE_DIR) +
                         " && git ls-files -z --cached --others --exclude-standard"
                         " | xargs -0 sh -c 'for f; do [ -e \"$f\" ] && printf \"%s\\0\" \"$f\"; "
                         "done' sh | tar --null -T - -cf - | tar -C " +
                         quoted(clone) + " -xf -");
    ASSERT_EQ(copied.status, 0) << copied.output;
    ASSERT_TRUE(fs::exists(clone / "run.sh"));
    ASSERT_FALSE(fs::exists(clone / "build"));

    {
        PtyOptions opts;
        opts.argv = {(clone / "run.sh").string()};
        opts.cwd = clone;
        PtyTerminal t(opts);
        // The build comes first: a few minutes on a busy machine.
        ASSERT_TRUE(t.wait_for_text(kFontPrompt, 25min)) << t.screen_dump();
        read_and_leave(t);
    }

    Outcome installed =
        run("cd " + quoted(clone) + " && cmake --install build --prefix " + quoted(prefix));
    ASSERT_EQ(installed.status, 0) << installed.output;
    Outcome page = run("cd " + quoted(clone) + " && MANWIDTH=80 man -P cat -l build/man/kelprs.1");
    EXPECT_EQ(page.status, 0) << page.output;
    EXPECT_NE(page.output.find("kelprs - the reader of The KEL Report"), std::string::npos)
        << page.output;

    {
        PtyOptions opts;
        opts.argv = {(prefix / "bin/kelprs").string(), (prefix / "share/kelprs/sample").string()};
        opts.cwd = scratch.path();
        PtyTerminal t(opts);
        read_and_leave(t);
    }

    for (const char* command :
         {"build/kelissue build sample -o ../issue", "build/kelissue check ../issue",
          "build/kelissue list ../issue", "build/kelissue extract ../issue ../source",
          "build/kelissue install ../issue"}) {
        Outcome r = run("cd " + quoted(clone) + " && " + command);
        EXPECT_EQ(r.status, 0) << command << ":\n" << r.output;
    }
}

}  // namespace
}  // namespace kelprs::install_test
