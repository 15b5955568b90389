// Reading the issue files into tablerecord, tmp1 and data1, from files written byte by byte.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kelissue/issue_writer.hpp"
#include "src/issue/issue.hpp"
#include "tests/issue/test_support.hpp"

namespace {

using issue_test::TempDir;
using kelprs::SectionRecord;

// Builds a section record that is zero in every byte except the count and name; the cast keeps
// only the low eight bits of `articles`, so 256 would be stored as 0.
SectionRecord named_record(const std::string& name, int articles = 0) {
    SectionRecord rec{};
    rec.artcount = static_cast<std::uint8_t>(articles);
    kelissue::set_field(rec.secname, name);
    return rec;
}

// A record whose every byte is `b`, to see which bytes a read leaves alone.
SectionRecord marker(unsigned char b) {
    SectionRecord rec;
    std::memset(&rec, b, sizeof rec);
    return rec;
}

// Returns the bytes of a table file: records named "Section 1" to "Section N" in order, then
// `extra_bytes` of 'x' as an incomplete trailing record.
std::string table_of(int records, int extra_bytes) {
    std::string bytes;
    for (int k = 1; k <= records; ++k) {
        bytes += kelissue::record_bytes(named_record("Section " + std::to_string(k)));
    }
    return bytes + std::string(static_cast<std::size_t>(extra_bytes), 'x');
}

// One row of the listing table. `records` and `extra_bytes` shape the file, and the last two
// fields are the expected results.
struct ListingCase {
    const char* name;
    int records;
    int extra_bytes;
    std::uint64_t count;  // what read_listing returns
    int loaded;           // slots that hold a record afterwards
};

// Lets gtest print a case by its name instead of dumping the raw struct bytes.
void PrintTo(const ListingCase& c, std::ostream* os) {
    *os << c.name;
}

class Listing : public ::testing::TestWithParam<ListingCase> {};

// The count returned is the number of whole records in the file, even past the slots loaded. With
// five records it returns 5, but only four slots are filled.
TEST_P(Listing, CountsRecordsAndLoadsAtMostFour) {
    const ListingCase& c = GetParam();
    TempDir dir;
    kelissue::write_file(dir / "KELPRS.TBL", table_of(c.records, c.extra_bytes));
    // Fills every slot with 0xEE first, so any byte the read does not write is still recognisable
    // afterwards.
    kelprs::tablerecord.fill(marker(0xEE));

    kelprs::IssueFile table((dir / "KELPRS.TBL").c_str());
    ASSERT_TRUE(table.is_open());
    EXPECT_EQ(kelprs::read_listing(table), c.count);

    for (int k = 0; k < c.loaded; ++k) {
        EXPECT_EQ(kelprs::field_text(kelprs::tablerecord[k].secname),
                  "Section " + std::to_string(k + 1));
    }
    // Checks the slots past the loaded ones. With two records and 100 extra bytes, slot 2 must
    // hold 100 'x' bytes followed by 0xEE, and slot 3 must be all 0xEE.
    for (int k = c.loaded; k < kelprs::kMaxSections; ++k) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&kelprs::tablerecord[k]);
        // The bytes of an incomplete last record land in its slot; the rest stays as it was.
        const int partial = k == c.loaded ? c.extra_bytes : 0;
        for (int i = 0; i < static_cast<int>(kelprs::kRecordSize); ++i) {
            ASSERT_EQ(bytes[i], i < partial ? 'x' : 0xEE) << "slot " << k << " byte " << i;
        }
    }
}

