// kelissue build: an issue source folder (issue.toml and UTF-8 article files) into KELPRS.TBL and
// KELPRS.DAT, refusing anything the files cannot hold.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

#include <toml++/toml.h>

#include "base/cp437.hpp"
#include "kelissue/companions.hpp"
#include "kelissue/source_folder.hpp"
#include "kelissue/source_parts.hpp"
#include "kelissue/source_path.hpp"
#include "kelissue/stand_ins.hpp"
#include "kelissue/tool.hpp"
#include "src/issue/background.hpp"

namespace kelissue {

namespace {

// The most bytes a source text may take for each character its field or line holds: a character
// is at most four bytes of UTF-8, and as many again leave room for characters that are left out
// (soft hyphens, zero-width spaces). A longer text is refused without being converted.
constexpr std::size_t kBytesPerCharacter = 8;
// The problems of one article file that are shown; the rest are counted.
constexpr std::size_t kProblemsShownPerFile = 100;
// A manifest of four sections of fifteen articles takes a few KiB.
constexpr std::size_t kManifestMaxBytes = 1 << 20;

std::string at_line(const std::string& file, std::size_t line) {
    return file + ":" + std::to_string(line);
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

// One character of a source text and what goes into the issue for it: its code page 437 byte,
// or a plain stand-in of several characters (or none). The bytes are views into the tables of
// bytes and stand-ins, so that an article's characters cost no text of their own.
struct SourceChar {
    std::size_t column;  // characters from 1
    char32_t typed;
    std::string_view bytes;
    bool stand_in;
};

// Every byte, for views of one byte each.
constexpr std::array<char, 256> kEveryByte = [] {
    std::array<char, 256> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}();

// The stand-in written for a character, with a warning; under --strict a problem. Returns false
// when the character has no stand-in.
bool stand_in_for(char32_t cp, bool strict, const std::pair<std::string, std::string>& at,
                  Problems& problems, std::string_view& out) {
    const std::optional<std::string_view> stand_in = plain_stand_in(cp);
    if (!stand_in) return false;
    // The stand-in table also holds glyphs whose byte is a control character (the bullet's is
    // the bell), which would not serve as text.
    std::string reason = "has no code page 437 form";
    if (const int byte = kelprs::unicode_to_cp437(cp); byte >= 0) {
        const std::string_view control = cursor_control_name(static_cast<char>(byte));
        reason = control.empty() ? "" : "is the code page 437 byte of " + std::string(control);
    }
    const std::string d = at.second + describe(cp);
    const std::string shown = stand_in->empty() ? "" : "'" + std::string(*stand_in) + "'";
    if (strict) {
        if (reason.empty()) {
            problems.error(at.first,
                           d + " would be written as " + shown + ", which --strict refuses");
        } else {
            problems.error(at.first,
                           d + " " + reason + " (--strict refuses " +
                               (shown.empty() ? "to leave it out" : "its stand-in " + shown) + ")");
        }
        return true;
    }
    if (reason.empty()) {
        problems.warning(at.first, d + " is written as " + shown);
    } else {
        problems.warning(
            at.first, d + " " + reason + (shown.empty() ? "; left out" : "; written as " + shown));
    }
    out = *stand_in;
    return true;
}

// A source text character by character, as code page 437: every character that has neither a
// code page 437 form nor a stand-in (and every malformed byte) is reported at at_column(column),
// which gives {where, the start of the message}. nullopt when there was a problem.
template <class AtColumn>
std::optional<std::vector<SourceChar>> source_chars(std::string_view utf8, bool strict,
                                                    Problems& problems, AtColumn at_column) {
    std::vector<SourceChar> chars;
    chars.reserve(utf8.size());
    bool ok = true;
    std::size_t column = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const kelprs::Utf8Char ch = kelprs::decode_utf8_at(utf8, at);
        const auto lead = static_cast<unsigned>(static_cast<std::uint8_t>(utf8[at]));
        at += ch.length;
        ++column;
        if (!ch.valid) {
            char msg[48];
            std::snprintf(msg, sizeof msg, "invalid UTF-8 byte 0x%02X", lead);
            const auto [where, what] = at_column(column);
            problems.error(where, what + msg);
            ok = false;
            continue;
        }
        SourceChar out{column, ch.cp, {}, false};
        const std::size_t errors = problems.errors();
        // The place is put into words only for a character that has a stand-in, which is rare:
        // doing it for every character cost most of the reading of an article.
        if (plain_stand_in(ch.cp) &&
            stand_in_for(ch.cp, strict, at_column(column), problems, out.bytes)) {
            out.stand_in = true;
            ok = ok && problems.errors() == errors;
        } else if (const int byte = kelprs::unicode_to_cp437(ch.cp); byte >= 0) {
            out.bytes = std::string_view(&kEveryByte[static_cast<std::size_t>(byte)], 1);
        } else {
            const auto [where, what] = at_column(column);
            problems.error(where, what + describe(ch.cp) + " has no code page 437 form");
            ok = false;
        }
        chars.push_back(out);
    }
    if (!ok) return std::nullopt;
    return chars;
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
                       const std::string& where, bool strict, Problems& problems) {
    const auto* value = node ? node->as_string() : nullptr;
    if (!value) {
        problems.error(where, std::string(what) + (node ? " must be a string" : " is missing"));
        return {};
    }
    if (value->get().size() > kBytesPerCharacter * limit) {
        problems.error(where, std::string(what) + " is " +
                                  plural(kelprs::utf8_length(value->get()), "character") +
                                  " long; " + indefinite(what) + " holds at most " +
                                  std::to_string(limit));
        return {};
    }
    const auto chars = source_chars(value->get(), strict, problems, [&](std::size_t column) {
        return std::pair{where, std::string(what) + ", character " + std::to_string(column) + ": "};
    });
    if (!chars) return {};
    std::string text;
    bool ok = true;
    for (const SourceChar& c : *chars) {
        text += c.bytes;
        if (c.stand_in) continue;
        const char byte = c.bytes[0];
        std::string_view name = byte == '\0' ? "NUL" : cursor_control_name(byte);
        if (c.typed == U'\t') name = "tab";  // its byte shows the glyph of 0x09, which is fine
        if (name.empty()) continue;
        problems.error(where, std::string(what) + ", character " + std::to_string(c.column) + ": " +
                                  typed_as(c.typed, byte, name) + " is not allowed in " +
                                  indefinite(what));
        ok = false;
    }
    if (text.size() > limit) {
        problems.error(where, std::string(what) + " is " + plural(text.size(), "character") +
                                  " long; " + indefinite(what) + " holds at most " +
                                  std::to_string(limit));
        ok = false;
    }
    if (!ok) return {};
    if (const auto bar = text.find('|'); bar != std::string::npos) {
        problems.warning(where, std::string(what) + " holds a bar '|' at character " +
                                    std::to_string(bar + 1) +
                                    ", which the menus take as a colour code with the character "
                                    "after it");
    }
    return text;
}

// One line of an article file as code page 437, with typed tabs expanded to the next multiple of
// 8 columns; nullopt after reporting what it cannot hold.
std::optional<std::string> article_line(std::string_view utf8, const std::string& where,
                                        bool strict, Problems& problems) {
    // Most lines are printable ASCII, which code page 437 holds as it is.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
        return std::string(utf8);
    }
    const auto chars = source_chars(utf8, strict, problems, [&](std::size_t column) {
        return std::pair{where + ":" + std::to_string(column), std::string()};
    });
    if (!chars) return std::nullopt;
    std::string line;
    bool ok = true;
    for (const SourceChar& c : *chars) {
        if (c.typed == U'\t') {
            line.append(kTabWidth - line.size() % kTabWidth, ' ');
            continue;
        }
        line += c.bytes;
        if (c.stand_in) continue;
        const char byte = c.bytes[0];
        const auto at = [&] { return where + ":" + std::to_string(c.column); };
        if (byte == '\0') {
            problems.error(at(), "a NUL character would end the line early");
            ok = false;
        } else if (const auto control = cursor_control_name(byte); !control.empty()) {
            problems.error(at(),
                           typed_as(c.typed, byte, "control character " + std::string(control)) +
                               " would move the cursor on the reader's screen");
            ok = false;
        }
    }
    if (!ok) return std::nullopt;
    return line;
}

// The lines of a file read in pieces, each line held only as long as an article could take it:
// a line that runs on past `most` bytes ends the reading.
class LineReader {
  public:
    LineReader(SourceFile& file, std::size_t most)
        : file_(file), most_(most), buffer_(std::make_unique_for_overwrite<char[]>(kChunk)) {}
    enum class Got { line, end, too_long };
    // The next line without its line feed; `end` after the last one (a line feed that ends the
    // file starts no line of its own). Throws std::runtime_error when the file cannot be read.
    Got next(std::string& line) {
        line.clear();
        bool started = false;
        for (;;) {
            if (at_ == size_) {
                if (ended_) return started ? Got::line : Got::end;
                size_ = file_.read(buffer_.get(), kChunk);
                at_ = 0;
                ended_ = size_ == 0;
                continue;
            }
            started = true;
            const char* from = buffer_.get() + at_;
            const auto* feed = static_cast<const char*>(std::memchr(from, '\n', size_ - at_));
            const std::size_t n = feed ? static_cast<std::size_t>(feed - from) : size_ - at_;
            if (line.size() + n > most_) return Got::too_long;
            line.append(from, n);
            at_ += n;
            if (feed) {
                ++at_;
                return Got::line;
            }
        }
    }

