// Files and folders put in place in one step. Each is written under a fresh name beside its final
// one, flushed to disk, and renamed into place, so that whoever looks at the final name sees the
// old whole or the new whole, never half of either, and a crash leaves one of the two. A new
// file or folder gets the mode asked for less the umask, as any new file does.
//
// Failures throw std::system_error whose what() names the file and the reason
// ("KELPRS.TBL: cannot write: No space left on device"); whatever was at the final name stays
// as it was, and the temporary is removed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/posix_fd.hpp"

namespace kelprs {

// Whether the bytes are flushed to disk before they are put in place. Only what never outlives
// the program that writes it (a private temporary folder) is better without: it is still put in
// place in one step.
enum class Flush { to_disk, not_needed };

// A new file beside its final name, removed again unless it is committed. Created with
// O_CREAT|O_EXCL|O_NOFOLLOW under a random name, so that nothing already in the folder (a
// symbolic link planted there above all) is ever written through.
class AtomicFile {
  public:
    // Beside `name` in the folder open as `dir_fd` (AT_FDCWD: the current folder). `name` is a
    // plain name without '/'; std::invalid_argument otherwise.
    AtomicFile(int dir_fd, std::string name, mode_t mode = 0666, Flush flush = Flush::to_disk);
    // Beside the file at `path`; its folder is opened here.
    explicit AtomicFile(const std::filesystem::path& path, mode_t mode = 0666,
                        Flush flush = Flush::to_disk);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    // Flushes the bytes to disk now (commit does it when it was not done before), so that a
    // caller putting several files in place can have them all on disk before the first rename.
    void sync();
    // Renames the file to its final name, replacing what is there (a symbolic link there is
    // replaced, never followed), and flushes the folder so that the new name lasts.
    void commit();

  private:
    void open_beside(int dir_fd, mode_t mode);
    [[noreturn]] void fail(const std::string& file, const char* what, int error) const;

    UniqueFd own_dir_;  // the folder, when opened here
    int dir_ = -1;
    std::string name_, temp_, shown_;  // shown_: the final name as messages give it
    UniqueFd fd_;
    Flush flush_;
    bool synced_ = false;
};

// Writes `bytes` as the file at `path` (or `name` in the folder `dir_fd`) in one step.
void replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666,
                  Flush flush = Flush::to_disk);
void replace_file_at(int dir_fd, const std::string& name, std::string_view bytes,
                     mode_t mode = 0666, Flush flush = Flush::to_disk);

// Puts a second name of the file `source` (a hard link, following a symbolic link at `source`)
// at `path` in one step, as replace_file puts a file: made under a fresh name beside it, renamed
// into place, the folder flushed (unless `flush` says it is not needed). False, with nothing
// changed, where the system will not link the two (other file systems, another user's file, too
// many links): the caller copies instead. Other failures throw as above.
bool link_into_place(const std::filesystem::path& source, const std::filesystem::path& path,
                     Flush flush = Flush::to_disk);

// The folder at `relative` below the folder `dir_fd` ("a/b"; "" is that folder itself), opened
// one part at a time without following a symbolic link (a link on the way fails with ENOTDIR);
// parts that are missing are made (mode 0777 less the umask) when `create` is set. Throws
// std::system_error naming the part that failed; ".." is refused as invalid_argument.
UniqueFd open_folder_at(int dir_fd, std::string_view relative, bool create = false);

// Removes `name` in the folder `dir_fd`, a folder with everything in it, without following any
// symbolic link: a link is removed as the link it is. Best effort: what cannot be removed stays.
void remove_tree(int dir_fd, const std::string& name);

// A new folder beside its final name, filled by the caller and then put in place in one step; it
// is removed with everything in it unless it was committed.
class NewFolder {
  public:
    // Makes the folder (mode 0777 less the umask) in the folder that `final` is in.
    explicit NewFolder(const std::filesystem::path& final);
    ~NewFolder();
    NewFolder(const NewFolder&) = delete;
    NewFolder& operator=(const NewFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }

    // A new file in the folder at `relative` (its folders made with make_folder first), written
    // and flushed.
    void write_file(const std::string& relative, std::string_view bytes, mode_t mode = 0666);
    // A folder inside it, at `relative`.
    void make_folder(const std::string& relative);

    // Puts the folder at its final name. Where nothing is there it is renamed into place
    // (RENAME_NOREPLACE); where a folder is, the two are exchanged (RENAME_EXCHANGE) and the
    // swapped-out one is removed with everything in it, never following a link out of it.
    // With a `marker`, the swapped-out folder is removed only when it holds a regular file of
    // that name: otherwise the exchange is undone, the folder there stays as it was and commit
    // throws (EEXIST). Anything there but a folder is never replaced.
    void commit(std::string_view marker = {});

  private:
    std::filesystem::path final_, path_;
    UniqueFd parent_, fd_;
    std::string name_, final_name_;
    std::vector<std::string> folders_;  // made inside, flushed at commit
    bool committed_ = false;
};

}  // namespace kelprs
