// Writing issue files from C++: filling section records from strings, laying articles out one
// after another in the article text file, and writing the two files into a folder, either
// safely (temporary names renamed into place) or raw, including deliberately broken ones.
//
// All texts here are bytes of code page 437 as stored; nothing is converted or checked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.hpp"
#include "src/issue/issue.hpp"

namespace kelissue {

inline constexpr const char* kTableName = "KELPRS.TBL";
inline constexpr const char* kTextName = "KELPRS.DAT";

// Copies text into a field and pads it with NULs. A text of the field's size or longer fills the
// whole field and leaves no NUL (a malformed field, on purpose).
template <std::size_t N>
void set_field(std::array<char, N>& field, std::string_view text) {
    field.fill('\0');
    const std::size_t n = text.size() < N ? text.size() : N;
    for (std::size_t i = 0; i < n; ++i) field[i] = text[i];
}

// Article entries are numbered from 1 to 15.
void set_title(kelprs::SectionRecord& rec, int article, std::string_view title);
void set_author(kelprs::SectionRecord& rec, int article, std::string_view author);
void set_textpos(kelprs::SectionRecord& rec, int article, std::uint32_t textpos);
void set_nlines(kelprs::SectionRecord& rec, int article, std::uint16_t nlines);

// A line slot: the text and NULs after it; 80 bytes or more fill the slot with no NUL.
kelprs::ArticleLine make_line(std::string_view text);

struct Article {
    std::string title;
    std::string author;
    std::vector<std::string> lines;
};

struct Section {
    std::string name;
    std::vector<Article> articles;  // 15 at most
};

// The bytes of the two files.
struct IssueBytes {
    std::string table;     // KELPRS.TBL
    std::string text;      // KELPRS.DAT
    std::string picture;   // KELPRS.BIN, the issue's own background picture; empty when it has none
    std::string identity;  // KELPRS.IDN, the issue's own identity; empty when it has none
};

// A record as it is stored, and back (a short `bytes` leaves the rest of the record zero).
std::string record_bytes(const kelprs::SectionRecord& rec);
kelprs::SectionRecord record_from_bytes(std::string_view bytes);
// Line slots as they are stored.
std::string lines_bytes(std::span<const std::string> lines);

// Lays an issue out as `kelissue build` writes it: one record per section with `spare` 0, the
// articles' lines one after another in section order. More than 15 articles in a section or more
// than 65535 lines in an article throw std::invalid_argument; every other limit is left unchecked.
IssueBytes layout_issue(std::span<const Section> sections);

// Writes bytes to a file as they stand, in place and through whatever the name leads to: for
// tests and deliberately broken files. Throws std::runtime_error on failure.
void write_file(const std::filesystem::path& file, std::string_view bytes);
// Reads a whole file; throws std::runtime_error naming the file and the reason on failure.
std::string read_file(const std::filesystem::path& file);
// Writes KELPRS.TBL and KELPRS.DAT (and KELPRS.BIN and KELPRS.IDN when there are a picture and an
// identity) into dir as they stand.
void write_issue(const std::filesystem::path& dir, const IssueBytes& issue);
// Writes the files under temporary names in dir, flushes them to disk (unless `flush` says it is
// not needed) and only then renames them into place. On failure it throws std::system_error and
// removes its temporary files, so the issue that was there before stays as it was.
void install_issue(const std::filesystem::path& dir, const IssueBytes& issue,
                   kelprs::Flush flush = kelprs::Flush::to_disk);

}  // namespace kelissue
