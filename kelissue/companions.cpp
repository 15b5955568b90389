// kelissue install: the companions put into an issue folder, replacing only kelissue's own files.
#include "kelissue/companions.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/fingerprint.hpp"
#include "base/posix_fd.hpp"
#include "kelissue/issue_writer.hpp"
#include "kelissue/problems.hpp"
#include "src/kelprs.hpp"

namespace kelissue {

namespace {

namespace fs = std::filesystem;

// One file to put into the issue folder.
struct Item {
    fs::path source;
    fs::path target;  // relative to the issue folder
    bool executable;
    std::uint64_t print;
};

using kelprs::kShows;

// A show's picture folder is named after the show's program: gal01.cns shows gal01/.
std::string show_folder(kelprs::Auxiliary show) {
    return fs::path(kelprs::auxiliary_names(show).stored).stem().string();
}

// A picture of one of the shows as the list names it: "gal01/name.png", nothing else (the list
// is read from the issue folder, so it may name anything).
bool is_show_picture(const fs::path& target) {
    std::vector<fs::path> parts(target.begin(), target.end());
    if (parts.size() != 2 || parts[1].extension() != ".png" || parts[1].stem().empty())
        return false;
    for (kelprs::Auxiliary show : kShows)
        if (parts[0] == show_folder(show)) return true;
    return false;
}

using Listed = std::map<fs::path, std::uint64_t>;

// The longest list read: it names a few dozen files.
constexpr std::size_t kListMaxBytes = 1 << 20;

// The folder's list of kelissue's files; lines it cannot read count as not listed, and so does
// everything in a list that is no regular file of its own or is longer than any list kelissue
// writes.
Listed read_list(const fs::path& file) {
    Listed listed;
    const kelprs::FileBytes got = kelprs::read_whole_file(
        file.c_str(), {.max_size = kListMaxBytes, .regular_only = true, .no_follow = true});
    std::istringstream in(std::string(got.bytes.begin(), got.bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 18 || line[16] != ' ') continue;
        const std::string hex = line.substr(0, 16);
        char* end = nullptr;
        const std::uint64_t print = std::strtoull(hex.c_str(), &end, 16);
        if (end != hex.c_str() + hex.size()) continue;
        listed[fs::path(line.substr(17))] = print;
    }
    return listed;
}

std::string list_text(const std::vector<Item>& items) {
    std::string text;
    for (const Item& item : items) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(item.print));
        text += std::string(hex) + ' ' + item.target.generic_string() + '\n';
    }
    return text;
}

// What is at a place in the issue folder, as far as replacing it goes.
enum class Slot { free, own, foreign };

Slot slot_of(const fs::path& file, const fs::path& listed_as, std::optional<std::uint64_t> same,
             const Listed& listed) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (st.type() == fs::file_type::not_found) return Slot::free;
    if (ec || st.type() != fs::file_type::regular) return Slot::foreign;
    const std::uint64_t print = file_fingerprint(file, false);
    if (same && print == *same) return Slot::own;
    const auto it = listed.find(listed_as);
    return it != listed.end() && it->second == print ? Slot::own : Slot::foreign;
}

// A file put into the issue folder in one step: the place never holds half a file, and a link
// there is replaced, not followed.
void put_file(const fs::path& place, std::string_view bytes, bool executable, kelprs::Flush flush) {
    kelprs::replace_file(place, bytes, executable ? 0755 : 0644, flush);
}

// A folder's list of kelissue's files, when it is a plain file (a link or anything else there
// lists nothing).
Listed listed_in(const fs::path& list_file) {
    std::error_code ec;
    return fs::symlink_status(list_file, ec).type() == fs::file_type::regular ? read_list(list_file)
                                                                              : Listed{};
}

bool is_png(const fs::path& name) {
    std::string ext = name.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png";
}

// The PNG files of a show's folder (links and all), in name order, as the show takes them.
std::vector<fs::path> pngs_in(const fs::path& folder) {
    std::set<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (is_png(entry.path().filename())) found.insert(entry.path());
    return {found.begin(), found.end()};
}

std::string show_folder(std::size_t show) {
    return show_folder(kShows[show]);
}

// A picture of a show's folder is one that the list says kelissue wrote and nobody changed.
bool listed_own(const fs::path& file, const fs::path& listed_as, const Listed& listed) {
    return slot_of(file, listed_as, std::nullopt, listed) == Slot::own;
}

}  // namespace

std::vector<fs::path> own_show_pictures(const fs::path& issue_dir, std::size_t show) {
    const Listed installed = listed_in(issue_dir / kCompanionList);
    const std::string folder = show_folder(show);
    std::vector<fs::path> own;
    for (const fs::path& picture : pngs_in(issue_dir / folder))
        if (!listed_own(picture, fs::path(folder) / picture.filename(), installed))
            own.push_back(picture);
    return own;
}

