// Fuzz target: the issue readers (the section menu's listing, the loader's record and line reads)
// and kelissue's check and list on any pair of issue files, read from memory through the same
// IssueFile as files are: nothing touches the disk. Besides the sanitizers it checks that every
// text the reader takes stays inside its field or slot, that the counts are those the files
// give, and that nothing check and list print reaches the terminal as a control.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "kelissue/printable_lines.hpp"
#include "kelissue/tool.hpp"
#include "src/issue/issue.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using namespace kelprs;
using kelprs::fuzz::require;

// Every text the reader takes from a field or a slot stays inside it.
template <std::size_t N>
void check_field(const std::array<char, N>& field) {
    const std::string_view text = field_text(field);
    require(text.size() < N && text.data() == field.data(), "a field's text leaves the field");
}

// The issue file of the input, or one that is not there.
IssueFile issue_file(bool present, std::string_view bytes) {
    return present ? IssueFile::in_memory(bytes) : IssueFile();
}

// Reads the issue as the section menu and the loader do: the listing, then each loaded section's
// record and the lines of each of its articles; and the records just outside the loaded ones.
void read_like_the_reader(const kelprs::fuzz::FuzzInput& in) {
    IssueFile table = issue_file(in.has_table, in.table);
    IssueFile text = issue_file(in.has_text, in.text);
    require(table.is_open() == in.has_table && text.is_open() == in.has_text,
            "an issue file opens that is not there, or one that is there does not");
    const std::uint64_t count = read_listing(table);
    require(count == table.length() / kRecordSize, "the record count is not length / 1213");
    const int loaded = static_cast<int>(std::min<std::uint64_t>(count, kMaxSections));
    for (int k = 0; k <= loaded + 1; ++k) {
        read_record(table, k, tmp1);
        check_field(tmp1.secname);
        const int articles = article_count(tmp1);
        require(articles >= 0 && articles <= kMaxArticles, "more than 15 articles");
        for (int j : {0, kMaxArticles + 1})
            require(article_lines_held(tmp1, j) == 0 && article_textpos(tmp1, j) == 0,
                    "an article entry outside 1-15");
        if (k < 1 || k > loaded) continue;
        for (int j = 1; j <= articles; ++j) {
            const int held = article_lines_held(tmp1, j);
            require(held >= 0 && held <= kMaxLines, "more lines held than the buffer has");
            check_field(tmp1.title[static_cast<std::size_t>(j - 1)]);
            check_field(tmp1.author[static_cast<std::size_t>(j - 1)]);
            read_lines(text, article_textpos(tmp1, j), held);
        }
    }
    for (const ArticleLine& line : data1) check_field(line.text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");  // kelissue prints the characters of its locale
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = kelprs::fuzz::split_input(data, size);
    tablerecord.fill(SectionRecord{});
    tmp1 = SectionRecord{};
    data1.fill(ArticleLine{});
    read_like_the_reader(in);

    const kelissue::IssueFiles issue{".",
                                     {"./KELPRS.TBL", issue_file(in.has_table, in.table)},
                                     {"./KELPRS.DAT", issue_file(in.has_text, in.text)},
                                     {}};  // no folder: no background picture
    // What check and list print reaches the terminal as kelissue prints it, a line at a time
    // through printable().
    std::ostringstream shown;
    {
        kelissue::PrintableLines lines(shown, false);
        std::ostream out(&lines);
        const int checked = kelissue::check_issue(issue, out);
        require(checked == 0 || checked == 1, "kelissue check ended with neither 0 nor 1");
        require(kelissue::list_issue(issue, out, out) == (in.has_table ? 0 : 1),
                "kelissue list ended otherwise than its table allows");
    }
    require(!shown.str().empty(), "kelissue check and list said nothing");
    require(kelprs::fuzz::shows_as_text(shown.str()), "kelissue printed a control character");
    return 0;
}
