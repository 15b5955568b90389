// kelissue build: an issue source folder (issue.toml and UTF-8 article files) into KELPRS.TBL and
// KELPRS.DAT, refusing anything the files cannot hold.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <toml++/toml.h>

#include "console/cp437.hpp"
#include "kelissue/tool.hpp"

namespace kelissue {

namespace {

constexpr std::size_t kMaxReported = 40;  // errors shown before the rest are only counted

std::string at_line(const std::string& file, std::size_t line) {
    return file + ":" + std::to_string(line);
}

std::string at_node(const std::string& file, const toml::node& node) {
    return at_line(file, node.source().begin.line);
}

// "a title", "an author".
std::string indefinite(const char* what) {
    return (what[0] == 'a' ? "an " : "a ") + std::string(what);
}

// "character U+20AC '€'" (the glyph left out for control characters).
std::string describe(char32_t cp) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
    std::string out = std::string("character ") + code;
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0)) {
        out += " '";
        kelprs::append_utf8(out, cp);
        out += "'";
    }
    return out;
}

// Why a character of a source has no byte in the issue files.
std::string unencodable_problem(const kelprs::Unencodable& bad) {
    if (!bad.ch.valid) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "invalid UTF-8 byte 0x%02X",
                      static_cast<unsigned>(bad.ch.cp));
        return msg;
    }
    return describe(bad.ch.cp) + " has no code page 437 form";
}

// Reports each character of a source text that code page 437 cannot hold, at "where" and the
// character's column (through `at_column`); false when there was one.
template <class AtColumn>
bool report_unencodable(const kelprs::Cp437Text& text, Problems& problems, AtColumn at_column) {
    for (const auto& bad : text.unencodable) {
        const auto [where, what] = at_column(bad.column);
        problems.error(where, what + unencodable_problem(bad));
    }
    return text.ok();
}

// Calls fn(typed, byte, column) for each character of a source text with the code page 437 byte
// it became (one byte per character).
template <class Fn>
void each_character(std::string_view utf8, const kelprs::Cp437Text& text, Fn fn) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < text.bytes.size(); ++i) {
        const kelprs::Utf8Char typed = kelprs::decode_utf8_at(utf8, at);
        at += typed.length;
        fn(typed.valid ? typed.cp : char32_t{0xFFFD}, text.bytes[i], i + 1);
    }
}

// A refused byte as the author typed it: the control character itself, or the glyph that code
// page 437 shows for the same byte.
std::string typed_as(char32_t typed, char byte, std::string_view name) {
    if (typed == static_cast<unsigned char>(byte)) return std::string(name);
    return describe(typed) + " (the code page 437 byte of " + std::string(name) + ")";
}

// One text of the table (section name, title, author): converted, measured, and any control
// character or pipe code reported.
std::string table_text(const toml::node* node, const char* what, std::size_t limit,
                       const std::string& where, Problems& problems) {
    const auto* value = node ? node->as_string() : nullptr;
    if (!value) {
        problems.error(where, std::string(what) + (node ? " must be a string" : " is missing"));
        return {};
    }
    const std::string_view utf8 = value->get();
    const kelprs::Cp437Text text = kelprs::utf8_to_cp437(utf8);
    bool ok = report_unencodable(text, problems, [&](std::size_t column) {
        return std::pair{where, std::string(what) + ", character " + std::to_string(column) + ": "};
    });
    if (text.bytes.size() > limit) {
        problems.error(where, std::string(what) + " is " + plural(text.bytes.size(), "character") +
                                  " long; " + indefinite(what) + " holds at most " +
                                  std::to_string(limit));
        ok = false;
    }
    each_character(utf8, text, [&](char32_t typed, char byte, std::size_t column) {
        std::string_view name = byte == '\0' ? "NUL" : cursor_control_name(byte);
        if (typed == U'\t') name = "tab";  // its byte shows the glyph of 0x09, which is fine
        if (name.empty()) return;
        problems.error(where, std::string(what) + ", character " + std::to_string(column) + ": " +
                                  typed_as(typed, byte, name) + " is not allowed in " +
                                  indefinite(what));
        ok = false;
    });
    if (!ok) return {};
    if (const auto bar = text.bytes.find('|'); bar != std::string::npos) {
        problems.warning(where, std::string(what) + " holds a bar '|' at character " +
                                    std::to_string(bar + 1) +
                                    ", which the menus take as a colour code with the character "
                                    "after it");
    }
    return text.bytes;
}

// One line of an article file as code page 437, with typed tabs expanded to the next multiple of
// 8 columns; nullopt after reporting what it cannot hold.
std::optional<std::string> article_line(std::string_view utf8, const std::string& where,
                                        Problems& problems) {
    const kelprs::Cp437Text text = kelprs::utf8_to_cp437(utf8);
    bool ok = report_unencodable(text, problems, [&](std::size_t column) {
        return std::pair{where + ":" + std::to_string(column), std::string()};
    });
    std::string line;
    each_character(utf8, text, [&](char32_t typed, char byte, std::size_t column) {
        if (typed == U'\t') {
            line.append(kTabWidth - line.size() % kTabWidth, ' ');
            return;
        }
        line += byte;
        if (byte == '\0') {
            problems.error(where, "a NUL character would end the line early");
            ok = false;
        } else if (const auto control = cursor_control_name(byte); !control.empty()) {
            if (typed == static_cast<unsigned char>(byte)) {
                problems.error(where, "control character " + std::string(control) +
                                          " would move the cursor on the reader's screen");
            } else {
                problems.error(where + ":" + std::to_string(column),
                               typed_as(typed, byte, "control character " + std::string(control)) +
                                   " would move the cursor on the reader's screen");
            }
            ok = false;
        }
    });
    if (!ok) return std::nullopt;
    return line;
}

