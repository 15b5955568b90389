// kelissue check, list and extract: reading an existing issue as the reader would, whatever the
// files hold.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <toml++/toml.h>

#include "base/atomic_file.hpp"
#include "base/cp437.hpp"
#include "base/posix_fd.hpp"
#include "base/safe_text.hpp"
#include "kelissue/companions.hpp"
#include "kelissue/tool.hpp"
#include "src/issue/archive.hpp"
#include "src/issue/background.hpp"
#include "src/issue/identity.hpp"
#include "src/kelprs.hpp"
#include "src/screen/screen_text.hpp"

namespace kelissue {

using kelprs::ArticleLine;
using kelprs::kLineSize;
using kelprs::kMaxArticles;
using kelprs::kMaxLines;
using kelprs::kMaxSections;
using kelprs::kRecordSize;
using kelprs::SectionRecord;

namespace {

constexpr int kLineProblemsShown = 5;  // per article; the rest are counted in one line

std::string article_where(int section, int article) {
    return "section " + std::to_string(section) + ", article " + std::to_string(article);
}

template <std::size_t N>
bool has_nul(const std::array<char, N>& field) {
    return std::memchr(field.data(), '\0', N) != nullptr;
}

// Whether text holds a byte that moves the cursor: a quick look before the report of each one,
// since nearly every field and line holds none.
bool has_cursor_control(std::string_view text) {
    for (char c : {'\a', '\b', '\n', '\r'})
        if (std::memchr(text.data(), c, text.size()) != nullptr) return true;
    return false;
}

// The records the reader loads (the first four complete ones) and the count the file gives.
struct Table {
    std::uint64_t count = 0;
    std::vector<SectionRecord> records;
};

Table read_table(const NamedIssueFile& blob) {
    Table table;
    table.count = blob.size() / kRecordSize;
    const auto loaded = std::min<std::uint64_t>(table.count, kMaxSections);
    for (std::uint64_t k = 0; k < loaded; ++k) {
        SectionRecord rec{};
        blob.read_at(k * kRecordSize, &rec, kRecordSize);
        table.records.push_back(rec);
    }
    return table;
}

// The line slots of one article as the reader loads them: 500 at most, zero where the file ends.
std::vector<ArticleLine> read_article(const NamedIssueFile& text, const SectionRecord& rec,
                                      int article) {
    std::vector<ArticleLine> lines(
        static_cast<std::size_t>(kelprs::article_lines_held(rec, article)));
    const std::uint64_t start = kelprs::article_textpos(rec, article);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text.read_at(start + i * kLineSize, &lines[i], kLineSize);
    }
    return lines;
}

// A field of the table: its NUL, its control characters, and its bars, which the menus and the
// title rule take as colour codes.
template <std::size_t N>
void check_field(Problems& report, std::string_view file, std::string_view where,
                 const std::array<char, N>& field, const char* what) {
    if (!has_nul(field)) {
        report.error(file, where,
                     Said("%s has no NUL; the reader shows its first %zu characters", what, N - 1));
    }
    const std::string_view text = kelprs::field_text(field);
    const bool any_control = has_cursor_control(text);
    for (std::size_t i = 0; any_control && i < text.size(); ++i) {
        const std::string_view control = cursor_control_name(text[i]);
        if (!control.empty()) {
            report.error(file, where,
                         Said("%s holds control character 0x%02X (%.*s) at character %zu, which "
                              "moves the cursor",
                              what, static_cast<unsigned>(static_cast<unsigned char>(text[i])),
                              static_cast<int>(control.size()), control.data(), i + 1));
        }
    }
    if (const auto bar = text.find('|'); bar != std::string_view::npos) {
        report.warning(file, where,
                       Said("%s holds a bar '|' at character %zu, which the menus take as a "
                            "colour code with the character after it",
                            what, bar + 1));
    }
}

void check_lines(Problems& report, const NamedIssueFile& text, const SectionRecord& rec, int s,
                 int a) {
    const Said where("section %d, article %d", s, a);
    const std::uint64_t start = kelprs::article_textpos(rec, a);
    const int held = kelprs::article_lines_held(rec, a);
    const std::uint64_t end = start + std::uint64_t(held) * kLineSize;
    if (end > text.size()) {
        report.error(text.path(), where,
                     "its " + plural(held, "line") + " (bytes " + std::to_string(start) + " to " +
                         std::to_string(end) + ") run past the end of the file (" +
                         plural(text.size(), "byte") + ")");
    }
    // Only the complete slots inside the file: those past its end were told about above.
    const std::uint64_t complete = start < text.size() ? (text.size() - start) / kLineSize : 0;
    const auto slots = std::min<std::uint64_t>(static_cast<std::uint64_t>(held), complete);
    int problems = 0;
    // Counts a problem and reports it while fewer than kLineProblemsShown have been.
    auto found = [&](std::size_t i, auto&& what) {
        if (++problems > kLineProblemsShown) return;
        const std::string_view article = where;
        report.error(
            text.path(),
            Said("%.*s, line %zu", static_cast<int>(article.size()), article.data(), i + 1),
            what());
    };
    for (std::size_t i = 0; i < slots; ++i) {
        ArticleLine slot{};
        text.read_at(start + i * kLineSize, &slot, kLineSize);
        if (!has_nul(slot.text)) {
            found(i,
                  [] { return "the slot has no NUL; the reader shows its first 79 characters"; });
        }
        const std::string_view line = kelprs::line_text(slot);
        if (!has_cursor_control(line)) continue;
        for (std::size_t c = 0; c < line.size(); ++c) {
            const std::string_view control = cursor_control_name(line[c]);
            if (control.empty()) continue;
            found(i, [&] {
                return Said("control character 0x%02X (%.*s) at column %zu moves the cursor",
                            static_cast<unsigned>(static_cast<unsigned char>(line[c])),
                            static_cast<int>(control.size()), control.data(), c + 1);
            });
        }
    }
    if (problems > kLineProblemsShown) {
        report.error(
            text.path(), where,
            "and " + plural(problems - kLineProblemsShown, "more problem") + " in its lines");
    }
}

// Pads code page 437 text to a width and converts it for the terminal.
std::string shown(std::string_view cp437, std::size_t width = 0) {
    std::string utf8 = kelprs::cp437_to_utf8(cp437);
    if (cp437.size() < width) utf8.append(width - cp437.size(), ' ');
    return utf8;
}

// A file name made of a number and the ASCII letters and digits of a name.
std::string slug(int number, std::string_view name, int digits) {
    char num[16];
    std::snprintf(num, sizeof num, "%0*d", digits, number);
    std::string out = num;
    bool dash = true;
    std::size_t letters = 0;
    for (char c : name) {
        if (letters >= 32) break;
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash) out += '-';
            out += c;
            dash = false;
            ++letters;
        } else if (c >= 'A' && c <= 'Z') {
            if (dash) out += '-';
            out += static_cast<char>(c - 'A' + 'a');
            dash = false;
            ++letters;
        } else {
            dash = true;
        }
    }
    return out;
}

