#include "harness/process_table.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelprs::test {

std::vector<ProcessEntry> process_table() {
    namespace fs = std::filesystem;
    std::vector<ProcessEntry> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // The name stands in parentheses and may hold any byte, ')' too: the fields after it
        // start after the last one.
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        ProcessEntry e;
        e.pid = static_cast<pid_t>(std::stol(name));
        e.comm = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        rest >> e.state >> e.ppid;
        found.push_back(std::move(e));
    }
    return found;
}

}  // namespace kelprs::test
