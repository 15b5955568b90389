// What the reader is given to read, and making it readable: a folder holding an issue, a folder
// holding issues one level down (a shelf), or an issue packed as a .zip archive, which is read
// out into a private folder of the reader's own.
#pragma once

#include <optional>
#include <string>

#include "base/private_folder.hpp"

namespace kelprs {

enum class FolderHolds { issue, shelf, nothing };

// An issue folder holds a section table (KELPRS.TBL, a regular file); a shelf holds, one level
// down, issue folders or .zip archives. Links are not followed.
FolderHolds what_folder_holds(int dirfd);
// Whether the entry `name` of a folder is a folder holding an issue.
bool is_issue_folder_at(int dirfd, const char* name);

// The private folder the issue read now was read out into; empty for an issue in a folder. The
// reader's ends remove it (it is removed when it goes, too).
extern std::optional<PrivateFolder> unpacked;

// Reads the issue out of the archive open at `archive_fd` into a new private folder and puts
// links to the installed companions there (the font loader, the font reset and each show whose
// pictures the archive carries), so that the issue reads as from a folder of its own. Returns
// the folder, or nullopt and why the archive was refused.
std::optional<PrivateFolder> unpack_issue(int archive_fd, std::string& why);

}  // namespace kelprs
