// The search through a whole issue at its largest: 4 sections of 15 articles of 500 lines of
// text. Figures: the time of the search itself (files opened, every article read and searched,
// the hits collected) for a rare word, a common one and one that is nowhere, with the read
// calls it made; and the real reader in an 80x25 pseudo-terminal from Enter on the prompt to
// the results screen settled on the terminal.
//   build/bench/search_issue [runs]
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/posix_fd.hpp"
#include "harness/pty_terminal.hpp"
#include "kelissue/issue_writer.hpp"
#include "src/issue/issue.hpp"
#include "src/search/search.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSections = 4, kArticles = 15, kLines = 500;

// Lines of ordinary prose from a small vocabulary, filled to 60-79 characters; one line in a
// thousand holds "lighthouse".
std::vector<std::string> article_text(unsigned& seed) {
    static const char* const kWords[] = {
        "the",    "disk",    "magazine", "reader",  "screen", "issue",   "article", "colour",
        "of",     "and",     "a",        "to",      "with",   "block",   "picture", "writer",
        "scene",  "modem",   "board",    "keys",    "page",   "line",    "text",    "glyph",
        "editor", "tracker", "music",    "letters", "font",   "palette", "pixels",  "terminal"};
    std::vector<std::string> lines;
    for (int i = 0; i < kLines; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t target = 60 + (seed >> 16) % 20;
        std::string line;
        if ((seed >> 8) % 1000 == 0) line = "lighthouse ";
        while (line.size() < target) {
            seed = seed * 1103515245u + 12345u;
            line += kWords[(seed >> 16) % std::size(kWords)];
            line += ' ';
        }
        line.resize(std::min<std::size_t>(line.size(), 79));
        lines.push_back(line);
    }
    return lines;
}

// Read calls made by this process so far (pread included).
long read_calls() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

struct Figure {
    double median_ms, min_ms, max_ms;
    std::size_t hits;
    long reads;
};

Figure time_search(const fs::path& issue, const std::string& text, int runs) {
    std::vector<double> ms;
    std::size_t hits = 0;
    long reads = 0;
    // What looking at the count costs in read calls itself.
    const long looked = read_calls();
    const long own = read_calls() - looked;
    for (int i = 0; i < runs; ++i) {
        const long reads_before = read_calls() + own;
        const auto start = Clock::now();
        kelprs::IssueFile table(kelprs::UniqueFd(::open((issue / "KELPRS.TBL").c_str(), O_RDONLY)));
        kelprs::IssueFile articles(
            kelprs::UniqueFd(::open((issue / "KELPRS.DAT").c_str(), O_RDONLY)));
        const kelprs::IssueHits found = kelprs::search_issue(table, articles, text);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        reads = read_calls() - reads_before;
        hits = found.hits.size();
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back(), hits, reads};
}

// The real reader: '/' and the text typed, then the time from Enter to the results screen shown
// and quiet on the terminal (the reader's search, its drawing and the bytes to the terminal).
double reader_ms(const fs::path& issue, const std::string& text, int runs) {
    using namespace kelprs::test;
    PtyOptions options;
    options.argv = {KELPRS_EXE};
    options.cwd = issue;
    PtyTerminal t(options);
    for (const char* prompt : {"Use Special Font", "Use Default Colors", "VGA [Y]"}) {
        if (!t.wait_for_text(prompt) || !t.settle()) return -1;
        t.type(prompt[0] == 'V' ? "n" : "\r");
    }
    if (!t.wait_for_text("Section Selection") || !t.settle()) return -1;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        t.type("/" + text);
        if (!t.wait_for_text("/" + text) || !t.settle()) return -1;
        const auto start = Clock::now();
        t.press(Key::Enter);
        if (!t.wait_for_text("Search: " + text)) return -1;
        // Settled: the last byte of the screen, found by waiting for a quiet spell after it.
        auto last = Clock::now();
        while (t.pump(std::chrono::milliseconds(50)) > 0) last = Clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(last - start).count());
        t.press(Key::Esc);
        if (!t.wait_for_text("Section Selection") || !t.settle()) return -1;
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path issue =
        fs::temp_directory_path() / ("kelprs-search-bench-" + std::to_string(::getpid()));
    fs::create_directories(issue);
    unsigned seed = 12;
    std::vector<kelissue::Section> sections;
    for (int s = 0; s < kSections; ++s) {
        kelissue::Section section{"Section " + std::to_string(s + 1), {}};
        for (int a = 0; a < kArticles; ++a)
            section.articles.push_back(
                {"Article " + std::to_string(a + 1), "Writer", article_text(seed)});
        sections.push_back(section);
    }
    kelissue::write_issue(issue, kelissue::layout_issue(sections));

    std::printf(
        "search through an issue of %d sections x %d articles x %d lines (%ju bytes of "
        "text), %d runs\n",
        kSections, kArticles, kLines, fs::file_size(issue / "KELPRS.DAT"), runs);
    std::printf("%-22s %8s %8s %8s %8s %8s\n", "text", "hits", "reads", "median", "min", "max");
    for (const std::string text : {"lighthouse", "THE", "nowhere at all"}) {
        const Figure f = time_search(issue, text, runs);
        std::printf("%-22s %8zu %8ld %6.2fms %6.2fms %6.2fms\n", ("\"" + text + "\"").c_str(),
                    f.hits, f.reads, f.median_ms, f.min_ms, f.max_ms);
    }
    for (const std::string text : {"lighthouse", "THE"}) {
        const double ms = reader_ms(issue, text, runs);
        if (ms < 0) {
            std::fprintf(stderr, "search_issue: the reader did not show its results\n");
            fs::remove_all(issue);
            return 1;
        }
        std::printf("reader, Enter to results screen settled, \"%s\": %.2f ms (median)\n",
                    text.c_str(), ms);
    }
    fs::remove_all(issue);
    return 0;
}
