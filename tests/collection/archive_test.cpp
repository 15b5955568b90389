// Issues read out of .zip archives: what is taken from an archive and under which names, and the
// damaged and hostile archives that are refused, each with its reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "base/private_folder.hpp"
#include "harness/zip_writer.hpp"
#include "src/issue/archive.hpp"

namespace kelprs {
namespace {

using test::zip_bytes;
using test::ZipEntry;

// The names the reader gave the files it took, in the order it keeps them, which is the order the
// expectations below check.
std::vector<std::string> names_of(const ArchiveIssue& issue) {
    std::vector<std::string> names;
    for (const ArchiveFile& f : issue.files) names.push_back(f.name);
    return names;
}

TEST(Archive, TakesTheIssueFilesAndThePicturesUnderTheirOwnNames) {
    // In one folder, names in any case, pictures named as their maker liked, other files beside.
    const std::string zip = zip_bytes({{"tide13/", "", ZipEntry::Kind::folder},
                                       {"tide13/kelprs.tbl", "table"},
                                       {"tide13/KELPRS.DAT", "text"},
                                       {"tide13/Kelprs.Idn", "identity"},
                                       {"tide13/README.TXT", "read me"},
                                       {"tide13/FST.BIN", "a DOS program"},
                                       {"tide13/GAL02/zebra.PNG", "z"},
                                       {"tide13/gal02/aardvark.png", "a"},
                                       {"tide13/gal02/notes.txt", "n"}});
    const ArchiveIssue issue = read_issue_archive(zip);
    ASSERT_TRUE(issue.ok()) << issue.problem;
    // Expected: the issue files are upper-cased, the "tide13/" folder is dropped, README.TXT,
    // FST.BIN and notes.txt are left out, and pictures from GAL02/ and gal02/ merge into one
    // lower-case folder and are numbered from 01.
    EXPECT_EQ(names_of(issue), (std::vector<std::string>{"KELPRS.TBL", "KELPRS.DAT", "KELPRS.IDN",
                                                         "gal02/01.png", "gal02/02.png"}));
    // file() returns a pointer to the contents; dereferencing it assumes the name was found, which
    // the names check above has just shown.
    EXPECT_EQ(*issue.file("KELPRS.TBL"), "table");
    // aardvark.png sorts before zebra.PNG, so it is numbered 01 even though it comes second in the
    // archive.
    EXPECT_EQ(*issue.file("gal02/01.png"), "a");  // the show goes by name: aardvark first
    EXPECT_EQ(*issue.file("gal02/02.png"), "z");

    // Only the identity, for a shelf.
    const ArchiveIssue identity = read_issue_archive(zip, ArchivePart::identity);
    // With ArchivePart::identity only KELPRS.IDN is taken, so a shelf can read each issue's header
    // without unpacking the rest.
    ASSERT_TRUE(identity.ok()) << identity.problem;
    EXPECT_EQ(names_of(identity), std::vector<std::string>{"KELPRS.IDN"});
}

// The entries are made when the test runs: the large ones take a moment to pack.
struct Hostile {
    // Used both as the test suffix and by PrintTo, so it must stay a valid test name: letters and
    // digits only.
    const char* name;
    // A factory rather than a list, so the multi-megabyte entries exist only while their own case
    // runs.
    std::function<std::vector<ZipEntry>()> entries;
    // The exact message read_issue_archive must set; it is compared whole, reason included.
    std::string problem;
    friend void PrintTo(const Hostile& h, std::ostream* os) { *os << h.name; }
};

// Most hostile cases need a KELPRS.TBL so that the archive would otherwise count as an issue; the
// table goes first, which fixes the order of names in duplicate messages.
std::vector<ZipEntry> with_table(std::vector<ZipEntry> entries) {
    entries.insert(entries.begin(), ZipEntry{"KELPRS.TBL", "table"});
    return entries;
}

// Names run from gal01/100.png upward, so every number has three digits and sorts by name as it
// does by value.
std::vector<ZipEntry> pictures(int count, std::size_t size) {
    std::vector<ZipEntry> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"gal01/" + std::to_string(100 + i) + ".png", std::string(size, '\0')});
    return with_table(out);
}