// What extract makes of an issue: the manifest, the article files, the texts that a source
// cannot hold (nothing is written if there is one), and what a rebuild will not give back.
struct Extraction {
    struct File {
        std::string path;  // in the source folder: "1-news/01-hello.txt"
        std::string text;
    };
    std::string comment;   // the manifest's opening lines
    toml::table manifest;  // picture, and the sections with their articles
    toml::array sections;
    std::vector<File> files;
    Problems refused;
    std::vector<std::string> differ;
    std::size_t articles = 0;
    std::vector<std::string> also;  // what else was extracted: "the background picture"...
};

constexpr const char* kPictureSourceName = "picture.bin";
constexpr const char* kManifestName = "issue.toml";

// Refuses a text holding a byte that the reader's screen acts on instead of showing it: a source
// cannot carry it.
void refuse_controls(Extraction& x, std::string_view text, const std::string& what) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view name = cursor_control_name(text[i]);
        if (!name.empty()) {
            x.refused.error(what, "character " + std::to_string(i + 1) + " is a " +
                                      std::string(name) + ", which an issue source cannot hold");
            return;
        }
    }
}

// A field of the table as source text, noting what a rebuild will not give back.
template <std::size_t N>
std::string_view extract_field(Extraction& x, const std::array<char, N>& field,
                               const std::string& what) {
    if (!has_nul(field)) x.differ.push_back(what + " (it has no NUL; its visible part is kept)");
    const std::string_view text = kelprs::field_text(field);
    refuse_controls(x, text, what);
    return text;
}

