// Temporary folders and running a program with its output captured, for the issue tests.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/run_program.hpp"
#include "kelissue/issue_writer.hpp"
#include "tests/support/temp_dir.hpp"

namespace issue_test {

namespace fs = std::filesystem;

using kelprs::test::TempDir;

struct RunResult {
    int status = -1;  // exit status; 128 + signal number when a signal ended it
    std::string out;
    std::string err;
    long peak_kib = 0;  // the program's peak resident memory
};

// A program that hangs is ended after this long (SIGTERM, status 143), far beyond what any run
// takes on a loaded machine, instead of holding its test until CTest's timeout.
inline constexpr std::chrono::seconds kRunBound{120};

// Runs a program with arguments in a working folder; standard output and error are captured.
// The program runs in the UTF-8 locale C.UTF-8 unless `env` ("NAME=value" each) says otherwise.
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& cwd, const std::vector<std::string>& env = {}) {
    kelprs::SpawnRequest request;
    request.argv = {program};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = cwd;
    request.environment = {"LC_ALL=C.UTF-8"};
    request.environment.insert(request.environment.end(), env.begin(), env.end());
    const kelprs::test::ProgramRun ran = kelprs::test::run_program(request, kRunBound);
    return {ran.status, ran.out, ran.err, ran.peak_kib};
}

#ifdef KELISSUE_EXE
// kelissue run with arguments in a working folder.
inline RunResult kelissue(const std::vector<std::string>& args, const fs::path& cwd) {
    return run(KELISSUE_EXE, args, cwd);
}
#endif

// The lines of a program's output, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace issue_test
