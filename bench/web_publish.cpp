// The web edition of the sample issue: how long `kelissue web` takes to publish it (the whole
// command, started as a user starts it), and how large the site is.
//   build/bench/web_publish [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kelissue/tool.hpp"

// The environment handed to posix_spawn, so the spawned command sees the same variables as the
// bench.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs a program to its end, its standard output dropped; returns its exit status, or -1 when it
// could not start.
int run(const std::vector<std::string>& args) {
    // The pointers borrow each string's buffer; they stay valid because `args` outlives the spawn
    // and the wait.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn needs the argument list ended by a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to /dev/null; standard error is inherited, so the command's own
    // error messages still show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // argv[0] is used as a path with no PATH search, and the call returns an error number rather
    // than setting errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    // A failed wait counts like a failed start: -1.
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A command killed by a signal also gives -1, which main reports as a failed run.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sums the sizes of the regular files found recursively under `folder` and counts them into
// `files`.
std::uintmax_t folder_bytes(const fs::path& folder, int& files) {
    std::uintmax_t bytes = 0;
    files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        bytes += entry.file_size();
        ++files;
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric or negative count makes atoi give 0 or less, raised to one run; with no
    // argument there are 15.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // The process id in the name keeps two benches running at once apart.
    const fs::path root =
        fs::temp_directory_path() / ("kelprs-web-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    const fs::path issue = root / "issue", site = root / "site";
    std::ostringstream quiet;
    // The sample is built in-process, and both streams go to one buffer that is printed only when
    // the build fails.
    if (kelissue::run_build(KELPRS_SAMPLE_DIR, issue, {}, quiet, quiet) != 0) {
        std::fprintf(stderr, "web_publish: the sample issue did not build:\n%s",
                     quiet.str().c_str());
        return 1;
    }
    // The three picture shows are added to the issue before timing, so every run publishes them
    // too.
    for (const char* show : {"gal01", "gal02", "gal03"})
        fs::copy(fs::path(KELPRS_PICTURES_DIR) / show, issue / show);

    std::vector<double> ms;
    // Each run times the whole process, start-up included; the first writes into a new folder and
    // later ones replace it.
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int status = run({KELISSUE_EXE, "web", issue.string(), "-o", site.string()});
        const auto end = std::chrono::steady_clock::now();
        // A failing run ends the bench before any timing is printed.
        if (status != 0) {
            std::fprintf(stderr, "web_publish: kelissue web ended with status %d\n", status);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // Sorting makes the median and the extremes plain lookups; with an even count ms[size/2] is
    // the upper middle, e.g. 4 runs give index 2.
    std::sort(ms.begin(), ms.end());
    int files = 0;
    const std::uintmax_t total = folder_bytes(site, files);
    // fs::file_size throws when a name is missing, so each named file must sit at the top of the
    // site.
    const auto size = [&](const char* name) {
        return static_cast<std::uintmax_t>(fs::file_size(site / name));
    };
    const std::uintmax_t font = size("kel-mono.woff2");
    // What a first visit to the index loads: the page, its style sheet, script, font and icon.
    const std::uintmax_t first_visit =
        size("index.html") + size("kelprs.css") + size("kelprs.js") + font + size("favicon.png");
    std::printf(
        "kelissue web on the sample issue (%d runs; the first into a new folder, the rest "
        "replacing the site)\n",
        runs);
    std::printf("ms to publish, median: %.1f (min %.1f, max %.1f)\n", ms[ms.size() / 2], ms.front(),
                ms.back());
    std::printf("bytes, index.html: %ju; first visit to the index: %ju\n", size("index.html"),
                first_visit);
    std::printf("bytes, the font (WOFF2 subset): %ju; the search index: %ju\n", font,
                size("search-index.js"));
    std::printf("bytes, whole site: %ju in %d files\n", total, files);
    // The issue and the site both lie under `root`, so one removal clears both.
    fs::remove_all(root);
    return 0;
}
