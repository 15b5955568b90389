// Serving an issue over SSH as docs/kelprs-sshd.conf says, against Debian's real OpenSSH
// server: ssh -tt runs in the pseudo-terminal harness, the reader's screen comes back through
// sshd and is read through libvterm. The issue folder is read-only to the reading account.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "base/process.hpp"
#include "harness/ssh_server.hpp"
#include "src/issue/background.hpp"
#include "src/screen/imagedata.hpp"
#include "tests/e2e/e2e_support.hpp"
#include "tests/serving/cp437_screen.hpp"

namespace kelprs::serving {
namespace {

using namespace kelprs::e2e;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEditorialTop = "A YEAR OF THE KEL REPORT  -  EDITORIAL";
constexpr std::string_view kEditorialPage2 = "For this anniversary we tried";

// The sample issue with the companion programs, as an editor would publish it.
void fill_sample_issue(const fs::path& dir) {
    std::string build = std::string("'") + KELISSUE_EXE + "' build '" + SAMPLE_SOURCE + "' -o '" +
                        dir.string() + "' >/dev/null";
    std::string companions =
        std::string("'") + KELISSUE_EXE + "' install '" + dir.string() + "' >/dev/null";
    if (std::system(build.c_str()) != 0 || std::system(companions.c_str()) != 0)
        throw std::runtime_error("cannot make the sample issue");
}

// Every file of a folder with its size, modification time and permissions.
using Listing = std::map<std::string, std::tuple<std::uintmax_t, long long, unsigned>>;
Listing listing(const fs::path& dir) {
    Listing out;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        out[fs::relative(entry.path(), dir).string()] = {
            static_cast<std::uintmax_t>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec,
            static_cast<unsigned>(st.st_mode)};
    }
    return out;
}

class Serving : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto why = sshd_unavailable()) GTEST_SKIP() << *why;
        server_ = std::make_unique<SshServer>(SshServerOptions{KELPRS_EXE, fill_sample_issue, {}});
        before_ = listing(server_->issue());
    }
    void TearDown() override {
        if (server_ && HasFailure()) std::cerr << "sshd log:\n" << server_->log();
    }

    PtyOptions client(const std::string& account, const std::vector<std::string>& extra = {}) {
        PtyOptions opts;
        opts.argv = server_->client_argv(account, extra);
        return opts;
    }

    // Waits until no process of the logins is left; the time it took, or nullopt. The usual time
    // is a fraction of a second (the tests record it); the limit is what holds on a loaded
    // machine, where sshd, the reader and the show wait for the processor in turn.
    std::optional<Clock::duration> logins_gone(Clock::time_point since,
                                               Clock::duration limit = std::chrono::seconds(10)) {
        for (;;) {
            const std::vector<pid_t> left = server_->login_processes();
            if (left.empty()) return Clock::now() - since;
            const auto time =
                std::chrono::ceil<std::chrono::milliseconds>(since + limit - Clock::now());
            if (time.count() <= 0 || !wait_until_ended(left, time)) {
                for (pid_t pid : server_->login_processes()) {
                    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
                    std::string stat;
                    std::getline(in, stat);
                    std::cerr << "left: " << stat << "\n";
                }
                return std::nullopt;
            }
        }
    }

    ::testing::AssertionResult folder_unchanged() {
        Listing now = listing(server_->issue());
        if (now == before_) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the issue folder changed:";
        for (const auto& [name, info] : now)
            if (!before_.count(name) || before_[name] != info)
                failure << "\n  new or changed: " << name;
        for (const auto& [name, info] : before_)
            if (!now.count(name)) failure << "\n  gone: " << name;
        return failure;
    }

    ::testing::AssertionResult open_editorial(PtyTerminal& t) {
        t.press(Key::Enter);
        if (!t.wait_for_text("Article Selection") || !t.settle())
            return ::testing::AssertionFailure() << "no article menu\n" << t.screen_dump();
        t.press(Key::Enter);
        if (!t.wait_for_text(kEditorialTop) || !t.settle())
            return ::testing::AssertionFailure() << "no article\n" << t.screen_dump();
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<SshServer> server_;
    Listing before_;
};

// The recipe as sshd itself reads it for the reading account: the reader forced on every
// login, a terminal allowed, every kind of forwarding, agent, X11 and tunnels off.
TEST_F(Serving, RecipeAsSshdReadsIt) {
    for (const std::string& account : {server_->reader(), server_->bbs_reader()}) {
        const std::string settings = server_->effective_settings(account);
        for (const char* line :
             {"disableforwarding yes", "permittunnel no", "permittty yes", "permituserrc no",
              "allowagentforwarding no", "allowtcpforwarding no", "x11forwarding no",
              "allowstreamlocalforwarding no", "permitlisten none", "permitopen none",
              "setenv LC_ALL=C.UTF-8", "maxsessions 1"})
            EXPECT_NE(settings.find(std::string("\n") + line + "\n"), std::string::npos)
                << account << ": " << line << "\n"
                << settings;
        EXPECT_NE(settings.find("\nforcecommand exec " + (server_->scratch() / "kelprs").string() +
                                " --idle-minutes 15 "),
                  std::string::npos)
            << settings;
    }
    if (server_->bbs_reader() != server_->reader()) {
        EXPECT_NE(server_->effective_settings(server_->bbs_reader()).find("--charset cp437 "),
                  std::string::npos);
    }
}

