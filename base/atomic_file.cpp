/*
 * Puts files and folders in place in one step: each is made under a random hidden name beside its
 * final one, filled, flushed unless Flush::not_needed, and renamed over the final name. AtomicFile
 * keeps a descriptor of the folder and the temporary's name. write and sync may come in any order,
 * and commit comes last; the destructor removes the temporary unless commit cleared temp_.
 * NewFolder makes a temporary folder that write_file and make_folder fill through descriptors
 * relative to it, and commit flushes each folder made before renaming or exchanging it into place.
 */
#include "base/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace kelprs {
namespace {

// How many retries follow a name clash (EEXIST) or an interruption before giving up, each with a
// fresh random name. tries runs from 0, so up to 101 attempts are made.
constexpr int kNameTries = 100;

// The message starts with the file so that the thrown error says which one failed.
std::system_error error_of(int error, const std::string& file, std::string_view what) {
    return std::system_error(error, std::generic_category(), file + ": " + std::string(what));
}

// A name for a temporary beside `final`: hidden, with the final name in it so that a leftover
// says whose it was, and ten random letters or digits so that nobody can place anything under it
// beforehand.
std::string temporary_name(const std::string& final) {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<unsigned char, 10> random{};
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so this loops until all ten are filled. An
    // interruption is retried, and any other failure throws.
    while (got < random.size()) {
        const ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw error_of(errno, final, "cannot make a temporary name");
        got += static_cast<std::size_t>(n);
    }
    std::string name = "." + final + ".";
    // Each byte picks one of the 62 characters, e.g. byte 65 gives 65 % 62 = 3, 'D'. For
    // "KELPRS.TBL" the result is ".KELPRS.TBL." followed by ten such characters.
    for (unsigned char r : random) name += kLetters[r % kLetters.size()];
    return name;
}

void check_plain_name(std::string_view name) {
    // Refuses anything that would name a place other than an entry of this one folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        throw std::invalid_argument("not a plain file name: " + std::string(name));
}

UniqueFd open_folder(int dir, const std::string& name) {
    int fd;
    do {
        // On failure the returned UniqueFd is empty and errno is left as openat set it; callers
        // test it. O_NOFOLLOW makes a symbolic link at `name` fail instead of being entered.
        fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

// Flushes a folder's entries. File systems that cannot flush a folder say EINVAL: nothing more
// can be done there.
void sync_folder(int fd, const std::string& shown) {
    if (::fsync(fd) != 0 && errno != EINVAL)
        throw error_of(errno, shown, "cannot flush the folder");
}

// `relative` split at its last '/': the folder part ("" for none) and the name.
std::pair<std::string, std::string> split_last(const std::string& relative) {
    // "a/b/c.txt" gives {"a/b", "c.txt"}, and "c.txt" gives {"", "c.txt"}. "a/" gives {"a", ""},
    // which check_plain_name then refuses.
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string::npos) return {"", relative};
    return {relative.substr(0, slash), relative.substr(slash + 1)};
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void remove_tree(int dir, const std::string& name) {
    // With flags 0 unlinkat removes anything but a folder, a symbolic link as itself. Only the
    // errors a folder gives (EISDIR, or EPERM) lead on to emptying it; any other failure gives up.
    if (::unlinkat(dir, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
    UniqueFd fd = open_folder(dir, name);
    if (!fd) return;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // passed and fd stays open for the calls below.
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(::dup(fd.get())));
    if (!listing) return;
    // The names are collected first and removed afterwards, so nothing is removed while the
    // listing is still being read.
    std::vector<std::string> entries;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view n = entry->d_name;
        if (n != "." && n != "..") entries.emplace_back(n);
    }
    for (const std::string& entry : entries) remove_tree(fd.get(), entry);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

UniqueFd open_folder_at(int dir_fd, std::string_view relative, bool create) {
    // The duplicate makes the result owned while the caller's descriptor stays open. AT_FDCWD is
    // no descriptor, so its dup fails and "." is opened instead.
    UniqueFd at(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
    if (dir_fd == AT_FDCWD) at = open_folder(AT_FDCWD, ".");
    if (!at) throw error_of(errno, std::string(relative), "cannot open the folder");
    std::string walked;
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string part(relative.substr(start, end - start));
        start = end + 1;
        // Doubled and trailing slashes give empty parts, which are skipped like "." ("a//b/" walks
        // a, then b).
        if (part.empty() || part == ".") continue;
        if (part == "..") throw std::invalid_argument("a folder above: " + std::string(relative));
        walked += (walked.empty() ? "" : "/") + part;
        // An existing entry is accepted here, and open_folder below then fails if it is a link or
        // not a folder.
        if (create && ::mkdirat(at.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            throw error_of(errno, walked, "cannot make the folder");
        UniqueFd next = open_folder(at.get(), part);
        if (!next) throw error_of(errno, walked, "cannot open the folder");
        at = std::move(next);
    }
    return at;
}

AtomicFile::AtomicFile(int dir_fd, std::string name, mode_t mode, Flush flush)
    : name_(std::move(name)), shown_(name_), flush_(flush) {
    open_beside(dir_fd, mode);
}

AtomicFile::AtomicFile(const std::filesystem::path& path, mode_t mode, Flush flush)
    : name_(path.filename().string()), shown_(path.string()), flush_(flush) {
    // A bare name such as "KELPRS.TBL" has an empty parent, which means the current folder.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    own_dir_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own_dir_) fail(folder.string(), "cannot open the folder", errno);
    open_beside(own_dir_.get(), mode);
}

void AtomicFile::open_beside(int dir_fd, mode_t mode) {
    check_plain_name(name_);
    dir_ = dir_fd;
    // AT_FDCWD is replaced by a real descriptor so that the later fsync has a folder to flush and
    // renameat keeps using the same folder.
    if (dir_ == AT_FDCWD) {
        own_dir_ = open_folder(AT_FDCWD, ".");
        if (!own_dir_) fail(".", "cannot open the folder", errno);
        dir_ = own_dir_.get();
    }
    for (int tries = 0; !fd_; ++tries) {
        temp_ = temporary_name(name_);
        // O_EXCL guarantees the file is new; a clash only costs another random name.
        fd_ = UniqueFd(::openat(dir_, temp_.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd_ && ((errno != EEXIST && errno != EINTR) || tries >= kNameTries)) {
            const int error = errno;
            // The name that failed belongs to something else, so it is cleared to keep the
            // destructor from unlinking it.
            temp_.clear();
            fail(shown_, "cannot create a file beside it", error);
        }
    }
}

AtomicFile::~AtomicFile() {
    // Closed before the unlink. temp_ is empty after a successful commit or a failed open, so only
    // this object's own temporary is removed.
    fd_.reset();
    if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
}

void AtomicFile::fail(const std::string& file, const char* what, int error) const {
    throw error_of(error, file, what);
}

void AtomicFile::write(std::string_view bytes) {
    if (!write_all(fd_.get(), bytes.data(), bytes.size())) fail(shown_, "cannot write", errno);
    // Bytes written after a sync make commit flush again.
    synced_ = false;
}

void AtomicFile::sync() {
    // With Flush::not_needed nothing is flushed, but the bytes still count as synced.
    if (flush_ == Flush::to_disk && ::fsync(fd_.get()) != 0) fail(shown_, "cannot flush", errno);
    synced_ = true;
}

void AtomicFile::commit() {
    if (!synced_) sync();
    // release hands the descriptor over first, so fd_ never closes it a second time even when
    // close fails. Flushing and closing come before the rename, so the final name never shows
    // unwritten bytes.
    if (::close(fd_.release()) != 0) fail(shown_, "cannot close", errno);
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
        fail(shown_, "cannot rename into place", errno);
    // If the rename fails, temp_ is still set and the destructor removes the temporary.
    temp_.clear();
    // Flushing the folder makes the new name last. A failure here throws although the file is
    // already in place.
    if (flush_ == Flush::to_disk) sync_folder(dir_, shown_);
}

void replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                  Flush flush) {
    AtomicFile file(path, mode, flush);
    file.write(bytes);
    file.commit();
}

void replace_file_at(int dir_fd, const std::string& name, std::string_view bytes, mode_t mode,
                     Flush flush) {
    AtomicFile file(dir_fd, name, mode, flush);
    file.write(bytes);
    file.commit();
}

bool link_into_place(const std::filesystem::path& source, const std::filesystem::path& path,
                     Flush flush) {
    const std::string name = path.filename().string();
    check_plain_name(name);
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) throw error_of(errno, folder.string(), "cannot open the folder");
    std::string temp;
    for (int tries = 0;; ++tries) {
        temp = temporary_name(name);
        // AT_SYMLINK_FOLLOW links the file that a symbolic link at `source` leads to, not the
        // link.
        if (::linkat(AT_FDCWD, source.c_str(), dir.get(), temp.c_str(), AT_SYMLINK_FOLLOW) == 0)
            break;
        // The system refuses this link, and no temporary was made, so nothing has changed.
        if (errno == EXDEV || errno == EPERM || errno == EMLINK) return false;
        if ((errno != EEXIST && errno != EINTR) || tries >= kNameTries)
            throw error_of(errno, path.string(), "cannot link beside it");
    }
    const bool renamed = ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
    // Saved because the unlinkat below overwrites errno.
    const int error = errno;
    // Where `path` already was this very file, rename leaves both names as they were.
    ::unlinkat(dir.get(), temp.c_str(), 0);
    if (!renamed) throw error_of(error, path.string(), "cannot rename into place");
    if (flush == Flush::to_disk) sync_folder(dir.get(), path.string());
    return true;
}

NewFolder::NewFolder(const std::filesystem::path& final) : final_(final) {
    final_name_ = final.filename().string();
    check_plain_name(final_name_);
    const std::filesystem::path parent = final.parent_path().empty() ? "." : final.parent_path();
    parent_ = UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_) throw error_of(errno, parent.string(), "cannot open the folder");
    for (int tries = 0;; ++tries) {
        name_ = temporary_name(final_name_);
        // mkdirat fails with EEXIST when the name is taken, so the folder is always a new one.
        if (::mkdirat(parent_.get(), name_.c_str(), 0777) == 0) break;
        if ((errno != EEXIST && errno != EINTR) || tries >= kNameTries)
            throw error_of(errno, final_.string(), "cannot make a folder beside it");
    }
    path_ = parent / name_;
    fd_ = open_folder(parent_.get(), name_);
    // The destructor does not run for a constructor that throws, so the folder made above is
    // removed here.
    if (!fd_) {
        const int error = errno;
        remove_tree(parent_.get(), name_);
        throw error_of(error, path_.string(), "cannot open the folder");
    }
}

NewFolder::~NewFolder() {
    // committed_ is also set when the new folder went into place but the old one was kept under
    // name_, which must then stay.
    if (!committed_) remove_tree(parent_.get(), name_);
}

void NewFolder::write_file(const std::string& relative, std::string_view bytes, mode_t mode) {
    const auto [folder, name] = split_last(relative);
    check_plain_name(name);
    // Without create, the folders on the way must already exist, made by make_folder.
    const UniqueFd in = open_folder_at(fd_.get(), folder);
    const std::string shown = (path_ / relative).string();
    const UniqueFd fd(::openat(in.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) throw error_of(errno, shown, "cannot create");
    if (!write_all(fd.get(), bytes.data(), bytes.size()))
        throw error_of(errno, shown, "cannot write");
    // Flushed regardless of any Flush setting: NewFolder always puts its contents on disk.
    if (::fsync(fd.get()) != 0) throw error_of(errno, shown, "cannot flush");
}

void NewFolder::make_folder(const std::string& relative) {
    const auto [folder, name] = split_last(relative);
    check_plain_name(name);
    const UniqueFd in = open_folder_at(fd_.get(), folder);
    if (::mkdirat(in.get(), name.c_str(), 0777) != 0)
        throw error_of(errno, (path_ / relative).string(), "cannot make the folder");
    // Remembered so that commit flushes this folder's entries.
    folders_.push_back(relative);
}

void NewFolder::commit(std::string_view marker) {
    // Everything inside on disk before the folder takes its final name.
    for (const std::string& folder : folders_)
        sync_folder(open_folder_at(fd_.get(), folder).get(), (path_ / folder).string());
    // The top folder is flushed after the folders inside it.
    sync_folder(fd_.get(), path_.string());
    const int parent = parent_.get();
    const std::string shown = final_.string();
    // RENAME_NOREPLACE fails with EEXIST when anything holds the final name, so nothing there is
    // overwritten.
    if (::renameat2(parent, name_.c_str(), parent, final_name_.c_str(), RENAME_NOREPLACE) == 0) {
        committed_ = true;
        sync_folder(parent, shown);
        return;
    }
    if (errno != EEXIST) throw error_of(errno, shown, "cannot put the new folder in place");
    struct stat there {};
    // AT_SYMLINK_NOFOLLOW makes a symbolic link to a folder count as not a folder.
    if (::fstatat(parent, final_name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        throw error_of(errno, shown, "cannot put the new folder in place");
    if (!S_ISDIR(there.st_mode)) throw error_of(EEXIST, shown, "is in the way and not a folder");
    // The exchange swaps both names at once, so the final name never stands empty.
    if (::renameat2(parent, name_.c_str(), parent, final_name_.c_str(), RENAME_EXCHANGE) != 0)
        throw error_of(errno, shown, "cannot put the new folder in place");
    // What was swapped out now lies under the temporary name. It is checked there, where nobody
    // else can put anything in its place any more.
    const UniqueFd old = open_folder(parent, name_);
    struct stat mark {};
    const bool ours = old && (marker.empty() || (::fstatat(old.get(), std::string(marker).c_str(),
                                                           &mark, AT_SYMLINK_NOFOLLOW) == 0 &&
                                                 S_ISREG(mark.st_mode)));
    if (!ours) {
        // Swapping back restores the folder that was there, and the new one returns to name_.
        if (::renameat2(parent, name_.c_str(), parent, final_name_.c_str(), RENAME_EXCHANGE) != 0) {
            // The new folder stays in place; the one it replaced is kept under the other name.
            committed_ = true;
            throw error_of(errno, shown,
                           "was replaced although it does not hold " + std::string(marker) +
                               "; the folder that was there is now " + path_.string());
        }
        // committed_ stays false, so the destructor removes the new folder now back under name_.
        throw error_of(EEXIST, shown,
                       "is a folder without " + std::string(marker) + "; left as it was");
    }
    // Set before the removal, so the destructor does not remove name_ again. remove_tree then
    // empties the old folder as far as it can.
    committed_ = true;
    sync_folder(parent, shown);
    remove_tree(parent, name_);
}

}  // namespace kelprs