  private:
    static constexpr std::size_t kChunk = 16384;
    SourceFile& file_;
    std::size_t most_;
    std::unique_ptr<char[]> buffer_;
    std::size_t at_ = 0, size_ = 0;
    bool ended_ = false;
};

// The lines of one article file, converted, with tabs expanded and long lines wrapped or refused.
// `name` is the file as problems name it. The file is read line by line and no further than it
// takes to know that the article cannot fit: a line too long to fit even once wrapped, or more
// lines than an article holds.
std::vector<std::string> article_lines(const std::string& name, SourceFile& file,
                                       const BuildOptions& options, Problems& problems) {
    const bool wrap = options.wrap;
    const std::size_t max_lines = static_cast<std::size_t>(kelprs::kMaxLines);
    const std::size_t most_characters = wrap ? max_lines * kLineWidth : kLineWidth;
    LineReader reader(file, kBytesPerCharacter * most_characters);
    Problems found(kProblemsShownPerFile);
    std::vector<std::string> lines;
    std::size_t refused = 0;  // lines that are not kept, each of which would take one at least
    std::size_t number = 0;
    std::string raw;
    for (;;) {
        LineReader::Got got;
        try {
            got = reader.next(raw);
        } catch (const std::exception& e) {
            found.error(name, std::string("cannot read the article: ") + e.what());
            break;
        }
        if (got == LineReader::Got::end) break;
        ++number;
        const std::string where = at_line(name, number);
        if (got == LineReader::Got::too_long) {
            found.error(where + ":80",
                        "line runs on past " +
                            plural(kBytesPerCharacter * most_characters, "byte") +
                            (wrap ? "; even wrapped it would not fit into an article of 500 lines"
                                  : "; an article line holds at most 79 characters "
                                    "(--wrap breaks long lines)") +
                            "; the rest of the file was not read");
            break;
        }
        std::string_view text(raw);
        if (number == 1 && text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);                        // a byte order mark
        if (text.ends_with('\r')) text.remove_suffix(1);  // a line end written as CR LF
        std::optional<std::string> line = article_line(text, where, options.strict, found);
        if (!line) {
            ++refused;
        } else if (line->size() <= kLineWidth) {
            lines.push_back(std::move(*line));
        } else if (wrap) {
            for (auto& piece : wrap_line(*line)) lines.push_back(std::move(piece));
        } else {
            found.error(where + ":80", "line is " + plural(line->size(), "character") +
                                           " long; an article line holds at most 79 "
                                           "(--wrap breaks long lines)");
            ++refused;
        }
        if (lines.size() + refused > max_lines) {
            found.error(where + ":1", std::string("article has more than 500 lines") +
                                          (wrap ? " once wrapped" : "") +
                                          "; an article holds at most 500");
            break;
        }
    }
    problems.append(std::move(found));
    return lines;
}

// Reports keys that the manifest does not know, which are most likely misspelt.
void unknown_keys(const toml::table& table, const std::vector<std::string_view>& known,
                  const std::string& file, const std::string& context, Problems& problems) {
    for (auto&& [key, node] : table) {
        if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
            problems.error(at_node(file, node),
                           context + "unknown key \"" + std::string(key.str()) + "\"");
        }
    }
}

