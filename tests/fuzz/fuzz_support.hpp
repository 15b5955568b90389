// What the fuzz targets share: the checks of a target beside the sanitizers; and for the two that
// read issue files, one input split into a section table, an article file and a key sequence,
// written as KELPRS.TBL and KELPRS.DAT into a scratch folder that is the process's current folder
// for its whole run.
//
// Input layout: two little-endian 16-bit lengths (table, keys), then the table bytes, then the
// key bytes; everything after them is the article file. Lengths longer than what follows are cut.
// A table length of 0xFFFF leaves KELPRS.TBL out (and the table empty); a key length of 0xFFFF
// leaves KELPRS.DAT out (and the keys run to the end).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/little_endian.hpp"
#include "base/utf8.hpp"

namespace kelprs::fuzz {

// A check of the target: a failed one names the target and what did not hold, and ends the run
// as a finding.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::abort();
}

// Whether a terminal shows the text as it stands: UTF-8 whose only control is the line feed (no
// other C0 control, no DEL, no C1 control, no malformed byte).
inline bool shows_as_text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char c = decode_utf8_at(text, at);
        if (!c.valid || (c.cp < 0x20 && c.cp != '\n') || (c.cp >= 0x7F && c.cp < 0xA0))
            return false;
        at += c.length;
    }
    return true;
}

inline constexpr std::size_t kMissing = 0xFFFF;

struct FuzzInput {
    std::string_view table, keys, text;
    bool has_table = true, has_text = true;
};

inline FuzzInput split_input(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    auto take_length = [&all]() -> std::size_t {
        if (all.size() < 2) {
            all = {};
            return 0;
        }
        const std::size_t n = le16(all, 0);
        all.remove_prefix(2);
        return n;
    };
    std::size_t table_length = take_length();
    const std::size_t keys_length = take_length();
    FuzzInput in;
    in.has_table = table_length != kMissing;
    in.has_text = keys_length != kMissing;
    if (!in.has_table) table_length = 0;
    in.table = all.substr(0, table_length);
    all.remove_prefix(in.table.size());
    in.keys = in.has_text ? all.substr(0, keys_length) : all;
    all.remove_prefix(in.keys.size());
    in.text = all;
    return in;
}

// Replaces a file with the bytes; a failure ends the run, since every later result would lie.
inline void put_file(const char* name, std::string_view bytes) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (fd >= 0) ::close(fd);
    if (!ok) {
        std::perror(name);
        std::abort();
    }
}

inline void write_issue(const FuzzInput& in) {
    if (in.has_table)
        put_file("KELPRS.TBL", in.table);
    else
        ::unlink("KELPRS.TBL");
    if (in.has_text)
        put_file("KELPRS.DAT", in.text);
    else
        ::unlink("KELPRS.DAT");
}

// A scratch folder holding the issue folder, made the current folder, and an empty folder that
// PATH names, so that no program outside it can be started (printing finds no spooler). It is
// made in KELPRS_FUZZ_SCRATCH when that is set (run_fuzz.sh sets it and removes the folder at
// the end, since libFuzzer ends the process without running exit handlers), else in /dev/shm or
// the temporary folder.
inline const std::filesystem::path& enter_scratch_folder() {
    static const std::filesystem::path root = [] {
        namespace fs = std::filesystem;
        std::error_code ec;
        const char* given = std::getenv("KELPRS_FUZZ_SCRATCH");
        const fs::path base = given && *given                    ? fs::path(given)
                              : fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm")
                                                                 : fs::temp_directory_path();
        std::string pattern = (base / "kelprs-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        const fs::path made = pattern;
        fs::create_directory(made / "issue");
        fs::create_directory(made / "empty");
        fs::current_path(made / "issue");
        ::setenv("PATH", (made / "empty").c_str(), 1);
        return made;
    }();
    return root;
}

}  // namespace kelprs::fuzz
