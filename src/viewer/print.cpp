// Printing an article: the heading and the lines as a plain byte stream, handed to the system's
// print spooler as a raw job. A job that does not reach the spooler (no spooler client, no
// scheduler, no printer) is told on the prompt row of the viewer, since a failed print would
// otherwise look just like one that worked. A reader over SSH prints only when told to
// (--print): the spooler is the server's, not the reader's.
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/cp437.hpp"
#include "base/posix_fd.hpp"
#include "base/process.hpp"
#include "src/command_line.hpp"
#include "src/issue/issue.hpp"
#include "src/search/search.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {
namespace {

// The bytes of one printout: "<title> by <author>", 10 13 10 13, then each line and 10 13.
std::string printout_bytes(int article) {
    std::string out;
    out += field_text(tmp1.title[static_cast<std::size_t>(article - 1)]);
    out += " by ";
    out += field_text(tmp1.author[static_cast<std::size_t>(article - 1)]);
    out += "\n\r\n\r";
    int n = article_lines_held(tmp1, article);
    for (int i = 0; i < n; ++i) {
        out += line_text(data1[static_cast<std::size_t>(i)]);
        out += "\n\r";
    }
    return out;
}

// How long the spooler's client may take for one job before it is ended: a spooler that hangs
// must not hang the reader, nor keep a reader alive whose terminal is gone.
constexpr std::chrono::seconds kSpoolerTime{10};
// The most of the client's own words that are read for the notice (one row shows them).
constexpr std::size_t kClientWordsMax = 4096;

// How one spooler client took the job.
struct Spooled {
    bool started = false;
    std::string failure;  // empty: the client took the job
};

// The first line the client wrote, as code page 437 for the screen: its characters without a
// glyph of the code page become '?' and control characters blanks, so that nothing the client
// says can act on the screen.
std::string first_line_of(int fd) {
    std::string text(kClientWordsMax, '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    const std::size_t end = text.find_first_of("\r\n", begin);
    std::string line = utf8_to_cp437(std::string_view(text).substr(begin, end - begin)).bytes;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    return line;
}

// Starts the spooler client with the job as its standard input and its output kept, and waits
// for it. A client that cannot be started leaves `started` false.
Spooled spool(const char* client, std::initializer_list<const char*> args, int job) {
    ::lseek(job, 0, SEEK_SET);
    const UniqueFd said(::memfd_create("kelprs-spooler-output", MFD_CLOEXEC));
    SpawnRequest request;
    request.argv.emplace_back(client);
    for (const char* a : args) request.argv.emplace_back(a);
    request.descriptors = {{STDIN_FILENO, job}};
    if (said) {
        request.descriptors.emplace_back(STDOUT_FILENO, said.get());
        request.descriptors.emplace_back(STDERR_FILENO, said.get());
    } else {
        request.null_output = true;
    }
    Process spooler = Process::spawn(request);
    if (!spooler) return {};
    // An ending signal meanwhile ends the client too; it stays pending, and the reader ends at
    // its next look for a key.
    const ProcessEnd end = spooler.wait({.time_left = run_for(kSpoolerTime)});
    Spooled result{.started = true, .failure = {}};
    if (end.timed_out) {
        result.failure = std::string(client) + " did not finish in " +
                         std::to_string(kSpoolerTime.count()) + " seconds";
    } else if (end.status != 0 && end.ending_signal == 0) {
        result.failure = said ? first_line_of(said.get()) : std::string();
        if (result.failure.empty())
            result.failure =
                std::string(client) + " ended with status " + std::to_string(end.status);
    }
    return result;
}

// The job handed to lp, or to lpr where there is no lp; empty when one of them took it.
std::string send_job(int job) {
    // The user's printer is the spooler's choice: LPDEST, PRINTER or the default destination.
    Spooled spooled = spool("lp", {"-s", "-o", "raw"}, job);
    if (!spooled.started) spooled = spool("lpr", {"-o", "raw"}, job);
    if (!spooled.started) return "neither lp nor lpr is installed";
    return spooled.failure;
}

// "Printing failed: <why>" on the prompt row, cut to the row.
void print_notice(std::string_view why) {
    std::string notice = "Printing failed: " + std::string(why);
    notice.resize(std::min<std::size_t>(notice.size(), 79));
    search_notice(notice);
}

}  // namespace

bool print_out(int article) {
    if (article < 1 || article > kMaxArticles) return false;
    if (printon == 0) return false;
    // The job goes to the client as a file in memory: it reads it at its own pace, and a client
    // that stops reading cannot block the reader in a write.
    const UniqueFd job(::memfd_create("kelprs-printout", MFD_CLOEXEC));
    const std::string bytes = printout_bytes(article);
    std::string failure;
    if (!job || !write_all(job.get(), bytes.data(), bytes.size()))
        failure = std::string("the job could not be written: ") + std::strerror(errno);
    else
        failure = send_job(job.get());
    if (failure.empty()) return false;
    print_notice(failure);
    return true;
}

}  // namespace kelprs