std::optional<toml::table> parse_manifest(const SourceFolder& folder, Problems& problems) {
    const std::string file = folder.manifest_name();
    const OpenedSourceFile opened = folder.open_manifest();
    if (!opened.file) {
        problems.error(file, "cannot read the manifest: " +
                                 (opened.refused.empty() ? opened.failure : opened.refused));
        return std::nullopt;
    }
    std::string text;
    try {
        if (!read_at_most(*opened.file, kManifestMaxBytes, text)) {
            problems.error(file,
                           "the manifest is larger than 1 MiB, far more than an issue of "
                           "four sections of fifteen articles takes");
            return std::nullopt;
        }
        return toml::parse(text, file);
    } catch (const toml::parse_error& e) {
        problems.error(
            at_line(file, e.source().begin.line) + ":" + std::to_string(e.source().begin.column),
            std::string(e.description()));
    } catch (const std::exception& e) {
        problems.error(file, std::string("cannot read the manifest: ") + e.what());
    }
    return std::nullopt;
}

// The [[section]] tables of the manifest, or null after reporting why there are none.
const toml::array* section_list(const toml::table& root, const std::string& file,
                                Problems& problems) {
    std::vector<std::string_view> known = {"section", "picture"};
    known.insert(known.end(), kIdentityAndShowKeys.begin(), kIdentityAndShowKeys.end());
    unknown_keys(root, known, file, "", problems);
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
Article read_article(const toml::node& node, std::size_t s, std::size_t a,
                     const SourceFolder& folder, const BuildOptions& options, Problems& problems) {
    const std::string file = folder.manifest_name();
    const std::string where = at_node(file, node);
    const std::string label = "section " + std::to_string(s) + ", article " + std::to_string(a);
    Article article;
    const toml::table* fields = node.as_table();
    if (!fields) {
        problems.error(where, label + ": must be a [[section.article]] table");
        return article;
    }
    unknown_keys(*fields, {"title", "author", "file"}, file, label + ": ", problems);
    // A value's problems at the value, a missing one's at its table.
    const auto at_key = [&](const toml::node* value) {
        return value ? at_node(file, *value) : where;
    };
    const toml::node* title = fields->get("title");
    article.title = table_text(title, "title", kNameWidth, at_key(title) + ": " + label,
                               options.strict, problems);
    const toml::node* author = fields->get("author");
    article.author = table_text(author, "author", kAuthorWidth, at_key(author) + ": " + label,
                                options.strict, problems);
    const toml::node* path_node = fields->get("file");
    if (const auto* path = path_node ? path_node->as_string() : nullptr) {
        const OpenedSourceFile opened = folder.open(path->get());
        const std::string name = folder.shown_name(path->get());
        if (!opened.refused.empty()) {
            problems.error(at_key(path_node), label + ": file " + opened.refused);
        } else if (!opened.file) {
            problems.error(name, "cannot read the article: " + opened.failure);
        } else {
            article.lines = article_lines(name, *opened.file, options, problems);
        }
    } else {
        problems.error(at_key(path_node), label + ": file " +
                                              (path_node ? "must be a string" : "is missing") +
                                              " (the article's text file)");
    }
    return article;
}

// One [[section]] table (section `s`) with its articles.
std::optional<Section> read_section(const toml::node& node, std::size_t s,
                                    const SourceFolder& folder, const BuildOptions& options,
                                    Problems& problems) {
    const std::string file = folder.manifest_name();
    const std::string where = at_node(file, node);
    const std::string label = "section " + std::to_string(s) + ": ";
    const toml::table* table = node.as_table();
    if (!table) {
        problems.error(where, label + "must be a [[section]] table");
        return std::nullopt;
    }
    unknown_keys(*table, {"name", "article"}, file, label, problems);
    Section section;
    const toml::node* name = table->get("name");
    section.name =
        table_text(name, "section name", kNameWidth,
                   (name ? at_node(file, *name) : where) + ": section " + std::to_string(s),
                   options.strict, problems);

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
        section.articles.push_back(read_article(article, s, ++a, folder, options, problems));
    }
    return section;
}

