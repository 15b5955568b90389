// A scratch folder made the current directory for one test, with stand-in companion programs:
// small shell scripts that append one line to a log outside the folder, "<tag>$0: <listing>",
// so that a test sees which programs ran, in which order, under which name, and what the
// folder held meanwhile. Lines a test adds after it find the log in $log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/memory_backend.hpp"

namespace kelprs::test {

namespace fs = std::filesystem;

struct StandIn {
    std::string name;
    std::string tag = "";    // written in front of the log line
    std::string after = "";  // shell lines run after the log line
    fs::perms mode = fs::perms(0755);
    bool interpreter_line = true;  // "#!/bin/sh" first
};

class ScratchFolder : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kelprs-shell-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "run");
        saved_ = fs::current_path();
        fs::current_path(root_ / "run");
        backend_ = &open_memory_console();
    }

    void TearDown() override {
        console_close();
        fs::current_path(saved_);
        fs::remove_all(root_);
    }

    fs::path log_path() const { return root_ / "log"; }

    std::string script_text(const StandIn& s) const {
        std::string text = s.interpreter_line ? "#!/bin/sh\n" : "";
        text += "log='" + log_path().string() + "'\n";
        text += "echo \"" + s.tag + "$0:\" * >> \"$log\"\n" + s.after + "\n";
        return text;
    }

    void install(const StandIn& s, const fs::path& folder = ".") const {
        std::ofstream(folder / s.name) << script_text(s);
        fs::permissions(folder / s.name, s.mode);
    }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::ifstream in(log_path());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The names in the current folder, sorted, separated by blanks.
    static std::string listing() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("."))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
        return out;
    }

    static std::string contents(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path root_, saved_;
    MemoryBackend* backend_ = nullptr;
};

}  // namespace kelprs::test
