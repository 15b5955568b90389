// Temporary folders and running a program with its output captured, for the issue tests.
#pragma once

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
};

// Runs a program with arguments in a working folder; standard output and error are captured.
inline RunResult run(const std::string& program, const std::vector<std::string>& args,
                     const fs::path& cwd) {
    kelprs::SpawnRequest request;
    request.argv = {program};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = cwd;
    const kelprs::test::ProgramRun ran = kelprs::test::run_program(request);
    return {ran.status, ran.out, ran.err};
}

}  // namespace issue_test