// Article `a` of section `s`: its entry in the section's articles and its text file in `folder`.
void extract_article(Extraction& x, const NamedIssueFile& text_file, const SectionRecord& rec,
                     int s, int a, const std::string& folder, toml::array& articles) {
    const std::string aname = article_where(s, a);
    const std::string_view title = extract_field(x, rec.title[a - 1], aname + ": the title");
    const std::string_view author = extract_field(x, rec.author[a - 1], aname + ": the author");
    if (kelprs::article_nlines(rec, a) > kMaxLines) {
        x.differ.push_back(aname + ": lines after the 500th");
    }
    const std::uint64_t end = kelprs::article_textpos(rec, a) +
                              std::uint64_t(kelprs::article_lines_held(rec, a)) * kLineSize;
    if (end > text_file.size()) {
        x.differ.push_back(aname + ": lines past the end of " + text_file.path() +
                           " (extracted as empty lines)");
    }
    std::string text;
    int number = 0;
    for (const ArticleLine& slot : read_article(text_file, rec, a)) {
        const std::string lname = aname + ", line " + std::to_string(++number);
        if (!has_nul(slot.text)) {
            x.differ.push_back(lname + " (it has no NUL; its first 79 characters are kept)");
        }
        const std::string_view line = kelprs::line_text(slot);
        refuse_controls(x, line, lname);
        text += kelprs::cp437_to_utf8(line);
        text += '\n';
    }
    const std::string file = folder + "/" + slug(a, title, 2) + ".txt";
    articles.push_back(toml::table{{"title", kelprs::cp437_to_utf8(title)},
                                   {"author", kelprs::cp437_to_utf8(author)},
                                   {"file", file}});
    x.files.push_back({file, std::move(text)});
    ++x.articles;
}

// Section `s`: its entry in the manifest, and its articles in a folder of their own.
void extract_section(Extraction& x, const NamedIssueFile& text_file, const SectionRecord& rec,
                     int s) {
    const std::string sname = "section " + std::to_string(s);
    if (rec.spare != 0) x.differ.push_back(sname + ": its spare byte");
    if (rec.artcount > kMaxArticles) x.differ.push_back(sname + ": articles after the 15th");
    const std::string_view name = extract_field(x, rec.secname, sname + ": the name");
    const std::string folder = slug(s, name, 1);
    toml::table section{{"name", kelprs::cp437_to_utf8(name)}};
    toml::array articles;
    for (int a = 1; a <= kelprs::article_count(rec); ++a) {
        extract_article(x, text_file, rec, s, a, folder, articles);
    }
    if (!articles.empty()) section.insert("article", std::move(articles));
    x.sections.push_back(std::move(section));
}

// The issue's own background picture, which the source names as "picture.bin", where the reader
// would show it.
void extract_picture(Extraction& x, const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / kelprs::kBackgroundName;
    const kelprs::Background picture = kelprs::read_background(path.c_str());
    if (!picture.present) return;
    if (!picture.ok) {
        x.differ.push_back(std::string(kelprs::kBackgroundName) +
                           ", which the reader does not show (" + picture.problem + ")");
        return;
    }
    // The bytes to copy are read again as the check read them (a regular file, no longer than a
    // picture can be) and checked again, in case the file changed in between.
    const kelprs::FileBytes got = kelprs::read_whole_file(
        path.c_str(), {.max_size = kelprs::kBackgroundFileMax, .regular_only = true});
    std::string bytes(got.bytes.begin(), got.bytes.end());
    if (!got || !kelprs::parse_background(bytes).ok) {
        x.differ.push_back(std::string(kelprs::kBackgroundName) +
                           " (it changed while it was read)");
        return;
    }
    x.files.push_back({kPictureSourceName, std::move(bytes)});
    x.manifest.insert("picture", kPictureSourceName);
    x.also.push_back("the background picture");
}

