// A folder of the program's own under the temporary folder, for files that nobody else may see
// or change while the program works with them (an issue read out of an archive, a source built
// for a preview): made with mode 0700 under a fresh name, and removed with everything in it when
// it goes, without following any link out of it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/posix_fd.hpp"

namespace kelprs {

class PrivateFolder {
  public:
    // Makes "<prefix>XXXXXX" in $TMPDIR (or /tmp); throws std::system_error naming where.
    explicit PrivateFolder(std::string_view prefix);
    ~PrivateFolder() { remove(); }
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder, open for the *at() calls; -1 once it is removed.
    int fd() const { return fd_.get(); }
    // Removes the folder with everything in it now (again: nothing).
    void remove();

  private:
    std::filesystem::path path_;
    UniqueFd fd_;
};

}  // namespace kelprs
