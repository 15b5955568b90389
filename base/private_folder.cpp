// Making and removing a private temporary folder.
#include "base/private_folder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "base/atomic_file.hpp"

namespace kelprs {

PrivateFolder::PrivateFolder(std::string_view prefix) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty; mkdtemp needs the name to end in six X.
    std::string pattern = (std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                           (std::string(prefix) + "XXXXXX"))
                              .string();
    // mkdtemp replaces the X in place in pattern's buffer and makes the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot make a private folder from " + pattern);
    }
    path_ = pattern;
    fd_ = UniqueFd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // The constructor throws, so no destructor runs: the empty folder just made is removed here.
    if (!fd_) {
        const int error = errno;
        ::rmdir(pattern.c_str());
        path_.clear();
        throw std::system_error(error, std::generic_category(), "cannot open " + pattern);
    }
}

// other's path is emptied, so its destructor and remove do nothing.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        fd_ = std::move(other.fd_);
    }
    return *this;
}

void PrivateFolder::remove() {
    if (path_.empty()) return;
    // The folder's own descriptor is closed first; the tree is then removed by name, relative to a
    // descriptor of the parent.
    fd_.reset();
    const UniqueFd parent(::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent) remove_tree(parent.get(), path_.filename().string());
    // Cleared whatever happened above, so a second call returns at once.
    path_.clear();
}

}  // namespace kelprs
