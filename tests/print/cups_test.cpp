// Printing through a real CUPS server that the test starts on its own: a private cupsd on a
// unix socket in a temporary folder, with one queue on a file: device, and the reader's P sent
// through the real lp client. The printer file must hold the printout byte for byte.
//
// A queue without a driver on a file: device writes nothing for a job that is not compressed
// (cupsd then starts no process that could copy the job into the file), so the queue has a
// small PPD whose only filter for raw jobs is CUPS's own byte-for-byte copier, gziptoany.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "harness/folder_watch.hpp"
#include "harness/run_program.hpp"
#include "tests/viewer/viewer_fixture.hpp"

namespace kelprs::viewer_test {
namespace {

using namespace std::chrono_literals;

std::optional<fs::path> find_program(const char* name, std::initializer_list<const char*> dirs) {
    for (const char* dir : dirs) {
        const fs::path p = fs::path(dir) / name;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return std::nullopt;
}

// Runs a program to its end; its standard output and error together.
struct Finished {
    int status = -1;
    std::string output;
};
Finished run(const fs::path& program, const std::vector<std::string>& args) {
    SpawnRequest request;
    request.argv = {program.string()};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.null_input = true;
    const test::ProgramRun ran = test::run_program(request, 30s);
    return {ran.status, ran.out + ran.err};
}

constexpr const char* kPassThroughPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KELPASS.PPD"
*Manufacturer: "Test"
*Product: "(Pass-through)"
*ModelName: "Pass-through"
*ShortNickName: "Pass-through"
*NickName: "Pass-through"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter: "application/vnd.cups-raw 0 gziptoany"
*OpenUI *PageSize: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize Letter: ""
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion Letter: ""
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea Letter: "0 0 612 792"
*DefaultPaperDimension: Letter
*PaperDimension Letter: "612 792"
)ppd";

// A cupsd of the test's own, ended when the test ends (or when the test process dies).
class PrivateCups {
  public:
    explicit PrivateCups(const fs::path& base) : base_(base) {}
    ~PrivateCups() {
        if (!cupsd_) return;
        cupsd_.signal(SIGTERM);
        WaitRules rules;
        rules.time_left = run_for(5s);
        cupsd_.wait(rules);
    }

    fs::path socket() const { return base_ / "cups.sock"; }
    fs::path error_log() const { return base_ / "log" / "error_log"; }
    std::string log_tail() const {
        if (!fs::exists(error_log())) return "(no error log)";
        std::string log = kelissue::read_file(error_log());
        return log.size() > 3000 ? log.substr(log.size() - 3000) : log;
    }