// A whole visit: the dialogue, the section menu, an article paged, a picture show from the
// read-only folder, and Esc back out; ssh ends with the reader's status 0.
TEST_F(Serving, VisitEndsWithEsc) {
    PtyTerminal t(client(server_->reader()));
    ASSERT_TRUE(reach_section_menu(t)) << server_->log();
    EXPECT_TRUE(row_shows(t, 1, "The KEL Report #12", "", ""));
    ASSERT_TRUE(open_editorial(t));
    t.press(Key::PgDn);
    ASSERT_TRUE(t.wait_for_text(kEditorialPage2)) << t.screen_dump();
    EXPECT_FALSE(t.contains(kEditorialTop));
    t.press(Key::Esc);
    ASSERT_TRUE(t.wait_for_text("Article Selection") && t.settle()) << t.screen_dump();
    t.press(Key::Esc);
    ASSERT_TRUE(wait_for_section_menu(t));

    t.press(Key::F3);
    ASSERT_TRUE(through_the_show(t)) << t.screen_dump();

    t.press(Key::Esc);
    auto status = t.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_FALSE(t.alt_screen());
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_TRUE(logins_gone(Clock::now()));
    EXPECT_TRUE(folder_unchanged());
}

// A BBS terminal logs in as the code page 437 account: the picture's rows arrive as the
// picture's own bytes, and Esc ends the visit with status 0.
TEST_F(Serving, BbsTerminalGetsCodePage437) {
    if (server_->bbs_reader() == server_->reader())
        GTEST_SKIP() << "the code page 437 account needs root to be made";
    PtyOptions opts = client(server_->bbs_reader());
    opts.env["TERM"] = "ansi";
    PtyTerminal t(opts);
    ASSERT_TRUE(reach_cp437_section_menu(t, std::chrono::seconds(10))) << t.screen_dump();
    Cp437Screen screen;
    screen.feed(t.output_since_mark());
    // The bottom row is all picture in the section menu (but for the cell the terminal leaves):
    // the issue's own picture when it has one, else the built-in one.
    const Background own = read_background((server_->issue() / kBackgroundName).c_str());
    const auto& cells = own.ok ? own.cells : IMAGEDATA;
    std::string picture;
    for (int col = 1; col < 80; ++col)
        picture += static_cast<char>(cells[static_cast<std::size_t>(2 * (21 * 80 + col - 1))]);
    EXPECT_EQ(screen.row_text(25).substr(0, 79), picture);
    EXPECT_EQ(t.output_since_mark().find("\xE2\x95"), std::string::npos);
    t.press(Key::Esc);
    auto status = t.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{0, 0}));
    EXPECT_TRUE(folder_unchanged());
}

// Without a terminal the forced reader refuses to start, whatever command the client asked for.
TEST_F(Serving, TerminalRequired) {
    PtyOptions opts;
    opts.argv = server_->client_argv(server_->reader());
    opts.argv[1] = "-T";
    opts.argv.push_back("cat /etc/passwd");
    PtyTerminal t(opts);
    auto status = t.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(status->shell_status(), 1) << t.screen_dump();
    EXPECT_TRUE(t.contains("must be a terminal")) << t.screen_dump();
    EXPECT_FALSE(t.contains("root:")) << t.screen_dump();
}

// A port forwarding the client asks for is refused by the server.
TEST_F(Serving, ForwardingRefused) {
    PtyTerminal t(client(server_->reader(),
                         {"-o", "ExitOnForwardFailure=yes", "-R", "127.0.0.1:0:127.0.0.1:9"}));
    auto status = t.wait_exit(std::chrono::seconds(10));
    ASSERT_TRUE(status) << t.screen_dump();
    EXPECT_EQ(status->shell_status(), 255) << t.screen_dump();
    EXPECT_TRUE(t.contains("forwarding failed")) << t.screen_dump();
}

// The connection lost mid-article (the client killed outright): the reader ends (the time it took
// is recorded), nothing of the login is left, and the folder is as it was.
TEST_F(Serving, ConnectionLostMidArticle) {
    PtyTerminal t(client(server_->reader()));
    ASSERT_TRUE(reach_section_menu(t));
    ASSERT_TRUE(open_editorial(t));
    ASSERT_FALSE(server_->login_processes().empty());
    auto killed = Clock::now();
    t.send_signal(SIGKILL);
    auto took = logins_gone(killed);
    ASSERT_TRUE(took) << "still running after ten seconds";
    RecordProperty(
        "ms_to_gone",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*took).count()));
    EXPECT_TRUE(folder_unchanged());
}

// The same while a picture show the reader started is on the screen: show and reader both end.
TEST_F(Serving, ConnectionLostDuringPictureShow) {
    PtyTerminal t(client(server_->reader()));
    ASSERT_TRUE(reach_section_menu(t));
    t.press(Key::F3);
    ASSERT_TRUE(t.wait_until(shows_picture) && t.settle()) << t.screen_dump();
    const auto during = server_->login_processes().size();
    auto killed = Clock::now();
    t.send_signal(SIGKILL);
    const auto took = logins_gone(killed);
    EXPECT_TRUE(took) << "still running after ten seconds";
    if (took)
        RecordProperty(
            "ms_to_gone",
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*took).count()));
    EXPECT_GE(during, 3u) << "sshd's session, the reader and the show";
    EXPECT_TRUE(folder_unchanged());
}

}  // namespace
}  // namespace kelprs::serving
