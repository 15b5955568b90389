// The files of an issue source, from its folder on disk or from memory.
#include "kelissue/source_folder.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/posix_fd.hpp"
#include "kelissue/source_path.hpp"

namespace kelissue {

namespace fs = std::filesystem;

namespace {

// A file on disk, open for reading.
class DiskFile : public SourceFile {
  public:
    explicit DiskFile(kelprs::UniqueFd fd) : fd_(std::move(fd)) {}
    std::size_t read(char* into, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_.get(), into, size);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw std::runtime_error(std::strerror(errno));
        }
    }

  private:
    kelprs::UniqueFd fd_;
};

// Bytes in memory, read as a file.
class MemoryFile : public SourceFile {
  public:
    explicit MemoryFile(std::string_view bytes) : rest_(bytes) {}
    std::size_t read(char* into, std::size_t size) override {
        const std::size_t n = std::min(size, rest_.size());
        std::memcpy(into, rest_.data(), n);
        rest_.remove_prefix(n);
        return n;
    }

  private:
    std::string_view rest_;
};

// Opens a regular file without waiting on a named pipe, and without following a link at its end
// unless `follow_link` (a path whose links are resolved has none).
OpenedSourceFile open_regular(const fs::path& path, bool follow_link) {
    kelprs::OpenedFile opened =
        kelprs::open_for_reading(path.c_str(), {.regular_only = true, .no_follow = !follow_link});
    OpenedSourceFile out;
    if (opened) {
        out.file = std::make_unique<DiskFile>(std::move(opened.fd));
    } else {
        out.failure = kelprs::failure_reason(opened.failure, opened.error);
        if (opened.failure == kelprs::ReadFailure::not_regular) {
            out.failure += " (a named pipe, a device or a folder)";
        }
    }
    return out;
}

}  // namespace

DiskSource::DiskSource(const fs::path& source) {
    std::error_code ec;
    named_manifest_ = !fs::is_directory(source, ec);
    manifest_ = named_manifest_ ? source : source / "issue.toml";
    base_ = named_manifest_ ? source.parent_path() : source;
}

std::string DiskSource::manifest_name() const {
    return manifest_.string();
}

std::string DiskSource::shown_name(std::string_view named) const {
    return (base_ / named).lexically_normal().string();
}

OpenedSourceFile DiskSource::open_manifest() const {
    // A manifest named on the command line is read where it is; the one a folder holds must lie
    // inside the folder like every other file of it.
    if (named_manifest_) return open_regular(manifest_, true);
    return open(manifest_.filename().string());
}

OpenedSourceFile DiskSource::open(std::string_view named) const {
    const SourcePath real = resolve_in_source(base_, named);
    if (!real.problem.empty()) return {nullptr, real.problem, {}};
    return open_regular(real.path, false);
}

std::string MemorySource::shown_name(std::string_view named) const {
    return fs::path(named).lexically_normal().string();
}

OpenedSourceFile MemorySource::open_manifest() const {
    return {std::make_unique<MemoryFile>(manifest_), {}, {}};
}

OpenedSourceFile MemorySource::open(std::string_view named) const {
    if (named.empty()) return {nullptr, "is empty", {}};
    const fs::path written(named);
    if (written.is_absolute()) return {nullptr, absolute_path_problem(named), {}};
    const fs::path plain = written.lexically_normal();
    if (!plain.empty() && *plain.begin() == "..") return {nullptr, outside_problem(named), {}};
    const auto it = files_.find(plain.generic_string());
    if (it == files_.end()) return {nullptr, {}, std::strerror(ENOENT)};
    return {std::make_unique<MemoryFile>(it->second), {}, {}};
}

}  // namespace kelissue
