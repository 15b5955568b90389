#include "base/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace kelprs {
namespace {

// As many links as the kernel follows in one resolution before it gives up with ELOOP.
constexpr int kMaxLinks = 40;

// The names of a relative path, in order; empty names and "." are left out.
void push_names(std::deque<std::string>& names, std::string_view path, bool front) {
    std::vector<std::string> found;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".") found.emplace_back(name);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    if (front)
        names.insert(names.begin(), found.begin(), found.end());
    else
        names.insert(names.end(), found.begin(), found.end());
}

UniqueFd failed(int error) {
    errno = error;
    return UniqueFd();
}

int open_at(int dir, const char* name, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::openat(dir, name, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

UniqueFd open_beneath_by_walking(int dir, const char* path, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    const std::string_view whole(path);
    if (whole.empty()) return failed(ENOENT);
    if (whole.front() == '/') return failed(EXDEV);
    std::deque<std::string> names;
    push_names(names, whole, false);
    // A trailing slash asks for a folder, as it does of open(2).
    if (whole.back() == '/') flags |= O_DIRECTORY;

    // The folders entered so far; empty: the folder `dir` itself.
    std::vector<UniqueFd> entered;
    const auto here = [&] { return entered.empty() ? dir : entered.back().get(); };
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == "..") {
            if (entered.empty()) return failed(EXDEV);
            entered.pop_back();
            continue;
        }
        const bool last = names.empty();
        struct stat st {};
        if (::fstatat(here(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // A file that is not there yet may be made by the open itself (O_CREAT).
            if (errno == ENOENT && last)
                return UniqueFd(open_at(here(), name.c_str(), flags | O_NOFOLLOW, mode));
            return failed(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (last && (flags & O_NOFOLLOW) != 0) return failed(ELOOP);
            if (++links > kMaxLinks) return failed(ELOOP);
            std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1,
                               '\0');
            const ssize_t n = ::readlinkat(here(), name.c_str(), target.data(), target.size());
            if (n < 0) return failed(errno);
            // A link that changed between the two looks is not followed.
            if (static_cast<std::size_t>(n) >= target.size()) return failed(ELOOP);
            target.resize(static_cast<std::size_t>(n));
            if (target.empty()) return failed(ENOENT);
            if (target.front() == '/') return failed(EXDEV);
            const bool folder_wanted = target.back() == '/';
            push_names(names, target, true);
            if (last && folder_wanted) flags |= O_DIRECTORY;
            continue;
        }
        if (!last) {
            UniqueFd folder(
                open_at(here(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder) return failed(errno);
            entered.push_back(std::move(folder));
            continue;
        }
        UniqueFd file(open_at(here(), name.c_str(), flags | O_NOFOLLOW, mode));
        if (!file) return failed(errno);
        // With O_PATH, O_NOFOLLOW opens a link that took the name's place meanwhile as itself.
        struct stat opened {};
        if (::fstat(file.get(), &opened) == 0 && S_ISLNK(opened.st_mode)) return failed(ELOOP);
        return file;
    }
    // Nothing but ".", ".." and slashes: the folder reached itself.
    return UniqueFd(open_at(here(), ".", flags));
}

UniqueFd open_beneath(int dir, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // The kernel refuses a mode where the open makes no file.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) how.mode = mode;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const long fd = ::syscall(SYS_openat2, dir, path, &how, sizeof how);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        // A rename elsewhere in the folder during the resolution: the kernel asks to try again.
        if (errno == EINTR || errno == EAGAIN) continue;
        // A kernel before 5.6, or a sandbox that does not let the call through.
        if (errno == ENOSYS) return open_beneath_by_walking(dir, path, flags, mode);
        return UniqueFd();
    }
    return UniqueFd();
}

FileBytes read_whole_file_beneath(int dir, const char* path, const ReadRules& rules) {
    int flags = O_RDONLY | O_NOCTTY;
    if (rules.regular_only) flags |= O_NONBLOCK;
    if (rules.no_follow) flags |= O_NOFOLLOW;
    return read_whole_fd(open_beneath(dir, path, flags), rules);
}

}  // namespace kelprs
