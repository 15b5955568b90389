// kelissue web: an issue as a folder of static pages. Every screen is drawn by the reader itself
// on the in-memory console, driven by the keys a reader would press, and the cells it leaves are
// turned into HTML; the site is written into a new folder beside its final name and renamed
// into place.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "base/atomic_file.hpp"
#include "base/cp437.hpp"
#include "base/posix_fd.hpp"
#include "console/console.hpp"
#include "console/memory_backend.hpp"
#include "kelissue/tool.hpp"
#include "kelissue/web_page.hpp"
#include "media/picture.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/menus/menus.hpp"

namespace kelissue {

namespace fs = std::filesystem;
using kelprs::CellGrid;
using web::EntryState;
using web::RowLink;
using web::ScreenPage;
using web::ScreenRow;

namespace {

using kelprs::kArticleColumn;
using kelprs::kSectionBar;
using kelprs::kSectionColumn;
constexpr int kEntryTopRow = kelprs::kFirstEntryRow + 3;  // the work area starts on row 4
constexpr int kMinArticleLink = 5;  // columns that link an article whose title is shorter
constexpr int kViewerRows = 22;
constexpr int kShows = 3;
constexpr std::string_view kMarkerName = ".kelissue-web";

// Where Debian's fonts-dejavu-core puts the font and its licence.
const fs::path kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const fs::path kFontLicencePath = "/usr/share/doc/fonts-dejavu-core/copyright";

// The reader refused the issue; the message is the reader's own.
struct Refusal {
    std::string reason;
};

// A message without the line ends the reader puts after it.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

int key_of(int scan_code) {
    return kelprs::kExtendedKey | scan_code;
}
const int kDown = key_of(kelprs::scan::Down);
const int kF1 = key_of(kelprs::scan::F1);
const int kF2 = key_of(kelprs::scan::F2);
constexpr int kEnter = 13;

// The memory console that also keeps the screen each time the reader waits for a key.
class ScreenRecorder : public kelprs::MemoryBackend {
  public:
    std::vector<CellGrid> waits;
    int read_key() override {
        waits.push_back(shown);
        return MemoryBackend::read_key();
    }
};

// The console is closed however the reader's run ends.
class ConsoleSession {
  public:
    explicit ConsoleSession(std::unique_ptr<ScreenRecorder> backend) {
        kelprs::console_open(std::move(backend));
    }
    ~ConsoleSession() { kelprs::console_close(); }
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
};

// The answers to the start-up questions: no special font, the default reading colours, no
// picture show.
constexpr std::string_view kDialogueKeys = "nyn";

// Runs the whole reader with `keys` pressed after the start-up questions, and returns the
// screens it waited on after them; the last is the screen it waits on when the keys are used
// up.
std::vector<CellGrid> reader_screens(const std::vector<int>& keys) {
    // Each page is what a reader sees who starts the reader and goes straight to it: nothing is
    // left over from an earlier page (a damaged article shows blank slots, not the lines of the
    // article read before it).
    kelprs::tablerecord = {};
    kelprs::tmp1 = {};
    kelprs::data1 = {};
    kelprs::cursel = 0;
    auto backend = std::make_unique<ScreenRecorder>();
    ScreenRecorder& recorder = *backend;
    ConsoleSession session(std::move(backend));
    recorder.type(kDialogueKeys);
    recorder.keys.insert(recorder.keys.end(), keys.begin(), keys.end());
    try {
        kelprs::kelprs_run();
    } catch (const kelprs::KeysExhausted&) {
    } catch (const kelprs::ProgramExit& exit) {
        throw Refusal{exit.message};
    }
    if (recorder.waits.size() <= kDialogueKeys.size())
        throw std::runtime_error("the reader ended before its section menu");
    return {recorder.waits.begin() + static_cast<std::ptrdiff_t>(kDialogueKeys.size()),
            recorder.waits.end()};
}

std::vector<int> repeated(int key, int times) {
    return std::vector<int>(static_cast<std::size_t>(std::max(times, 0)), key);
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The issue folder is the current folder while the reader reads it, as when it runs.
class InFolder {
  public:
    explicit InFolder(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() {
        std::error_code ec;
        fs::current_path(saved_, ec);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    fs::path saved_;
};

std::string section_page(int section) {
    return "section-" + std::to_string(section + 1) + ".html";
}
std::string article_page(int section, int article) {
    return "section-" + std::to_string(section + 1) + "-article-" + std::to_string(article + 1) +
           ".html";
}
std::string show_page(int show) {
    return "show-" + std::to_string(show + 1) + ".html";
}

std::vector<ScreenRow> rows_of(const CellGrid& grid) {
    std::vector<ScreenRow> rows(grid.size());
    for (std::size_t i = 0; i < grid.size(); ++i) rows[i].cells = grid[i];
    return rows;
}

// The issue's name as the header shows it.
std::string magazine_title(const CellGrid& grid) {
    std::string text = web::row_text(grid[0]);
    const std::size_t gap = text.find("  ");
    if (gap != std::string::npos) text.resize(gap);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct Site {
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
    std::vector<std::pair<std::string, fs::path>> copies;    // name, file copied in
};

// The column (from 1) where `text` starts in a row at or after `from`, or 0.
int find_in_row(const kelprs::CellRow& row, std::string_view text, int from = 1) {
    for (int c = from; c + static_cast<int>(text.size()) - 1 <= kelprs::kScreenCols; ++c) {
        bool found = true;
        for (std::size_t i = 0; i < text.size() && found; ++i)
            found =
                row[static_cast<std::size_t>(c - 1) + i].ch == static_cast<std::uint8_t>(text[i]);
        if (found) return c;
    }
    return 0;
}

// The last column of the text that starts at `first`, up to `limit` and before a gap of two
// blanks.
int text_end(const kelprs::CellRow& row, int first, int limit) {
    int last = first;
    for (int c = first; c <= limit; ++c) {
        if (row[static_cast<std::size_t>(c - 1)].ch != ' ')
            last = c;
        else if (c > last + 1)
            break;
    }
    return last;
}

// The header's keys as links, found where the header writes them on row 2: "F1 - Credits" and
// "F2 - Help", and on the section menu F3, F4 and F5 of "F3/F4/F5" to the shows that have pages.
void link_header(std::vector<ScreenRow>& rows, const std::vector<std::string>& shows) {
    ScreenRow& row = rows[1];
    const int f1 = find_in_row(row.cells, "F1"), f2 = find_in_row(row.cells, "F2", f1 + 1);
    const int f3 = find_in_row(row.cells, "F3", f2 + 1);
    if (f1 > 0)
        row.links.push_back(
            RowLink{f1, text_end(row.cells, f1, f2 > 0 ? f2 - 1 : 80), "credits.html"});
    if (f2 > 0)
        row.links.push_back(
            RowLink{f2, text_end(row.cells, f2, f3 > 0 ? f3 - 1 : 80), "help.html"});
    int from = f3;
    for (int i = 0; i < kShows && from > 0; ++i) {
        const int key = find_in_row(row.cells, "F" + std::to_string(3 + i), from);
        if (key == 0) break;
        const std::string& page = shows[static_cast<std::size_t>(i)];
        if (!page.empty()) row.links.push_back(RowLink{key, key + 1, page});
        from = key + 2;
    }
}

web::PageKeys menu_keys(const std::string& back) {
    web::PageKeys keys;
    keys.kind = "menu";
    keys.back = back;
    keys.credits = "credits.html";
    keys.help = "help.html";
    return keys;
}

// A menu page from the screens of its highlight moving down once per entry: screens[k] has
// entry k highlighted, screens[k + 1] shows entry k after the highlight left it. `first`
// (optional) is the menu drawn again with another entry highlighted, for entry 0 as first
// listed.
std::vector<ScreenRow> menu_rows(const std::vector<CellGrid>& screens, int entries,
                                 const CellGrid* first,
                                 const std::function<RowLink(int)>& link_of) {
    std::vector<ScreenRow> rows = rows_of(screens[0]);
    std::vector<ScreenRow> out;
    for (int r = 0; r < kelprs::kScreenRows; ++r) {
        const int entry = r + 1 - kEntryTopRow;
        if (entry < 0 || entry >= entries) {
            out.push_back(rows[static_cast<std::size_t>(r)]);
            continue;
        }
        auto variant = [&](const CellGrid& grid, EntryState state, bool hidden) {
            ScreenRow row;
            row.cells = grid[static_cast<std::size_t>(r)];
            row.entry = entry;
            row.state = state;
            row.hidden = hidden;
            row.links.push_back(link_of(entry));
            out.push_back(row);
        };
        const auto e = static_cast<std::size_t>(entry);
        if (entry == 0) {
            variant(screens[0], EntryState::on, false);
            if (first) variant(*first, EntryState::init, true);
        } else {
            variant(screens[0], EntryState::init, false);
            variant(screens[e], EntryState::on, true);
        }
        if (screens[e + 1][static_cast<std::size_t>(r)] != screens[0][static_cast<std::size_t>(r)])
            variant(screens[e + 1], EntryState::off, true);
    }
    return out;
}

class Publisher {
  public:
    explicit Publisher(std::vector<std::string> shows) : shows_(std::move(shows)) {}
    const std::string& title() const { return title_; }

    void run(Site& site) {
        const std::vector<CellGrid> menu = reader_screens({});
        title_ = magazine_title(menu.back());
        kelprs::IssueFile table(kelprs::idxname.data());
        const std::uint64_t records = kelprs::read_listing(table);
        table.close();
        const int sections =
            static_cast<int>(std::min<std::uint64_t>(records, kelprs::kMaxSections));
        listing_ = kelprs::tablerecord;

        index(site, sections);
        info(site, "credits.html", "Credits", {kF1});
        info(site, "help.html", "Help", {kF2});
        for (int s = 0; s < sections; ++s) section(site, s, listing_[static_cast<std::size_t>(s)]);
    }

  private:
    void add(Site& site, const std::string& name, const ScreenPage& page) {
        site.files.emplace_back(name, web::screen_page_html(page));
    }

    void index(Site& site, int sections) {
        const std::vector<CellGrid> screens = reader_screens(repeated(kDown, sections));
        ScreenPage page;
        page.title = title_;
        page.label = "Section Selection";
        page.keys = menu_keys("");
        page.keys.level = "section_menu";
        page.keys.shows = shows_;
        // An entry links the cells a click on it in the reader takes: its highlight bar, as
        // long as the name needs.
        const auto section_link = [this](int entry) {
            const int name = static_cast<int>(
                kelprs::field_text(listing_[static_cast<std::size_t>(entry)].secname).size());
            const int last =
                std::min(kSectionColumn + std::max(kSectionBar, 5 + name) - 1, kelprs::kScreenCols);
            return RowLink{kSectionColumn, last, section_page(entry), entry};
        };
        page.rows = sections > 0 ? menu_rows(screens, sections, nullptr, section_link)
                                 : rows_of(screens[0]);
        link_header(page.rows, shows_);
        add(site, "index.html", page);
    }

    void info(Site& site, const std::string& name, const std::string& what,
              const std::vector<int>& keys) {
        ScreenPage page;
        page.title = title_ + " - " + what;
        page.label = what;
        page.rows = rows_of(reader_screens(keys).back());
        page.keys.kind = "info";
        page.keys.back = "index.html";
        page.keys.returns = true;
        add(site, name, page);
    }

    void section(Site& site, int s, const kelprs::SectionRecord& record) {
        const std::vector<int> open = repeated(kDown, s) + std::vector<int>{kEnter};
        const int articles = kelprs::article_count(record);
        const std::string name = kelprs::cp437_to_utf8(kelprs::field_text(record.secname));
        ScreenPage page;
        page.title = title_ + " - " + name;
        page.label = "Article Selection";
        page.keys = menu_keys("index.html");
        page.keys.level = "article_menu";
        if (articles == 0) {
            page.rows = rows_of(reader_screens(open).back());
            page.keys.kind = "info";  // any key goes back
        } else {
            std::vector<CellGrid> screens = reader_screens(open + repeated(kDown, articles));
            screens.erase(screens.begin(), screens.end() - (articles + 1));
            std::unique_ptr<CellGrid> first;
            if (articles > 1) {
                // Drawn again after an info screen, the menu keeps its highlight on the second
                // entry and lists the first as it was.
                first = std::make_unique<CellGrid>(
                    reader_screens(open + std::vector<int>{kDown, kF1, ' '}).back());
            }
            page.rows = menu_rows(screens, articles, first.get(), [&](int entry) {
                const int width = static_cast<int>(
                    kelprs::field_text(record.title[static_cast<std::size_t>(entry)]).size());
                const int last = std::min(kArticleColumn + std::max(width, kMinArticleLink) - 1,
                                          kelprs::kScreenCols);
                return RowLink{kArticleColumn, last, article_page(s, entry), entry};
            });
        }
        link_header(page.rows, {"", "", ""});
        add(site, section_page(s), page);
        for (int a = 0; a < articles; ++a) article(site, s, a, record, open);
    }

    void article(Site& site, int s, int a, const kelprs::SectionRecord& record,
                 const std::vector<int>& open_section) {
        const int lines = kelprs::article_lines_held(record, a + 1);
        const int moves = std::max(lines - kViewerRows, 0);
        std::vector<CellGrid> screens = reader_screens(
            open_section + repeated(kDown, a) + std::vector<int>{kEnter} + repeated(kDown, moves));
        screens.erase(screens.begin(), screens.end() - (moves + 1));
        ScreenPage page;
        const std::string title =
            kelprs::cp437_to_utf8(kelprs::field_text(record.title[static_cast<std::size_t>(a)]));
        page.title = title_ + " - " + title;
        page.label = title;
        page.rows = rows_of(screens[0]);
        // Each move down brings the next line in at the bottom row.
        for (int m = 1; m <= moves; ++m) {
            ScreenRow row;
            row.cells = screens[static_cast<std::size_t>(m)].back();
            page.rows.push_back(row);
        }
        page.keys = menu_keys(section_page(s) + "#entry-" + std::to_string(a + 1));
        page.keys.kind = "article";
        page.keys.level = "viewer";
        link_header(page.rows, {"", "", ""});
        add(site, article_page(s, a), page);
    }

    std::vector<std::string> shows_;
    std::string title_;
    std::array<kelprs::SectionRecord, kelprs::kMaxSections> listing_{};  // the sections listed
};

// A picture show of the issue folder that would show: its PNG pictures, all of them readable (a
// show with a damaged picture ends at once without showing any).
struct Show {
    std::vector<web::ShowPicture> pictures;
    std::vector<fs::path> files;
};

std::vector<Show> find_shows(const fs::path& issue, std::ostream& err) {
    std::vector<Show> shows(kShows);
    for (int i = 0; i < kShows; ++i) {
        const std::string folder = (issue / ("gal0" + std::to_string(i + 1))).string();
        Show show;
        try {
            for (const std::string& file : kelprs::show_pictures(folder)) {
                // A site is published for everyone: a picture that is a link could bring any
                // file of this machine into it, so only the issue's own files are copied.
                std::error_code ec;
                if (fs::is_symlink(file, ec)) {
                    err << "kelissue: warning: " << file << ": a link, left out of the site\n";
                    continue;
                }
                const kelprs::Picture picture = kelprs::read_picture(file);
                show.pictures.push_back({"show-" + std::to_string(i + 1) + "-picture-" +
                                             std::to_string(show.files.size() + 1) + ".png",
                                         picture.width, picture.height});
                show.files.emplace_back(file);
            }
        } catch (const kelprs::PictureError& e) {
            err << "kelissue: warning: " << folder << ": picture show left out: " << e.what()
                << '\n';
            continue;
        }
        shows[static_cast<std::size_t>(i)] = std::move(show);
    }
    return shows;
}

void add_show_pages(Site& site, const std::vector<Show>& shows, const std::string& title) {
    for (std::size_t i = 0; i < shows.size(); ++i) {
        const Show& show = shows[i];
        if (show.files.empty()) continue;
        web::PageKeys keys;
        keys.kind = "show";
        keys.back = "index.html";
        const int number = static_cast<int>(i) + 1;
        site.files.emplace_back(show_page(number - 1),
                                web::show_page_html(title + " - Pictures " + std::to_string(number),
                                                    show.pictures, keys));
        for (std::size_t p = 0; p < show.files.size(); ++p)
            site.copies.emplace_back(show.pictures[p].file, show.files[p]);
    }
}

// A folder may be replaced only when it is empty or an earlier site of this command.
bool replaceable(const fs::path& site, std::string& why) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(site, ec);
    if (!fs::exists(status)) return true;
    if (!fs::is_directory(status)) {
        why = "exists and is not a folder";
        return false;
    }
    if (fs::is_empty(site, ec) || fs::is_regular_file(site / kMarkerName, ec)) return true;
    why = "is a folder that kelissue web did not write; give a new or empty folder";
    return false;
}

}  // namespace

int run_web(const fs::path& issue, const fs::path& site_dir, std::ostream& out, std::ostream& err) {
    std::error_code ec;
    if (!fs::is_directory(issue, ec)) {
        err << "kelissue: " << issue.string() << ": not a folder\n";
        return 1;
    }
    const fs::path site_path = fs::absolute(site_dir).lexically_normal();
    const fs::path final = site_path.has_filename() ? site_path : site_path.parent_path();
    std::string why;
    if (!replaceable(final, why)) {
        err << "kelissue: " << site_dir.string() << ": " << why << '\n';
        return 1;
    }
    for (const fs::path& needed : {kFontPath, kFontLicencePath}) {
        if (!fs::is_regular_file(needed, ec)) {
            err << "kelissue: " << needed.string()
                << " is missing (Debian package fonts-dejavu-core)\n";
            return 1;
        }
    }

    Site site;
    try {
        const std::vector<Show> shows = find_shows(fs::absolute(issue), err);
        std::vector<std::string> show_pages;
        for (std::size_t i = 0; i < shows.size(); ++i)
            show_pages.push_back(shows[i].files.empty() ? "" : show_page(static_cast<int>(i)));
        InFolder in_issue(issue);
        if (!kelprs::IssueFile("KELPRS.DAT").is_open()) {
            // The reader opens the article text only for an article; the site needs them all.
            const bool table = kelprs::IssueFile("KELPRS.TBL").is_open();
            throw Refusal{std::string(table ? kelprs::kDataNotFound : kelprs::kTableNotFound)};
        }
        Publisher publisher(show_pages);
        publisher.run(site);
        add_show_pages(site, shows, publisher.title());
    } catch (const Refusal& refusal) {
        err << "kelissue: " << issue.string() << ": " << trimmed(refusal.reason) << '\n';
        return 1;
    }
    site.files.emplace_back(std::string(web::kStyleSheetName), std::string(web::style_sheet()));
    site.files.emplace_back(std::string(web::kScriptName), std::string(web::script()));
    site.files.emplace_back(std::string(kMarkerName), "Written by kelissue web.\n");
    const std::string font_folder(web::kFontFolder);
    site.copies.emplace_back(font_folder + "/" + std::string(web::kFontName), kFontPath);
    site.copies.emplace_back(font_folder + "/" + std::string(web::kFontLicenceName),
                             kFontLicencePath);

    // The site is read by everyone who may read the folder it is put in.
    constexpr mode_t kMode = 0644;
    kelprs::NewFolder folder(final);
    folder.make_folder(font_folder);
    std::uintmax_t bytes = 0;
    int pages = 0;
    for (const auto& [name, contents] : site.files) {
        folder.write_file(name, contents, kMode);
        bytes += contents.size();
        if (name.ends_with(".html")) ++pages;
    }
    for (const auto& [name, from] : site.copies) {
        const std::string contents = read_file(from);
        folder.write_file(name, contents, kMode);
        bytes += contents.size();
    }
    folder.commit();
    out << "kelissue: wrote " << final.string() << ": " << pages << " pages, " << bytes
        << " bytes\n";
    return 0;
}

}  // namespace kelissue
