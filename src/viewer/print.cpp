// Printing an article: the heading and the lines as a plain byte stream, handed to the system's
// print spooler as a raw job. Nothing is shown and no result is looked at. A reader over SSH
// prints only when told to (--print): the spooler is the server's, not the reader's.
#include <sys/mman.h>
#include <unistd.h>
#include <chrono>
#include <initializer_list>
#include <string>

#include "base/posix_fd.hpp"
#include "base/process.hpp"
#include "src/command_line.hpp"
#include "src/issue/issue.hpp"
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

// Starts the spooler client with the job as its standard input and its output discarded, and
// waits for it. Returns false when the client could not be started.
bool spool(const char* client, std::initializer_list<const char*> args, int job) {
    ::lseek(job, 0, SEEK_SET);
    SpawnRequest request;
    request.argv.emplace_back(client);
    for (const char* a : args) request.argv.emplace_back(a);
    request.descriptors = {{STDIN_FILENO, job}};
    request.null_output = true;
    Process spooler = Process::spawn(request);
    if (!spooler) return false;
    // An ending signal meanwhile ends the client too; it stays pending, and the reader ends at
    // its next look for a key.
    spooler.wait({.time_left = run_for(kSpoolerTime)});
    return true;
}

}  // namespace

void print_out(int article) {
    if (article < 1 || article > kMaxArticles) return;
    if (printon == 0) return;
    // The job goes to the client as a file in memory: it reads it at its own pace, and a client
    // that stops reading cannot block the reader in a write.
    const UniqueFd job(::memfd_create("kelprs-printout", MFD_CLOEXEC));
    const std::string bytes = printout_bytes(article);
    if (!job || !write_all(job.get(), bytes.data(), bytes.size())) return;
    // The user's printer is the spooler's choice: LPDEST, PRINTER or the default destination.
    if (!spool("lp", {"-s", "-o", "raw"}, job.get())) spool("lpr", {"-o", "raw"}, job.get());
}

}  // namespace kelprs
