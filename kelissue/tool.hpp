// The subcommands of kelissue: building an issue from its source folder, and checking, listing and
// extracting an existing issue.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/private_folder.hpp"
#include "kelissue/issue_writer.hpp"
#include "kelissue/problems.hpp"
#include "kelissue/source_folder.hpp"
#include "kelissue/source_parts.hpp"
#include "src/issue/background.hpp"

namespace kelissue {

inline constexpr std::size_t kLineWidth = 79;  // characters of an article line
inline constexpr std::size_t kNameWidth = 40;  // section names and titles
inline constexpr std::size_t kAuthorWidth = 30;
inline constexpr std::size_t kTabWidth = 8;

// How a source is built: --wrap breaks long lines, --strict refuses the plain-text stand-ins.
struct BuildOptions {
    bool wrap = false;
    bool strict = false;
    // The issue files flushed to disk before they are put in place; preview's private folder,
    // removed when the reader ends, does without.
    kelprs::Flush flush = kelprs::Flush::to_disk;
};

// What reading a source folder found: the issue as code page 437 text, and the problems, each
// where it was found ("file:line"); the issue is refused if there is any error.
struct SourceIssue {
    std::vector<Section> sections;
    std::string picture;  // the bytes of KELPRS.BIN, empty when the source names no picture
    std::optional<kelprs::Identity> identity;  // KELPRS.IDN, when the source names one
    ShowPictures shows;
    Problems problems;
};

// Reads SOURCE/issue.toml (or the manifest file itself) and the files it names, which must lie
// inside the source folder. Characters that code page 437 lacks are written as their plain-text
// stand-ins with a warning (problems under --strict). The problems are sorted by file and line.
SourceIssue read_source(const std::filesystem::path& source, const BuildOptions& options);
// The same from any folder of source files (one in memory, say).
SourceIssue read_source(const SourceFolder& folder, const BuildOptions& options);

// Breaks a line longer than `width` at spaces into lines of at most `width` characters; the lines
// after the first keep the first one's indentation. A word longer than a line is cut.
std::vector<std::string> wrap_line(std::string_view line, std::size_t width = kLineWidth);
// The name of a control character that moves the cursor on the reader's screen (bell, backspace,
// line feed, carriage return), or an empty view for any other byte.
std::string_view cursor_control_name(char c);

// An issue file as check, list and extract read it (as the reader does), with the name that
// problems are reported under.
class NamedIssueFile {
  public:
    explicit NamedIssueFile(const std::filesystem::path& path);  // opened by its path
    NamedIssueFile(std::string name, kelprs::IssueFile file)
        : path_(std::move(name)), file_(std::move(file)) {}
    bool ok() const { return file_.is_open(); }
    std::string error() const { return file_.failure(); }
    const std::string& path() const { return path_; }
    std::uint64_t size() const { return file_.length(); }
    // Reads what lies in [offset, offset + size) of the file; bytes beyond its end stay as they
    // were.
    std::size_t read_at(std::uint64_t offset, void* into, std::size_t size) const {
        return file_.read_at(offset, into, size);
    }

  private:
    std::string path_;
    kelprs::IssueFile file_;
};

// The two files of an issue, the folder's name for the summary, and the folder in which its
// background picture is looked for (none when empty: issue files in memory).
struct IssueFiles {
    std::string dir;
    NamedIssueFile table;
    NamedIssueFile text;
    std::filesystem::path folder;
    // Read out of an archive: the reader runs the installed companions for it, so none are
    // looked for beside its files.
    bool archive = false;
};
IssueFiles open_issue(const std::filesystem::path& dir);
// The line of list about an issue's own background picture: its SAUCE title, author, group and
// date where it has them, or why the reader does not show it; empty when there is none.
std::string picture_summary(const kelprs::Background& picture);

// The issue that check, list and web are given, made readable: a folder as it is, or an issue's
// .zip archive read out (as the reader reads it) into a private folder, which goes with it.
// `shown` names it in messages; `problem` says why an archive is refused.
struct IssueAt {
    std::filesystem::path folder;
    std::string shown;
    std::optional<kelprs::PrivateFolder> unpacked;
    std::string problem;
};
IssueAt issue_at(const std::filesystem::path& path);
// check and list on issue files however they were opened (from a folder, or in memory).
int check_issue(const IssueFiles& issue, std::ostream& out);
int list_issue(const IssueFiles& issue, std::ostream& out, std::ostream& err);

// The subcommands; each returns the exit status and reports on `out` (results) and `err`
// (problems that stop it).
int run_build(const std::filesystem::path& source, const std::filesystem::path& dir,
              const BuildOptions& options, std::ostream& out, std::ostream& err);
int run_check(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);
int run_list(const std::filesystem::path& dir, std::ostream& out, std::ostream& err);
// Builds the source into a private temporary folder with the companion programs, runs the reader
// there in this terminal and removes the folder; returns the reader's exit status.
int run_preview(const std::filesystem::path& source, const BuildOptions& options,
                std::ostream& err);
int run_extract(const std::filesystem::path& dir, const std::filesystem::path& source, bool force,
                std::ostream& out, std::ostream& err);

}  // namespace kelissue
