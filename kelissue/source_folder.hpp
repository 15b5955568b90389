// Where the files of an issue source come from: its folder on disk, as `build` and `preview` read
// it, or files held in memory (the fuzzing target reads sources so, and writes nothing). Either
// is read as a stream, so that a file is refused as soon as it is known to break a limit instead
// of after it was held whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace kelissue {

// A file of a source, open for reading from its start.
class SourceFile {
  public:
    virtual ~SourceFile() = default;
    // Reads up to `size` bytes into `into`; 0 at the end of the file. Throws std::runtime_error
    // with the reason ("Input/output error") when a read fails.
    virtual std::size_t read(char* into, std::size_t size) = 0;
};

// A file opened by the name the manifest gives it: the file, or why not. `refused` says why the
// name itself is refused ("\"../x.txt\" lies outside the source folder"); `failure` why a file
// of an acceptable name cannot be read ("No such file or directory", "not a regular file").
struct OpenedSourceFile {
    std::unique_ptr<SourceFile> file;
    std::string refused;
    std::string failure;
};

// Reads a whole file into `out` unless it holds more than `most` bytes; false then.
bool read_at_most(SourceFile& file, std::size_t most, std::string& out);

class SourceFolder {
  public:
    virtual ~SourceFolder() = default;
    // The manifest's name in problems ("src/issue.toml").
    virtual std::string manifest_name() const = 0;
    // A file that the manifest names, as problems name it ("src/front/news.txt").
    virtual std::string shown_name(std::string_view named) const = 0;
    virtual OpenedSourceFile open_manifest() const = 0;
    // Opens a file that the manifest names; a name outside the folder is refused.
    virtual OpenedSourceFile open(std::string_view named) const = 0;
};

// A source folder on disk, given as the folder or as its manifest file. Only regular files are
// read (a named pipe is refused without waiting for a writer), and every file the manifest names
// must lie inside the folder once "..", symbolic links and absolute paths are resolved.
class DiskSource : public SourceFolder {
  public:
    explicit DiskSource(const std::filesystem::path& source);
    std::string manifest_name() const override;
    std::string shown_name(std::string_view named) const override;
    OpenedSourceFile open_manifest() const override;
    OpenedSourceFile open(std::string_view named) const override;

  private:
    std::filesystem::path manifest_;
    std::filesystem::path base_;  // the folder that names start from
    bool named_manifest_;         // the manifest file itself was given
};

// A source held in memory: the manifest's text and the files it may name, by name. A name is
// looked up as written, after "." and ".." are taken out; absolute names and those that climb
// out of the folder are refused as on disk.
class MemorySource : public SourceFolder {
  public:
    MemorySource(std::string_view manifest, std::map<std::string, std::string_view> files)
        : manifest_(manifest), files_(std::move(files)) {}
    std::string manifest_name() const override { return "issue.toml"; }
    std::string shown_name(std::string_view named) const override;
    OpenedSourceFile open_manifest() const override;
    OpenedSourceFile open(std::string_view named) const override;

  private:
    std::string_view manifest_;
    std::map<std::string, std::string_view> files_;
};

}  // namespace kelissue
