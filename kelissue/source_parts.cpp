// Reading the identity and the show pictures of an issue source.
#include "kelissue/source_parts.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "kelissue/issue_writer.hpp"
#include "kelissue/source_folder.hpp"
#include "kelissue/source_path.hpp"
#include "media/picture.hpp"
#include "src/screen/screen_text.hpp"

namespace kelissue {

std::string at_node(const std::string& file, const toml::node& node) {
    // The line and column come from the node's source region in toml++, giving for example
    // "issue.toml:3:7".
    return file + ":" + std::to_string(node.source().begin.line) + ":" +
           std::to_string(node.source().begin.column);
}

namespace {

// A text key of a table as code page 437; nullopt when it is missing (`present` false) or after
// a problem.
std::optional<std::string> text_key(const toml::table& table, std::string_view key,
                                    const std::string& what, const std::string& file, bool strict,
                                    Problems& problems, bool& failed) {
    const toml::node* node = table.get(key);
    // A missing key is no problem and leaves failed untouched; only a wrong type or a text
    // source_text rejects sets it.
    if (!node) return std::nullopt;
    const std::string where = at_node(file, *node);
    const auto* value = node->as_string();
    if (!value) {
        problems.error(where, what + " must be a string");
        failed = true;
        return std::nullopt;
    }
    // source_text reports its own problems, so a nullopt here only needs the failed flag.
    auto text = source_text(value->get(), what, where, strict, problems);
    if (!text) failed = true;
    return text;
}

// A list of handles: the texts and the line of each.
std::vector<std::pair<std::string, std::string>> handle_list(const toml::table& table,
                                                             std::string_view key,
                                                             const std::string& what,
                                                             const std::string& file, bool strict,
                                                             Problems& problems, bool& failed) {
    std::vector<std::pair<std::string, std::string>> out;
    const toml::node* node = table.get(key);
    if (!node) return out;
    const toml::array* list = node->as_array();
    if (!list) {
        problems.error(at_node(file, *node), std::string(key) + " must be a list of names");
        failed = true;
        return out;
    }
    // Items are numbered from 1 in labels, so the second writer is "writer 2". Each wrong item is
    // reported and skipped while the rest are still read, so one pass reports every bad item.
    std::size_t i = 0;
    for (const toml::node& item : *list) {
        ++i;
        const std::string where = at_node(file, item);
        const std::string label = what + " " + std::to_string(i);
        const auto* value = item.as_string();
        if (!value) {
            problems.error(where, label + " must be a string");
            failed = true;
            continue;
        }
        if (auto text = source_text(value->get(), label, where, strict, problems))
            out.emplace_back(std::move(*text), where);
        else
            failed = true;
    }
    return out;
}

}  // namespace

std::optional<unsigned> number_in_title(std::string_view title) {
    // The title is matched as printed_text shows it. For "Issue #12" the last '#' is followed by
    // 12, while "#0", a bare "#" or no '#' at all give nullopt.
    const std::string printed = kelprs::printed_text(title);
    const std::size_t hash = printed.rfind('#');
    if (hash == std::string::npos) return std::nullopt;
    unsigned value = 0;
    std::size_t digits = 0;
    // Digits are read only up to the first non-digit, so "#12a" gives 12.
    for (std::size_t i = hash + 1; i < printed.size() && printed[i] >= '0' && printed[i] <= '9';
         ++i, ++digits) {
        value = value * 10 + static_cast<unsigned>(printed[i] - '0');
        // The bound is checked after each digit, so a long run of digits stops as soon as it
        // passes kMaxIssueNumber instead of overflowing value.
        if (value > kelprs::kMaxIssueNumber) return std::nullopt;
    }
    if (digits == 0 || value == 0) return std::nullopt;
    return value;
}

std::optional<kelprs::Identity> read_identity_source(const toml::table& root,
                                                     const std::string& file, bool strict,
                                                     Problems& problems) {
    // Without any identity key the source names no identity, and nullopt comes back with no
    // problem; with any of these keys, every key is read and checked.
    const bool named = root.contains("title") || root.contains("subtitle") ||
                       root.contains("magazine") || root.contains("number") ||
                       root.contains("credits");
    if (!named) return std::nullopt;
    kelprs::Identity id;
    bool failed = false;
    // Where each text was found, for the problems of the check below.
    std::map<std::pair<std::string, std::size_t>, std::string> where;
    // Entries are keyed by field and index. Top-level keys use index 0, and the credit lists below
    // add one entry per item under the singular field name, so a fault's field and index from
    // check_identity can find its place.
    for (const char* key : {"title", "subtitle", "magazine", "number", "credits"})
        if (const toml::node* node = root.get(key)) where[{key, 0}] = at_node(file, *node);

    if (auto t = text_key(root, "title", "title", file, strict, problems, failed)) id.title = *t;
    if (auto t = text_key(root, "subtitle", "subtitle", file, strict, problems, failed))
        id.subtitle = *t;
    if (auto t = text_key(root, "magazine", "magazine", file, strict, problems, failed))
        id.magazine = *t;
    if (const toml::node* node = root.get("number")) {
        const auto* value = node->as_integer();
        if (!value || value->get() < 1 || value->get() > kelprs::kMaxIssueNumber) {
            problems.error(at_node(file, *node), "number must be a whole number from 1 to " +
                                                     std::to_string(kelprs::kMaxIssueNumber) +
                                                     " (the issue's number)");
            failed = true;
        } else {
            id.number = static_cast<unsigned>(value->get());
        }
    } else {
        // The title gives the number only when there is no number key. A title that failed to read
        // is empty here, so it gives none.
        id.number = number_in_title(id.title);
    }

    if (const toml::node* node = root.get("credits")) {
        const toml::table* credits = node->as_table();
        if (!credits) {
            problems.error(at_node(file, *node), "credits must be a [credits] table");
            failed = true;
        } else {
            // Unknown keys are reported but do not stop the known ones from being read, so one
            // pass reports every problem of the table.
            for (auto&& [key, value] : *credits) {
                const std::string_view k = key.str();
                if (k != "editor" && k != "artists" && k != "writers" && k != "contributors") {
                    problems.error(at_node(file, value),
                                   "[credits]: unknown key \"" + std::string(k) + "\"");
                    failed = true;
                }
            }
            // The editor's place is recorded under "editor", index 0, only once its text has been
            // read, and it points at its own key inside [credits].
            if (auto t = text_key(*credits, "editor", "editor", file, strict, problems, failed)) {
                id.editor = *t;
                where[{"editor", 0}] = at_node(file, *credits->get("editor"));
            }
            const std::pair<std::string_view, std::vector<std::string>*> lists[] = {
                {"artist", &id.artists},
                {"writer", &id.writers},
                {"contributor", &id.contributors}};
            for (const auto& [field, into] : lists) {
                // The key is the field plus "s", so "artist" reads "artists".
                const std::string key = std::string(field) + "s";
                std::size_t i = 0;
                for (auto& [text, at] : handle_list(*credits, key, std::string(field), file, strict,
                                                    problems, failed)) {
                    into->push_back(std::move(text));
                    where[{std::string(field), i++}] = at;
                }
                // Only the artists list also gets a place for the whole list, under "artists",
                // index 0.
                if (const toml::node* list = credits->get(key); list && field == "artist")
                    where[{"artists", 0}] = at_node(file, *list);
            }
        }
    }
    // Any type or text problem ends the read here, so check_identity only checks an identity that
    // was read whole.
    if (failed) return std::nullopt;

    bool fits = true;
    kelprs::check_identity(id, [&](const kelprs::IdentityFaultAt& fault) {
        fits = false;
        const auto it = where.find({std::string(fault.field), fault.index});
        // A fault whose field and index have no recorded place is reported at the manifest file
        // alone.
        problems.error(it != where.end() ? it->second : file, kelprs::describe_fault(fault));
    });
    if (!fits) return std::nullopt;
    return id;
}

std::string show_picture_name(std::size_t index) {
    char name[16];
    // Index 0 gives "01.png", and index 98, the last allowed by kMaxShowPictures, gives "99.png",
    // well within the 16-byte buffer.
    std::snprintf(name, sizeof name, "%02zu.png", index + 1);
    return name;
}

ShowPictures read_show_pictures(const toml::table& root, const SourceFolder& folder,
                                Problems& problems) {
    ShowPictures shows;
    const std::string file = folder.manifest_name();
    for (std::size_t s = 0; s < kShowCount; ++s) {
        const std::string key = "show" + std::to_string(s + 1);
        const toml::node* node = root.get(key);
        // Shows are independent: a missing key, a wrong type or too many pictures in one show is
        // handled there, and the other shows are still read.
        if (!node) continue;
        const toml::array* list = node->as_array();
        if (!list) {
            problems.error(at_node(file, *node),
                           key + " must be a list of PNG files (the pictures of show " +
                               std::to_string(s + 1) + ")");
            continue;
        }
        if (list->size() > kMaxShowPictures) {
            problems.error(at_node(file, *node), key + " names " + plural(list->size(), "picture") +
                                                     "; a show holds at most " +
                                                     std::to_string(kMaxShowPictures));
            continue;
        }
        for (const toml::node& item : *list) {
            const std::string where = at_node(file, item);
            const auto* named = item.as_string();
            if (!named) {
                problems.error(where, key + ": each picture must be a string (a PNG file)");
                continue;
            }
            const OpenedSourceFile opened = folder.open(named->get());
            // A refused name is reported with the refusal as given. Otherwise a null file means
            // the name was acceptable but the file could not be opened, and failure says why.
            if (!opened.refused.empty()) {
                problems.error(where, key + ": picture " + opened.refused);
                continue;
            }
            const std::string label = key + ": picture \"" + std::string(named->get()) + "\": ";
            if (!opened.file) {
                problems.error(where, label + "cannot be read: " + opened.failure);
                continue;
            }
            std::string bytes;
            try {
                // read_at_most stops once the file passes the limit, so an oversized file is
                // refused without being held whole; the message gives the limit in MiB, which is 8
                // for 8u << 20.
                if (!read_at_most(*opened.file, kMaxShowPictureBytes, bytes)) {
                    problems.error(where, label + "larger than " +
                                              std::to_string(kMaxShowPictureBytes >> 20) +
                                              " MiB; a show's picture is a PNG of some kilobytes");
                    continue;
                }
                // The decoded picture is discarded, since decoding only proves the bytes can be
                // shown. A failing picture is left out of its show, and the show's other pictures
                // are kept.
                kelprs::decode_picture(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
            } catch (const kelprs::PictureError& e) {
                problems.error(where, label + e.what());
                continue;
            } catch (const std::exception& e) {
                problems.error(where, label + "cannot be read: " + e.what());
                continue;
            }
            shows[s].push_back(std::move(bytes));
        }
    }
    // Problems never stop the return: the caller gets whatever pictures passed and must look at
    // problems to know whether any failed.
    return shows;
}

}  // namespace kelissue