std::vector<std::string> show_pictures_in_the_way(const fs::path& issue_dir,
                                                  const ShowPictures& shows) {
    std::vector<std::string> in_the_way;
    std::error_code ec;
    const fs::path list_file = issue_dir / kShowPictureList;
    const fs::file_type list_type = fs::symlink_status(list_file, ec).type();
    if (list_type != fs::file_type::not_found && list_type != fs::file_type::regular)
        in_the_way.push_back(list_file.string());
    const Listed built = listed_in(list_file), installed = listed_in(issue_dir / kCompanionList);
    for (std::size_t show = 0; show < kShows.size(); ++show) {
        if (shows[show].empty()) continue;
        const std::string folder = show_folder(show);
        const fs::file_type type = fs::symlink_status(issue_dir / folder, ec).type();
        if (type == fs::file_type::not_found) continue;
        if (type != fs::file_type::directory) {
            in_the_way.push_back((issue_dir / folder).string());
            continue;
        }
        for (const fs::path& picture : pngs_in(issue_dir / folder)) {
            const fs::path as = fs::path(folder) / picture.filename();
            if (!listed_own(picture, as, built) && !listed_own(picture, as, installed))
                in_the_way.push_back(picture.string());
        }
    }
    return in_the_way;
}

void put_show_pictures(const fs::path& issue_dir, const ShowPictures& shows, kelprs::Flush flush) {
    const fs::path list_file = issue_dir / kShowPictureList;
    const Listed built = listed_in(list_file), installed = listed_in(issue_dir / kCompanionList);
    std::vector<Item> written;
    for (std::size_t show = 0; show < kShows.size(); ++show) {
        const std::string folder = show_folder(show);
        // Build's own earlier pictures go in every case; install's go where the issue brings
        // its own.
        for (const fs::path& picture : pngs_in(issue_dir / folder)) {
            const fs::path as = fs::path(folder) / picture.filename();
            if (listed_own(picture, as, built) ||
                (!shows[show].empty() && listed_own(picture, as, installed)))
                fs::remove(picture);
        }
        if (shows[show].empty()) continue;
        fs::create_directory(issue_dir / folder);
        for (std::size_t i = 0; i < shows[show].size(); ++i) {
            const fs::path as = fs::path(folder) / show_picture_name(i);
            put_file(issue_dir / as, shows[show][i], false, flush);
            written.push_back({{}, as, false, file_fingerprint(issue_dir / as)});
        }
    }
    std::error_code ec;
    if (!written.empty())
        put_file(list_file, list_text(written), false, flush);
    else if (fs::symlink_status(list_file, ec).type() == fs::file_type::regular)
        fs::remove(list_file);
}

