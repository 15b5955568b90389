// Files and folders put in place in one step: the old one whole or the new one whole, nothing
// written through a link or into another name of the old file, the umask respected, no
// temporary left behind whatever happens, and a swapped-out folder removed only as asked.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/atomic_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kelprs::AtomicFile;
using kelprs::NewFolder;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// Sets the umask for a test and puts the earlier one back.
class Umask {
  public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

class AtomicFiles : public ::testing::Test {
  protected:
    kelprs::test::TempDir dir_{"kelprs-atomic"};
    kelprs::test::TempDir outside_{"kelprs-atomic-outside"};
};

TEST_F(AtomicFiles, ReplacesTheNameNeverWhatItLeadsTo) {
    // A symbolic link at the name, and a second name (a hard link) of the old file: both keep
    // what they had, only the name gets the new bytes.
    put(outside_ / "target", "outside");
    fs::create_symlink(outside_ / "target", dir_ / "linked");
    put(dir_ / "old", "old bytes");
    fs::create_hard_link(dir_ / "old", dir_ / "other-name");

    kelprs::replace_file(dir_ / "linked", "new bytes");
    kelprs::replace_file(dir_ / "old", "new bytes");
    EXPECT_EQ(contents(outside_ / "target"), "outside");
    EXPECT_FALSE(fs::is_symlink(dir_ / "linked"));
    EXPECT_EQ(contents(dir_ / "linked"), "new bytes");
    EXPECT_EQ(contents(dir_ / "old"), "new bytes");
    EXPECT_EQ(contents(dir_ / "other-name"), "old bytes");
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"linked", "old", "other-name"}));
}

// A second name put in place: the very file (no copy), over whatever was there (a link there is
// replaced, not followed), also where it already was that file, without a temporary left; false
// and nothing changed where the system will not link across file systems.
TEST_F(AtomicFiles, LinksASecondNameIntoPlace) {
    put(outside_ / "program", "the program");
    put(outside_ / "target", "outside");
    fs::create_symlink(outside_ / "target", dir_ / "linked");
    put(dir_ / "older", "an older program");
    for (const char* name : {"new", "linked", "older", "older"})
        ASSERT_TRUE(kelprs::link_into_place(outside_ / "program", dir_ / name)) << name;
    for (const char* name : {"new", "linked", "older"})
        EXPECT_TRUE(fs::equivalent(dir_ / name, outside_ / "program")) << name;
    EXPECT_EQ(contents(outside_ / "target"), "outside");
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"linked", "new", "older"}));

    // /dev/shm is a file system of its own in memory where there is one.
    struct stat here {
    }, shm{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
        shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const kelprs::test::TempDir elsewhere("/dev/shm/kelprs-atomic");
    EXPECT_FALSE(kelprs::link_into_place(outside_ / "program", elsewhere / "program"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(AtomicFiles, NewFilesTakeTheModeLessTheUmask) {
    const Umask mask(027);
    kelprs::replace_file(dir_ / "plain", "x");
    kelprs::replace_file(dir_ / "program", "x", 0755);
    const kelprs::UniqueFd dir(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY));
    kelprs::replace_file_at(dir.get(), "private", "x", 0600);
    EXPECT_EQ(mode_of(dir_ / "plain"), 0640u);
    EXPECT_EQ(mode_of(dir_ / "program"), 0750u);
    EXPECT_EQ(mode_of(dir_ / "private"), 0600u);
    const NewFolder folder(dir_ / "site");
    EXPECT_EQ(mode_of(folder.path()), 0750u);
}

TEST_F(AtomicFiles, LeavesTheOldFileAndNoTemporaryWhenItCannotFinish) {
    put(dir_ / "kept", "old");
    {
        AtomicFile abandoned(dir_ / "kept");
        abandoned.write("half of the new");
    }  // never committed
    EXPECT_EQ(contents(dir_ / "kept"), "old");

    // A folder stands at the name: the rename into place fails, and says which file.
    fs::create_directories(dir_ / "folder" / "inside");
    try {
        kelprs::replace_file(dir_ / "folder", "bytes");
        ADD_FAILURE() << "a folder was replaced by a file";
    } catch (const std::system_error& e) {
        EXPECT_NE(
            std::string(e.what()).find((dir_ / "folder").string() + ": cannot rename into place"),
            std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "inside"));
    EXPECT_THROW(kelprs::replace_file(dir_ / "missing-folder" / "file", "x"), std::system_error);
    EXPECT_THROW(kelprs::replace_file_at(AT_FDCWD, "a/b", "x"), std::invalid_argument);
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"folder", "kept"}));
}

