// The machine's processes as /proc lists them, for the tests and benchmarks that look for the
// processes a program left behind or measure them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelprs::test {

struct ProcessEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    char state = '?';  // R, S, D, Z (ended, not yet reaped), X (dead), ...
    std::string comm;  // its name, as the kernel keeps it (at most 15 bytes)
    // Ended: it runs nothing and holds nothing but its exit status.
    bool ended() const { return state == 'Z' || state == 'X'; }
};

// Every process of the machine, from /proc/PID/stat; one that ends while it is read is left out.
std::vector<ProcessEntry> process_table();

}  // namespace kelprs::test
