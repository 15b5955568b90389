// Reading an issue out of a .zip archive with libarchive, entry by entry, refusing what no issue
// holds before anything of it is kept.
#include "src/issue/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "base/posix_fd.hpp"

namespace kelprs {

namespace {

// The issue files an archive may hold, matched without regard to case and stored under these
// spellings. [0] is the table an archive must hold; [3] is the only file read for a part other
// than whole.
constexpr std::array<const char*, 4> kIssueFiles = {"KELPRS.TBL", "KELPRS.DAT", "KELPRS.BIN",
                                                    "KELPRS.IDN"};
// A show folder's index is its show number, 0-2, and its name is the prefix of the renamed
// pictures.
constexpr std::array<const char*, 3> kShowFolders = {"gal01", "gal02", "gal03"};
// Bytes per read_data call; also the block size open_fd reads the descriptor in.
constexpr std::size_t kReadBlock = 64 * 1024;

// libarchive's functions that the reading uses. The library is loaded when the first archive is
// read, not when the program starts: most readers never open one, and the library brings a dozen
// of its own (compression, XML, ICU), which would cost every reader about 200 KiB of memory and
// their loading at each start.
struct Libarchive {
    // Each field holds the libarchive function of the same name, found by bind. The table is
    // handed out only when every field is set.
    decltype(&::archive_read_new) read_new;
    decltype(&::archive_read_free) read_free;
    decltype(&::archive_read_support_format_zip) support_format_zip;
    decltype(&::archive_read_open_fd) open_fd;
    decltype(&::archive_read_open_memory) open_memory;
    decltype(&::archive_read_next_header) next_header;
    decltype(&::archive_read_data) read_data;
    decltype(&::archive_error_string) error_string;
    decltype(&::archive_entry_pathname) entry_pathname;
    decltype(&::archive_entry_filetype) entry_filetype;
    decltype(&::archive_entry_hardlink) entry_hardlink;
    decltype(&::archive_entry_symlink) entry_symlink;
    decltype(&::archive_entry_is_encrypted) entry_is_encrypted;
    decltype(&::archive_entry_size_is_set) entry_size_is_set;
    decltype(&::archive_entry_size) entry_size;
};

template <class Function>
bool bind(void* library, const char* name, Function& out) {
    // dlsym gives a data pointer, which is cast to the function type that the field's decltype
    // names.
    out = reinterpret_cast<Function>(::dlsym(library, name));
    return out != nullptr;
}

// The library, loaded once and kept; null when it cannot be, with the reason in `why`.
const Libarchive* libarchive(std::string& why) {
    // The function-local static is built once, even with threads, and it keeps a failure too. A
    // library that cannot be loaded is not tried again, and each call gets the same reason.
    static const std::pair<std::optional<Libarchive>, std::string> loaded =
        []() -> std::pair<std::optional<Libarchive>, std::string> {
        // RTLD_NOW binds every symbol at once, so a broken library fails here rather than later;
        // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
        void* library = ::dlopen(KELPRS_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // dlerror may have nothing to say, and then the soname is named instead.
            const char* error = ::dlerror();
            return {std::nullopt, std::string("libarchive cannot be loaded (") +
                                      (error ? error : KELPRS_LIBARCHIVE_SONAME) + ")"};
        }
        Libarchive l{};
        // && stops at the first missing function.
        const bool bound = bind(library, "archive_read_new", l.read_new) &&
                           bind(library, "archive_read_free", l.read_free) &&
                           bind(library, "archive_read_support_format_zip", l.support_format_zip) &&
                           bind(library, "archive_read_open_fd", l.open_fd) &&
                           bind(library, "archive_read_open_memory", l.open_memory) &&
                           bind(library, "archive_read_next_header", l.next_header) &&
                           bind(library, "archive_read_data", l.read_data) &&
                           bind(library, "archive_error_string", l.error_string) &&
                           bind(library, "archive_entry_pathname", l.entry_pathname) &&
                           bind(library, "archive_entry_filetype", l.entry_filetype) &&
                           bind(library, "archive_entry_hardlink", l.entry_hardlink) &&
                           bind(library, "archive_entry_symlink", l.entry_symlink) &&
                           bind(library, "archive_entry_is_encrypted", l.entry_is_encrypted) &&
                           bind(library, "archive_entry_size_is_set", l.entry_size_is_set) &&
                           bind(library, "archive_entry_size", l.entry_size);
        if (!bound) return {std::nullopt, "libarchive lacks a function the reading needs"};
        return {l, std::string()};
    }();
    // why is empty when the library is usable.
    why = loaded.second;
    return loaded.first ? &*loaded.first : nullptr;
}

// ArchivePtr frees the reader through the loaded table, so every return in read_archive, refusals
// included, frees it.
struct ArchiveCloser {
    const Libarchive* lib;
    void operator()(archive* a) const { lib->read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

bool same_letters(std::string_view a, std::string_view b) {
    // The sizes must match before the bytes are compared one by one through tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool ends_in_png(std::string_view name) {
    // At least one character must come before ".png", so a file named just ".png" is not a
    // picture, while "A.PNG" is.
    return name.size() > 4 && same_letters(name.substr(name.size() - 4), ".png");
}

// An entry's name for a message: quoted and shortened. Whoever shows the message makes it
// printable, so that it is escaped once.
std::string shown_name(std::string_view name) {
    constexpr std::size_t kShown = 80;
    // A name over 80 bytes is cut to 80 and ends in "...".
    std::string out(name.substr(0, kShown));
    if (name.size() > kShown) out += "...";
    return "'" + out + "'";
}

// libarchive's word on what went wrong, which it may not have.
std::string error_of(const Libarchive& lib, archive* a) {
    const char* text = lib.error_string(a);
    // error_string may return null.
    return text ? text : "no reason given";
}

std::string mebibytes(std::uint64_t bytes) {
    // Whole mebibytes, rounded down: 1.5 MiB shows as "1 MiB".
    return std::to_string(bytes >> 20) + " MiB";
}

// What an entry's name is to an issue.
struct EntryPlace {
    std::string problem;  // the name is refused: absolute, or climbing out
    std::string folder;   // the folder the issue lies in ("" at the top of the archive)
    std::string name;     // its name in the issue folder, or empty when it is not the issue's
    int show = -1;        // a show picture: which show (0-2); name is then its original name
};

// Examples: "Issue7/kelprs.tbl" gives folder "Issue7" and name "KELPRS.TBL". "gal02/b.PNG" gives
// folder "", show 1 and name "b.PNG". "a/b/KELPRS.TBL" is three parts deep and gets no name, so it
// is passed over. "x/../KELPRS.TBL" gets a problem.
EntryPlace place_of(std::string_view path) {
    EntryPlace place;
    if (path.empty()) {
        place.problem = "an entry has no name";
        return place;
    }
    // A leading slash or backslash, or a drive letter such as "C:", makes the path absolute.
    if (path.front() == '/' || path.front() == '\\' ||
        (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])))) {
        place.problem = "the entry " + shown_name(path) +
                        " has an absolute path; an issue's files lie inside the archive";
        return place;
    }
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        // Any "..", even one that would stay inside, refuses the entry.
        if (part == "..") {
            place.problem =
                "the entry " + shown_name(path) +
                " climbs out of the archive with \"..\"; an issue's files lie inside it";
            return place;
        }
        parts.push_back(part);
    }
    auto issue_file = [](std::string_view part) -> const char* {
        for (const char* f : kIssueFiles)
            if (same_letters(part, f)) return f;
        return nullptr;
    };
    auto show_of = [](std::string_view part) {
        for (std::size_t s = 0; s < kShowFolders.size(); ++s)
            if (same_letters(part, kShowFolders[s])) return static_cast<int>(s);
        return -1;
    };
    const std::size_t n = parts.size();
    // KELPRS.* at the top or in one folder; a picture in a show folder at the top or in one.
    if (n >= 1 && n <= 2 && issue_file(parts[n - 1]) != nullptr) {
        place.folder = n == 2 ? std::string(parts[0]) : "";
        // The name is the canonical spelling from kIssueFiles, so later comparisons need no case
        // folding.
        place.name = issue_file(parts[n - 1]);
    } else if (n >= 2 && n <= 3 && show_of(parts[n - 2]) >= 0 && ends_in_png(parts[n - 1])) {
        place.folder = n == 3 ? std::string(parts[0]) : "";
        place.show = show_of(parts[n - 2]);
        // A picture keeps its own name here, used only for sorting.
        place.name = parts[n - 1];
    }
    return place;
}