    // Writes the configuration and starts cupsd; an empty result when it answers on its socket.
    std::string start(const fs::path& cupsd, const fs::path& lpstat) {
        for (const char* d : {"root", "spool", "cache", "state", "tmp", "log"})
            fs::create_directories(base_ / d);
        const std::string b = base_.string();
        kelissue::write_file(base_ / "root" / "cupsd.conf",
                             "Listen " + socket().string() +
                                 "\nLogLevel debug\nBrowsing No\nWebInterface No\n"
                                 "DefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                 "    Allow all\n  </Limit>\n</Policy>\n");
        std::string files = "ServerRoot " + b + "/root\nRequestRoot " + b + "/spool\nCacheDir " +
                            b + "/cache\nStateDir " + b + "/state\nTempDir " + b +
                            "/tmp\nAccessLog " + b + "/log/access_log\nErrorLog " + b +
                            "/log/error_log\nPageLog " + b + "/log/page_log\nPrintcap " + b +
                            "/printcap\nFileDevice Yes\n";
        if (::geteuid() == 0) files += "User lp\nGroup lp\nSystemGroup root\n";
        kelissue::write_file(base_ / "root" / "cups-files.conf", files);

        // setpriv ends cupsd with the test process, however that ends.
        SpawnRequest request;
        request.argv = {"setpriv",
                        "--pdeathsig",
                        "TERM",
                        cupsd.string(),
                        "-f",
                        "-c",
                        b + "/root/cupsd.conf",
                        "-s",
                        b + "/root/cups-files.conf"};
        request.null_input = true;
        request.null_output = true;
        cupsd_ = Process::spawn(request);
        if (!cupsd_) return "setpriv could not be started";
        // cupsd listens once its socket is there; it may also end at once instead.
        const bool listening = test::wait_in_folder(
            base_, [&] { return fs::exists(socket()) || cupsd_.try_wait(); }, 10s);
        if (cupsd_.try_wait()) return "cupsd ended at once:\n" + log_tail();
        if (!listening)
            return "cupsd made no socket at " + socket().string() + " within 10 s:\n" + log_tail();
        const Finished status = run(lpstat, {"-h", socket().string(), "-r"});
        if (status.output.find("is running") == std::string::npos)
            return "cupsd does not answer on " + socket().string() + ": " + status.output + "\n" +
                   log_tail();
        return {};
    }

  private:
    fs::path base_;
    Process cupsd_;
};

class RealSpooler : public ViewerTest {};

TEST_F(RealSpooler, PrintoutReachesThePrinterFileUnchanged) {
    const auto cupsd = find_program("cupsd", {"/usr/sbin", "/usr/local/sbin", "/sbin"});
    const auto lpadmin = find_program("lpadmin", {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
    const auto lpstat = find_program("lpstat", {"/usr/bin", "/usr/local/bin"});
    const auto lp = find_program("lp", {"/usr/bin", "/usr/local/bin"});
    const auto copier = find_program("gziptoany", {"/usr/lib/cups/filter"});
    if (!cupsd || !lpadmin || !lpstat || !lp || !copier)
        GTEST_SKIP() << "CUPS is not installed (Debian packages cups, cups-client): no cupsd, "
                        "lpadmin, lpstat, lp or the gziptoany filter";

    // cupsd runs its filters as the user lp, who must reach the spool folder inside.
    const fs::path base = dir / "cups";
    fs::create_directory(base);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    PrivateCups cups(base);
    if (const std::string why = cups.start(*cupsd, *lpstat); !why.empty())
        GTEST_SKIP() << "a private CUPS server could not be started here: " << why;

    const fs::path printer_file = base / "printer.prn";
    kelissue::write_file(base / "pass.ppd", kPassThroughPpd);
    const Finished added = run(
        *lpadmin, {"-h", cups.socket().string(), "-p", "kelprs-test", "-v",
                   "file://" + printer_file.string(), "-P", (base / "pass.ppd").string(), "-E"});
    ASSERT_EQ(added.status, 0) << added.output;

    // The article: every byte from 1 to 255 somewhere, line ends and escapes among them.
    std::vector<std::string> lines = {"First line of the printout.", "", "100% |B bar | %s %n"};
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    for (std::size_t at = 0; at < all.size(); at += 79) lines.push_back(all.substr(at, 79));
    lines.push_back(std::string(79, 'w'));
    write_issue({{"S", {{"Title |4 with 50%", "Author \xB0\xDB", lines}}}});
    std::string expected = "Title |4 with 50% by Author \xB0\xDB\n\r\n\r";
    for (const auto& line : lines) expected += line + "\n\r";

    ::setenv("PATH", lp->parent_path().c_str(), 1);
    ::setenv("CUPS_SERVER", cups.socket().c_str(), 1);
    ::setenv("PRINTER", "kelprs-test", 1);
    ::unsetenv("LPDEST");
    backend->type("P\x1b");
    const bool returned = view(1, 1);
    ::unsetenv("CUPS_SERVER");
    ::unsetenv("PRINTER");
    ASSERT_TRUE(returned);
    EXPECT_TRUE(test::same_screen(at_key(0), at_key(1))) << "printing touched the screen";

    // The printer file is written by cupsd's back end when it gets to the job.
    std::string printed;
    test::wait_in_folder(
        base,
        [&] {
            if (fs::exists(printer_file)) printed = kelissue::read_file(printer_file);
            return printed.size() >= expected.size();
        },
        20s);
    EXPECT_EQ(printed.size(), expected.size()) << cups.log_tail();
    EXPECT_TRUE(printed == expected) << "the printer file differs from the printout";
}

// The real lp with no scheduler to take the job: its own words on the prompt row of the viewer
// ("Printing failed: lp: Error - ..."), the article above untouched.
TEST_F(RealSpooler, NoSchedulerShowsLpsOwnWords) {
    const auto lp = find_program("lp", {"/usr/bin", "/usr/local/bin"});
    if (!lp) GTEST_SKIP() << "CUPS's lp is not installed (Debian package cups-client)";
    write_issue({{"S", {{"Title", "Author", {"one", "two"}}}}});
    ::setenv("PATH", lp->parent_path().c_str(), 1);
    ::setenv("CUPS_SERVER", (dir / "no-scheduler.sock").c_str(), 1);
    ::unsetenv("PRINTER");
    ::unsetenv("LPDEST");
    backend->type("P\x1b");
    const bool returned = view(1, 1);
    ::unsetenv("CUPS_SERVER");
    ASSERT_TRUE(returned);
    const CellGrid& after = at_key(1);
    std::string bottom;
    for (const Cell& cell : after[24]) bottom += static_cast<char>(cell.ch);
    EXPECT_EQ(bottom.rfind("Printing failed: lp: Error - ", 0), 0u) << bottom;
    for (std::size_t row = 0; row < 24; ++row) EXPECT_EQ(after[row], at_key(0)[row]);
}

}  // namespace
}  // namespace kelprs::viewer_test
