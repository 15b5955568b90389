// Telling issues from shelves, and reading an issue out of its archive.
#include "src/issue/opening.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string>
#include <system_error>

#include "base/posix_fd.hpp"
#include "src/companions.hpp"
#include "src/issue/archive.hpp"
#include "src/kelprs.hpp"

namespace kelprs {

std::optional<PrivateFolder> unpacked;

namespace {

constexpr const char* kTableName = "KELPRS.TBL";

// Lets unique_ptr close the listing with closedir, which also closes the descriptor that fdopendir
// took over.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// A link, even one to a regular file, counts as not regular, since AT_SYMLINK_NOFOLLOW examines
// the link itself; an absent name gives false.
bool regular_at(int dirfd, const char* name) {
    struct stat st {};
    return ::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool is_issue_folder_at(int dirfd, const char* name) {
    // O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a non-folder, so both give false;
    // UniqueFd closes the folder on return.
    const UniqueFd folder(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return folder && regular_at(folder.get(), kTableName);
}

FolderHolds what_folder_holds(int dirfd) {
    if (regular_at(dirfd, kTableName)) return FolderHolds::issue;
    // fdopendir takes ownership of the descriptor it is given, so the listing gets its own: a
    // duplicate of dirfd, or "." opened afresh, since AT_FDCWD is no descriptor.
    const int listed = dirfd == AT_FDCWD ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                         : ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listed));
    // A failed fdopendir leaves the descriptor with the caller, so it is closed here unless the
    // open or the duplicate failed.
    if (!listing && listed >= 0) ::close(listed);
    if (!listing) return FolderHolds::nothing;
    ::rewinddir(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (is_archive_name(name) && regular_at(dirfd, entry->d_name)) return FolderHolds::shelf;
        if (is_issue_folder_at(dirfd, entry->d_name)) return FolderHolds::shelf;
    }
    return FolderHolds::nothing;
}

std::optional<PrivateFolder> unpack_issue(int archive_fd, std::string& why) {
    const ArchiveIssue issue = read_issue_archive(archive_fd);
    if (!issue.ok()) {
        why = issue.problem;
        return std::nullopt;
    }
    try {
        PrivateFolder folder("kelprs-issue-");
        if (std::string failed = write_issue_files(issue, folder.fd()); !failed.empty()) {
            why = "cannot read it out into " + folder.path().string() + ": " + failed;
            return std::nullopt;
        }
        // The companions that run are the installed ones, never programs from the archive.
        const CompanionSources companions = own_companion_sources();
        const auto link = [&folder](const std::string& target, const char* name) {
            if (::symlinkat(target.c_str(), folder.fd(), name) != 0)
                throw std::system_error(
                    errno, std::generic_category(),
                    std::string("cannot link ") + name + " into " + folder.path().string());
        };
        for (const InstalledProgram& program : kInstalledPrograms) {
            const AuxiliaryNames names = auxiliary_names(program.which);
            // A show's folder is named after its program: gal01.cns shows gal01/.
            const std::string stored = names.stored;
            // Every program but fst and rst is a show and is linked only when its pictures are
            // there: for stored name "gal01.cns" the text before the dot gives "gal01/01.png".
            const bool show = program.which != Auxiliary::fst && program.which != Auxiliary::rst;
            if (show && issue.file(stored.substr(0, stored.find('.')) + "/01.png") == nullptr)
                continue;
            const std::string target = (companions.programs / program.installed).string();
            link(target, names.stored);
        }
        link(companions.font.string(), kSpecialFontName);
        return folder;
    } catch (const std::exception& e) {
        why = e.what();
        return std::nullopt;
    }
}

}  // namespace kelprs
