// kelissue build: an issue source folder (issue.toml and UTF-8 article files) into KELPRS.TBL and
// KELPRS.DAT, refusing anything the files cannot hold.
#include <algorithm>
#include <ostream>
#include <stdexcept>

#include <toml++/toml.h>

#include "kelissue/cp437_text.hpp"
#include "kelissue/tool.hpp"

namespace kelissue {

namespace {

constexpr std::size_t kMaxReported = 40;  // problems shown before the rest are only counted

// Collects the problems of one source folder, each prefixed with where it was found.
class Problems {
  public:
    explicit Problems(SourceIssue& issue) : issue_(issue) {}
    void error(const std::string& where, const std::string& what) {
        issue_.errors.push_back(where + ": " + what);
    }
    void warning(const std::string& where, const std::string& what) {
        issue_.warnings.push_back(where + ": warning: " + what);
    }

  private:
    SourceIssue& issue_;
};

std::string at_line(const std::string& file, std::size_t line) {
    return file + ":" + std::to_string(line);
}

std::string at_node(const std::string& file, const toml::node& node) {
    return at_line(file, node.source().begin.line);
}

std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// "a title", "an author".
std::string indefinite(const char* what) {
    return (what[0] == 'a' ? "an " : "a ") + std::string(what);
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
    const Cp437Text text = utf8_to_cp437(value->get());
    if (!text.ok) {
        problems.error(where, std::string(what) + ", character " + std::to_string(text.column) +
                                  ": " + text.problem);
        return {};
    }
    if (text.bytes.size() > limit) {
        problems.error(where, std::string(what) + " is " + plural(text.bytes.size(), "character") +
                                  " long; " + indefinite(what) + " holds at most " +
                                  std::to_string(limit));
    }
    for (std::size_t i = 0; i < text.bytes.size(); ++i) {
        const char c = text.bytes[i];
        std::string_view name = cursor_control_name(c);
        if (c == '\0') name = "NUL";
        if (c == '\t') name = "tab";
        if (!name.empty()) {
            problems.error(where, std::string(what) + ", character " + std::to_string(i + 1) +
                                      ": " + std::string(name) + " is not allowed in " +
                                      indefinite(what));
            return {};
        }
    }
    if (const auto bar = text.bytes.find('|'); bar != std::string::npos) {
        problems.warning(where, std::string(what) + " holds a bar '|' at character " +
                                    std::to_string(bar + 1) +
                                    ", which the menus take as a colour code with the character "
                                    "after it");
    }
    return text.bytes;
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

        const Cp437Text text = utf8_to_cp437(raw);
        if (!text.ok) {
            problems.error(where + ":" + std::to_string(text.column), text.problem);
            continue;
        }
        const std::string line = expand_tabs(text.bytes);
        bool bad = false;
        for (std::size_t i = 0; i < line.size() && !bad; ++i) {
            const std::string_view control = cursor_control_name(line[i]);
            if (line[i] == '\0') {
                problems.error(where, "a NUL character would end the line early");
                bad = true;
            } else if (!control.empty()) {
                problems.error(where, "control character " + std::string(control) +
                                          " would move the cursor on the reader's screen");
                bad = true;
            }
        }
        if (bad) continue;
        if (line.size() <= kLineWidth) {
            lines.push_back(line);
        } else if (wrap) {
            for (auto& piece : wrap_line(line)) lines.push_back(std::move(piece));
        } else {
            problems.error(where, "line is " + plural(line.size(), "character") +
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

std::string expand_tabs(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (c == '\t') {
            out.append(kTabWidth - out.size() % kTabWidth, ' ');
        } else {
            out += c;
        }
    }
    return out;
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
    Problems problems(issue);
    std::error_code ec;
    const bool is_folder = std::filesystem::is_directory(source, ec);
    const std::filesystem::path manifest = is_folder ? source / "issue.toml" : source;
    const std::filesystem::path base = is_folder ? source : source.parent_path();
    const std::string file = manifest.string();

    toml::table root;
    try {
        root = toml::parse(read_file(manifest), file);
    } catch (const toml::parse_error& e) {
        problems.error(at_line(file, e.source().begin.line), std::string(e.description()));
        return issue;
    } catch (const std::exception& e) {
        problems.error(file, e.what());
        return issue;
    }

    unknown_keys(root, {"section"}, file, "", problems);
    const toml::node* sections_node = root.get("section");
    const toml::array* sections = sections_node ? sections_node->as_array() : nullptr;
    if (sections_node && !sections) {
        problems.error(at_node(file, *sections_node),
                       "section must be a list of [[section]] tables");
        return issue;
    }
    if (!sections || sections->empty()) {
        problems.error(file, "the issue names no section; add a [[section]] table");
        return issue;
    }
    if (sections->size() > static_cast<std::size_t>(kelprs::kMaxSections)) {
        problems.error(
            at_node(file, (*sections)[kelprs::kMaxSections]),
            "the issue has " + plural(sections->size(), "section") + "; an issue holds at most 4");
    }

    std::size_t s = 0;
    for (const toml::node& section_node : *sections) {
        ++s;
        const std::string sec_where = at_node(file, section_node);
        const std::string sec_label = "section " + std::to_string(s) + ": ";
        const toml::table* table = section_node.as_table();
        if (!table) {
            problems.error(sec_where, sec_label + "must be a [[section]] table");
            continue;
        }
        unknown_keys(*table, {"name", "article"}, file, sec_label, problems);
        Section section;
        section.name = table_text(table->get("name"), "section name", kNameWidth,
                                  sec_where + ": section " + std::to_string(s), problems);

        const toml::node* articles_node = table->get("article");
        const toml::array* articles = articles_node ? articles_node->as_array() : nullptr;
        if (articles_node && !articles) {
            problems.error(at_node(file, *articles_node),
                           sec_label + "article must be a list of [[section.article]] tables");
        }
        if (articles && articles->size() > static_cast<std::size_t>(kelprs::kMaxArticles)) {
            problems.error(at_node(file, (*articles)[kelprs::kMaxArticles]),
                           sec_label + "the section has " + plural(articles->size(), "article") +
                               "; a section holds at most 15");
        }
        static const toml::array no_articles;
        std::size_t a = 0;
        for (const toml::node& article_node : articles ? *articles : no_articles) {
            ++a;
            const std::string where = at_node(file, article_node);
            const std::string label =
                "section " + std::to_string(s) + ", article " + std::to_string(a);
            const toml::table* fields = article_node.as_table();
            if (!fields) {
                problems.error(where, label + ": must be a [[section.article]] table");
                continue;
            }
            unknown_keys(*fields, {"title", "author", "file"}, file, label + ": ", problems);
            Article article;
            article.title = table_text(fields->get("title"), "title", kNameWidth,
                                       where + ": " + label, problems);
            article.author = table_text(fields->get("author"), "author", kAuthorWidth,
                                        where + ": " + label, problems);
            const toml::node* path_node = fields->get("file");
            if (const auto* path = path_node ? path_node->as_string() : nullptr) {
                article.lines =
                    article_lines((base / path->get()).lexically_normal(), wrap, problems);
            } else {
                problems.error(where, label + ": file " +
                                          (path_node ? "must be a string" : "is missing") +
                                          " (the article's text file)");
            }
            section.articles.push_back(std::move(article));
        }
        issue.sections.push_back(std::move(section));
    }
    return issue;
}

int run_build(const std::filesystem::path& source, const std::filesystem::path& dir, bool wrap,
              std::ostream& out, std::ostream& err) {
    const SourceIssue issue = read_source(source, wrap);
    for (const auto& w : issue.warnings) err << w << '\n';
    if (!issue.errors.empty()) {
        const std::size_t shown = std::min(issue.errors.size(), kMaxReported);
        for (std::size_t i = 0; i < shown; ++i) err << issue.errors[i] << '\n';
        if (issue.errors.size() > shown) {
            err << "... and " << plural(issue.errors.size() - shown, "more problem") << '\n';
        }
        err << "kelissue: the issue was not built (" << plural(issue.errors.size(), "problem")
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
