// The companion programs, the special font and the pictures of the three shows, put into an
// issue folder under the names the reader runs them by, from where they are installed (or from
// the build folder, when kelissue runs from there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "base/atomic_file.hpp"

namespace kelissue {

// Where the companions are taken from.
struct CompanionSources {
    std::filesystem::path programs;  // kelfst, kelrst, kelgal
    std::filesystem::path font;      // the special font file
    std::filesystem::path pictures;  // gal01/ gal02/ gal03/ with the PNG pictures
};

// The folder of the running kelissue: the reader is installed beside it.
std::filesystem::path own_folder();

// The companions of this kelissue: beside it in the build folder it was built in, otherwise in
// the installed folders relative to its own (bin/ -> libexec/kelprs/, share/kelprs/).
CompanionSources own_companion_sources();

// The list of what kelissue put into an issue folder, with a fingerprint of each file, so that
// it replaces only its own files and never one that was put there or changed by someone else.
inline constexpr std::string_view kCompanionList = ".kelissue-companions";

// A 64-bit FNV-1a fingerprint of a file's bytes (not a defence against forgery: it tells files
// kelissue wrote apart from files changed or put there since), read a piece at a time. Only a
// regular file is read, and a symbolic link only when `follow_link`; throws std::system_error.
std::uint64_t file_fingerprint(const std::filesystem::path& file, bool follow_link = true);

// Installs the companions into `issue_dir` (made when missing). Every file in the way is looked
// at first: a file of the same bytes, or one that the folder's list says kelissue wrote and that
// is unchanged since, is replaced; anything else (another file, a link, a folder) is named on
// `err` and nothing at all is written. Left-over runnable names of kelissue's own programs, and
// its own pictures that are no longer installed, are removed. Each file is flushed to disk
// before it is put in place unless `flush` says it is not needed. Returns the exit status.
int install_companions(const std::filesystem::path& issue_dir, const CompanionSources& from,
                       std::ostream& out, std::ostream& err,
                       kelprs::Flush flush = kelprs::Flush::to_disk);

}  // namespace kelissue
