// Opening the files of a folder from someone else (an issue, a source, an archive unpacked) so
// that nothing outside it can be reached through it: a name is resolved relative to the folder's
// descriptor, and neither "..", an absolute name nor a symbolic link may lead out of the folder.
// Links that stay inside it are followed.
#pragma once

#include <sys/types.h>

#include "base/posix_fd.hpp"

namespace kelprs {

// Opens `path`, relative to the folder open as `dir`, with the open(2) `flags` and `mode` (for a
// file that O_CREAT makes; O_CLOEXEC is always added). A path that would leave the folder fails
// with errno EXDEV; any other failure leaves errno as the system set it. Uses
// openat2(RESOLVE_BENEATH) where the kernel has it, and open_beneath_by_walking otherwise.
UniqueFd open_beneath(int dir, const char* path, int flags, mode_t mode = 0);

// The same, resolving one name at a time with O_NOFOLLOW and following each link by hand within
// the folder (at most 40 links in all, as the kernel allows). Where the kernel lacks openat2;
// tests call it directly.
UniqueFd open_beneath_by_walking(int dir, const char* path, int flags, mode_t mode = 0);

// Reads the whole file at `path` beneath `dir`, by the rules of read_whole_file (its no_follow
// rule refuses a link even inside the folder). A path that would leave the folder fails to open
// with error EXDEV.
FileBytes read_whole_file_beneath(int dir, const char* path, const ReadRules& rules = {});

}  // namespace kelprs