// The issue's own pictures of its shows (not those kelissue install put there), which the source
// names as show1 = ["show1/01.png", ...].
void extract_show_pictures(Extraction& x, const std::filesystem::path& dir) {
    std::size_t count = 0;
    for (std::size_t show = 0; show < kShowCount; ++show) {
        const auto pictures = own_show_pictures(dir, show);
        if (pictures.empty()) continue;
        const std::string folder = "show" + std::to_string(show + 1);
        toml::array list;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const std::string name = folder + "/" + show_picture_name(i);
            try {
                x.files.push_back({name, read_file(pictures[i])});
            } catch (const std::exception& e) {
                x.differ.push_back("show " + std::to_string(show + 1) + " (" + e.what() + ")");
                continue;
            }
            list.push_back(name);
            ++count;
        }
        x.manifest.insert(folder, std::move(list));
    }
    if (count > 0) x.also.push_back(plural(count, "show picture"));
}

// The issue's identity as the manifest's title, subtitle, magazine and number, and its people
// as a [credits] table.
void extract_identity(Extraction& x, const std::filesystem::path& dir) {
    const std::string path = (dir / kelprs::kIdentityName).string();
    const kelprs::IdentityFile file = kelprs::read_identity(path.c_str());
    if (!file.present) return;
    if (!file.identity) {
        x.differ.push_back(std::string(kelprs::kIdentityName) +
                           ", which the reader does not show (" + file.problems.front() + ")");
        return;
    }
    const kelprs::Identity& id = *file.identity;
    const auto list = [](const std::vector<std::string>& handles) {
        toml::array out;
        for (const std::string& h : handles) out.push_back(kelprs::cp437_to_utf8(h));
        return out;
    };
    x.manifest.insert("title", kelprs::cp437_to_utf8(id.title));
    if (!id.subtitle.empty()) x.manifest.insert("subtitle", kelprs::cp437_to_utf8(id.subtitle));
    if (!id.magazine.empty()) x.manifest.insert("magazine", kelprs::cp437_to_utf8(id.magazine));
    if (id.number) x.manifest.insert("number", static_cast<std::int64_t>(*id.number));
    toml::table credits;
    if (!id.editor.empty()) credits.insert("editor", kelprs::cp437_to_utf8(id.editor));
    if (!id.artists.empty()) credits.insert("artists", list(id.artists));
    if (!id.writers.empty()) credits.insert("writers", list(id.writers));
    if (!id.contributors.empty()) credits.insert("contributors", list(id.contributors));
    if (!credits.empty()) x.manifest.insert("credits", std::move(credits));
    if (!id.number && number_in_title(id.title))
        x.differ.push_back(std::string(kelprs::kIdentityName) +
                           " (its title gives a number, which a build writes into it)");
    if (!file.ignored.empty())
        x.differ.push_back(std::string(kelprs::kIdentityName) + " (" + file.ignored.front() + ")");
    x.also.push_back("the identity");
}

// The whole source of an issue whose table holds at least one record.
Extraction extract_issue(const NamedIssueFile& table_file, const Table& table,
                         const NamedIssueFile& text_file, const std::filesystem::path& dir,
                         const std::filesystem::path& source) {
    Extraction x;
    if (table_file.size() % kRecordSize != 0) x.differ.push_back("the incomplete last record");
    if (table.count > kMaxSections) {
        x.differ.push_back(plural(table.count - kMaxSections, "section") + " after the fourth");
    }
    x.comment = "# The KEL Report issue extracted from " + dir.string() +
                " by kelissue.\n"
                "# Rebuild it with: kelissue build " +
                source.string() + " -o FOLDER\n\n";
    extract_picture(x, dir);
    extract_show_pictures(x, dir);
    extract_identity(x, dir);
    for (std::size_t k = 0; k < table.records.size(); ++k) {
        extract_section(x, text_file, table.records[k], static_cast<int>(k) + 1);
    }
    return x;
}

// The manifest as toml++ writes it, after its opening comment: strings in double quotes with
// their characters as they are, and no indentation, as a person would write it by hand.
std::string manifest_text(const Extraction& x) {
    toml::table manifest = x.manifest;
    manifest.insert("section", x.sections);
    std::ostringstream text;
    text << x.comment << toml::toml_formatter(manifest, toml::format_flags::allow_unicode_strings)
         << '\n';
    return text.str();
}

