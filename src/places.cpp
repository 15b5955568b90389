// Remembering where the reader left each issue.
#include "src/places.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>

#include "base/atomic_file.hpp"
#include "base/fingerprint.hpp"
#include "base/posix_fd.hpp"
#include "src/command_line.hpp"
#include "src/kelprs.hpp"
#include "src/settings.hpp"

namespace kelprs {

std::uint64_t issuekey = 0;

namespace {

constexpr std::string_view kHeader = "kelprs places 1";
// The largest section, article and line a place can name.
constexpr int kMaxNumber = 65535;

// The issue files are read for their fingerprint up to these lengths, far beyond what an issue
// holds (its article text is 2.4 MB at most); a longer text leaves the key to the table alone.
constexpr std::size_t kMaxTableRead = 1u << 20, kMaxTextRead = 64u << 20;

template <class T>
bool number_of(std::string_view text, T& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
    return ec == std::errc{} && end == text.data() + text.size();
}

std::vector<PlaceEntry> read_places() {
    const std::string path = places_path();
    if (path.empty()) return {};
    const FileBytes got = read_whole_file(
        path.c_str(),
        {.max_size = kMaxPlacesFile, .regular_only = true, .own_only = true, .no_follow = true});
    if (!got) return {};
    return parse_places(
        std::string_view(reinterpret_cast<const char*>(got.bytes.data()), got.bytes.size()));
}

// Makes the folders of the path that are missing, private to the user.
void make_folders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        ::mkdir(at.c_str(), 0700);
    }
}

}  // namespace

std::string places_path() {
    return xdg_file("XDG_STATE_HOME", ".local/state", "places");
}

std::vector<PlaceEntry> parse_places(std::string_view text) {
    std::vector<PlaceEntry> entries;
    const std::size_t first = text.find('\n');
    if (text.substr(0, first) != kHeader) return entries;
    for (std::size_t at = first; at != std::string_view::npos && at < text.size();) {
        const std::size_t start = at + 1;
        at = text.find('\n', start);
        if (at == std::string_view::npos) break;  // a last line without its end is cut short
        const std::string_view line = text.substr(start, at - start);
        std::string_view fields[5];
        std::size_t n = 0, pos = 0;
        while (n < 5 && pos <= line.size()) {
            std::size_t space = line.find(' ', pos);
            if (space == std::string_view::npos) space = line.size();
            fields[n++] = line.substr(pos, space - pos);
            pos = space + 1;
        }
        PlaceEntry e;
        if (n != 5 || pos <= line.size() || fields[0].size() != 16) continue;
        const auto [end, ec] = std::from_chars(fields[0].data(), fields[0].data() + 16, e.key, 16);
        if (ec != std::errc{} || end != fields[0].data() + 16 || e.key == 0) continue;
        if (!number_of(fields[1], e.place.section) || !number_of(fields[2], e.place.article) ||
            !number_of(fields[3], e.place.line) || !number_of(fields[4], e.when))
            continue;
        if (e.place.section < 1 || e.place.section > kMaxNumber || e.place.article < 1 ||
            e.place.article > kMaxNumber || e.place.line < 0 || e.place.line > kMaxNumber)
            continue;
        // A later line for the same issue replaces an earlier one.
        std::erase_if(entries, [&e](const PlaceEntry& old) { return old.key == e.key; });
        entries.push_back(e);
    }
    return entries;
}

std::string places_text(const std::vector<PlaceEntry>& entries) {
    std::string text(kHeader);
    text += '\n';
    for (const PlaceEntry& e : entries) {
        char line[96];
        std::snprintf(line, sizeof line, "%016" PRIx64 " %d %d %d %" PRId64 "\n", e.key,
                      e.place.section, e.place.article, e.place.line, e.when);
        text += line;
    }
    return text;
}

namespace {

// Adds the bytes of an issue file opened for reading (a regular file of at most `most` bytes) to
// `print` a piece at a time: the fingerprint of a long article file costs no more memory than a
// piece (read whole, the file's copy stayed in the reader's heap for the whole run). False, with
// `print` as it was, when the file cannot be read to its end; `size` is its length.
bool add_file(Fingerprint& print, const OpenedFile& opened, std::size_t most, std::uint64_t& size) {
    if (!opened) return false;
    Fingerprint read = print;
    char piece[8192];
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::read(opened.fd.get(), piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > most) return false;
        read.add(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    print = read;
    size = total;
    return true;
}

}  // namespace

void key_current_issue() {
    issuekey = 0;
    if (!remember_on) return;
    // The table's length first, so that no split between the two files makes another issue.
    const OpenedFile table =
        open_for_reading(idxname.data(), {.max_size = kMaxTableRead, .regular_only = true});
    if (!table || table.size == 0) return;
    Fingerprint print;
    print.add(std::to_string(table.size) + ":");
    std::uint64_t size = 0;
    if (!add_file(print, table, kMaxTableRead, size) || size != table.size) return;
    add_file(print,
             open_for_reading(datname.data(), {.max_size = kMaxTextRead, .regular_only = true}),
             kMaxTextRead, size);
    issuekey = print.value() == 0 ? 1 : print.value();
}

std::optional<Place> saved_place() {
    if (issuekey == 0) return std::nullopt;
    for (const PlaceEntry& e : read_places())
        if (e.key == issuekey) return e.place;
    return std::nullopt;
}

void save_place(const Place& place) {
    if (issuekey == 0) return;
    const std::string path = places_path();
    if (path.empty()) return;
    std::vector<PlaceEntry> entries = read_places();
    std::erase_if(entries, [](const PlaceEntry& e) { return e.key == issuekey; });
    entries.push_back({issuekey, place, static_cast<std::int64_t>(std::time(nullptr))});
    if (entries.size() > kMaxPlaces)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kMaxPlaces));
    try {
        make_folders(std::filesystem::path(path).parent_path());
        // Replaced in one step, without waiting for the disk: a place lost to a power cut is not
        // worth a wait at every Esc from the viewer.
        replace_file(path, places_text(entries), 0600, Flush::not_needed);
    } catch (const std::exception&) {
        // A home that cannot be written keeps what it has; the reader reads on.
    }
}

}  // namespace kelprs