// The issue's own background picture that the manifest names, checked as the reader checks
// it; its bytes, or an empty string when it names none or after a problem.
std::string read_picture_file(const toml::table& root, const SourceFolder& folder,
                              Problems& problems) {
    const toml::node* node = root.get("picture");
    if (!node) return {};
    const std::string where = at_node(folder.manifest_name(), *node);
    const auto* named = node->as_string();
    if (!named) {
        problems.error(where, "picture must be a string (the file of the background picture)");
        return {};
    }
    const OpenedSourceFile opened = folder.open(named->get());
    if (!opened.refused.empty()) {
        problems.error(where, "picture " + opened.refused);
        return {};
    }
    const std::string label = "picture \"" + std::string(named->get()) + "\": ";
    if (!opened.file) {
        problems.error(where, label + "cannot be read: " + opened.failure);
        return {};
    }
    std::string bytes;
    try {
        if (!read_at_most(*opened.file, kelprs::kBackgroundFileMax, bytes)) {
            problems.error(where, label + "holds more than " +
                                      plural(kelprs::kBackgroundFileMax, "byte") +
                                      "; a picture holds 4000 (80x25 cells of character and "
                                      "attribute), optionally followed by a SAUCE record");
            return {};
        }
    } catch (const std::exception& e) {
        problems.error(where, label + "cannot be read: " + e.what());
        return {};
    }
    if (const kelprs::Background picture = kelprs::parse_background(bytes); !picture.ok) {
        problems.error(where, label + picture.problem);
        return {};
    }
    if (const kelprs::Background picture = kelprs::parse_background(bytes); picture.ok) {
        if (const std::string drawn = kelprs::drawn_under_menus(picture.cells); !drawn.empty())
            problems.warning(where, label + drawn);
    }
    return bytes;
}

}  // namespace