// The name generator turns each case's name into the test's suffix, so names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tables, Listing,
                         ::testing::Values(ListingCase{"Empty", 0, 0, 0, 0},
                                           ListingCase{"TwoRecordsAndHundredBytes", 2, 100, 2, 2},
                                           ListingCase{"ThreeRecords", 3, 0, 3, 3},
                                           ListingCase{"FourRecords", 4, 0, 4, 4},
                                           ListingCase{"FiveRecordsLoadFour", 5, 0, 5, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// Title fields hold 41 bytes and author fields 31. A full 40-character title keeps its NUL in the
// last byte. A 41-character name fills the field with no NUL, and field_text then stops at the
// field's end, giving 40 characters.
TEST(Record, FieldsAtTheirLimitsAndWithoutNul) {
    SectionRecord rec = named_record("Features", 3);
    const std::string title40(40, 'T'), author30(30, 'A');
    kelissue::set_title(rec, 1, title40);  // NUL in the field's last byte
    kelissue::set_author(rec, 1, author30);
    kelissue::set_title(rec, 2, std::string(41, 'N'));  // no NUL anywhere
    kelissue::set_author(rec, 2, std::string(31, 'M'));
    kelissue::set_field(rec.secname, std::string(41, 'S'));
    // The explicit length 19 keeps the embedded NUL in the string. field_text stops at the first
    // NUL, so only "Short" comes back.
    kelissue::set_title(rec, 3, std::string("Short\0after the NUL", 19));

    EXPECT_EQ(rec.title[0][40], '\0');
    EXPECT_EQ(kelprs::field_text(rec.title[0]), title40);
    EXPECT_EQ(kelprs::field_text(rec.author[0]), author30);
    EXPECT_EQ(kelprs::field_text(rec.title[1]), std::string(40, 'N'));
    EXPECT_EQ(kelprs::field_text(rec.author[1]), std::string(30, 'M'));
    EXPECT_EQ(kelprs::field_text(rec.secname), std::string(40, 'S'));
    EXPECT_EQ(kelprs::field_text(rec.title[2]), "Short");
}

// Article numbers run from 1 to 15. Article 1's textpos sits at byte 1123 with its low byte first,
// so 0x12345678 puts 0x78 at 1123 and 0x12 at 1126. Its 16-bit line count starts at 1183, right
// after fifteen 4-byte positions.
TEST(Record, ArticleEntriesAreLittleEndianAndBounded) {
    SectionRecord rec = named_record("News", 2);
    kelissue::set_textpos(rec, 1, 0x12345678);
    kelissue::set_nlines(rec, 1, 0x0102);
    kelissue::set_textpos(rec, 15, 0xFFFFFFFF);
    kelissue::set_nlines(rec, 2, 600);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
    EXPECT_EQ(bytes[1123], 0x78);
    EXPECT_EQ(bytes[1126], 0x12);
    EXPECT_EQ(bytes[1183], 0x02);
    EXPECT_EQ(bytes[1184], 0x01);

    EXPECT_EQ(kelprs::article_textpos(rec, 1), 0x12345678u);
    EXPECT_EQ(kelprs::article_textpos(rec, 15), 0xFFFFFFFFu);
    EXPECT_EQ(kelprs::article_nlines(rec, 1), 0x0102);
    EXPECT_EQ(kelprs::article_nlines(rec, 2), 600);
    // article_lines_held caps the stored count at 500: 600 gives 500, while 0x0102 (258) passes
    // unchanged.
    EXPECT_EQ(kelprs::article_lines_held(rec, 2), 500);
    EXPECT_EQ(kelprs::article_lines_held(rec, 1), 0x0102);
    // Out-of-range article numbers, whether zero, negative or above 15, read as 0 instead of
    // touching memory outside the arrays.
    for (int outside : {0, -1, 16, 1000}) {
        EXPECT_EQ(kelprs::article_textpos(rec, outside), 0u);
        EXPECT_EQ(kelprs::article_nlines(rec, outside), 0);
    }
}

TEST(Record, ArticleCountIsFifteenAtMost) {
    // article_count clamps the stored byte to 15, so 16 and 255 both count as 15.
    for (auto [stored, counted] : {std::pair{0, 0}, {1, 1}, {15, 15}, {16, 15}, {255, 15}}) {
        SectionRecord rec{};
        rec.artcount = static_cast<std::uint8_t>(stored);
        EXPECT_EQ(kelprs::article_count(rec), counted) << "artcount " << stored;
    }
}

TEST(Record, ReadBySectionNumberWhateverTheSpare) {
    TempDir dir;
    SectionRecord first = named_record("First", 1), second = named_record("Second", 2);
    // A non-zero spare byte, together with the full memcmp below, shows that the record is copied
    // byte for byte and that the spare byte does not affect which record is read.
    second.spare = 0xA5;
    kelissue::set_title(second, 2, "Two");
    kelissue::write_file(dir / "KELPRS.TBL",
                         kelissue::record_bytes(first) + kelissue::record_bytes(second));
    kelprs::IssueFile table((dir / "KELPRS.TBL").c_str());

    // Sections are numbered from 1, so section 2 starts one record size into the file.
    kelprs::tmp1 = marker(0);
    kelprs::read_record(table, 2, kelprs::tmp1);
    EXPECT_EQ(std::memcmp(&kelprs::tmp1, &second, sizeof second), 0);
    EXPECT_EQ(kelprs::article_count(kelprs::tmp1), 2);
    EXPECT_EQ(kelprs::field_text(kelprs::tmp1.title[1]), "Two");

    kelprs::read_record(table, 1, kelprs::tmp1);
    EXPECT_EQ(kelprs::field_text(kelprs::tmp1.secname), "First");
}

TEST(Record, ReadPastTheEndLeavesTheRestAsItWas) {
    TempDir dir;
    const std::string whole = kelissue::record_bytes(named_record("Whole"));
    kelissue::write_file(dir / "KELPRS.TBL", whole + std::string(10, 'p'));
    kelprs::IssueFile table((dir / "KELPRS.TBL").c_str());

    SectionRecord rec = marker(0x33);
    // Section 2 starts at the end of the whole record, where only 10 'p' bytes remain. Those 10
    // bytes are copied and the rest of the record keeps 0x33.
    kelprs::read_record(table, 2, rec);  // only 10 bytes there
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
    for (int i = 0; i < static_cast<int>(kelprs::kRecordSize); ++i) {
        ASSERT_EQ(bytes[i], i < 10 ? 'p' : 0x33) << "byte " << i;
    }
    rec = marker(0x33);
    kelprs::read_record(table, 3, rec);  // nothing there at all
    // Section 0 is rejected, and reading past the end copies nothing. Both leave the freshly reset
    // marker record as it was.
    kelprs::read_record(table, 0, rec);  // no such section
    const SectionRecord untouched = marker(0x33);
    EXPECT_EQ(std::memcmp(&rec, &untouched, sizeof rec), 0);
}

// Returns the encoded lines "line first" to "line first+count-1", each in its own slot.
std::string slots(int first, int count) {
    std::vector<std::string> lines;
    for (int i = first; i < first + count; ++i) lines.push_back("line " + std::to_string(i));
    return kelissue::lines_bytes(lines);
}

// Lines occupy 80-byte slots read from a byte offset, not a slot index. Offset 40 reads the ten
// lines written after the 40 '#' bytes, and slot 10 still shows "old".
TEST(Lines, ReadFromAnyByteOffsetOverTheOldOnes) {
    TempDir dir;
    // 40 bytes of something else first, so that the article starts inside a slot.
    kelissue::write_file(dir / "KELPRS.DAT", std::string(40, '#') + slots(0, 30));
    kelprs::IssueFile text((dir / "KELPRS.DAT").c_str());
    kelprs::data1.fill(kelissue::make_line("old"));

    kelprs::read_lines(text, 40, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(kelprs::line_text(kelprs::data1[i]), "line " + std::to_string(i));
    EXPECT_EQ(kelprs::line_text(kelprs::data1[10]), "old");

    kelprs::read_lines(text, 40 + 80 * 20, 0);
    kelprs::read_lines(text, 40 + 80 * 20, -5);
    EXPECT_EQ(kelprs::line_text(kelprs::data1[0]), "line 0");
}

TEST(Lines, SlotsPastTheEndKeepWhatTheyHeld) {
    TempDir dir;
    // "partial" is seven bytes with no NUL, so it overwrites only the start of slot 3. The slot
    // then reads "partial" followed by the old text from byte 7 onward, "r article's line", up to
    // the old NUL. Slots 4 and 5 are not touched.
    kelissue::write_file(dir / "KELPRS.DAT", slots(0, 3) + "partial");
    kelprs::IssueFile text((dir / "KELPRS.DAT").c_str());
    kelprs::data1.fill(kelissue::make_line("an older article's line"));

    kelprs::read_lines(text, 0, 6);
    EXPECT_EQ(kelprs::line_text(kelprs::data1[2]), "line 2");
    EXPECT_EQ(kelprs::line_text(kelprs::data1[3]), "partialr article's line");
    EXPECT_EQ(kelprs::line_text(kelprs::data1[4]), "an older article's line");
    EXPECT_EQ(kelprs::line_text(kelprs::data1[5]), "an older article's line");
}

TEST(Lines, FiveHundredAtMost) {
    TempDir dir;
    kelissue::write_file(dir / "KELPRS.DAT", slots(0, 600));
    kelprs::IssueFile text((dir / "KELPRS.DAT").c_str());
    kelprs::read_lines(text, 0, 600);
    EXPECT_EQ(kelprs::line_text(kelprs::data1[499]), "line 499");
    kelprs::read_lines(text, 80 * 100, 500);
    EXPECT_EQ(kelprs::line_text(kelprs::data1[0]), "line 100");
    EXPECT_EQ(kelprs::line_text(kelprs::data1[499]), "line 599");
}

TEST(Lines, SeventyNineCharactersAndASlotWithoutNul) {
    TempDir dir;
    // 79 characters plus a NUL fill a slot exactly. A slot of 80 'z' has no NUL, and line_text
    // reads it back as 79 characters.
    const std::string full(79, 'w');
    kelissue::write_file(dir / "KELPRS.DAT", kelissue::lines_bytes(std::vector<std::string>{
                                                 full, std::string(80, 'z'), "next"}));
    kelprs::IssueFile text((dir / "KELPRS.DAT").c_str());
    kelprs::read_lines(text, 0, 3);
    EXPECT_EQ(kelprs::line_text(kelprs::data1[0]), full);
    EXPECT_EQ(kelprs::line_text(kelprs::data1[1]), std::string(79, 'z'));
    EXPECT_EQ(kelprs::line_text(kelprs::data1[2]), "next");
}

// Opens both files of a read-only issue and reads from them; 0 when all went as expected.
int read_only_issue_reads(const issue_test::fs::path& dir) {
    // Each failure returns its own code from 10 to 13, so a non-zero exit status, including one
    // from a child process, names the step that failed.
    kelprs::IssueFile table((dir / "KELPRS.TBL").c_str());
    kelprs::IssueFile text((dir / "KELPRS.DAT").c_str());
    if (!table.is_open()) return 10;
    if (!text.is_open()) return 11;
    if (kelprs::read_listing(table) != 1) return 12;
    kelprs::read_record(table, 1, kelprs::tmp1);
    // Follows the chain a reader uses: the listing, then section 1's record, then its first
    // article's text position and line count, and finally the lines themselves.
    kelprs::read_lines(text, kelprs::article_textpos(kelprs::tmp1, 1),
                       kelprs::article_lines_held(kelprs::tmp1, 1));
    if (kelprs::line_text(kelprs::data1[1]) != "line 1") return 13;
    return 0;
}

TEST(Open, AReadOnlyIssueOpens) {
    TempDir dir;
    const std::vector<kelissue::Section> issue{
        {"Only", {{"Title", "Author", {"line 0", "line 1"}}}}};
    kelissue::write_issue(dir.path(), kelissue::layout_issue(issue));
    for (const char* name : {"KELPRS.TBL", "KELPRS.DAT"}) {
        // Files set to 0444 and the directory set to 0555 mean opening only works if IssueFile
        // asks for read access alone.
        ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);

    if (::geteuid() != 0) {
        EXPECT_EQ(read_only_issue_reads(dir.path()), 0);
        return;
    }
    // The superuser may write to any file, so the reading is done by an ordinary user.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is changed first, because once the user id is dropped the process can no
        // longer change its group. Exit code 20 marks a failed drop, apart from the reading codes.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(20);
        ::_exit(read_only_issue_reads(dir.path()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this checks for a normal exit before reading
    // the status.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Open, AMissingFileIsReportedAndReadsNothing) {
    TempDir dir;
    // Opening a file that does not exist must not create it, and must report the file as not open.
    kelprs::IssueFile missing((dir / "KELPRS.TBL").c_str());
    EXPECT_FALSE(missing.is_open());
    EXPECT_EQ(missing.length(), 0u);
    char byte = 'k';
    // A read from an unopened file returns 0 bytes and leaves the buffer's 'k' in place.
    EXPECT_EQ(missing.read_at(0, &byte, 1), 0u);
    EXPECT_EQ(byte, 'k');
}

}  // namespace