// The lines of one article file, converted, with tabs expanded and long lines wrapped or refused.
std::vector<std::string> article_lines(const std::filesystem::path& path, bool wrap,
                                       Problems& problems) {
    const std::string name = path.string();
    std::string content;
    try {
        content = read_file(path);
    } catch (const std::exception& e) {
        // The reason is what follows the file name and the failed step.
        const std::string what = e.what();
        problems.error(name, "cannot read the article: " + what.substr(what.rfind(": ") + 2));
        return {};
    }
    if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);  // a byte order mark

    std::vector<std::string> lines;
    std::size_t number = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view raw(content.data() + start, end - start);
        start = end + 1;
        ++number;
        if (raw.ends_with('\r')) raw.remove_suffix(1);  // a line end written as CR LF
        const std::string where = at_line(name, number);
        std::optional<std::string> line = article_line(raw, where, problems);
        if (!line) continue;
        if (line->size() <= kLineWidth) {
            lines.push_back(std::move(*line));
        } else if (wrap) {
            for (auto& piece : wrap_line(*line)) lines.push_back(std::move(piece));
        } else {
            problems.error(where, "line is " + plural(line->size(), "character") +
                                      " long; an article line holds at most 79 "
                                      "(--wrap breaks long lines)");
        }
    }
    if (lines.size() > static_cast<std::size_t>(kelprs::kMaxLines)) {
        problems.error(name, "article has " + plural(lines.size(), "line") +
                                 (wrap ? " once wrapped" : "") + "; an article holds at most 500");
    }
    return lines;
}

// Reports keys that the manifest does not know, which are most likely misspelt.
void unknown_keys(const toml::table& table, std::initializer_list<std::string_view> known,
                  const std::string& file, const std::string& context, Problems& problems) {
    for (auto&& [key, node] : table) {
        if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
            problems.error(at_node(file, node),
                           context + "unknown key \"" + std::string(key.str()) + "\"");
        }
    }
}

// Where a source is: its manifest file, the folder its article paths start from, and the
// manifest's name in problems.
struct Manifest {
    std::filesystem::path path;
    std::filesystem::path base;
    std::string file;
};

Manifest find_manifest(const std::filesystem::path& source) {
    std::error_code ec;
    const bool is_folder = std::filesystem::is_directory(source, ec);
    Manifest m;
    m.path = is_folder ? source / "issue.toml" : source;
    m.base = is_folder ? source : source.parent_path();
    m.file = m.path.string();
    return m;
}

std::optional<toml::table> parse_manifest(const Manifest& manifest, Problems& problems) {
    try {
        return toml::parse(read_file(manifest.path), manifest.file);
    } catch (const toml::parse_error& e) {
        problems.error(at_line(manifest.file, e.source().begin.line), std::string(e.description()));
    } catch (const std::exception& e) {
        problems.error(manifest.file, e.what());
    }
    return std::nullopt;
}

// The [[section]] tables of the manifest, or null after reporting why there are none.
const toml::array* section_list(const toml::table& root, const std::string& file,
                                Problems& problems) {
    unknown_keys(root, {"section"}, file, "", problems);
    const toml::node* node = root.get("section");
    const toml::array* sections = node ? node->as_array() : nullptr;
    if (node && !sections) {
        problems.error(at_node(file, *node), "section must be a list of [[section]] tables");
        return nullptr;
    }
    if (!sections || sections->empty()) {
        problems.error(file, "the issue names no section; add a [[section]] table");
        return nullptr;
    }
    if (sections->size() > static_cast<std::size_t>(kelprs::kMaxSections)) {
        problems.error(
            at_node(file, (*sections)[kelprs::kMaxSections]),
            "the issue has " + plural(sections->size(), "section") + "; an issue holds at most 4");
    }
    return sections;
}

// One [[section.article]] table (article `a` of section `s`) and its text file.
Article read_article(const toml::node& node, std::size_t s, std::size_t a, const Manifest& manifest,
                     bool wrap, Problems& problems) {
    const std::string where = at_node(manifest.file, node);
    const std::string label = "section " + std::to_string(s) + ", article " + std::to_string(a);
    Article article;
    const toml::table* fields = node.as_table();
    if (!fields) {
        problems.error(where, label + ": must be a [[section.article]] table");
        return article;
    }
    unknown_keys(*fields, {"title", "author", "file"}, manifest.file, label + ": ", problems);
    article.title =
        table_text(fields->get("title"), "title", kNameWidth, where + ": " + label, problems);
    article.author =
        table_text(fields->get("author"), "author", kAuthorWidth, where + ": " + label, problems);
    const toml::node* path_node = fields->get("file");
    if (const auto* path = path_node ? path_node->as_string() : nullptr) {
        article.lines =
            article_lines((manifest.base / path->get()).lexically_normal(), wrap, problems);
    } else {
        problems.error(where, label + ": file " + (path_node ? "must be a string" : "is missing") +
                                  " (the article's text file)");
    }
    return article;
}

