// Reading, checking and writing an issue's identity file.
#include "src/issue/identity.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "src/issue/issue.hpp"

namespace kelprs {

namespace {

// A decimal issue number 1..kMaxIssueNumber, nothing else.
std::optional<unsigned> number_of(std::string_view text) {
    // The whole text must be digits: "07" gives 7, while "7a", "" or a value that overflows
    // unsigned is refused.
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || text[0] == '+' ||
        value == 0 || value > kMaxIssueNumber)
        return std::nullopt;
    return value;
}

}  // namespace

// f.value carries the character position for control, bar and bad_code, the width for too_wide and
// the count for too_many. The credit lists get a 1-based index ("writer 2"), except in too_many,
// which makes the name plural instead.
std::string describe_fault(const IdentityFaultAt& f) {
    std::string field(f.field);
    if ((f.field == "writer" || f.field == "contributor" || f.field == "artist") &&
        f.fault != IdentityFault::too_many)
        field += " " + std::to_string(f.index + 1);
    const std::string at = " at character " + std::to_string(f.value);
    switch (f.fault) {
        case IdentityFault::missing:
            return "title is missing (the header's magazine name)";
        case IdentityFault::empty:
            return field + " is empty";
        case IdentityFault::control:
            return field + " holds a control character" + at;
        case IdentityFault::bar:
            return field + " holds a bar '|'" + at +
                   "; a handle is plain text (colour codes belong to the title, subtitle and "
                   "magazine)";
        case IdentityFault::bad_code:
            return field + " has a bar '|'" + at +
                   " that is not followed by a colour code 0-9 or A-F";
        case IdentityFault::too_wide:
            // Only the combined artists field, whose width counts the " / " separators, gets this
            // wording.
            if (f.field == "artists") {
                return "the artists with \" / \" between them are " + std::to_string(f.value) +
                       " characters wide; they have room for " + std::to_string(f.room);
            }
            return field + " is " + std::to_string(f.value) + " characters wide; it has room for " +
                   std::to_string(f.room);
        case IdentityFault::too_many:
            return "there are " + std::to_string(f.value) + " " + field +
                   "s; the credits name at most " + std::to_string(f.room);
    }
    // Reached only for a fault value outside the cases above.
    return field;
}

std::vector<std::string> identity_problems(const Identity& id) {
    std::vector<std::string> problems;
    check_identity(
        id, [&problems](const IdentityFaultAt& f) { problems.push_back(describe_fault(f)); });
    // parse_identity already limits the number through number_of; this also covers an Identity
    // whose number was set directly.
    if (id.number && (*id.number == 0 || *id.number > kMaxIssueNumber)) {
        problems.push_back("number must lie between 1 and " + std::to_string(kMaxIssueNumber));
    }
    return problems;
}

// The title is always written, even when empty; the other single fields only when set. Each line
// ends in a line feed, as parse_identity requires of the last one.
std::string identity_bytes(const Identity& id) {
    std::string out(kIdentityMagic);
    out += '\n';
    auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key).append("=").append(value).append("\n");
    };
    if (id.number) line("number", std::to_string(*id.number));
    line("title", id.title);
    if (!id.subtitle.empty()) line("subtitle", id.subtitle);
    if (!id.magazine.empty()) line("magazine", id.magazine);
    if (!id.editor.empty()) line("editor", id.editor);
    for (const std::string& a : id.artists) line("artist", a);
    for (const std::string& w : id.writers) line("writer", w);
    for (const std::string& c : id.contributors) line("contributor", c);
    return out;
}