std::optional<std::string> source_text(std::string_view utf8, const std::string& what,
                                       const std::string& where, bool strict, Problems& problems) {
    const auto chars = source_chars(utf8, strict, problems, [&](std::size_t column) {
        return std::pair{where, what + ", character " + std::to_string(column) + ": "};
    });
    if (!chars) return std::nullopt;
    std::string text;
    for (const SourceChar& c : *chars) text += c.bytes;
    return text;
}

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
    // What is left to wrap is the indentation (after the first piece) and then `text`; it is
    // looked at in place, so that a long line costs the length of its pieces and no more.
    std::string_view text = line;
    std::size_t lead = 0;
    const auto size = [&] { return lead + text.size(); };
    const auto at = [&](std::size_t i) { return i < lead ? ' ' : text[i - lead]; };
    const auto piece = [&](std::size_t n) {
        std::string p(std::min(lead, n), ' ');
        if (n > lead) p.append(text.substr(0, n - lead));
        return p;
    };
    while (size() > width) {
        // The last space that leaves at most `width` characters before it, past the indentation.
        std::size_t cut = std::string_view::npos;
        for (std::size_t i = width + 1; i-- > 0;) {
            if (at(i) == ' ') {
                cut = i;
                break;
            }
        }
        while (cut != std::string_view::npos && cut > indent && at(cut - 1) == ' ') --cut;
        std::size_t next;
        if (cut == std::string_view::npos || cut <= indent) {
            cut = width;
            next = width;
        } else {
            next = cut;
            while (next < size() && at(next) == ' ') ++next;
            if (next == size()) next = std::string_view::npos;
        }
        out.push_back(piece(cut));
        if (next == std::string_view::npos) {
            text = {};
            lead = 0;
            break;
        }
        // The next piece starts with the indentation again; `next` lies past the indentation
        // of this one, which `cut` does too.
        text.remove_prefix(next - lead);
        lead = indent;
    }
    if (size() > 0 || out.empty()) out.push_back(piece(size()));
    return out;
}

SourceIssue read_source(const std::filesystem::path& source, const BuildOptions& options) {
    return read_source(DiskSource(source), options);
}