// Reads the archive that `open` opens on a fresh libarchive reader.
template <class Open>
ArchiveIssue read_archive(Open open, ArchivePart part) {
    ArchiveIssue issue;
    // A refusal drops every file gathered so far, so a refused ArchiveIssue holds only its
    // problem.
    auto refuse = [&issue](std::string why) {
        issue.files.clear();
        issue.problem = std::move(why);
        return std::move(issue);
    };
    std::string why;
    const Libarchive* loaded = libarchive(why);
    // A library that cannot be loaded refuses every archive, with its reason.
    if (!loaded) return refuse(why);
    const Libarchive& lib = *loaded;
    ArchivePtr a(lib.read_new(), ArchiveCloser{loaded});
    if (!a) return refuse("the archive reader cannot start (out of memory)");
    // Only the zip format is enabled, so any other archive fails at open.
    lib.support_format_zip(a.get());
    if (open(lib, a.get()) != ARCHIVE_OK)
        return refuse("not a .zip archive (" + error_of(lib, a.get()) + ")");

    // The first entry belonging to the issue fixes the folder; issue files and show pictures must
    // all share it.
    std::optional<std::string> folder;        // where the issue's files lie, once one is found
    std::map<std::string, std::string> seen;  // issue name -> entry name
    std::array<std::vector<ArchiveFile>, kShowFolders.size()> shows;
    bool has_table = false;
    // total counts the bytes really read and declared the sizes the headers claim. Both cover only
    // entries that are read.
    std::uint64_t total = 0, declared = 0;
    // entries counts every header, directories and passed-over entries included.
    std::size_t entries = 0;
    std::vector<char> block(kReadBlock);
    archive_entry* entry = nullptr;
    for (;;) {
        const int r = lib.next_header(a.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // libarchive's warnings (ARCHIVE_WARN) are accepted; ARCHIVE_FAILED and ARCHIVE_FATAL,
        // which are lower, refuse the archive.
        if (r < ARCHIVE_WARN) {
            return refuse("the archive is damaged or cut short (" + error_of(lib, a.get()) + ")");
        }
        if (++entries > kArchiveMaxEntries) {
            return refuse("the archive holds more than " + std::to_string(kArchiveMaxEntries) +
                          " entries; an issue holds a few dozen");
        }
        const char* raw = lib.entry_pathname(entry);
        if (raw == nullptr) return refuse("an entry's name cannot be read");
        // strnlen stops one byte past the limit, which is enough to tell an overlong name without
        // scanning all of it.
        const std::string_view path(raw, ::strnlen(raw, kArchiveMaxNameBytes + 1));
        if (path.size() > kArchiveMaxNameBytes) return refuse("an entry's name is too long");
        const EntryPlace place = place_of(path);
        // These checks run on every entry, so an absolute or climbing path anywhere refuses the
        // whole archive, even in an entry the issue would not use.
        if (!place.problem.empty()) return refuse(place.problem);
        const mode_t type = lib.entry_filetype(entry);
        // Links are refused before directories are passed over, so any link, whatever its name,
        // refuses the archive.
        if (lib.entry_hardlink(entry) != nullptr || lib.entry_symlink(entry) != nullptr ||
            type == AE_IFLNK) {
            return refuse("the entry " + shown_name(path) +
                          " is a link; an issue is made of plain files");
        }
        if (type == AE_IFDIR) continue;
        if (type != AE_IFREG) {
            return refuse("the entry " + shown_name(path) +
                          " is not a file; an issue is made of plain files");
        }
        // Encryption is refused on every plain file, including those passed over next.
        if (lib.entry_is_encrypted(entry)) {
            return refuse("the entry " + shown_name(path) +
                          " is encrypted; the reader reads no password");
        }
        if (place.name.empty()) continue;  // not the issue's: passed over
        // Example: "Issue/KELPRS.TBL" and a top-level "gal01/x.png" lie in "Issue" and "", and
        // together they are refused.
        if (folder && *folder != place.folder) {
            return refuse("the archive holds issue files in two folders (" +
                          shown_name(*folder + "/") + " and " + shown_name(place.folder + "/") +
                          "); it must hold one issue");
        }
        folder = place.folder;
        if (place.show >= 0) {
            // The count is checked before the picture is added, so each show takes at most
            // kArchiveMaxShowPictures. Pictures get no duplicate check, because they are renamed
            // by their order.
            if (shows[static_cast<std::size_t>(place.show)].size() >= kArchiveMaxShowPictures) {
                return refuse("the archive holds more than " +
                              std::to_string(kArchiveMaxShowPictures) + " pictures for " +
                              kShowFolders[static_cast<std::size_t>(place.show)] + "/");
            }
        } else {
            // Canonical names make "kelprs.tbl" and "KELPRS.TBL" duplicates of each other.
            if (auto [it, fresh] = seen.emplace(place.name, path); !fresh) {
                return refuse("the archive holds " + place.name + " twice (" +
                              shown_name(it->second) + " and " + shown_name(path) + ")");
            }
            // The table counts even when this part does not read its bytes.
            has_table |= place.name == kIssueFiles[0];
        }
        // For any part other than whole, only KELPRS.IDN is read. Every other entry has still
        // passed all the checks above, and show pictures are then not read at all.
        const bool wanted =
            part == ArchivePart::whole || (place.show < 0 && place.name == kIssueFiles[3]);
        if (!wanted) continue;
        // What the entries say they unpack to is refused before any of it is unpacked; what
        // they really unpack to is counted below.
        if (lib.entry_size_is_set(entry)) {
            // A negative size turns into a very large unsigned one and is refused as too big.
            const auto size = static_cast<std::uint64_t>(lib.entry_size(entry));
            if (size > kArchiveMaxFileBytes) {
                return refuse("the entry " + shown_name(path) + " unpacks to more than " +
                              mebibytes(kArchiveMaxFileBytes) + "; no file of an issue does");
            }
            declared += size;
            if (declared > kArchiveMaxTotalBytes) {
                return refuse("the archive unpacks to more than " +
                              mebibytes(kArchiveMaxTotalBytes) + "; no issue does");
            }
        }
        std::string bytes;
        for (;;) {
            // 0 ends the entry and below 0 is an error. Both limits are checked before each block
            // is kept, so neither is ever passed.
            const la_ssize_t n = lib.read_data(a.get(), block.data(), block.size());
            if (n == 0) break;
            if (n < 0) {
                return refuse("the entry " + shown_name(path) + " is damaged (" +
                              error_of(lib, a.get()) + ")");
            }
            const auto got = static_cast<std::uint64_t>(n);
            if (bytes.size() + got > kArchiveMaxFileBytes) {
                return refuse("the entry " + shown_name(path) + " unpacks to more than " +
                              mebibytes(kArchiveMaxFileBytes) + "; no file of an issue does");
            }
            if (total + got > kArchiveMaxTotalBytes) {
                return refuse("the archive unpacks to more than " +
                              mebibytes(kArchiveMaxTotalBytes) + "; no issue does");
            }
            total += got;
            bytes.append(block.data(), static_cast<std::size_t>(n));
        }
        // Pictures wait here to be sorted and renamed; issue files go straight into the result.
        if (place.show >= 0)
            shows[static_cast<std::size_t>(place.show)].push_back({place.name, std::move(bytes)});
        else
            issue.files.push_back({place.name, std::move(bytes)});
    }
    // The table is required only once the whole archive has been read.
    if (!has_table) return refuse("the archive holds no issue (no KELPRS.TBL in it)");
    // The pictures keep their order by name, which is the show's order, under names of our own.
    for (std::size_t s = 0; s < shows.size(); ++s) {
        // Names compare byte by byte, so "10.png" sorts before "2.png" and "B.png" before "a.png".
        std::sort(shows[s].begin(), shows[s].end(),
                  [](const ArchiveFile& x, const ArchiveFile& y) { return x.name < y.name; });
        for (std::size_t i = 0; i < shows[s].size(); ++i) {
            char name[32];
            // The numbers start at 1: the first picture of show 0 becomes "gal01/01.png" and the
            // twelfth "gal01/12.png".
            std::snprintf(name, sizeof name, "%s/%02zu.png", kShowFolders[s], i + 1);
            issue.files.push_back({name, std::move(shows[s][i].bytes)});
        }
    }
    return issue;
}

}  // namespace