IdentityFile parse_identity(std::string_view bytes) {
    IdentityFile file;
    file.present = true;
    if (bytes.size() > kIdentityFileMax) {
        file.problems.push_back("holds " + std::to_string(bytes.size()) +
                                " bytes; an identity file holds at most " +
                                std::to_string(kIdentityFileMax));
        return file;
    }
    // Empty bytes pass here and are reported as an empty file after the loop, which never runs for
    // them.
    if (!bytes.empty() && bytes.back() != '\n') {
        file.problems.push_back("its last line has no line feed (the file is cut short)");
        return file;
    }
    Identity id;
    // The keys given once, and those given once for each person.
    struct Single {
        std::string_view key;
        std::string* text;
        bool seen = false;
    };
    // "number" has no text to fill; its value is parsed into id.number instead.
    Single singles[] = {{"title", &id.title},
                        {"subtitle", &id.subtitle},
                        {"magazine", &id.magazine},
                        {"editor", &id.editor},
                        {"number", nullptr}};
    const std::pair<std::string_view, std::vector<std::string>*> lists[] = {
        {"artist", &id.artists}, {"writer", &id.writers}, {"contributor", &id.contributors}};
    std::size_t number = 0;
    // `number` is the 0-based line count; since the bytes end in a line feed, find never returns
    // npos.
    for (std::size_t at = 0; at < bytes.size(); ++number) {
        const std::size_t end = bytes.find('\n', at);
        const std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        const std::string where = "line " + std::to_string(number + 1) + ": ";
        // A first line other than the magic stops the parse, since nothing after it is read as an
        // identity.
        if (number == 0) {
            if (line != kIdentityMagic) {
                file.problems.push_back(where + "the file does not begin with \"" +
                                        std::string(kIdentityMagic) + "\"");
                return file;
            }
            continue;
        }
        // Only the first '=' splits, so "title=a=b" gives the value "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            file.problems.push_back(where + "not a key=value line");
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string value(line.substr(eq + 1));
        bool known = false;
        for (Single& single : singles) {
            if (key != single.key) continue;
            known = true;
            // A repeated key is a problem, but its later value still replaces the earlier one.
            if (single.seen) file.problems.push_back(where + std::string(key) + " is given twice");
            single.seen = true;
            if (single.text != nullptr) {
                *single.text = value;
            } else if (!(id.number = number_of(value))) {
                file.problems.push_back(where + "number must be a whole number from 1 to " +
                                        std::to_string(kMaxIssueNumber));
            }
        }
        for (const auto& [list_key, list] : lists) {
            if (key != list_key) continue;
            known = true;
            list->push_back(value);
        }
        // Unknown keys go to `ignored`, not to `problems`, so they alone never keep the identity
        // from being set.
        if (!known) file.ignored.push_back(where + "unknown key \"" + std::string(key) + "\"");
        // A list longer than the credits hold is not gathered further.
        if (id.artists.size() > kMaxArtists || id.writers.size() > kMaxWriters ||
            id.contributors.size() > kMaxContributors) {
            file.problems.push_back(where + "one " + std::string(key) +
                                    " too many; the credits name at most " +
                                    std::to_string(key == "artist"   ? kMaxArtists
                                                   : key == "writer" ? kMaxWriters
                                                                     : kMaxContributors));
            return file;
        }
    }
    // Zero lines is possible only for empty bytes; a wrong first line already returned.
    if (number == 0) {
        file.problems.push_back("the file is empty");
        return file;
    }
    for (std::string& problem : identity_problems(id)) file.problems.push_back(std::move(problem));
    // The identity is kept only when nothing at all was found, duplicates and malformed lines
    // included.
    if (file.problems.empty()) file.identity = std::move(id);
    return file;
}

IdentityFile read_identity(const IssueFile& in) {
    IdentityFile file;
    // A file that is not open gives present false with no problems, the same as an absent file.
    if (!in.is_open()) return file;
    if (in.length() > kIdentityFileMax) {
        file.present = true;
        file.problems.push_back("holds " + std::to_string(in.length()) +
                                " bytes; an identity file holds at most " +
                                std::to_string(kIdentityFileMax));
        return file;
    }
    std::string bytes(static_cast<std::size_t>(in.length()), '\0');
    bytes.resize(in.read_at(0, bytes.data(), bytes.size()));
    return parse_identity(bytes);
}

IdentityFile read_identity(const char* path) {
    IssueFile in(path);
    if (!in.is_open()) {
        IdentityFile file;
        std::error_code ec;
        file.present = std::filesystem::symlink_status(path, ec).type() !=
                       std::filesystem::file_type::not_found;
        // A problem is recorded only when something exists under the name; an absent file just
        // leaves present false.
        if (file.present) file.problems.push_back(std::string("cannot be read: ") + in.failure());
        return file;
    }
    return read_identity(in);
}

}  // namespace kelprs
