// Reading the issue files: the section table of 1213-byte records and the article text file of
// 80-byte line slots. Both are opened read-only, so an issue on a read-only medium opens.
#include "src/issue/issue.hpp"

#include "base/little_endian.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelprs {

std::array<SectionRecord, kMaxSections> tablerecord{};
SectionRecord tmp1{};
std::array<ArticleLine, kMaxLines> data1{};

namespace {

// The entry of an article numbered from 1, or -1 when the number lies outside the record.
int entry_of(int article) {
    return article >= 1 && article <= kMaxArticles ? article - 1 : -1;
}

}  // namespace

int article_count(const SectionRecord& rec) {
    return std::min<int>(rec.artcount, kMaxArticles);
}

std::uint32_t article_textpos(const SectionRecord& rec, int article) {
    const int e = entry_of(article);
    if (e < 0) return 0;
    return le32(rec.textpos[e], 0);
}

std::uint16_t article_nlines(const SectionRecord& rec, int article) {
    const int e = entry_of(article);
    if (e < 0) return 0;
    return le16(rec.nlines[e], 0);
}

int article_lines_held(const SectionRecord& rec, int article) {
    return std::min<int>(article_nlines(rec, article), kMaxLines);
}

std::size_t ByteSource::read_at(std::uint64_t offset, void* into, std::size_t size) const {
    if (in_memory_) {
        if (offset >= memory_.size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(size, memory_.size() - offset);
        std::memcpy(into, memory_.data() + offset, n);
        return n;
    }
    if (!fd_) return 0;
    auto* dest = static_cast<char*>(into);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd_.get(), dest + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Opening without blocking keeps a named pipe with no writer from holding the reader up before it
// can be looked at.
IssueFile::IssueFile(const char* name) {
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    *this = IssueFile(UniqueFd(fd));
}

// Only a regular file counts as an issue file: a folder opens read-only too, and a named pipe
// or a device would block or never end.
IssueFile::IssueFile(UniqueFd fd) {
    struct stat st {};
    const bool examined = fd && ::fstat(fd.get(), &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        error_ = examined ? 0 : fd ? errno : EBADF;
        return;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    source_ = ByteSource(std::move(fd), static_cast<std::uint64_t>(st.st_size));
    error_ = 0;
}

IssueFile IssueFile::in_memory(std::string_view bytes) {
    IssueFile file;
    file.source_ = ByteSource(bytes);
    file.error_ = 0;
    return file;
}

const char* IssueFile::failure() const {
    if (is_open()) return "";
    return error_ != 0 ? std::strerror(error_) : "not a regular file";
}

std::uint64_t read_listing(IssueFile& table) {
    return read_listing_into(table, tablerecord);
}

std::uint64_t read_listing_into(IssueFile& table, std::span<SectionRecord> into) {
    const std::uint64_t count = table.length() / kRecordSize;
    std::uint64_t offset = 0;
    for (auto& slot : into) {
        if (table.at_end(offset)) break;
        table.read_at(offset, &slot, kRecordSize);
        offset += kRecordSize;
    }
    return count;
}

void read_record(IssueFile& table, int section, SectionRecord& into) {
    if (section < 1) return;
    table.read_at(static_cast<std::uint64_t>(section - 1) * kRecordSize, &into, kRecordSize);
}

void read_lines(IssueFile& text, std::uint32_t textpos, int count) {
    read_lines_into(text, textpos, count, data1);
}

void read_lines_into(IssueFile& text, std::uint32_t textpos, int count,
                     std::span<ArticleLine> into) {
    const int n = std::clamp(count, 0, static_cast<int>(into.size()));
    for (int i = 0; i < n; ++i) {
        const std::uint64_t offset = std::uint64_t{textpos} + std::uint64_t(i) * kLineSize;
        if (text.at_end(offset)) break;  // the slots from here on keep what they held
        text.read_at(offset, &into[static_cast<std::size_t>(i)], kLineSize);
    }
}

}  // namespace kelprs
