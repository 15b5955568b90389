// The files that an issue source names (article texts, the picture) must lie inside the source
// folder, so that a source from someone else cannot carry any other file of the machine that
// builds it into the issue.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kelissue {

// A named file resolved: `path` is where it really is (every "..", "." and symbolic link
// resolved), or `problem` says why it is refused, e.g. "\"../notes.txt\" lies outside the source
// folder".
struct SourcePath {
    std::filesystem::path path;
    std::string problem;
};

// Resolves `named`, as written in the manifest, against the source folder `base`. Absolute paths
// are refused, and so is any path that leads out of the folder, through ".." or through a
// symbolic link; a symbolic link to another file inside the folder is fine.
SourcePath resolve_in_source(const std::filesystem::path& base, std::string_view named);

// Why a name is refused: an absolute path, and one that leads out of the folder.
std::string absolute_path_problem(std::string_view named);
std::string outside_problem(std::string_view named);

}  // namespace kelissue