// One [[section]] table (section `s`) with its articles.
std::optional<Section> read_section(const toml::node& node, std::size_t s, const Manifest& manifest,
                                    bool wrap, Problems& problems) {
    const std::string& file = manifest.file;
    const std::string where = at_node(file, node);
    const std::string label = "section " + std::to_string(s) + ": ";
    const toml::table* table = node.as_table();
    if (!table) {
        problems.error(where, label + "must be a [[section]] table");
        return std::nullopt;
    }
    unknown_keys(*table, {"name", "article"}, file, label, problems);
    Section section;
    section.name = table_text(table->get("name"), "section name", kNameWidth,
                              where + ": section " + std::to_string(s), problems);

    const toml::node* articles_node = table->get("article");
    const toml::array* articles = articles_node ? articles_node->as_array() : nullptr;
    if (articles_node && !articles) {
        problems.error(at_node(file, *articles_node),
                       label + "article must be a list of [[section.article]] tables");
    }
    if (!articles) return section;
    if (articles->size() > static_cast<std::size_t>(kelprs::kMaxArticles)) {
        problems.error(at_node(file, (*articles)[kelprs::kMaxArticles]),
                       label + "the section has " + plural(articles->size(), "article") +
                           "; a section holds at most 15");
    }
    std::size_t a = 0;
    for (const toml::node& article : *articles) {
        section.articles.push_back(read_article(article, s, ++a, manifest, wrap, problems));
    }
    return section;
}

}  // namespace

std::string_view cursor_control_name(char c) {
    switch (c) {
        case '\a':
            return "bell";
        case '\b':
            return "backspace";
        case '\n':
            return "line feed";
        case '\r':
            return "carriage return";
        default:
            return {};
    }
}

std::vector<std::string> wrap_line(std::string_view line, std::size_t width) {
    std::vector<std::string> out;
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) indent = 0;
    if (indent > width / 2) indent = 0;  // a deep indent would leave no room for words
    std::string rest(line);
    const std::string lead(indent, ' ');
    while (rest.size() > width) {
        // The last space that leaves at most `width` characters before it, past the indentation.
        std::size_t cut = rest.rfind(' ', width);
        while (cut != std::string::npos && cut > indent && rest[cut - 1] == ' ') --cut;
        std::size_t next;
        if (cut == std::string::npos || cut <= indent) {
            cut = width;
            next = width;
        } else {
            next = rest.find_first_not_of(' ', cut);
        }
        out.push_back(rest.substr(0, cut));
        if (next == std::string::npos) {
            rest.clear();
            break;
        }
        rest = lead + rest.substr(next);
    }
    if (!rest.empty() || out.empty()) out.push_back(rest);
    return out;
}

SourceIssue read_source(const std::filesystem::path& source, bool wrap) {
    SourceIssue issue;
    const Manifest manifest = find_manifest(source);
    const std::optional<toml::table> root = parse_manifest(manifest, issue.problems);
    if (!root) return issue;
    const toml::array* sections = section_list(*root, manifest.file, issue.problems);
    if (!sections) return issue;
    std::size_t s = 0;
    for (const toml::node& node : *sections) {
        if (auto section = read_section(node, ++s, manifest, wrap, issue.problems)) {
            issue.sections.push_back(std::move(*section));
        }
    }
    return issue;
}

int run_build(const std::filesystem::path& source, const std::filesystem::path& dir, bool wrap,
              std::ostream& out, std::ostream& err) {
    const SourceIssue issue = read_source(source, wrap);
    issue.problems.print(err, {}, kMaxReported);
    if (issue.problems.errors() > 0) {
        err << "kelissue: the issue was not built (" << plural(issue.problems.errors(), "problem")
            << "); nothing in " << dir.string() << " was changed\n";
        return 1;
    }
    const IssueBytes bytes = layout_issue(issue.sections);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        err << "kelissue: " << dir.string() << ": cannot create the folder: " << ec.message()
            << '\n';
        return 1;
    }
    try {
        install_issue(dir, bytes);
    } catch (const std::exception& e) {
        err << "kelissue: " << e.what() << "; the issue was not built\n";
        return 1;
    }
    std::size_t articles = 0, lines = 0;
    for (const auto& section : issue.sections) {
        articles += section.articles.size();
        for (const auto& article : section.articles) lines += article.lines.size();
    }
    out << "kelissue: built " << (dir / kTableName).string() << " and "
        << (dir / kTextName).string() << ": " << plural(issue.sections.size(), "section") << ", "
        << plural(articles, "article") << ", " << plural(lines, "line") << '\n';
    return 0;
}

}  // namespace kelissue