const std::string kClimbs =
    " climbs out of the archive with \"..\"; an issue's files lie inside it";
const std::string kLink = " is a link; an issue is made of plain files";

const Hostile kHostile[] = {
    {"ClimbsOut",
     [] {
         return with_table({{"../KELPRS.DAT", "x"}});
     },
     "the entry '../KELPRS.DAT'" + kClimbs},
    {"ClimbsOutOfAFolderUnderAnyName",
     [] {
         return with_table({{"issue/../../home/x.txt", "x"}});
     },
     "the entry 'issue/../../home/x.txt'" + kClimbs},
    {"Absolute",
     [] {
         return with_table({{"/etc/cron.d/x", "x"}});
     },
     "the entry '/etc/cron.d/x' has an absolute path; an issue's files lie inside the archive"},
    {"LinkToAnIssueFile",
     [] {
         return with_table({{"KELPRS.DAT", "", ZipEntry::Kind::symlink, "/etc/passwd"}});
     },
     "the entry 'KELPRS.DAT'" + kLink},
    {"AnyLink",
     [] {
         return with_table({{"notes", "", ZipEntry::Kind::symlink, "/"}});
     },
     "the entry 'notes'" + kLink},
    {"HugeEntry",
     [] {
         // 16u << 20 is 16777216 bytes, exactly 16 MiB; one byte more is the smallest entry the
         // size limit must refuse.
         return with_table({{"KELPRS.DAT", std::string((16u << 20) + 1, '\0')}});
     },
     "the entry 'KELPRS.DAT' unpacks to more than 16 MiB; no file of an issue does"},
    {"Device",
     [] {
         return with_table({{"KELPRS.DAT", "", ZipEntry::Kind::device}});
     },
     "the entry 'KELPRS.DAT' is not a file; an issue is made of plain files"},
    // A zip bomb: a few kilobytes that say nothing of their size and unpack past any issue's.
    {"BombThatHidesItsSize",
     [] {
         // The same one-byte overshoot, but the entry does not declare its size, so only counting
         // bytes while unpacking can catch it.
         return with_table(
             {{"KELPRS.DAT", std::string((16u << 20) + 1, '\0'), ZipEntry::Kind::unsized}});
     },
     "the entry 'KELPRS.DAT' unpacks to more than 16 MiB; no file of an issue does"},
    {"BombOfManyHiddenSizes",
     [] {
         std::vector<ZipEntry> out;
         for (int i = 0; i < 5; ++i) {
             // Each picture is 15 MiB, under the 16 MiB entry limit; five make 75 MiB, over the 64
             // MiB total, so only the total check can refuse this.
             out.push_back({"gal01/" + std::to_string(i) + ".png", std::string(15u << 20, '\0'),
                            ZipEntry::Kind::unsized});
         }
         return with_table(out);
     },
     "the archive unpacks to more than 64 MiB; no issue does"},
    {"TooManyEntries",
     [] {
         std::vector<ZipEntry> out;
         // i runs from 0 to 10000 inclusive, giving 10001 entries; with the table that is 10002,
         // past the 10000 limit.
         for (int i = 0; i <= 10000; ++i) out.push_back({"n/" + std::to_string(i), ""});
         return with_table(out);
     },
     "the archive holds more than 10000 entries; an issue holds a few dozen"},
    {"HugeTotal", [] { return pictures(5, 15u << 20); },
     "the archive unpacks to more than 64 MiB; no issue does"},
    {"TooManyPictures", [] { return pictures(100, 1); },
     "the archive holds more than 99 pictures for gal01/"},
    {"TwoFolders",
     [] {
         // Each folder holds one issue file, so the archive is refused for having two issue
         // folders.
         return std::vector<ZipEntry>{{"a/KELPRS.TBL", "t"}, {"b/KELPRS.DAT", "d"}};
     },
     "the archive holds issue files in two folders ('a/' and 'b/'); it must hold one issue"},
    {"TwoTables",
     [] {
         // The second table differs only in case, so names are compared without case; the message
         // lists both names in archive order.
         return with_table({{"kelprs.tbl", "t"}});
     },
     "the archive holds KELPRS.TBL twice ('KELPRS.TBL' and 'kelprs.tbl')"},
    {"NoIssue",
     [] {
         return std::vector<ZipEntry>{{"KELPRS.DAT", "text"}, {"readme.txt", "hello"}};
     },
     "the archive holds no issue (no KELPRS.TBL in it)"},
    // A name stands as it is: whoever shows the message makes it printable, once.
    {"EscapesInANameKeptForTheDisplay",
     [] {
         // The expected message holds the raw escape bytes: read_issue_archive does not escape
         // names, because printable is applied once, where the message is shown.
         return with_table({{"../\x1b]0;x\a", "x"}});
     },
     "the entry '../\x1b]0;x\a'" + kClimbs},
};

