// An issue packed as a .zip archive, as disk magazines travel: its files read out of the archive
// into memory through libarchive, every entry looked at first, and written into a private folder
// of the reader's own. The archive itself is only ever read.
//
// An archive holds one issue: KELPRS.TBL and KELPRS.DAT (with KELPRS.BIN and KELPRS.IDN where
// the issue has them) and the pictures of its shows in gal01/ to gal03/, at the top of the
// archive or all in one folder there; names are matched without regard to case. Everything else
// is passed over (programs above all: the companions that run are the installed ones). An
// archive is refused, with the reason, when it is damaged or cut short, when an entry's name is
// absolute or climbs out with "..", when an entry is a link or anything but a file or a folder,
// when it is encrypted, and when the entries or what they unpack to pass the limits below (an
// archive that unpacks a thousandfold is a trap, not an issue).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelprs {

inline constexpr std::size_t kArchiveMaxEntries = 10000;
// An issue's article text holds 2.4 MB at most, a show's picture some tens of kilobytes.
inline constexpr std::uint64_t kArchiveMaxFileBytes = 16u << 20;   // any one file read out
inline constexpr std::uint64_t kArchiveMaxTotalBytes = 64u << 20;  // all of them together
inline constexpr std::size_t kArchiveMaxShowPictures = 99;         // in each show's folder
inline constexpr std::size_t kArchiveMaxNameBytes = 4096;

// A file of the issue as read out: its name in the issue folder ("KELPRS.TBL",
// "gal02/01.png"), and its bytes.
struct ArchiveFile {
    std::string name;
    std::string bytes;
};

struct ArchiveIssue {
    std::vector<ArchiveFile> files;
    // Why the archive is refused; empty when it was read. Entry names stand in it as the
    // archive has them (quoted, shortened), so it is shown through printable(), once.
    std::string problem;
    bool ok() const { return problem.empty(); }
    // The bytes of a file read out, or null.
    const std::string* file(std::string_view name) const;
};

// What to read out: the whole issue, or only its identity (to list an archive on a shelf
// quickly; the other entries are still looked at, and a hostile one still refuses it).
enum class ArchivePart { whole, identity };

// Reads the issue out of an archive open for reading at `fd` (which stays open), or out of
// bytes in memory.
ArchiveIssue read_issue_archive(int fd, ArchivePart part = ArchivePart::whole);
ArchiveIssue read_issue_archive(std::string_view bytes, ArchivePart part = ArchivePart::whole);

// Writes the files into the folder open at `dirfd`, which must be empty: show folders made
// 0700, files 0600, nothing followed or replaced. Returns an empty string or why it failed.
std::string write_issue_files(const ArchiveIssue& issue, int dirfd);

// Whether a file name is that of an archive the reader opens (".zip", in any case).
bool is_archive_name(std::string_view name);

}  // namespace kelprs
