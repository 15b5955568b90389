// A program run to its end by a test: started through the project's one process start, its
// standard output and error read as they come, and ended (SIGTERM, then SIGKILL) if it is not
// done within a time limit, so that a test never hangs on it.
#pragma once

#include <chrono>
#include <string>

#include "base/process.hpp"

namespace kelprs::test {

struct ProgramRun {
    int status = -1;  // as the shell gives it: the exit status, or 128 + the ending signal
    int signal = 0;   // the signal that ended it, 0 when it exited
    bool timed_out = false;
    long peak_kib = 0;  // its peak resident memory
    std::string out, err;
};

// Runs `request` (its standard output and error are replaced by pipes read here) for at most
// `limit`. Throws std::runtime_error when the program cannot be started.
ProgramRun run_program(SpawnRequest request,
                       std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace kelprs::test