// A linear search by exact stored name, such as "KELPRS.DAT" or "gal02/01.png"; null when absent.
const std::string* ArchiveIssue::file(std::string_view name) const {
    for (const ArchiveFile& f : files)
        if (f.name == name) return &f.bytes;
    return nullptr;
}

ArchiveIssue read_issue_archive(int fd, ArchivePart part) {
    return read_archive(
        [fd](const Libarchive& lib, archive* a) { return lib.open_fd(a, fd, kReadBlock); }, part);
}

// The bytes are read in place during the call; only the view is captured.
ArchiveIssue read_issue_archive(std::string_view bytes, ArchivePart part) {
    return read_archive(
        [bytes](const Libarchive& lib, archive* a) {
            return lib.open_memory(a, bytes.data(), bytes.size());
        },
        part);
}

// Names from read_archive hold at most one slash, before a show folder's name, so one mkdirat
// level is enough. EEXIST is accepted so later pictures of the same show reuse the folder.
std::string write_issue_files(const ArchiveIssue& issue, int dirfd) {
    for (const ArchiveFile& file : issue.files) {
        if (const std::size_t slash = file.name.find('/'); slash != std::string::npos) {
            const std::string folder = file.name.substr(0, slash);
            if (::mkdirat(dirfd, folder.c_str(), 0700) != 0 && errno != EEXIST)
                return folder + ": " + std::strerror(errno);
        }
        // O_EXCL fails on a file already there and O_NOFOLLOW on a final symbolic link, so an
        // existing name ends the writing with an error. Files are readable and writable by the
        // owner only (0600).
        UniqueFd out(::openat(dirfd, file.name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out || !write_all(out.get(), file.bytes.data(), file.bytes.size()))
            return file.name + ": " + std::strerror(errno);
    }
    return {};
}

bool is_archive_name(std::string_view name) {
    // Needs a character before ".zip", in any case: "Issue.ZIP" is an archive name, while ".zip"
    // alone is not.
    return name.size() > 4 && same_letters(name.substr(name.size() - 4), ".zip");
}

}  // namespace kelprs
