// Reading a whole file into bytes, and the rules a caller may set: what each refusal is called,
// that a named pipe is refused without waiting for a writer, and that a file whose length its
// examination does not tell (/proc, a device) is read to its end or refused at the limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "base/posix_fd.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using kelprs::FileBytes;
using kelprs::read_whole_file;
using kelprs::ReadFailure;
using kelprs::ReadRules;

class WholeFile : public ::testing::Test {
  protected:
    std::string put(const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = (dir_ / name).string();
        kelprs::UniqueFd fd(::creat(path.c_str(), 0644));
        EXPECT_TRUE(kelprs::write_all(fd.get(), bytes.data(), bytes.size()));
        return path;
    }
    kelprs::test::TempDir dir_{"kelprs-whole-file"};
};

TEST_F(WholeFile, ReadsEveryByteOfFilesLongAndShort) {
    std::vector<std::uint8_t> long_file(200000);
    for (std::size_t i = 0; i < long_file.size(); ++i)
        long_file[i] = static_cast<std::uint8_t>(i * 7);
    for (const auto& bytes :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{0x00, 0xFF}, long_file}) {
        const FileBytes got = read_whole_file(put("file", bytes).c_str());
        ASSERT_TRUE(got);
        EXPECT_EQ(got.bytes, bytes);
    }
    // A length of 0 on examination, but text to its end.
    const FileBytes status = read_whole_file("/proc/self/status", {.regular_only = true});
    ASSERT_TRUE(status);
    EXPECT_NE(std::string(status.bytes.begin(), status.bytes.end()).find("Pid:"),
              std::string::npos);
}

TEST_F(WholeFile, NamesWhatStoodInTheWay) {
    const std::string file = put("file", std::vector<std::uint8_t>(1000, 'x'));
    const std::string link = (dir_ / "link").string();
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    const std::string fifo = (dir_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_.path().string();

    struct Case {
        const char* name;
        std::string path;
        ReadRules rules;
        ReadFailure failure;
        int error;
    };
    const std::vector<Case> cases = {
        {"missing", (dir_ / "none").string(), {}, ReadFailure::open, ENOENT},
        {"folder", folder, {}, ReadFailure::read, EISDIR},
        {"folder, regular files only", folder, {.regular_only = true}, ReadFailure::not_regular, 0},
        {"named pipe, regular files only",
         fifo,
         {.regular_only = true},
         ReadFailure::not_regular,
         0},
        {"link, not followed", link, {.no_follow = true}, ReadFailure::open, ELOOP},
        {"link, followed", link, {}, ReadFailure::none, 0},
        {"own file", file, {.own_only = true}, ReadFailure::none, 0},
        {"at the limit", file, {.max_size = 1000}, ReadFailure::none, 0},
        {"over the limit", file, {.max_size = 999}, ReadFailure::too_large, 0},
        {"endless device", "/dev/zero", {.max_size = 100000}, ReadFailure::too_large, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileBytes got = read_whole_file(c.path.c_str(), c.rules);
        EXPECT_EQ(got.failure, c.failure);
        EXPECT_EQ(got.error, c.error);
        EXPECT_TRUE(got || got.bytes.empty()) << "bytes of a refused file";
    }
}

}  // namespace