// Why the folder or file at `part` (in the source folder `source`) must not be written through
// or replaced, or null when it may: a symbolic link, since one placed in a shared target folder
// would make extract write wherever it points, or anything but a folder or a regular file where
// that is to be.
const char* in_the_way(int source, const std::string& part, bool is_folder) {
    struct stat st {};
    if (::fstatat(source, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (is_folder && !S_ISDIR(st.st_mode)) return "not a folder";
    if (!is_folder && !S_ISREG(st.st_mode)) return "not a regular file";
    return nullptr;
}

// Looks at every folder and file that extract would write before anything is written, and names
// on `err` what is in the way. False when something is.
bool nothing_in_the_way(const Extraction& x, const std::filesystem::path& source,
                        std::ostream& err) {
    const kelprs::UniqueFd folder(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return true;  // a new folder: nothing in it yet (or it cannot be made, said later)
    std::vector<std::string> paths{kManifestName};
    for (const auto& f : x.files) paths.push_back(f.path);
    std::map<std::string, const char*> looked_at;
    bool clear = true;
    for (const std::string& path : paths) {
        // Its folders first, then the file; nothing below a folder that is in the way.
        for (std::size_t at = 0;;) {
            const std::size_t slash = path.find('/', at);
            const bool is_folder = slash != std::string::npos;
            const std::string part = path.substr(0, is_folder ? slash : path.size());
            const auto [seen, first] = looked_at.try_emplace(part, nullptr);
            if (first) {
                seen->second = in_the_way(folder.get(), part, is_folder);
                if (seen->second) {
                    err << "kelissue: " << (source / part).string() << ": is " << seen->second
                        << "; extract writes nothing through it or in its place\n";
                    clear = false;
                }
            }
            if (!is_folder || seen->second) break;
            at = slash + 1;
        }
    }
    return clear;
}

// Writes the article files and then the manifest into the source folder, each in one step and
// without following a link; false after reporting a failure.
bool write_extraction(const Extraction& x, const std::filesystem::path& source, std::ostream& err) {
    constexpr mode_t kMode = 0644;
    try {
        std::filesystem::create_directories(source);
        const kelprs::UniqueFd folder(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder)
            throw std::system_error(errno, std::generic_category(),
                                    source.string() + ": cannot open the folder");
        for (const auto& f : x.files) {
            const auto slash = f.path.rfind('/');
            const kelprs::UniqueFd in = kelprs::open_folder_at(
                folder.get(), slash == std::string::npos ? "" : f.path.substr(0, slash), true);
            kelprs::replace_file_at(in.get(), f.path.substr(slash + 1), f.text, kMode);
        }
        kelprs::replace_file_at(folder.get(), kManifestName, manifest_text(x), kMode);
    } catch (const std::exception& e) {
        err << "kelissue: " << e.what() << '\n';
        return false;
    }
    return true;
}

// The list's line about the issue's own background picture in `dir`; nothing when there is none.
std::string picture_line(const std::filesystem::path& dir) {
    const std::string path = (dir / kelprs::kBackgroundName).string();
    return picture_summary(kelprs::read_background(path.c_str()));
}

// The companion programs the reader starts from the folder, under either of their names. An
// issue without them reads, but F3-F5 and the special font then do nothing, silently: a warning
// rather than a problem, since a folder may be checked before they are put in.
void check_companions(Problems& report, const IssueFiles& issue) {
    std::string missing;
    int count = 0;
    for (kelprs::Auxiliary program :
         {kelprs::Auxiliary::fst, kelprs::Auxiliary::rst, kelprs::Auxiliary::gal01,
          kelprs::Auxiliary::gal02, kelprs::Auxiliary::gal03}) {
        const kelprs::AuxiliaryNames names = kelprs::auxiliary_names(program);
        std::error_code ec;
        if (std::filesystem::exists(issue.folder / names.stored, ec) ||
            std::filesystem::exists(issue.folder / names.runnable, ec))
            continue;
        missing += (count++ == 0 ? "" : ", ") + std::string(names.stored);
    }
    if (count == 0) return;
    report.warning(issue.dir,
                   (count == 5 ? "no companion programs (" : "companion programs missing (") +
                       missing +
                       "): the picture shows and the special font do nothing; "
                       "'kelissue install " +
                       issue.dir + "' puts them in");
}

}  // namespace

std::string picture_summary(const kelprs::Background& picture) {
    if (!picture.present) return {};
    std::string line = std::string("Picture: ") + kelprs::kBackgroundName;
    if (!picture.ok) return line + " is not shown (" + picture.problem + ")\n";
    if (!picture.sauce) return line + " (no SAUCE record)\n";
    const kelprs::SauceRecord& sauce = *picture.sauce;
    if (!sauce.title.empty()) line += ", \"" + kelprs::cp437_to_utf8(sauce.title) + "\"";
    if (!sauce.author.empty()) line += " by " + kelprs::cp437_to_utf8(sauce.author);
    std::string date = sauce.date;
    if (date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos) {
        date = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
    }
    const std::string group = kelprs::cp437_to_utf8(sauce.group);
    if (!group.empty() || !date.empty()) {
        line += " (" + group + (!group.empty() && !date.empty() ? ", " : "") + date + ")";
    }
    return line + '\n';
}

namespace {

// A text with colour codes as the screen prints it, for the terminal.
std::string printed(std::string_view cp437) {
    return kelprs::cp437_to_utf8(kelprs::printed_text(cp437));
}

// The list's lines about the issue's identity: its header texts, number and people, or why the
// reader does not show it; nothing when there is none.
std::string identity_lines(const std::filesystem::path& dir) {
    const std::string path = (dir / kelprs::kIdentityName).string();
    const kelprs::IdentityFile file = kelprs::read_identity(path.c_str());
    if (!file.present) return {};
    if (!file.identity) {
        return std::string("Identity: ") + kelprs::kIdentityName + " is not shown (" +
               file.problems.front() + ")\n";
    }
    const kelprs::Identity& id = *file.identity;
    auto handles = [](const std::vector<std::string>& list, const char* between) {
        std::string out;
        for (const std::string& h : list) out += (out.empty() ? "" : between) + shown(h);
        return out;
    };
    std::string out = "Identity: " + printed(id.title);
    if (!id.subtitle.empty()) out += " - " + printed(id.subtitle);
    if (id.number) out += " (number " + std::to_string(*id.number) + ")";
    out += '\n';
    const std::pair<const char*, std::string> people[] = {
        {"Magazine", printed(id.magazine)},
        {"Editor", shown(id.editor)},
        {"Artists", handles(id.artists, " / ")},
        {"Writers", handles(id.writers, ", ")},
        {"Contributors", handles(id.contributors, ", ")}};
    for (const auto& [label, value] : people)
        if (!value.empty()) out += std::string(label) + ": " + value + '\n';
    return out;
}

// The list's line about the shows that bring their own pictures.
std::string show_lines(const std::filesystem::path& dir) {
    std::string out;
    for (std::size_t show = 0; show < kShowCount; ++show) {
        const std::size_t own = own_show_pictures(dir, show).size();
        if (own > 0)
            out += "Show " + std::to_string(show + 1) + ": " + plural(own, "picture") +
                   " of the issue's own\n";
    }
    return out;
}

}  // namespace

NamedIssueFile::NamedIssueFile(const std::filesystem::path& path)
    : path_(path.string()), file_(path_.c_str()) {}

IssueFiles open_issue(const std::filesystem::path& dir) {
    return {dir.string(), NamedIssueFile(dir / kTableName), NamedIssueFile(dir / kTextName), dir,
            false};
}

IssueAt issue_at(const std::filesystem::path& path) {
    IssueAt at{path, path.string(), std::nullopt, {}};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || !kelprs::is_archive_name(path.string()))
        return at;
    const kelprs::UniqueFd archive(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!archive) {
        at.problem = std::string("cannot be read: ") + std::strerror(errno);
        return at;
    }
    const kelprs::ArchiveIssue issue = kelprs::read_issue_archive(archive.get());
    if (!issue.ok()) {
        at.problem = "is refused: " + issue.problem;
        return at;
    }
    try {
        at.unpacked.emplace("kelissue-archive-");
        if (const std::string failed = kelprs::write_issue_files(issue, at.unpacked->fd());
            !failed.empty())
            at.problem = "cannot be read out: " + failed;
        at.folder = at.unpacked->path();
    } catch (const std::exception& e) {
        at.problem = std::string("cannot be read out: ") + e.what();
    }
    return at;
}

namespace {

// check and list on the issue at `path`, a folder or an archive, each file named as the user
// named the issue.
template <class Run>
int on_issue(const std::filesystem::path& path, std::ostream& err, Run run) {
    const IssueAt at = issue_at(path);
    if (!at.problem.empty()) {
        err << "kelissue: " << at.shown << ": " << at.problem << '\n';
        return 1;
    }
    const std::filesystem::path shown = at.shown;
    return run(IssueFiles{at.shown,
                          NamedIssueFile((shown / kTableName).string(),
                                         kelprs::IssueFile((at.folder / kTableName).c_str())),
                          NamedIssueFile((shown / kTextName).string(),
                                         kelprs::IssueFile((at.folder / kTextName).c_str())),
                          at.folder, at.unpacked.has_value()});
}

}  // namespace

int run_check(const std::filesystem::path& dir, std::ostream& out, std::ostream& err) {
    return on_issue(dir, err, [&](const IssueFiles& issue) { return check_issue(issue, out); });
}

int run_list(const std::filesystem::path& dir, std::ostream& out, std::ostream& err) {
    return on_issue(dir, err, [&](const IssueFiles& issue) { return list_issue(issue, out, err); });
}

int check_issue(const IssueFiles& issue, std::ostream& out) {
    Problems report;
    const NamedIssueFile& table_file = issue.table;
    const NamedIssueFile& text_file = issue.text;
    if (!table_file.ok()) report.error(table_file.path(), "cannot be read: " + table_file.error());
    if (!text_file.ok()) report.error(text_file.path(), "cannot be read: " + text_file.error());
    if (!issue.folder.empty()) {
        // Read from the folder, named as the user named the issue.
        const std::filesystem::path shown(issue.dir);
        const std::string picture_path = (issue.folder / kelprs::kBackgroundName).string();
        const std::string picture_name = (shown / kelprs::kBackgroundName).string();
        if (const kelprs::Background picture = kelprs::read_background(picture_path.c_str());
            picture.present && !picture.ok) {
            report.error(picture_name, picture.problem + "; the reader shows the built-in picture");
        } else if (picture.ok) {
            if (const std::string drawn = kelprs::drawn_under_menus(picture.cells); !drawn.empty())
                report.warning(picture_name, drawn);
        }
        const std::string identity_path = (issue.folder / kelprs::kIdentityName).string();
        const std::string identity_name = (shown / kelprs::kIdentityName).string();
        const kelprs::IdentityFile identity = kelprs::read_identity(identity_path.c_str());
        for (const std::string& problem : identity.problems)
            report.error(identity_name, problem + "; the reader shows the built-in texts");
        for (const std::string& ignored : identity.ignored)
            report.warning(identity_name, ignored + ", which the reader passes over");
        if (!issue.archive) check_companions(report, issue);
    }
    if (!table_file.ok()) {
        report.print(out);
        return 1;
    }

    const Table table = read_table(table_file);
    const std::string& tbl = table_file.path();
    if (table_file.size() % kRecordSize != 0) {
        report.error(tbl, "its length of " + plural(table_file.size(), "byte") +
                              " is not a multiple of 1213; the last " +
                              plural(table_file.size() % kRecordSize, "byte") + " are ignored");
    }
    if (table.count == 0) report.error(tbl, "it holds no section");
    if (table.count > kMaxSections) {
        report.error(tbl, "it holds " + plural(table.count, "section") +
                              "; the reader loads only the first 4");
    }
    std::uint64_t articles = 0, lines = 0;
    for (std::size_t k = 0; k < table.records.size(); ++k) {
        const SectionRecord& rec = table.records[k];
        const int s = static_cast<int>(k) + 1;
        const Said where("section %d", s);
        if (rec.artcount > kMaxArticles) {
            report.error(tbl, where,
                         Said("artcount %u is over 15; the reader shows the first 15 articles",
                              static_cast<unsigned>(rec.artcount)));
        }
        check_field(report, tbl, where, rec.secname, "name");
        for (int a = 1; a <= kelprs::article_count(rec); ++a) {
            const Said awhere("section %d, article %d", s, a);
            check_field(report, tbl, awhere, rec.title[a - 1], "title");
            check_field(report, tbl, awhere, rec.author[a - 1], "author");
            const auto nlines = kelprs::article_nlines(rec, a);
            if (nlines > kMaxLines) {
                report.error(tbl, awhere,
                             Said("nlines %u is over 500; the reader shows the first 500 lines",
                                  static_cast<unsigned>(nlines)));
            }
            if (text_file.ok()) check_lines(report, text_file, rec, s, a);
            ++articles;
            lines += nlines;
        }
    }
    report.print(out);
    out << issue.dir << ": " << plural(table.count, "section") << ", "
        << plural(articles, "article") << ", " << plural(lines, "line") << "; ";
    if (report.errors() == 0 && report.warnings() == 0) {
        out << "no problems\n";
    } else {
        out << plural(report.errors(), "problem") << ", " << plural(report.warnings(), "warning")
            << '\n';
    }
    return report.errors() == 0 ? 0 : 1;
}

int list_issue(const IssueFiles& issue, std::ostream& out, std::ostream& err) {
    const NamedIssueFile& table_file = issue.table;
    if (!table_file.ok()) {
        err << "kelissue: " << table_file.path() << ": cannot be read: " << table_file.error()
            << '\n';
        return 1;
    }
    const Table table = read_table(table_file);
    for (std::size_t k = 0; k < table.records.size(); ++k) {
        const SectionRecord& rec = table.records[k];
        const int count = kelprs::article_count(rec);
        out << "Section " << k + 1 << ": " << shown(kelprs::field_text(rec.secname)) << " ("
            << plural(count, "article") << ")\n";
        for (int a = 1; a <= count; ++a) {
            char num[16];
            std::snprintf(num, sizeof num, "%4d  ", a);
            char nlines[24];
            std::snprintf(nlines, sizeof nlines, "%5u lines",
                          static_cast<unsigned>(kelprs::article_nlines(rec, a)));
            out << num << shown(kelprs::field_text(rec.title[a - 1]), kNameWidth) << "  "
                << shown(kelprs::field_text(rec.author[a - 1]), kAuthorWidth) << ' ' << nlines
                << '\n';
        }
    }
    if (table.count > table.records.size()) {
        out << "(" << plural(table.count - table.records.size(), "more section")
            << " that the reader does not load)\n";
    }
    if (!issue.folder.empty())
        out << picture_line(issue.folder) << identity_lines(issue.folder)
            << show_lines(issue.folder);
    return 0;
}

int run_extract(const std::filesystem::path& dir, const std::filesystem::path& source, bool force,
                std::ostream& out, std::ostream& err) {
    const IssueFiles issue = open_issue(dir);
    const NamedIssueFile& table_file = issue.table;
    const NamedIssueFile& text_file = issue.text;
    for (const NamedIssueFile* blob : {&table_file, &text_file}) {
        if (!blob->ok()) {
            err << "kelissue: " << blob->path() << ": cannot be read: " << blob->error() << '\n';
            return 1;
        }
    }
    const std::filesystem::path manifest = source / kManifestName;
    std::error_code ec;
    if (!force && std::filesystem::exists(manifest, ec)) {
        err << "kelissue: " << manifest.string()
            << " already exists; extract into another folder or add --force\n";
        return 1;
    }
    const Table table = read_table(table_file);
    if (table.records.empty()) {
        err << "kelissue: " << table_file.path() << " holds no section; nothing was extracted\n";
        return 1;
    }

    const Extraction x = extract_issue(table_file, table, text_file, dir, source);
    if (x.refused.errors() > 0) {
        x.refused.print(err, "kelissue: ", 40);
        err << "kelissue: nothing was extracted\n";
        return 1;
    }
    if (!nothing_in_the_way(x, source, err)) {
        err << "kelissue: nothing was extracted\n";
        return 1;
    }
    if (!write_extraction(x, source, err)) return 1;
    for (const auto& d : x.differ) {
        err << "kelissue: warning: a rebuilt issue will differ in " << d << '\n';
    }
    std::vector<std::string> parts = {plural(table.records.size(), "section"),
                                      plural(x.articles, "article")};
    parts.insert(parts.end(), x.also.begin(), x.also.end());
    out << "kelissue: extracted ";
    for (std::size_t i = 0; i < parts.size(); ++i)
        out << (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") << parts[i];
    out << " into " << source.string() << '\n';
    return 0;
}

}  // namespace kelissue
