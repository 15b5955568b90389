// The shelf of issues: listing them, the "Issue Selection" screen, and reading one of them.
#include "src/shelf/shelf.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "base/cp437.hpp"
#include "base/posix_fd.hpp"
#include "base/safe_text.hpp"
#include "console/console.hpp"
#include "src/command_line.hpp"
#include "src/issue/archive.hpp"
#include "src/issue/issue.hpp"
#include "src/issue/opening.hpp"
#include "src/kelprs.hpp"
#include "src/keys.hpp"
#include "src/menus/menus.hpp"
#include "src/places.hpp"
#include "src/screen/imagedata.hpp"
#include "src/screen/layout.hpp"
#include "src/screen/screen.hpp"
#include "src/screen/screen_text.hpp"
#include "src/search/search.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {

std::vector<ShelfEntry> shelfentries;
int shelfsel = 0;
int shelftop = 0;

namespace {

constexpr int kWhite = 15, kLightGrey = 7, kLightRed = 12, kBlack = 0;
constexpr int kBarBackground = 9;  // as the menus' bar: the console keeps its low bits, blue
constexpr int kStatusRow = 25;

constexpr const char* kTableName = "KELPRS.TBL";
constexpr const char* kTextName = "KELPRS.DAT";

// The issues whose first picture show ran, by name.
std::set<std::string> g_shown;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// An entry's name as the screen shows it: code page 437, no byte that would move the cursor,
// cut to the title's width.
std::string shown_name(std::string_view name) {
    std::string text = utf8_to_cp437(name).bytes;
    for (char& c : text)
        if (c == '\0' || c == '\a' || c == '\b' || c == '\n' || c == '\r') c = '?';
    if (text.size() > static_cast<std::size_t>(kTitleWidth))
        text = text.substr(0, kTitleWidth - 3) + "...";
    return text;
}

// The identity of an issue folder in the shelf, read without following links.
std::optional<Identity> folder_identity(int shelf_fd, const char* name) {
    const UniqueFd folder(
        ::openat(shelf_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return std::nullopt;
    UniqueFd file(::openat(folder.get(), kIdentityName,
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return std::nullopt;
    return read_identity(IssueFile(std::move(file))).identity;
}

ShelfEntry archive_entry(int shelf_fd, const char* name) {
    ShelfEntry entry{name, true, std::nullopt, {}};
    const UniqueFd file(::openat(shelf_fd, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        entry.problem = std::strerror(errno);
        return entry;
    }
    const ArchiveIssue issue = read_issue_archive(file.get(), ArchivePart::identity);
    if (!issue.ok()) {
        entry.problem = issue.problem;
    } else if (const std::string* bytes = issue.file(kIdentityName)) {
        entry.identity = parse_identity(*bytes).identity;
    }
    return entry;
}

// The order of the shelf: numbered issues by number, then the others; by name among equals.
bool shelf_order(const ShelfEntry& a, const ShelfEntry& b) {
    const auto number = [](const ShelfEntry& e) {
        return e.identity && e.identity->number ? *e.identity->number : 0u;
    };
    const unsigned na = number(a), nb = number(b);
    if ((na == 0) != (nb == 0)) return na != 0;
    if (na != nb) return na < nb;
    return a.name < b.name;
}

// The shelf's header bar: the reader's own line, how many issues, and its keys.
void shelf_header(std::size_t issues) {
    window(1, 1, 80, 2);
    textbackground(kBlack);
    clrscr();
    const std::string count = "|E" + std::to_string(issues) + " |F" +
                              (issues == 1 ? "issue" : "issues") + " on the shelf";
    // F1 and F2 as every header shows them; the shows' keys belong to an issue.
    const PlacedText texts[] = {{1, 1, kSystemLine},
                                {kSubtitleColumn, 1, count},
                                kHeaderKeyTexts[0],
                                kHeaderKeyTexts[1],
                                {39, 2, "|ER |9- |FResume Reading"}};
    write_texts(texts);
}

// Under the highlight bar in white on blue; otherwise the issue's header texts in their
// colours, or its name where it has no identity.
void draw_shelf_entry(int i) {
    const ShelfEntry& e = shelfentries[static_cast<std::size_t>(i)];
    const bool highlighted = i == shelfsel;
    window(1, kWorkTop, 80, 25);
    const int row = kShelfFirstRow + i - shelftop - kWorkTop + 1;
    textbackground(highlighted ? kBarBackground : kBlack);
    gotoxy(1, row);
    clreol();
    auto text_at = [&](int column, int colour, std::string_view text, bool codes) {
        gotoxy(column, row);
        textcolor(colour);
        if (highlighted)
            cputs(codes ? printed_text(text) : std::string(text));
        else if (codes)
            prtpmt(text);
        else
            cputs(text);
    };
    if (e.identity) {
        text_at(kTitleColumn, kWhite, e.identity->title, true);
        text_at(kSubtitleColumn, kWhite, e.identity->subtitle, true);
    } else {
        text_at(kTitleColumn, highlighted ? kWhite : kLightGrey, shown_name(e.name), false);
        if (!e.problem.empty())
            text_at(kSubtitleColumn, highlighted ? kWhite : kLightRed, "(cannot be read)", false);
    }
    textcolor(kWhite);
    textbackground(kBlack);
}

int shelf_count() {
    return static_cast<int>(shelfentries.size());
}

// The bottom row: where the entries in sight are in the list when they do not all fit, or blank.
void draw_shelf_status() {
    window(1, kWorkTop, 80, 25);
    gotoxy(1, kStatusRow - kWorkTop + 1);
    textcolor(kWhite);
    textbackground(kBlack);
    clreol();
    if (shelf_count() > kShelfRows) {
        prtpmt("|9Issues |F" + std::to_string(shelftop + 1) + "|9-|F" +
               std::to_string(std::min(shelf_count(), shelftop + kShelfRows)) + " |9of |F" +
               std::to_string(shelf_count()) + " |9(PgUp, PgDn)");
    }
    textcolor(kWhite);
}

// Header, title rule, and the entries in sight, with where they are in the list when they do
// not all fit.
void draw_shelf() {
    shelf_header(shelfentries.size());
    kel_title("Issue Selection");
    window(1, kWorkTop, 80, 25);
    textbackground(kBlack);
    clrscr();
    for (int i = shelftop; i < std::min(shelf_count(), shelftop + kShelfRows); ++i)
        draw_shelf_entry(i);
    draw_shelf_status();
}

// Moves the highlight; the list scrolls to keep it in sight.
void select_shelf_entry(int entry) {
    if (entry == shelfsel) return;
    const int old = shelfsel;
    shelfsel = entry;
    const int top = std::clamp(shelftop, shelfsel - kShelfRows + 1, shelfsel);
    if (top != shelftop) {
        shelftop = top;
        draw_shelf();
    } else {
        draw_shelf_entry(old);
        draw_shelf_entry(shelfsel);
    }
}

// The entry shown on a screen row, if any.
std::optional<int> shelf_entry_at_row(int row) {
    const int entry = shelftop + row - kShelfFirstRow;
    if (row < kShelfFirstRow || row >= kShelfFirstRow + kShelfRows || entry >= shelf_count())
        return std::nullopt;
    return entry;
}

// Below the list, in light red until the next key: why an issue cannot be read.
void tell_on_shelf(std::string_view why) {
    window(1, kWorkTop, 80, 25);
    gotoxy(1, kStatusRow - kWorkTop + 1);
    textbackground(kBlack);
    clreol();
    textcolor(kLightRed);
    std::string text = utf8_to_cp437(why).bytes;
    for (char& c : text)
        if (c == '\0' || c == '\a' || c == '\b' || c == '\n' || c == '\r') c = '?';
    cputs(text.substr(0, 79));
    textcolor(kWhite);
    if (getch() == 0) getch();
}

// An issue of the shelf opened to be read: the special font, and the first picture show the first
// time the issue is opened. Returns false, with the reason shown below the list, when it cannot be.
bool enter_shelf_issue(int shelf_fd, const ShelfEntry& e) {
    if (std::string why = open_shelf_entry(shelf_fd, e); !why.empty()) {
        tell_on_shelf(e.name + ": " + printable(why));
        return false;
    }
    if (fonton == 1) run_auxiliary(Auxiliary::fst);
    if (vgaon == 1 && g_shown.insert(e.name).second) {
        run_auxiliary(Auxiliary::gal01);
        if (fonton == 1) run_auxiliary(Auxiliary::fst);
    }
    _setcursortype(0);
    kel_header();
    return true;
}

// The end of reading an issue of the shelf: the font reset, and back to the shelf folder.
void leave_shelf_issue(int shelf_fd) {
    run_auxiliary(Auxiliary::rst);
    _setcursortype(0);
    close_shelf_entry(shelf_fd);
}

// Reads the highlighted issue as a run of the reader reads one, less the dialogue: the section
// menu (from the place it was left, with `resume`) between the opening and the end.
void read_from_shelf(int shelf_fd, bool resume) {
    if (!enter_shelf_issue(shelf_fd, shelfentries[static_cast<std::size_t>(shelfsel)])) return;
    resume_on_entry = resume;
    kel_articles();
    leave_shelf_issue(shelf_fd);
}

// The issue files of a shelf entry as the shelf opens them: from its folder without following
// links, or read out of its archive into memory. An entry that cannot be read gives no table.
struct ShelfIssueFiles {
    ArchiveIssue archive;  // holds the bytes the files read from, for an archive
    IssueFile table, text;
};

void open_entry_files(int shelf_fd, const ShelfEntry& e, ShelfIssueFiles& files) {
    if (!e.problem.empty()) return;
    if (e.archive) {
        const UniqueFd file(
            ::openat(shelf_fd, e.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!file) return;
        files.archive = read_issue_archive(file.get());
        if (!files.archive.ok()) return;
        if (const std::string* table = files.archive.file(kTableName))
            files.table = IssueFile::in_memory(*table);
        if (const std::string* text = files.archive.file(kTextName))
            files.text = IssueFile::in_memory(*text);
        return;
    }
    const UniqueFd folder(
        ::openat(shelf_fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return;
    const auto open_file = [&](const char* name) {
        return IssueFile(UniqueFd(::openat(
            folder.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)));
    };
    files.table = open_file(kTableName);
    files.text = open_file(kTextName);
}

// An issue's name in the results: its header's title without colour codes, or its folder's or
// archive's name; cut to its column, where a numbered issue keeps its number at the end, as that
// tells issues of one magazine apart.
std::string results_name(const ShelfEntry& e) {
    constexpr auto width = static_cast<std::size_t>(SearchResults::kNameWidth);
    std::string name = e.identity ? masthead(*e.identity) : shown_name(e.name);
    if (name.size() <= width) return name;
    const std::string number = e.identity && e.identity->number
                                   ? " #" + std::to_string(*e.identity->number)
                                   : std::string();
    name.resize(width - number.size());
    return name + number;
}

// Every issue of the shelf searched for `text`, in shelf order, each article read once; the
// issues without a hit are left out, and `entries` gets the shelf entry of each issue in the
// results. An issue that cannot be read is passed over, as its entry says why when it is opened.
SearchResults search_shelf(int shelf_fd, std::string_view text, std::vector<int>& entries) {
    SearchResults found;
    entries.clear();
    for (std::size_t i = 0; i < shelfentries.size(); ++i) {
        ShelfIssueFiles files;
        open_entry_files(shelf_fd, shelfentries[i], files);
        if (!files.table.is_open()) continue;
        IssueHits hits = search_issue(files.table, files.text, text);
        if (hits.hits.empty()) continue;
        found.issues.push_back(std::move(hits));
        found.names.push_back(results_name(shelfentries[i]));
        entries.push_back(static_cast<int>(i));
    }
    return found;
}

// The search through the shelf: the results list each hit with its issue; Enter opens that
// issue's viewer at the hit, and Esc there comes back to the results under the shelf's header.
IssueSearch search_the_shelf(int shelf_fd) {
    // The shelf entry of each issue of the results shown; a new search that finds nothing
    // leaves the results, and their entries, as they were.
    std::vector<int> shown_entries;
    const auto entry_of = [&](std::size_t issue) -> const ShelfEntry& {
        return shelfentries[static_cast<std::size_t>(shown_entries[issue])];
    };
    const auto search = [&](std::string_view text) {
        std::vector<int> entries;
        SearchResults found = search_shelf(shelf_fd, text, entries);
        if (found.count() > 0) shown_entries = std::move(entries);
        return found;
    };
    const auto open = [&](std::size_t issue, const SearchHit& hit) {
        if (enter_shelf_issue(shelf_fd, entry_of(issue))) {
            // The viewer starts in the work area, as from the results of one issue.
            window(1, kWorkTop, 80, 25);
            get_article(hit.section, hit.article, hit.line);
            leave_shelf_issue(shelf_fd);
        }
        shelf_header(shelfentries.size());
    };
    const auto credits = [&](std::size_t issue) {
        issue_identity = entry_of(issue).identity;
        kel_credits();
        issue_identity.reset();
    };
    return search_and_show({.search = search, .open = open, .credits = credits});
}

}  // namespace

std::vector<ShelfEntry> read_shelf(int dirfd) {
    std::vector<ShelfEntry> entries;
    const int listed = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listed));
    if (!listing) {
        if (listed >= 0) ::close(listed);
        return entries;
    }
    ::rewinddir(listing.get());
    while (const dirent* d = ::readdir(listing.get())) {
        if (entries.size() >= kMaxShelfEntries) break;
        const std::string_view name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dirfd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && is_archive_name(name)) {
            entries.push_back(archive_entry(dirfd, d->d_name));
        } else if (S_ISDIR(st.st_mode) && is_issue_folder_at(dirfd, d->d_name)) {
            entries.push_back({d->d_name, false, folder_identity(dirfd, d->d_name), {}});
        }
    }
    std::sort(entries.begin(), entries.end(), shelf_order);
    return entries;
}

std::string open_shelf_entry(int shelf_fd, const ShelfEntry& entry) {
    if (!entry.problem.empty()) return entry.problem;
    if (entry.archive) {
        const UniqueFd file(
            ::openat(shelf_fd, entry.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
        if (!file) return std::strerror(errno);
        std::string why;
        unpacked = unpack_issue(file.get(), why);
        if (!unpacked) return why;
        if (::chdir(unpacked->path().c_str()) != 0) {
            const int error = errno;
            unpacked.reset();
            return std::strerror(error);
        }
    } else {
        const UniqueFd folder(::openat(shelf_fd, entry.name.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder || ::fchdir(folder.get()) != 0) return std::strerror(errno);
    }
    open_issue_here();
    return {};
}

void close_shelf_entry(int shelf_fd) {
    if (::fchdir(shelf_fd) != 0) {
        // The shelf folder went away meanwhile; the reader ends as it would at its end.
    }
    unpacked.reset();
    issue_identity.reset();
    picdata = IMAGEDATA;
    issuekey = 0;
}

void kel_shelf() {
    const UniqueFd shelf(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    shelfentries = read_shelf(shelf.get());
    shelfsel = 0;
    shelftop = 0;
    g_shown.clear();
    if (shelfentries.empty()) {
        shelf_header(0);
        kel_title("Issue Selection");
        window(1, kWorkTop, 80, 25);
        clrscr();
        gotoxy(30, 4);
        prtpmt("|CNo issues, press any key...");
        if (getch() == 0) getch();
        return;
    }
    for (;;) {
        draw_shelf();
        bool redraw = false, notice = false;
        while (!redraw) {
            const int key = read_level_key(KeyLevel::shelf);
            if (notice) {
                // "Not found" stood on the bottom row until this key.
                draw_shelf_status();
                notice = false;
            }
            if (key == 27) return;
            if (key == 13 || key == 'r' || key == 'R') {
                read_from_shelf(shelf.get(), key != 13);
                redraw = true;
                continue;
            }
            if (key == '/') {
                switch (search_the_shelf(shelf.get())) {
                    case IssueSearch::cancelled:
                        draw_shelf_status();
                        break;
                    case IssueSearch::not_found:
                        notice = true;
                        break;
                    case IssueSearch::shown:
                        redraw = true;
                        break;
                }
                continue;
            }
            if (key == '?') {
                kel_keys();
                redraw = true;
                continue;
            }
            if (!(key & kExtendedKey)) continue;
            const int code = key & 0xFF;
            if (code == scan::F1) {
                // The credits of the highlighted issue.
                issue_identity = shelfentries[static_cast<std::size_t>(shelfsel)].identity;
                kel_credits();
                issue_identity.reset();
                redraw = true;
            } else if (code == scan::F2) {
                kel_help();
                redraw = true;
            } else if (code == scan::Click) {
                if (auto entry = shelf_entry_at_row(mouse_position().y)) {
                    select_shelf_entry(*entry);
                    read_from_shelf(shelf.get(), false);
                    redraw = true;
                }
            } else if (auto pick = list_pick(code, shelfsel, shelf_count(), kShelfRows)) {
                select_shelf_entry(*pick);
            }
        }
    }
}

}  // namespace kelprs