class HostileArchive : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileArchive, IsRefusedWithItsReason) {
    // entries() is called here, so the large buffers are built and packed only for this case.
    const ArchiveIssue issue = read_issue_archive(zip_bytes(GetParam().entries()));
    EXPECT_FALSE(issue.ok());
    EXPECT_EQ(issue.problem, GetParam().problem);
    // A refused archive must return no files at all, not the ones read before the refusal.
    EXPECT_TRUE(issue.files.empty());
}

INSTANTIATE_TEST_SUITE_P(Archives, HostileArchive, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Archive, DamagedOrNotAnArchive) {
    // The entries are thousands of bytes long, so half the archive ends inside entry data; the
    // 30-byte prefix is no longer than a ZIP local header's fixed part.
    const std::string whole =
        zip_bytes({{"KELPRS.TBL", std::string(5000, 't')}, {"KELPRS.DAT", std::string(9000, 'd')}});
    for (const std::string& bytes :
         {whole.substr(0, whole.size() / 2), whole.substr(0, 30), std::string("not a zip")}) {
        const ArchiveIssue issue = read_issue_archive(bytes);
        EXPECT_FALSE(issue.ok());
        // Truncated or foreign bytes give no fixed message, but some reason must always be set.
        EXPECT_FALSE(issue.problem.empty());
    }
    // A bit of the compressed data changed: its entry does not unpack as it was packed.
    std::string flipped = zip_bytes(
        {{"KELPRS.TBL", "table"}, {"KELPRS.DAT", std::string(9000, 'd') + "end of text"}});
    // The first match is KELPRS.DAT's name in its local header; 40 bytes on lies past the name, in
    // the compressed data, and XOR 0x55 flips four bits of that byte.
    flipped[flipped.find("KELPRS.DAT") + 40] ^= 0x55;
    const ArchiveIssue issue = read_issue_archive(flipped);
    EXPECT_FALSE(issue.ok());
}

TEST(Archive, WrittenIntoAPrivateFolderAndRemovedWithIt) {
    const ArchiveIssue issue = read_issue_archive(
        zip_bytes({{"KELPRS.TBL", "table"}, {"KELPRS.DAT", "text"}, {"gal03/x.png", "p"}}));
    ASSERT_TRUE(issue.ok()) << issue.problem;
    std::filesystem::path where;
    {
        // The folder lives only within this block; its path is kept in `where` so that its removal
        // can be checked after the block ends.
        PrivateFolder folder("kelprs-test-");
        where = folder.path();
        // An empty string means every file was written; any other value is the reason it failed.
        EXPECT_EQ(write_issue_files(issue, folder.fd()), "");
        struct stat st {};
        ASSERT_EQ(::stat(where.c_str(), &st), 0);
        // The folder is 0700 and each written file is 0600, so no other user can read the issue.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat((where / "gal03/01.png").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A second read-out into the same folder replaces nothing.
        EXPECT_NE(write_issue_files(issue, folder.fd()), "");
    }
    // The PrivateFolder destructor has removed the folder together with the files written into it.
    EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
}  // namespace kelprs
