// Fuzz target: an issue source (issue.toml and the files it names) through build's reading and
// checking, from memory: nothing is written. Besides the sanitizers it checks that a source that
// builds fits every limit of the issue files and that the issue laid out from it passes
// kelissue check, and that nothing the problems say reaches the terminal as a control.
//
// Input: one byte of options (bit 0 --wrap, bit 1 --strict), then the manifest's text, then any
// number of files, each "\n@@ NAME\n" and its bytes up to the next "\n@@ " or the end.
#include <clocale>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "kelissue/printable_lines.hpp"
#include "kelissue/tool.hpp"
#include "src/issue/background.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using kelprs::fuzz::require;

constexpr std::string_view kFileMark = "\n@@ ";

// The manifest and the named files of an input.
kelissue::MemorySource source_of(std::string_view all) {
    std::size_t end = all.find(kFileMark);
    const std::string_view manifest = all.substr(0, end);
    std::map<std::string, std::string_view> files;
    while (end != std::string_view::npos) {
        const std::size_t name_at = end + kFileMark.size();
        const std::size_t name_end = all.find('\n', name_at);
        if (name_end == std::string_view::npos) break;
        end = all.find(kFileMark, name_end + 1);
        const std::string_view name = all.substr(name_at, name_end - name_at);
        const std::string_view bytes =
            all.substr(name_end + 1, end == std::string_view::npos ? end : end - name_end - 1);
        files.emplace(std::filesystem::path(name).lexically_normal().generic_string(), bytes);
    }
    return kelissue::MemorySource(manifest, std::move(files));
}

bool has_any(std::string_view text, std::string_view bytes) {
    return text.find_first_of(bytes) != std::string_view::npos;
}

// A source that builds holds nothing the issue files or the reader's screen cannot take.
void check_built(const kelissue::SourceIssue& issue) {
    using std::string_view_literals::operator""sv;
    const std::string_view refused_in_line = "\0\a\b\n\r"sv;
    const std::string_view refused_in_field = "\0\a\b\n\r\t"sv;
    require(!issue.sections.empty() && issue.sections.size() <= 4, "sections out of 1-4");
    for (const kelissue::Section& s : issue.sections) {
        require(s.name.size() <= 40 && !has_any(s.name, refused_in_field), "a bad section name");
        require(s.articles.size() <= 15, "more than 15 articles");
        for (const kelissue::Article& a : s.articles) {
            require(a.title.size() <= 40 && !has_any(a.title, refused_in_field), "a bad title");
            require(a.author.size() <= 30 && !has_any(a.author, refused_in_field), "a bad author");
            require(a.lines.size() <= 500, "more than 500 lines");
            for (const std::string& line : a.lines)
                require(line.size() <= 79 && !has_any(line, refused_in_line), "a bad line");
        }
    }
    require(issue.picture.empty() || kelprs::parse_background(issue.picture).ok,
            "a picture the reader would not show");
    // What build writes, as check reads it.
    const kelissue::IssueBytes bytes = kelissue::layout_issue(issue.sections);
    const kelissue::IssueFiles files{".",
                                     {"KELPRS.TBL", kelprs::IssueFile::in_memory(bytes.table)},
                                     {"KELPRS.DAT", kelprs::IssueFile::in_memory(bytes.text)},
                                     {}};
    std::ostringstream report;
    require(kelissue::check_issue(files, report) == 0, "kelissue check refuses a built issue");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");  // kelissue prints the characters of its locale
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    kelissue::BuildOptions options;
    options.wrap = (data[0] & 1) != 0;
    options.strict = (data[0] & 2) != 0;
    const kelissue::MemorySource source =
        source_of(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    const kelissue::SourceIssue issue = kelissue::read_source(source, options);
    if (issue.problems.errors() == 0) check_built(issue);

    std::ostringstream shown;
    {
        kelissue::PrintableLines lines(shown, false);
        std::ostream out(&lines);
        issue.problems.print(out);
    }
    require(kelprs::fuzz::shows_as_text(shown.str()), "a problem printed a control character");
    return 0;
}
