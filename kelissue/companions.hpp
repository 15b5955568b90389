// The companion programs, the special font and the pictures of the three shows, put into an
// issue folder under the names the reader runs them by, from where they are installed (or from
// the build folder, when kelissue runs from there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <vector>

#include "kelissue/source_parts.hpp"
#include "src/companions.hpp"

#include "base/atomic_file.hpp"

namespace kelissue {

// Where the companions are taken from (src/companions.hpp).
using kelprs::CompanionSources;
using kelprs::own_companion_sources;
using kelprs::own_folder;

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
// A show folder that holds pictures kelissue install did not put there (the issue's own, which
// build put there) is left alone: its show shows the issue's pictures, not the installed ones.
int install_companions(const std::filesystem::path& issue_dir, const CompanionSources& from,
                       std::ostream& out, std::ostream& err,
                       kelprs::Flush flush = kelprs::Flush::to_disk);

// The list of the show pictures that build put into an issue folder, with a fingerprint of each.
inline constexpr std::string_view kShowPictureList = ".kelissue-shows";

// The issue's own pictures, put into its show folders by build: a show whose source names
// pictures gets exactly those (01.png, 02.png... in the source's order), in place of the
// pictures build or install put there before; a show the source leaves out loses only the
// pictures an earlier build put there. show_pictures_in_the_way names every file that is neither
// kelissue's own nor left alone (a picture put there by someone else, a link or file where a
// show folder belongs), before anything is written; put_show_pictures writes them (it throws
// std::runtime_error on failure).
std::vector<std::string> show_pictures_in_the_way(const std::filesystem::path& issue_dir,
                                                  const ShowPictures& shows);
void put_show_pictures(const std::filesystem::path& issue_dir, const ShowPictures& shows,
                       kelprs::Flush flush = kelprs::Flush::to_disk);

// The issue's own pictures of show `show` (from 0) in an issue folder: those in its folder that
// kelissue install did not put there, in name order.
std::vector<std::filesystem::path> own_show_pictures(const std::filesystem::path& issue_dir,
                                                     std::size_t show);

}  // namespace kelissue
