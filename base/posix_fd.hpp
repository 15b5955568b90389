// File descriptors for every part of the project: one that closes itself, a write that goes on
// until all bytes are out (safe in a signal handler: it calls nothing but write), and the one
// reading of a whole file into bytes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace kelprs {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Writes all `size` bytes, again after an interruption; false when the descriptor refuses
// (errno tells why).
inline bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// What the caller of a whole-file read asks of the file; a file that breaks a rule is refused
// before any of it is read.
struct ReadRules {
    std::size_t max_size = std::numeric_limits<std::size_t>::max();  // longer: too_large
    bool regular_only = false;  // a folder, a named pipe or a device: not_regular
    bool own_only = false;      // a file of another user: not_own
    bool no_follow = false;     // a symbolic link fails to open (ELOOP)
};

enum class ReadFailure { none, open, not_regular, not_own, too_large, read };

// Why a file was refused or could not be read, in words for a message: the system's reason for a
// failed open or read ("No such file or directory"), "not a regular file", "not the user's own
// file" or "too large"; empty for none.
std::string failure_reason(ReadFailure failure, int error);

struct FileBytes {
    std::vector<std::uint8_t> bytes;  // empty unless the read succeeded
    ReadFailure failure = ReadFailure::none;
    int error = 0;  // errno of a failed open, examination or read; 0 for a broken rule
    explicit operator bool() const { return failure == ReadFailure::none; }
};

// A file opened for reading under the rules, its kind and length looked at before anything is
// read: `fd` is open (and blocking) unless `failure` says why not.
struct OpenedFile {
    UniqueFd fd;
    ReadFailure failure = ReadFailure::none;
    int error = 0;         // errno of a failed open or examination; 0 for a broken rule
    bool regular = false;  // a regular file, whose length is `size`
    std::uint64_t size = 0;
    explicit operator bool() const { return failure == ReadFailure::none; }
};
// Opens `path` for reading. A named pipe is not waited for when only regular files are taken;
// a regular file longer than the rules' longest is refused here, anything else as it is read.
OpenedFile open_for_reading(const char* path, const ReadRules& rules = {});
// The same examination for a file already open (opened with O_NONBLOCK where only regular files
// are taken); a descriptor that is not open fails as an open did, with the errno of the moment.
OpenedFile examine_for_reading(UniqueFd fd, const ReadRules& rules = {});

// Reads the file at `path` to its end. An interrupted call is made again; a named pipe is not
// waited for when only regular files are taken.
FileBytes read_whole_file(const char* path, const ReadRules& rules = {});
// The same for a file already open (opened with O_NONBLOCK where only regular files are taken);
// a descriptor that is not open fails as an open did, with the errno of the moment.
FileBytes read_whole_fd(UniqueFd fd, const ReadRules& rules = {});

}  // namespace kelprs
