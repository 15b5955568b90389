// .zip archives for tests and benchmarks, written in memory through libarchive: issues packed as
// they travel, and the hostile ones a reader must refuse (links, devices, names that climb out,
// huge entries, entries that do not say how large they unpack).
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelprs::test {

struct ZipEntry {
    enum class Kind { file, folder, symlink, device, unsized };
    ZipEntry(std::string name_, std::string bytes_ = {}, Kind kind_ = Kind::file,
             std::string link_ = {})
        : name(std::move(name_)), bytes(std::move(bytes_)), kind(kind_), link(std::move(link_)) {}
    std::string name;
    std::string bytes;
    // A file of `bytes`, a folder, a symbolic link to `link`, a character device, or a file
    // whose size its header leaves out (written with a data descriptor after its bytes, as a
    // packer that streams writes it).
    Kind kind;
    std::string link;
};

namespace zip_detail {
inline unsigned little(const std::string& s, std::size_t at, int bytes) {
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}
}  // namespace zip_detail

// libarchive's zip writer will not write a device, which a packer on Unix can: the entry is
// written as an empty file, and its central directory record then given the mode of a
// character device (the high half of the external attributes, made on Unix).
inline void mark_as_device(std::string& zip, const std::string& name) {
    using zip_detail::little;
    const std::string signature("PK\x01\x02", 4);
    for (std::size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 4)) {
        const std::size_t length = little(zip, at + 28, 2);
        if (zip.compare(at + 46, length, name) != 0) continue;
        zip[at + 5] = 3;  // made on Unix
        const unsigned mode = S_IFCHR | 0666;
        zip[at + 40] = static_cast<char>(mode & 0xFF);
        zip[at + 41] = static_cast<char>(mode >> 8);
        return;
    }
    throw std::runtime_error("no central directory record for " + name);
}

inline std::string zip_bytes(const std::vector<ZipEntry>& entries) {
    struct Writer {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Writer> a(archive_write_new());
    std::string out;
    archive_write_set_format_zip(a.get());
    archive_write_set_bytes_in_last_block(a.get(), 1);
    auto append = [](archive*, void* into, const void* data, std::size_t size) -> la_ssize_t {
        static_cast<std::string*>(into)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
    };
    if (archive_write_open(a.get(), &out, nullptr, append, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a.get()));
    for (const ZipEntry& e : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                            archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        archive_entry_set_mtime(entry.get(), 1765000000, 0);
        if (e.kind == ZipEntry::Kind::folder) {
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
        } else if (e.kind == ZipEntry::Kind::symlink) {
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_set_symlink(entry.get(), e.link.c_str());
        } else if (e.kind == ZipEntry::Kind::unsized) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
        } else {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.bytes.size()));
        }
        if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error(archive_error_string(a.get()));
        const bool has_bytes = e.kind == ZipEntry::Kind::file || e.kind == ZipEntry::Kind::unsized;
        if (has_bytes && !e.bytes.empty() &&
            archive_write_data(a.get(), e.bytes.data(), e.bytes.size()) < 0)
            throw std::runtime_error(archive_error_string(a.get()));
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a.get()));
    for (const ZipEntry& e : entries)
        if (e.kind == ZipEntry::Kind::device) mark_as_device(out, e.name);
    return out;
}

}  // namespace kelprs::test