std::uint64_t file_fingerprint(const fs::path& file, bool follow_link) {
    kelprs::OpenedFile opened =
        kelprs::open_for_reading(file.c_str(), {.regular_only = true, .no_follow = !follow_link});
    if (!opened) {
        const int error = opened.error != 0 ? opened.error : EINVAL;
        throw std::system_error(error, std::generic_category(), "cannot read " + file.string());
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    std::array<unsigned char, 65536> chunk;
    for (;;) {
        const ssize_t n = ::read(opened.fd.get(), chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            hash ^= chunk[static_cast<std::size_t>(i)];
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

int install_companions(const fs::path& issue_dir, const CompanionSources& from, std::ostream& out,
                       std::ostream& err, kelprs::Flush flush) {
    // What is to be installed, each source checked first.
    std::vector<Item> items;
    std::vector<std::string> missing;
    auto add = [&](const fs::path& source, const fs::path& target, bool executable) {
        std::error_code ec;
        if (!fs::is_regular_file(source, ec)) {
            missing.push_back(source.string());
            return;
        }
        items.push_back({source, target, executable, file_fingerprint(source)});
    };
    for (const kelprs::InstalledProgram& p : kelprs::kInstalledPrograms)
        add(from.programs / p.installed, kelprs::auxiliary_names(p.which).stored, true);
    add(from.font, kelprs::kSpecialFontName, false);
    for (kelprs::Auxiliary show : kShows) {
        const std::string folder = show_folder(show);
        std::error_code ec;
        std::set<fs::path> pictures;  // in name order, as the show shows them
        for (const auto& entry : fs::directory_iterator(from.pictures / folder, ec))
            if (entry.path().extension() == ".png") pictures.insert(entry.path());
        if (ec || pictures.empty()) missing.push_back((from.pictures / folder / "*.png").string());
        for (const fs::path& picture : pictures)
            add(picture, fs::path(folder) / picture.filename(), false);
    }
    if (!missing.empty()) {
        for (const std::string& m : missing)
            err << "kelissue: " << m
                << ": not found (kelissue is not installed with its companions)\n";
        return 1;
    }

    std::error_code ec;
    fs::create_directories(issue_dir, ec);
    if (ec || !fs::is_directory(issue_dir)) {
        err << "kelissue: " << issue_dir.string() << ": cannot make the folder"
            << (ec ? ": " + ec.message() : std::string()) << '\n';
        return 1;
    }

    // Everything in the way is looked at before anything is written.
    const fs::path list_file = issue_dir / kCompanionList;
    std::vector<std::string> refused;
    const Slot list_slot =
        fs::symlink_status(list_file, ec).type() == fs::file_type::not_found ? Slot::free
        : (fs::is_symlink(list_file) || !fs::is_regular_file(list_file))     ? Slot::foreign
                                                                             : Slot::own;
    if (list_slot == Slot::foreign) refused.push_back(list_file.string());
    const Listed listed = list_slot == Slot::own ? read_list(list_file) : Listed{};
    // A show whose folder holds the issue's own pictures keeps them, without installed ones
    // among them.
    std::set<fs::path> own_shows;
    for (std::size_t show = 0; show < kShows.size(); ++show)
        if (!own_show_pictures(issue_dir, show).empty()) own_shows.insert(show_folder(show));
    std::erase_if(items, [&own_shows](const Item& item) {
        return is_show_picture(item.target) && own_shows.contains(*item.target.begin());
    });
    for (kelprs::Auxiliary show : kShows) {
        const fs::path folder = issue_dir / show_folder(show);
        const fs::file_type type = fs::symlink_status(folder, ec).type();
        if (type != fs::file_type::not_found && type != fs::file_type::directory)
            refused.push_back(folder.string());
    }
    for (const Item& item : items)
        if (slot_of(issue_dir / item.target, item.target, item.print, listed) == Slot::foreign)
            refused.push_back((issue_dir / item.target).string());
    // A program left under its runnable name by a run that was cut short.
    std::vector<fs::path> leftovers;
    for (const kelprs::InstalledProgram& p : kelprs::kInstalledPrograms) {
        const kelprs::AuxiliaryNames names = kelprs::auxiliary_names(p.which);
        const fs::path runnable = issue_dir / names.runnable;
        std::optional<std::uint64_t> same;
        for (const Item& item : items)
            if (item.target == names.stored) same = item.print;
        const Slot s = slot_of(runnable, names.stored, same, listed);
        if (s == Slot::foreign) refused.push_back(runnable.string());
        if (s == Slot::own) leftovers.push_back(runnable);
    }
    if (!refused.empty()) {
        for (const std::string& r : refused)
            err << "kelissue: " << r
                << ": in the way and not one of kelissue's own files; move it away and "
                   "install again\n";
        err << "kelissue: nothing was installed into " << issue_dir.string() << '\n';
        return 1;
    }

    try {
        for (kelprs::Auxiliary show : kShows) fs::create_directory(issue_dir / show_folder(show));
        for (const Item& item : items)
            // A program is a second name of the installed (or built) one where the system links
            // the two: no bytes copied, and an upgrade or a rebuild replaces that file under its
            // name without touching this one. The pictures are copies, the issue's to change.
            if (!item.executable ||
                !kelprs::link_into_place(item.source, issue_dir / item.target, flush))
                put_file(issue_dir / item.target, read_file(item.source), item.executable, flush);
        for (const fs::path& leftover : leftovers) fs::remove(leftover);
        // Pictures kelissue put there earlier and no longer installs, if nobody changed them.
        std::set<fs::path> installed;
        for (const Item& item : items) installed.insert(item.target);
        for (const auto& [target, print] : listed)
            if (!installed.contains(target) && is_show_picture(target) &&
                slot_of(issue_dir / target, target, std::nullopt, listed) == Slot::own)
                fs::remove(issue_dir / target);
        put_file(list_file, list_text(items), false, flush);
    } catch (const std::exception& e) {
        err << "kelissue: " << e.what() << '\n';
        return 1;
    }
    out << "kelissue: the companion programs, the special font and the pictures of "
        << plural(kShows.size() - own_shows.size(), "show") << " are in " << issue_dir.string();
    if (!own_shows.empty()) {
        out << "; the issue's own pictures stay in";
        for (const fs::path& folder : own_shows) out << ' ' << folder.string() << '/';
    }
    out << '\n';
    return 0;
}

}  // namespace kelissue
