// The issue files: the section table ("KELPRS.TBL") of 1213-byte section records and the article
// text file ("KELPRS.DAT") of 80-byte line slots, and the copies of them held in memory.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>

#include "base/posix_fd.hpp"

namespace kelprs {

inline constexpr std::size_t kRecordSize = 1213;
inline constexpr std::size_t kLineSize = 80;
inline constexpr int kMaxArticles = 15;
inline constexpr int kMaxSections = 4;  // records the section menu loads
inline constexpr int kMaxLines = 500;   // slots of the line buffer

using NameField = std::array<char, 41>;  // section name and article titles
using AuthorField = std::array<char, 31>;

// One record of the section table, byte for byte as stored (integers little-endian).
struct SectionRecord {
    std::uint8_t spare;
    std::uint8_t artcount;
    NameField secname;
    std::array<NameField, kMaxArticles> title;
    std::array<AuthorField, kMaxArticles> author;
    std::array<std::array<std::uint8_t, 4>, kMaxArticles> textpos;
    std::array<std::array<std::uint8_t, 2>, kMaxArticles> nlines;
};
static_assert(sizeof(SectionRecord) == kRecordSize);

// One line slot of the article text file.
struct ArticleLine {
    std::array<char, kLineSize> text;
};
static_assert(sizeof(ArticleLine) == kLineSize);

extern std::array<SectionRecord, kMaxSections> tablerecord;  // loaded by the section menu
extern SectionRecord tmp1;                                   // record of the article viewed
extern std::array<ArticleLine, kMaxLines> data1;             // lines of the article viewed

// The text of a field: the bytes up to the first NUL, at most size - 1 of them.
template <std::size_t N>
std::string_view field_text(const std::array<char, N>& field) {
    const void* nul = std::memchr(field.data(), '\0', N - 1);
    const std::size_t n =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()) : N - 1;
    return std::string_view(field.data(), n);
}
inline std::string_view line_text(const ArticleLine& line) {
    return field_text(line.text);
}

// Article entries are numbered from 1; numbers outside 1..15 give 0.
int article_count(const SectionRecord& rec);  // artcount, 15 at most
std::uint32_t article_textpos(const SectionRecord& rec, int article);
std::uint16_t article_nlines(const SectionRecord& rec, int article);
// The number of lines the reader loads, shows and prints: nlines, 500 at most.
int article_lines_held(const SectionRecord& rec, int article);

// Where the bytes of an issue file come from: an open regular file, read with pread, or bytes
// held in memory (the fuzzing targets and the tests). Either is read through read_at alone.
class ByteSource {
  public:
    ByteSource() = default;  // no bytes at all
    ByteSource(UniqueFd fd, std::uint64_t length) : fd_(std::move(fd)), length_(length) {}
    explicit ByteSource(std::string_view bytes)
        : memory_(bytes), in_memory_(true), length_(bytes.size()) {}
    bool has_bytes() const { return in_memory_ || static_cast<bool>(fd_); }
    std::uint64_t length() const { return length_; }
    // Reads up to size bytes at offset; returns how many were read (short at the end).
    std::size_t read_at(std::uint64_t offset, void* into, std::size_t size) const;

  private:
    UniqueFd fd_;
    std::string_view memory_;
    bool in_memory_ = false;
    std::uint64_t length_ = 0;
};

// An issue file: opened read-only by name in the current folder, or from a descriptor (only a
// regular file counts), or bytes in memory; closed when it goes.
class IssueFile {
  public:
    IssueFile() = default;  // a file that is not there
    explicit IssueFile(const char* name);
    explicit IssueFile(UniqueFd fd);
    // Bytes in memory, which must outlive the IssueFile.
    static IssueFile in_memory(std::string_view bytes);
    bool is_open() const { return source_.has_bytes(); }
    // Why the file did not open ("No such file or directory", "not a regular file"...).
    const char* failure() const;
    void close() { source_ = ByteSource(); }
    std::uint64_t length() const { return source_.length(); }  // taken when the file was opened
    // Reads up to size bytes at offset; returns how many were read (short at the end).
    std::size_t read_at(std::uint64_t offset, void* into, std::size_t size) const {
        return source_.read_at(offset, into, size);
    }
    bool at_end(std::uint64_t offset) const { return offset >= length(); }

  private:
    ByteSource source_;
    int error_ = ENOENT;  // errno of a failed open, or 0 when the file is not a regular one
};

// The section menu's listing: records from the start of the table into tablerecord, one read
// each, stopping after the fourth or at the end of the file. Returns the record count of the
// whole file (its length divided by 1213).
std::uint64_t read_listing(IssueFile& table);
// The same into any slots: as many records as `into` holds.
std::uint64_t read_listing_into(IssueFile& table, std::span<SectionRecord> into);
// One record by section number (from 1). A short read leaves the rest of `into` as it was.
void read_record(IssueFile& table, int section, SectionRecord& into);
// `count` line slots (500 at most) from byte offset `textpos` into data1, one read per slot; a
// slot that the file does not fill keeps what it held.
void read_lines(IssueFile& text, std::uint32_t textpos, int count);
// The same into any slots: at most as many lines as `into` holds.
void read_lines_into(IssueFile& text, std::uint32_t textpos, int count,
                     std::span<ArticleLine> into);

}  // namespace kelprs
