#include "base/posix_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace kelprs {

std::string failure_reason(ReadFailure failure, int error) {
    switch (failure) {
        case ReadFailure::none:
            return {};
        case ReadFailure::not_regular:
            return "not a regular file";
        case ReadFailure::not_own:
            return "not the user's own file";
        case ReadFailure::too_large:
            return "too large";
        case ReadFailure::open:
        case ReadFailure::read:
            break;
    }
    return std::strerror(error);
}

namespace {

// Reads an examined file to its end under the rules' longest.
FileBytes read_opened(OpenedFile opened, const ReadRules& rules) {
    FileBytes file;
    const auto refuse = [&file](ReadFailure why, int error) {
        file.bytes.clear();
        file.failure = why;
        file.error = error;
        return std::move(file);
    };
    if (!opened) return refuse(opened.failure, opened.error);
    const UniqueFd& fd = opened.fd;

    // A regular file's length is known, one byte more lets its end show as a read of nothing;
    // anything else (and a file that grows meanwhile) takes room as it comes.
    constexpr std::size_t kChunk = 65536;
    std::vector<std::uint8_t>& bytes = file.bytes;
    bytes.resize(opened.regular ? static_cast<std::size_t>(opened.size) + 1 : kChunk);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(got + std::max(got, kChunk));
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(ReadFailure::read, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got > rules.max_size) return refuse(ReadFailure::too_large, 0);
    }
    bytes.resize(got);
    return file;
}

}  // namespace

OpenedFile open_for_reading(const char* path, const ReadRules& rules) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before it could be
    // refused.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    if (rules.regular_only) flags |= O_NONBLOCK;
    if (rules.no_follow) flags |= O_NOFOLLOW;
    int opened;
    do {
        opened = ::open(path, flags);
    } while (opened < 0 && errno == EINTR);
    return examine_for_reading(UniqueFd(opened), rules);
}

OpenedFile examine_for_reading(UniqueFd fd, const ReadRules& rules) {
    OpenedFile file;
    const auto refuse = [&file](ReadFailure why, int error) {
        file.fd.reset();
        file.failure = why;
        file.error = error;
        return std::move(file);
    };
    file.fd = std::move(fd);
    if (!file.fd) return refuse(ReadFailure::open, errno);

    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0) {
        // A file that cannot be examined is not known to be a regular one.
        return refuse(rules.regular_only ? ReadFailure::not_regular : ReadFailure::read, errno);
    }
    file.regular = S_ISREG(st.st_mode);
    if (rules.regular_only && !file.regular) return refuse(ReadFailure::not_regular, 0);
    if (rules.own_only && st.st_uid != ::getuid()) return refuse(ReadFailure::not_own, 0);
    if (file.regular) file.size = static_cast<std::uint64_t>(st.st_size);
    if (file.regular && file.size > rules.max_size) return refuse(ReadFailure::too_large, 0);
    if (rules.regular_only) {
        ::fcntl(file.fd.get(), F_SETFL, ::fcntl(file.fd.get(), F_GETFL) & ~O_NONBLOCK);
    }
    return file;
}

FileBytes read_whole_file(const char* path, const ReadRules& rules) {
    return read_opened(open_for_reading(path, rules), rules);
}

FileBytes read_whole_fd(UniqueFd fd, const ReadRules& rules) {
    return read_opened(examine_for_reading(std::move(fd), rules), rules);
}

}  // namespace kelprs