TEST_F(AtomicFiles, SeveralFilesFlushedFirstThenPutInPlaceOneAfterAnother) {
    put(dir_ / "a", "old a");
    AtomicFile a(dir_ / "a"), b(dir_ / "b");
    a.write("new ");
    a.write("a");
    b.write("new b");
    a.sync();
    b.sync();
    EXPECT_EQ(contents(dir_ / "a"), "old a");  // nothing shows before its commit
    a.commit();
    b.commit();
    EXPECT_EQ(contents(dir_ / "a"), "new a");
    EXPECT_EQ(contents(dir_ / "b"), "new b");
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(AtomicFiles, FoldersBelowAreOpenedWithoutFollowingLinks) {
    fs::create_directories(outside_ / "elsewhere");
    fs::create_directory_symlink(outside_ / "elsewhere", dir_ / "link");
    const kelprs::UniqueFd dir(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY));
    for (const char* relative : {"link", "link/below"}) {
        try {
            kelprs::open_folder_at(dir.get(), relative, true);
            ADD_FAILURE() << relative << " was followed";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), ENOTDIR) << relative;
            EXPECT_NE(std::string(e.what()).find("link: cannot open the folder"),
                      std::string::npos);
        }
    }
    EXPECT_TRUE(fs::is_empty(outside_ / "elsewhere"));
    const kelprs::UniqueFd made = kelprs::open_folder_at(dir.get(), "one/two", true);
    EXPECT_TRUE(made);
    EXPECT_TRUE(fs::is_directory(dir_ / "one" / "two"));
    EXPECT_THROW(kelprs::open_folder_at(dir.get(), "one/../..", false), std::invalid_argument);
}

class FolderSwap : public AtomicFiles {
  protected:
    // A new folder holding `text` in "page", committed at `final` with `marker`.
    void publish(const fs::path& final, const std::string& text, std::string_view marker = {}) {
        NewFolder folder(final);
        folder.make_folder("fonts");
        folder.write_file("fonts/font", "font");
        folder.write_file("page", text);
        folder.write_file(".mark", "");
        folder.commit(marker);
    }
};

TEST_F(FolderSwap, PutsAFolderInPlaceAndSwapsOutTheOldOneWhole) {
    publish(dir_ / "site", "first");
    EXPECT_EQ(contents(dir_ / "site" / "page"), "first");
    EXPECT_EQ(contents(dir_ / "site" / "fonts" / "font"), "font");
    // The old folder goes with everything in it, but a link inside it is removed as a link.
    put(outside_ / "keep", "kept");
    fs::create_symlink(outside_.path(), dir_ / "site" / "fonts" / "link-out");
    publish(dir_ / "site", "second");
    EXPECT_EQ(contents(dir_ / "site" / "page"), "second");
    EXPECT_FALSE(fs::exists(dir_ / "site" / "fonts" / "link-out"));
    EXPECT_EQ(contents(outside_ / "keep"), "kept");
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"site"});
}

TEST_F(FolderSwap, WithAMarkerAFolderWithoutItStaysAsItWas) {
    fs::create_directories(dir_ / "site");
    put(dir_ / "site" / "someone's", "work");
    try {
        publish(dir_ / "site", "new", ".mark");
        ADD_FAILURE() << "a folder without the marker was replaced";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
        EXPECT_NE(std::string(e.what()).find("without .mark"), std::string::npos) << e.what();
    }
    EXPECT_EQ(names_in(dir_ / "site"), std::vector<std::string>{"someone's"});
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"site"});

    publish(dir_ / "marked", "first", ".mark");  // nothing there: no marker needed
    publish(dir_ / "marked", "second", ".mark");
    EXPECT_EQ(contents(dir_ / "marked" / "page"), "second");
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"marked", "site"}));
}

TEST_F(FolderSwap, NothingButAFolderIsReplacedAndAnUncommittedFolderGoes) {
    put(dir_ / "file", "a file");
    fs::create_directory_symlink(outside_.path(), dir_ / "link");
    for (const char* name : {"file", "link"}) {
        EXPECT_THROW(publish(dir_ / name, "new"), std::system_error) << name;
    }
    EXPECT_EQ(contents(dir_ / "file"), "a file");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    {
        NewFolder abandoned(dir_ / "site");
        abandoned.write_file("page", "x");
        EXPECT_THROW(abandoned.write_file("page", "again"), std::system_error);  // no overwrite
    }
    EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"file", "link"}));
    EXPECT_TRUE(fs::is_empty(outside_.path()));
}

}  // namespace
