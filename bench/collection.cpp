// The reader of a collection, timed: from the start of the reader to its settled section menu
// with the sample issue in a folder and in its .zip archive (the goal: the archive within twice
// the folder's time), and to the settled shelf of 100 issues (the goal: within 50 ms), with the
// listing of that shelf on its own, in-process, and the search through every issue of that shelf
// to its settled results screen. The start-up questions are answered on the command line. Run:
// build/bench/collection [runs]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/posix_fd.hpp"
#include "harness/pty_terminal.hpp"
#include "harness/zip_writer.hpp"
#include "kelissue/issue_writer.hpp"
#include "src/issue/identity.hpp"
#include "src/shelf/shelf.hpp"

namespace fs = std::filesystem;
using kelprs::test::PtyOptions;
using kelprs::test::PtyTerminal;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr auto kQuiet = 120ms;
constexpr int kShelfIssues = 100;

// Reads output until `text` is on the screen and the program has then been quiet for kQuiet;
// returns the time from `since` to the last byte received.
double settle_ms(PtyTerminal& t, Clock::time_point since, std::string_view text) {
    Clock::time_point last = since;
    auto quiet_until = Clock::now() + kQuiet;
    const auto give_up = Clock::now() + 10s;
    while (Clock::now() < give_up) {
        if (t.pump(2ms) > 0) {
            last = Clock::now();
            quiet_until = last + kQuiet;
        }
        if (Clock::now() >= quiet_until && t.contains(text)) break;
    }
    return std::chrono::duration<double, std::milli>(last - since).count();
}

// The reader started on `issue`, timed to its settled screen showing `text`, then ended.
double start_ms(const fs::path& issue, std::string_view text, const fs::path& tmp) {
    PtyOptions o;
    o.argv = {KELPRS_EXE, "--font=no", "--colours=default", "--show=no", issue.string()};
    o.env["TMPDIR"] = tmp.string();
    const auto start = Clock::now();
    PtyTerminal t(o);
    const double ms = settle_ms(t, start, text);
    t.write("\x03");
    t.wait_exit(5s);
    return ms;
}

// The shelf's search: from Enter on "/modem" on the settled shelf to the settled results screen.
double shelf_search_ms(const fs::path& shelf, const fs::path& tmp) {
    PtyOptions o;
    o.argv = {KELPRS_EXE, "--font=no", "--colours=default", "--show=no", shelf.string()};
    o.env["TMPDIR"] = tmp.string();
    PtyTerminal t(o);
    settle_ms(t, Clock::now(), "Issue Selection");
    t.write("/modem");
    settle_ms(t, Clock::now(), "/modem");
    const auto start = Clock::now();
    t.write("\r");
    const double ms = settle_ms(t, start, "Search: modem");
    t.write("\x03");
    t.wait_exit(5s);
    return ms;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The sample issue's files, its bytes by name.
std::map<std::string, std::string> sample_files(const fs::path& work) {
    const fs::path built = work / "sample";
    const std::string command = std::string("'") + KELISSUE_EXE + "' build '" + SAMPLE_SOURCE +
                                "' -o '" + built.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "collection: cannot build the sample issue\n");
        std::exit(1);
    }
    std::map<std::string, std::string> files;
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT", "KELPRS.BIN", "KELPRS.IDN"})
        files[name] = kelissue::read_file(built / name);
    return files;
}

std::string zip_of(const std::map<std::string, std::string>& files) {
    std::vector<kelprs::test::ZipEntry> entries;
    for (const auto& [name, bytes] : files) entries.emplace_back(name, bytes);
    return kelprs::test::zip_bytes(entries);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    char pattern[] = "/tmp/kelprs-bench-collection-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path work = pattern;
    fs::create_directories(work / "tmp");
    std::map<std::string, std::string> files = sample_files(work);
    kelissue::write_file(work / "sample.zip", zip_of(files));

    // A shelf of 100 copies of the sample, each with its own number: half folders, half
    // archives.
    const fs::path shelf = work / "shelf";
    fs::create_directories(shelf);
    for (int n = 1; n <= kShelfIssues; ++n) {
        kelprs::Identity id = *kelprs::parse_identity(files["KELPRS.IDN"]).identity;
        id.number = static_cast<unsigned>(n);
        id.title = "|FThe K|BE|9L |FReport #" + std::to_string(n);
        std::map<std::string, std::string> issue = files;
        issue["KELPRS.IDN"] = kelprs::identity_bytes(id);
        const std::string name = "issue-" + std::to_string(1000 + n);
        if (n % 2 == 0) {
            kelissue::write_file(shelf / (name + ".zip"), zip_of(issue));
        } else {
            fs::create_directories(shelf / name);
            for (const auto& [file, bytes] : issue)
                kelissue::write_file(shelf / name / file, bytes);
        }
    }

    std::vector<double> folder, archive, shelf_ms, listing, search;
    for (int i = 0; i < runs; ++i) {
        folder.push_back(start_ms(work / "sample", "Section Selection", work / "tmp"));
        archive.push_back(start_ms(work / "sample.zip", "Section Selection", work / "tmp"));
        shelf_ms.push_back(start_ms(shelf, "Issues 1-20 of 100", work / "tmp"));
        search.push_back(shelf_search_ms(shelf, work / "tmp"));
        const kelprs::UniqueFd fd(::open(shelf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const auto start = Clock::now();
        const std::size_t listed = kelprs::read_shelf(fd.get()).size();
        listing.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (listed != kShelfIssues) std::fprintf(stderr, "collection: %zu issues listed\n", listed);
    }
    fs::remove_all(work);

    std::printf(
        "Reader of a collection, medians of %d runs (start to the settled screen, the "
        "start-up questions answered on the command line):\n",
        runs);
    std::printf("| figure | ms |\n|---|---|\n");
    std::printf("| sample issue from its folder, to the section menu | %.2f |\n", median(folder));
    std::printf("| sample issue from its .zip, to the section menu | %.2f |\n", median(archive));
    std::printf("| ratio .zip / folder (goal: at most 2) | %.2f |\n",
                median(archive) / std::max(median(folder), 0.001));
    std::printf("| shelf of %d issues (half .zip), to the shelf screen (goal: 50) | %.2f |\n",
                kShelfIssues, median(shelf_ms));
    std::printf("| listing that shelf alone, in-process | %.2f |\n", median(listing));
    std::printf("| searching that shelf for \"modem\" (200 hits), Enter to the results | %.2f |\n",
                median(search));
    return 0;
}