SourceIssue read_source(const SourceFolder& folder, const BuildOptions& options) {
    SourceIssue issue;
    const std::optional<toml::table> root = parse_manifest(folder, issue.problems);
    if (root) {
        issue.picture = read_picture_file(*root, folder, issue.problems);
        issue.identity =
            read_identity_source(*root, folder.manifest_name(), options.strict, issue.problems);
        issue.shows = read_show_pictures(*root, folder, issue.problems);
        if (const toml::array* sections =
                section_list(*root, folder.manifest_name(), issue.problems)) {
            std::size_t s = 0;
            for (const toml::node& node : *sections) {
                if (auto section = read_section(node, ++s, folder, options, issue.problems)) {
                    issue.sections.push_back(std::move(*section));
                }
            }
        }
    }
    // Problems come out by file and line, as editors list them.
    issue.problems.sort();
    return issue;
}

int run_build(const std::filesystem::path& source, const std::filesystem::path& dir,
              const BuildOptions& options, std::ostream& out, std::ostream& err) {
    const SourceIssue issue = read_source(source, options);
    issue.problems.print(err);
    const std::size_t warnings = issue.problems.warnings();
    if (issue.problems.errors() > 0) {
        err << "kelissue: the issue was not built (" << plural(issue.problems.errors(), "problem")
            << (warnings > 0 ? ", " + plural(warnings, "warning") : "") << "); nothing in "
            << dir.string() << " was changed\n";
        return 1;
    }
    IssueBytes bytes = layout_issue(issue.sections);
    bytes.picture = issue.picture;
    if (issue.identity) bytes.identity = kelprs::identity_bytes(*issue.identity);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        err << "kelissue: " << dir.string() << ": cannot create the folder: " << ec.message()
            << '\n';
        return 1;
    }
    // The show folders are looked at before anything is written.
    if (const auto in_the_way = show_pictures_in_the_way(dir, issue.shows); !in_the_way.empty()) {
        for (const std::string& file : in_the_way)
            err << "kelissue: " << file
                << ": in the way of the issue's show pictures and not one of kelissue's own files; "
                   "move it away and build again\n";
        err << "kelissue: the issue was not built; nothing in " << dir.string() << " was changed\n";
        return 1;
    }
    try {
        install_issue(dir, bytes, options.flush);
        put_show_pictures(dir, issue.shows, options.flush);
    } catch (const std::exception& e) {
        err << "kelissue: " << e.what() << "; the issue was not built\n";
        return 1;
    }
    std::size_t articles = 0, lines = 0;
    for (const auto& section : issue.sections) {
        articles += section.articles.size();
        for (const auto& article : section.articles) lines += article.lines.size();
    }
    std::vector<std::string> files = {(dir / kTableName).string(), (dir / kTextName).string()};
    if (!bytes.picture.empty()) files.push_back((dir / kelprs::kBackgroundName).string());
    if (!bytes.identity.empty()) files.push_back((dir / kelprs::kIdentityName).string());
    std::size_t pictures = 0;
    for (const auto& show : issue.shows) pictures += show.size();
    if (pictures > 0) files.push_back(plural(pictures, "show picture"));
    out << "kelissue: built ";
    for (std::size_t i = 0; i < files.size(); ++i)
        out << (i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") << files[i];
    out << ": " << plural(issue.sections.size(), "section") << ", " << plural(articles, "article")
        << ", " << plural(lines, "line") << (warnings > 0 ? "; " + plural(warnings, "warning") : "")
        << '\n';
    // Files of an earlier build that this source no longer names.
    const std::pair<const char*, const char*> left[] = {
        {kelprs::kBackgroundName, bytes.picture.empty() ? "picture" : nullptr},
        {kelprs::kIdentityName, bytes.identity.empty() ? "identity" : nullptr}};
    for (const auto& [name, what] : left) {
        if (what != nullptr && std::filesystem::exists(dir / name, ec)) {
            err << "kelissue: warning: " << (dir / name).string()
                << " was left as it was, and the reader shows it; the source names no " << what
                << '\n';
        }
    }
    return 0;
}

// Reads a whole file into `out` unless it holds more than `most` bytes; false then (with the
// first `most` bytes and one more read).
bool read_at_most(SourceFile& file, std::size_t most, std::string& out) {
    out.clear();
    char chunk[65536];
    while (std::size_t n = file.read(chunk, sizeof chunk)) {
        if (out.size() + n > most) return false;
        out.append(chunk, n);
    }
    return true;
}

}  // namespace kelissue
