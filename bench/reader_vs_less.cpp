// Drives the reader and `less` in an 80x25 pseudo-terminal on the same 100-line article and
// prints, as medians over repeated runs, the bytes each writes for the first screen and for
// one Down, Up, PgDn and PgUp, key-to-screen times, start-up time and peak memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/cp437.hpp"
#include "harness/pty_terminal.hpp"
#include "kelissue/issue_writer.hpp"

namespace fs = std::filesystem;
using kelprs::test::Key;
using kelprs::test::PtyOptions;
using kelprs::test::PtyTerminal;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kArticleLines = 100;
constexpr auto kQuiet = 120ms;
constexpr int kRepeats = 5;

std::vector<std::string> article_lines() {
    std::ifstream in(SAMPLE_ARTICLE);
    std::vector<std::string> lines;
    std::string line;
    while (static_cast<int>(lines.size()) < kArticleLines && std::getline(in, line))
        lines.push_back(line);
    while (static_cast<int>(lines.size()) < kArticleLines) lines.push_back("");
    return lines;
}

// Reads output until `text` (if any) is on the screen and the program has then been quiet for
// kQuiet; returns the time from `since` to the last byte received (zero when nothing came).
double settle_ms(PtyTerminal& t, Clock::time_point since, std::string_view text = {}) {
    Clock::time_point last = since;
    auto quiet_until = Clock::now() + kQuiet;
    auto give_up = Clock::now() + 10s;
    while (Clock::now() < give_up) {
        if (t.pump(2ms) > 0) {
            last = Clock::now();
            quiet_until = last + kQuiet;
        }
        if (Clock::now() >= quiet_until && (text.empty() || t.contains(text))) break;
    }
    return std::chrono::duration<double, std::milli>(last - since).count();
}

long peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (in >> word)
        if (word == "VmHWM:") {
            long kib = 0;
            in >> kib;
            return kib;
        }
    return 0;
}

using Figures = std::map<std::string, std::vector<double>>;

// One measured key: its bytes and its time to a settled screen.
void measure_key(PtyTerminal& t, Figures& f, const std::string& name, const std::string& bytes) {
    t.mark();
    auto start = Clock::now();
    t.write(bytes);
    double ms = settle_ms(t, start);
    f[name + " bytes"].push_back(static_cast<double>(t.bytes_since_mark()));
    f[name + " ms"].push_back(ms);
}

// Down and Up, then PgDn and PgUp, several times over: each press is one sample.
void measure_keys(PtyTerminal& t, Figures& f) {
    for (int i = 0; i < kRepeats; ++i) {
        measure_key(t, f, "Down", t.key_bytes(Key::Down));
        measure_key(t, f, "Up", t.key_bytes(Key::Up));
    }
    for (int i = 0; i < kRepeats; ++i) {
        measure_key(t, f, "PgDn", t.key_bytes(Key::PgDn));
        measure_key(t, f, "PgUp", t.key_bytes(Key::PgUp));
    }
}

Figures run_reader(const fs::path& dir) {
    Figures f;
    PtyOptions o;
    o.argv = {KELPRS_EXE};
    o.cwd = dir;
    PtyTerminal t(o);
    t.wait_for_text("Use Special Font");
    t.press(Key::Enter);
    t.wait_for_text("Reading [Y]");
    t.press(Key::Enter);
    t.wait_for_text("VGA [Y]");
    auto start = Clock::now();
    t.type("n");
    f["start ms"].push_back(settle_ms(t, start, "Bench Section"));
    t.press(Key::Enter);
    settle_ms(t, Clock::now());
    t.mark();
    t.press(Key::Enter);
    settle_ms(t, Clock::now());
    f["first screen bytes"].push_back(static_cast<double>(t.bytes_since_mark()));
    measure_keys(t, f);
    f["peak KiB"].push_back(static_cast<double>(peak_rss_kib(t.pid())));
    measure_key(t, f, "Esc", "\x1b");
    t.write("\x1b");
    settle_ms(t, Clock::now());
    t.write("\x1b");
    t.wait_exit(5s);
    return f;
}

Figures run_less(const fs::path& file) {
    Figures f;
    PtyOptions o;
    o.argv = {"less", file.string()};
    o.env["LESS"] = std::nullopt;
    o.env["LESSHISTFILE"] = "-";
    o.env["LESSOPEN"] = std::nullopt;
    auto start = Clock::now();
    PtyTerminal t(o);
    f["start ms"].push_back(settle_ms(t, start, "PAINTING WITH BLOCKS"));
    f["first screen bytes"].push_back(static_cast<double>(t.bytes_received()));
    measure_keys(t, f);
    f["peak KiB"].push_back(static_cast<double>(peak_rss_kib(t.pid())));
    measure_key(t, f, "Esc", "q");  // leaving less
    t.wait_exit(5s);
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    fs::path dir = fs::temp_directory_path() / ("kelprs-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::vector<std::string> lines = article_lines();
    kelissue::Section section{"Bench Section", {}};
    kelissue::Article article{"Painting with Blocks", "Brassfinch", {}};
    std::string text_file;
    for (const auto& line : lines) {
        article.lines.push_back(kelprs::utf8_to_cp437(line).bytes);
        text_file += line + "\n";
    }
    section.articles.push_back(article);
    std::vector<kelissue::Section> sections{section};
    kelissue::write_issue(dir, kelissue::layout_issue(sections));
    kelissue::write_file(dir / "article.txt", text_file);

    std::map<std::string, std::vector<double>> reader, less;
    for (int i = 0; i < runs; ++i) {
        for (auto& [k, v] : run_reader(dir)) reader[k].insert(reader[k].end(), v.begin(), v.end());
        for (auto& [k, v] : run_less(dir / "article.txt"))
            less[k].insert(less[k].end(), v.begin(), v.end());
    }
    fs::remove_all(dir);

    // The least any program can send for a one-line scroll of rows 4-25: delete row 4
    // ("\e[4H\e[M", 7 bytes), go to row 25 ("\e[25H", 5 bytes) and write the new line's text.
    std::size_t new_line = lines[22].size();
    double minimum = 12.0 + static_cast<double>(new_line);

    std::printf("kelprs vs less, 80x25 xterm-256color, %d-line article, medians of %d runs\n",
                kArticleLines, runs);
    std::printf("%-22s %12s %12s %8s\n", "figure", "kelprs", "less", "ratio");
    std::printf("(times are medians of %d key presses per run)\n", kRepeats);
    const char* order[] = {"first screen bytes", "Down bytes", "Up bytes", "PgDn bytes",
                           "PgUp bytes",         "Down ms",    "PgDn ms",  "Esc ms",
                           "start ms",           "peak KiB"};
    for (const char* name : order) {
        double r = median(reader[name]), l = median(less[name]);
        std::printf("%-22s %12.2f %12.2f %8.2f\n", name, r, l, l > 0 ? r / l : 0.0);
    }
    std::printf("%-22s %12.1f  (12 bytes of control + %zu of text)\n", "one-line scroll minimum",
                minimum, new_line);
    std::printf(
        "Esc for less is its quit key q; start for the reader counts from the last\n"
        "dialogue answer to the settled section menu, for less from its start.\n");
    return 0;
}
