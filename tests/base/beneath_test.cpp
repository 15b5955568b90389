// Opening beneath a folder, through the kernel's openat2 and through the walk that stands in for
// it: every way out of the folder ("..", absolute names, links absolute or relative, a linked
// folder) is refused with EXDEV, while links that stay inside are followed to the right file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/beneath.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using kelprs::UniqueFd;

// One row of the table that check runs: a path to open beneath the issue folder with the given
// flags, and either the file it must land on or the errno it must fail with. A null opens selects
// the failure branch.
struct Case {
    const char* path;
    int flags;
    const char* opens;  // the file (relative to the folder) that must be opened, or nullptr
    // Read only when opens is nullptr; the rows that must open something carry 0 here.
    int error;          // the errno when nothing may be opened
};

// Builds issue/ holding file and sub/deeper, with outside and elsewhere/x next to it. Every
// escaping link therefore has a real target that would open if it were followed, so a refusal
// cannot come from a missing file.
class Beneath : public ::testing::Test {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(tmp_ / "issue" / "sub");
        fs::create_directories(tmp_ / "elsewhere");
        for (const char* name : {"issue/file", "issue/sub/deeper", "outside", "elsewhere/x"}) {
            UniqueFd fd(::creat((tmp_ / name).c_str(), 0644));
            ASSERT_TRUE(fd);
        }
        // Each target text is stored exactly as written and resolved from the link's own folder.
        // For example, sub/up holds "../file", which resolves from sub to issue/file and so stays
        // inside.
        const auto link = [this](const std::string& target, const char* name) {
            ASSERT_EQ(::symlink(target.c_str(), (tmp_ / "issue" / name).c_str()), 0) << name;
        };
        link("sub/deeper", "in");
        link("sub", "folder_in");
        link("../file", "sub/up");
        link("../outside", "out");
        link((tmp_ / "outside").string(), "absolute");
        link("../elsewhere", "folder_out");
        link("../../outside", "sub/up_and_out");
        // The first "sub/.." step stays inside the folder, but the second ".." leaves issue, so
        // the link as a whole must be refused.
        link("sub/../../outside", "out_through_sub");
        // A link to itself and a link to a name that does not exist give the ELOOP and ENOENT
        // rows.
        link("loop", "loop");
        link("nothing", "dangling");
        // O_PATH is enough here: the folder is only a starting point for the opens and is never
        // read itself.
        dir_ = UniqueFd(::open((tmp_ / "issue").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir_);
    }

    // Whether `fd` is the file `name` under the issue folder.
    bool same_file(int fd, const char* name) {
        struct stat a {
        }, b{};
        // Device and inode are compared rather than names, so an open that arrives through a link
        // still matches its real target.
        return ::fstat(fd, &a) == 0 && ::stat((tmp_ / "issue" / name).c_str(), &b) == 0 &&
               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // The same table goes through whichever opener is passed in, holding the openat2 route and the
    // walk to identical answers; how labels each failure.
    void check(UniqueFd (*open)(int, const char*, int, mode_t), const char* how) {
        const Case cases[] = {
            {"file", O_RDONLY, "file", 0},
            {"sub/deeper", O_RDONLY, "sub/deeper", 0},
            {"sub/../file", O_RDONLY, "file", 0},
            {"./sub//deeper", O_RDONLY, "sub/deeper", 0},
            {".", O_RDONLY | O_DIRECTORY, ".", 0},
            {"in", O_RDONLY, "sub/deeper", 0},
            {"folder_in/deeper", O_RDONLY, "sub/deeper", 0},
            {"sub/up", O_RDONLY, "file", 0},
            {"folder_in/", O_RDONLY, "sub", 0},
            {"..", O_RDONLY | O_DIRECTORY, nullptr, EXDEV},
            {"../outside", O_RDONLY, nullptr, EXDEV},
            {"sub/../../outside", O_RDONLY, nullptr, EXDEV},
            {"/etc/passwd", O_RDONLY, nullptr, EXDEV},
            {"out", O_RDONLY, nullptr, EXDEV},
            {"absolute", O_RDONLY, nullptr, EXDEV},
            {"folder_out/x", O_RDONLY, nullptr, EXDEV},
            {"folder_out", O_RDONLY | O_DIRECTORY, nullptr, EXDEV},
            {"sub/up_and_out", O_RDONLY, nullptr, EXDEV},
            {"out_through_sub", O_RDONLY, nullptr, EXDEV},
            {"in", O_RDONLY | O_NOFOLLOW, nullptr, ELOOP},
            {"loop", O_RDONLY, nullptr, ELOOP},
            {"missing", O_RDONLY, nullptr, ENOENT},
            {"dangling", O_RDONLY, nullptr, ENOENT},
            {"file/x", O_RDONLY, nullptr, ENOTDIR},
            {"sub", O_RDONLY | O_DIRECTORY, "sub", 0},
        };
        for (const Case& c : cases) {
            // Cleared so that a failure row checks the errno this open left, not one left by an
            // earlier case.
            errno = 0;
            const UniqueFd fd = open(dir_.get(), c.path, c.flags, 0);
            if (c.opens) {
                EXPECT_TRUE(fd && same_file(fd.get(), c.opens)) << how << ": " << c.path;
            } else {
                EXPECT_FALSE(fd) << how << ": " << c.path;
                EXPECT_EQ(errno, c.error) << how << ": " << c.path;
            }
        }
        // A file made by the open itself, beneath the folder only.
        const UniqueFd made = open(dir_.get(), "sub/made", O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_TRUE(made && same_file(made.get(), "sub/made")) << how;
        struct stat st {};
        ASSERT_EQ(::stat((tmp_ / "issue/sub/made").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::filesystem::remove(tmp_ / "issue/sub/made");
        // A creating open that climbs out with ".." must fail, and no file may appear one level
        // up; the next line checks that.
        EXPECT_FALSE(open(dir_.get(), "../made", O_WRONLY | O_CREAT, 0600)) << how;
        EXPECT_FALSE(std::filesystem::exists(tmp_ / "made")) << how;
    }

    kelprs::test::TempDir tmp_{"kelprs-beneath"};
    UniqueFd dir_;
};

TEST_F(Beneath, TheKernelsWayStaysInsideTheFolder) {
    check(kelprs::open_beneath, "openat2");
}

TEST_F(Beneath, TheWalkStaysInsideTheFolderAsTheKernelDoes) {
    check(kelprs::open_beneath_by_walking, "walk");
}

TEST_F(Beneath, WholeFilesAreReadOnlyFromInside) {
    {
        // The bytes are put in with a plain open, so the read through the inside link can be
        // compared with known text.
        UniqueFd fd(::open((tmp_ / "issue/file").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        ASSERT_TRUE(kelprs::write_all(fd.get(), "inside", 6));
    }
    const kelprs::FileBytes in = kelprs::read_whole_file_beneath(dir_.get(), "sub/up");
    ASSERT_TRUE(in);
    EXPECT_EQ(std::string(in.bytes.begin(), in.bytes.end()), "inside");
    // out points one level up, so the read stops at the open step and reports EXDEV, as the opens
    // in check do.
    const kelprs::FileBytes out = kelprs::read_whole_file_beneath(dir_.get(), "out");
    EXPECT_EQ(out.failure, kelprs::ReadFailure::open);
    EXPECT_EQ(out.error, EXDEV);
}

}  // namespace
