// Starting a program and waiting for it: its status as the shell tells it, a program that is not
// there, the deadline (SIGTERM, then SIGKILL for a program that ignores it), an ending signal of
// ours passed on to the child (also one that arrived before the start), the child's signals as a
// shell would leave them, and no child outliving its Process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/process.hpp"
#include "base/signals.hpp"

namespace {

using namespace std::chrono_literals;
using kelprs::Process;
using kelprs::ProcessEnd;
using kelprs::SpawnRequest;
using kelprs::WaitRules;

Process shell(const std::string& script) {
    SpawnRequest request;
    request.argv = {"sh", "-c", script};
    return Process::spawn(request);
}

TEST(Process, TellsHowTheChildEnded) {
    struct Case {
        const char* script;
        int status, signal;
    };
    for (const Case& c : {Case{"exit 0", 0, 0}, Case{"exit 7", 7, 0},
                          Case{"kill -TERM $$", 128 + SIGTERM, SIGTERM}}) {
        Process child = shell(c.script);
        ASSERT_TRUE(child) << c.script;
        const ProcessEnd end = child.wait();
        EXPECT_EQ(end.status, c.status) << c.script;
        EXPECT_EQ(end.signal, c.signal) << c.script;
        EXPECT_FALSE(end.timed_out);
        EXPECT_EQ(end.ending_signal, 0);
    }
}

TEST(Process, AProgramThatIsNotThereIsNotStarted) {
    for (const char* file : {"/nonexistent/program", "kelprs-no-such-program"}) {
        SpawnRequest request;
        request.argv = {file};
        const Process child = Process::spawn(request);
        EXPECT_FALSE(child) << file;
        EXPECT_EQ(child.error(), ENOENT) << file;
    }
}

TEST(Process, TheDeadlineEndsTheChildAndKillsOneThatRefuses) {
    Process polite = shell("exec sleep 60");
    const ProcessEnd ended = polite.wait({.time_left = kelprs::run_for(50ms)});
    EXPECT_TRUE(ended.timed_out);
    EXPECT_EQ(ended.signal, SIGTERM);

    // SIGTERM ignored through the exec: only SIGKILL, after the grace, ends it.
    Process stubborn = shell("trap '' TERM; exec sleep 60");
    const ProcessEnd killed = stubborn.wait({.time_left = kelprs::run_for(50ms), .grace = 100ms});
    EXPECT_TRUE(killed.timed_out);
    EXPECT_EQ(killed.signal, SIGKILL);
}

class ProcessSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        kelprs::install_signal_handlers();
        kelprs::take_exit_signal();
    }
    void TearDown() override {
        kelprs::take_exit_signal();
        kelprs::ignore_interrupts(false);
    }
};

// A hang-up while waiting reaches the child, and stays for the waiter to take.
TEST_F(ProcessSignals, AnEndingSignalIsPassedOnAndLeftPending) {
    Process child = shell("kill -HUP $PPID; exec sleep 60");
    const ProcessEnd end = child.wait();
    EXPECT_EQ(end.ending_signal, SIGHUP);
    EXPECT_EQ(end.signal, SIGHUP);
    EXPECT_EQ(kelprs::take_exit_signal(), SIGHUP);
}

// A signal that came before the child was known (around its start) is not lost: the child gets
// it as soon as the wait begins.
TEST_F(ProcessSignals, ASignalBeforeTheStartIsNotLost) {
    ::raise(SIGTERM);
    Process child = shell("exec sleep 60");
    const ProcessEnd end = child.wait();
    EXPECT_EQ(end.ending_signal, SIGTERM);
    EXPECT_EQ(end.signal, SIGTERM);
}

// The child starts as from a shell: nothing blocked, and the signals its parent catches or
// ignores at their defaults.
TEST_F(ProcessSignals, TheChildStartsWithDefaultSignals) {
    kelprs::ignore_interrupts(true);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    SpawnRequest request;
    request.argv = {"grep", "-E", "^Sig(Blk|Ign)", "/proc/self/status"};
    request.descriptors = {{STDOUT_FILENO, out[1]}};
    Process child = Process::spawn(request);
    ::close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    EXPECT_EQ(child.wait().status, 0);
    const std::size_t blocked = text.find("SigBlk:\t"), ignored = text.find("SigIgn:\t");
    ASSERT_NE(blocked, std::string::npos) << text;
    ASSERT_NE(ignored, std::string::npos) << text;
    EXPECT_EQ(std::stoull(text.substr(blocked + 8, 16), nullptr, 16), 0u) << text;
    const unsigned long long ignored_set = std::stoull(text.substr(ignored + 8, 16), nullptr, 16);
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
        EXPECT_EQ(ignored_set & (1ull << (sig - 1)), 0u) << "signal " << sig << " ignored";
}

TEST(Process, NoChildOutlivesItsProcess) {
    pid_t pid;
    {
        const Process child = shell("exec sleep 60");
        ASSERT_TRUE(child);
        pid = child.pid();
    }
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
