// A stand-in companion program that tells the name it was started under: it appends
// "<argv[0]>: <names in the current folder>" to the file named by KELPRS_PROBE_LOG. (A shell
// script cannot tell: the kernel hands its interpreter the file's path instead.)
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int /*argc*/, char** argv) {
    const char* log = std::getenv("KELPRS_PROBE_LOG");
    if (log == nullptr) return 2;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string line = std::string(argv[0]) + ":";
    for (const auto& name : names) line += " " + name;
    std::ofstream(log, std::ios::app) << line << '\n';
    return 0;
}
