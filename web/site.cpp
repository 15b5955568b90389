// The web edition: an issue as a folder of static pages. Each page is one of the reader's screens
// drawn from the state it shows (the section menu, the article menu of a section, an article,
// the info screens) and written as HTML with links where the screen says its entries and keys
// lie. Only files that lie inside the issue folder are read; the site is written into a new
// folder beside its final name and renamed into place.
#include "web/web.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <set>
#include <stdexcept>

#include "base/atomic_file.hpp"
#include "base/beneath.hpp"
#include "base/cp437.hpp"
#include "base/posix_fd.hpp"
#include "media/picture.hpp"
#include "src/issue/background.hpp"
#include "src/issue/identity.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/menus/menus.hpp"
#include "src/screen/imagedata.hpp"
#include "src/screen/screen.hpp"
#include "src/screens/screens.hpp"
#include "web/fonts.hpp"
#include "web/page.hpp"
#include "web/screen_picture.hpp"

namespace kelprs::web {

namespace fs = std::filesystem;

namespace {

constexpr int kShows = 3;
constexpr std::string_view kMarkerName = ".kelissue-web";
// The longest description a page gives of itself.
constexpr std::size_t kDescriptionLength = 155;

// Why the issue is not published, and the file it is about (none: the issue folder).
struct Refusal {
    std::string reason;
    fs::path file{};
};

// A message without the line ends the reader puts after it.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

// The issue folder, whose files are opened beneath it: a file that a link or ".." would take
// out of the folder is refused, so that a site cannot carry other files of this machine.
class IssueFolder {
  public:
    explicit IssueFolder(const fs::path& dir)
        : path_(dir), fd_(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    bool is_open() const { return static_cast<bool>(fd_); }

    // Opens `name` beneath the folder; a failure other than leaving it returns no descriptor,
    // with errno telling why.
    UniqueFd open(const std::string& name, int flags) const {
        UniqueFd fd = open_beneath(fd_.get(), name.c_str(), flags);
        if (!fd && errno == EXDEV) {
            throw Refusal{
                "leads out of the issue folder (a symbolic link to a file elsewhere); "
                "a site takes only the issue's own files",
                path_ / name};
        }
        return fd;
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    UniqueFd fd_;
};

// An issue file opened as the reader reads it: a regular file, read-only.
IssueFile open_issue_file(const IssueFolder& folder, const char* name) {
    return IssueFile(folder.open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY));
}

std::string show_page(int show) {
    return "show-" + std::to_string(show + 1) + ".html";
}

// A name for a page from text of the issue: its letters and digits in ASCII (accented letters
// as plain ones), lower case, with a hyphen for each run of anything else.
std::string slug(std::string_view cp437) {
    std::string out;
    for (char c : cp437) {
        const auto byte = static_cast<std::uint8_t>(c);
        const char ascii = byte < 0x80 ? c : cp437_to_ascii(byte);
        if (std::isalnum(static_cast<unsigned char>(ascii))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(ascii)));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
        if (out.size() >= 48) break;
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// The pages' names. A section's page is named after the section, an article's after its section
// and its title (the two apart by "--", which a name alone never holds), so that a page keeps
// its name when a section or an article is put in before it; a name already taken gets a number.
// The names by position of earlier sites stay as pages that send the browser on.
class PageNames {
  public:
    PageNames() {
        for (const char* fixed :
             {"index", "credits", "help", "share", "favicon", "search", "search-index"})
            taken_.insert(fixed);
        for (int s = 0; s < kShows; ++s) taken_.insert(show_page(s).substr(0, 6));
        for (int s = 1; s <= kMaxSections; ++s) {
            taken_.insert(by_position(s, 0));
            for (int a = 1; a <= kMaxArticles; ++a) taken_.insert(by_position(s, a));
        }
    }
    std::string section(std::string_view name, int s) {
        return unique(slug(name), by_position(s, 0));
    }
    std::string article(const std::string& section, std::string_view title, int s, int a) {
        const std::string words = slug(title);
        return unique(words.empty() ? "" : section + "--" + words, by_position(s, a));
    }
    // "section-2" or "section-2-article-7" (numbers from 1).
    static std::string by_position(int s, int a) {
        std::string out = "section-" + std::to_string(s);
        if (a > 0) out += "-article-" + std::to_string(a);
        return out;
    }

  private:
    std::string unique(const std::string& wanted, const std::string& fallback) {
        std::string base = wanted.empty() ? fallback + "-page" : wanted;
        std::string name = base;
        for (int n = 2; taken_.count(name) != 0; ++n) name = base + "-" + std::to_string(n);
        taken_.insert(name);
        return name + ".html";
    }
    std::set<std::string> taken_;
};

struct Site {
    std::vector<std::pair<std::string, std::string>> files;  // name, contents
};

std::string bytes_of(std::span<const std::uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
}

ScreenRow row_of(const CellRow& cells) {
    ScreenRow row;
    row.cells = cells;
    return row;
}

// The header's keys as links, where the screen says they lie: "F1 - Credits", "F2 - Help", and
// on the section menu F3, F4 and F5 to the shows that have pages.
void link_header(ScreenPage& page, const DrawnScreen& screen,
                 const std::vector<std::string>& shows) {
    for (const KeySpan& k : screen.keys) {
        std::string href;
        if (k.key == (kExtendedKey | scan::F1)) {
            href = "credits.html";
        } else if (k.key == (kExtendedKey | scan::F2)) {
            href = "help.html";
        } else {
            const auto show = static_cast<std::size_t>((k.key & 0xFF) - scan::F3);
            if (show < shows.size()) href = shows[show];
        }
        if (!href.empty() && k.span.row >= 1 && k.span.row <= 2)
            page.header[static_cast<std::size_t>(k.span.row - 1)].links.push_back(
                RowLink{k.span.first, k.span.last, href});
    }
}

// The web edition's own key at the blank end of the header's key row, in the colours of the
// reader's key names: "/ - Search", linked to the search page.
void add_search_key(ScreenRow& keys) {
    constexpr std::string_view kKey = "/ - Search";
    constexpr int kFirst = kScreenCols - static_cast<int>(kKey.size()) + 1;
    for (int c = kFirst - 1; c <= kScreenCols; ++c)
        if (keys.cells[static_cast<std::size_t>(c - 1)].ch != ' ') return;
    constexpr int kYellow = 14, kLightBlue = 9, kWhite = 15;
    for (std::size_t i = 0; i < kKey.size(); ++i) {
        Cell& cell = keys.cells[static_cast<std::size_t>(kFirst - 1) + i];
        const int fg = i == 0 ? kYellow : i < 4 ? kLightBlue : kWhite;
        cell.ch = static_cast<std::uint8_t>(kKey[i]);
        cell.attr = static_cast<std::uint8_t>((cell.attr & 0xF0) | fg);
    }
    keys.links.push_back(RowLink{kFirst, kScreenCols, std::string(kSearchPageName)});
}

// The top three rows of a screen: the header bar as text, and the title rule with its title as
// the page's heading.
void frame_rows(ScreenPage& page, const DrawnScreen& screen) {
    page.header = {row_of(screen.cells[0]), row_of(screen.cells[1])};
    add_search_key(page.header[1]);
    page.heading = row_of(screen.cells[kTitleRow - 1]);
    page.heading.set_role(1, kScreenCols, Role::backdrop);
    page.heading.set_role(screen.title.first, screen.title.last, Role::text);
}

PageKeys menu_keys(const std::string& back) {
    PageKeys keys;
    keys.kind = "menu";
    keys.back = back;
    keys.credits = "credits.html";
    keys.help = "help.html";
    keys.search = std::string(kSearchPageName);
    return keys;
}

// The drawings of a menu that its page needs: as the reader first shows it (entry 0
// highlighted), and with every entry listed, highlighted and left.
struct MenuDrawings {
    DrawnScreen first, listed, highlighted, left;
};

template <class Draw>
MenuDrawings draw_menu(int entries, Draw draw) {
    const auto looks = [entries](EntryLook look) {
        return std::vector<EntryLook>(static_cast<std::size_t>(entries), look);
    };
    std::vector<EntryLook> first = looks(EntryLook::listed);
    if (!first.empty()) first[0] = EntryLook::highlighted;
    return {draw(first), draw(looks(EntryLook::listed)), draw(looks(EntryLook::highlighted)),
            draw(looks(EntryLook::left))};
}

// A menu page's rows: the screen as first shown, the background picture around the entries as
// backdrop, and for each entry's row the other drawings of it that the script shows as the
// highlight moves (the row as listed, highlighted, and as the highlight leaves it).
std::vector<ScreenRow> menu_rows(const MenuDrawings& menu, const std::vector<std::string>& hrefs) {
    const int entries = static_cast<int>(menu.first.entries.size());
    std::vector<ScreenRow> out;
    for (int r = kWorkTop; r <= kScreenRows; ++r) {
        const auto row = static_cast<std::size_t>(r - 1);
        int entry = -1;
        for (int e = 0; e < entries; ++e)
            if (menu.first.entries[static_cast<std::size_t>(e)].row == r) entry = e;
        if (entry < 0) {
            ScreenRow plain = row_of(menu.first.cells[row]);
            plain.set_role(1, kScreenCols, Role::backdrop);
            const ScreenSpan& notice = menu.first.notice;
            if (notice.row == r) plain.set_role(notice.first, notice.last, Role::text);
            out.push_back(plain);
            continue;
        }
        const ScreenSpan& span = menu.first.entries[static_cast<std::size_t>(entry)];
        const auto variant = [&](const DrawnScreen& screen, EntryState state, bool hidden) {
            ScreenRow drawn = row_of(screen.cells[row]);
            drawn.set_role(1, kScreenCols, Role::backdrop);
            drawn.set_role(span.first, span.last, Role::text);
            drawn.entry = entry;
            drawn.state = state;
            drawn.hidden = hidden;
            drawn.links.push_back(
                RowLink{span.first, span.last, hrefs[static_cast<std::size_t>(entry)], entry});
            out.push_back(drawn);
        };
        if (entry == 0) {
            variant(menu.first, EntryState::on, false);
            if (entries > 1) variant(menu.listed, EntryState::init, true);
        } else {
            variant(menu.first, EntryState::init, false);
            variant(menu.highlighted, EntryState::on, true);
        }
        // With one entry the highlight never leaves it.
        if (entries > 1 && menu.left.cells[row] != menu.first.cells[row])
            variant(menu.left, EntryState::off, true);
    }
    return out;
}

// The first words of an article's prose, for its description.
std::string opening_words(const std::vector<ScreenRow>& rows) {
    std::string out;
    for (const ScreenRow& row : rows) {
        std::string line = row_text(row.cells);
        const bool drawing = std::any_of(row.cells.begin(), row.cells.end(), [](const Cell& c) {
            return c.ch >= 0xB0 && c.ch <= 0xDF;
        });
        if (drawing || line.empty() || line.front() == ' ') continue;
        if (!out.empty()) out += ' ';
        out += line;
        if (out.size() >= kDescriptionLength) break;
    }
    if (out.size() > kDescriptionLength) {
        std::size_t cut = out.rfind(' ', kDescriptionLength);
        out.resize(cut == std::string::npos ? kDescriptionLength : cut);
        out += " ...";
    }
    return out;
}

// What the site is made of: the issue's records and lines as the reader would load them, its
// background picture, and the pages of the shows found.
class Publisher {
  public:
    Publisher(const IssueFolder& folder, IssueFile& table, IssueFile& text,
              std::vector<std::string> shows, const PublishOptions& options)
        : text_(text), shows_(std::move(shows)), options_(options) {
        const std::uint64_t records = read_listing_into(table, listing_);
        sections_ = static_cast<int>(std::min<std::uint64_t>(records, kMaxSections));
        picture_ = IMAGEDATA;
        // The issue's own picture where it is one the reader shows, as the reader chooses.
        if (IssueFile own = open_issue_file(folder, kBackgroundName); own.is_open()) {
            if (const Background background = read_background(own); background.ok)
                picture_ = background.cells;
        }
        // Its own header and credits texts where it brings a valid identity, as the reader does.
        if (IssueFile own = open_issue_file(folder, kIdentityName); own.is_open()) {
            if (IdentityFile file = read_identity(own); file.identity)
                identity_ = std::move(*file.identity);
        }
        for (int s = 0; s < sections_; ++s) {
            const SectionRecord& record = listing_[static_cast<std::size_t>(s)];
            section_pages_.push_back(names_.section(field_text(record.secname), s + 1));
            std::vector<std::string> articles;
            const std::string base = section_pages_.back().substr(
                0, section_pages_.back().size() - std::string_view(".html").size());
            for (int a = 0; a < article_count(record); ++a) {
                articles.push_back(names_.article(
                    base, field_text(record.title[static_cast<std::size_t>(a)]), s + 1, a + 1));
            }
            article_pages_.push_back(std::move(articles));
        }
    }

    void run(Site& site) {
        const DrawnScreen menu = index(site);
        const Picture share = share_picture(menu.cells);
        site.files.emplace_back(std::string(kShareImageName), bytes_of(encode_png(share)));
        const ScreenSpan initials = own_initials();
        const Picture icon =
            screen_picture(menu.cells, Rect{initials.first, 1, initials.last, 1}, 32, 32);
        site.files.emplace_back(std::string(kFaviconName), bytes_of(encode_png(icon)));
        info(site, "credits.html", "Credits", credits_screen(menu.cells, identity_),
             "Who made " + title() + ".");
        info(site, "help.html", "Help", help_screen(menu.cells),
             "The keys of " + title() + " and of these pages.");
        for (int s = 0; s < sections_; ++s) section(site, s);
        search(site, menu);
    }

    // The page's address where the site's is known.
    std::string url(const std::string& page) const {
        return options_.url.empty() ? std::string() : options_.url + page;
    }
    PageHead head(const std::string& page, std::string title, std::string description) const {
        PageHead h;
        h.title = std::move(title);
        h.description = std::move(description);
        h.url = url(page == "index.html" ? "" : page);
        h.image = options_.url.empty() ? std::string(kShareImageName)
                                       : options_.url + std::string(kShareImageName);
        return h;
    }

    // The issue's name as its header shows it, for the pages' titles.
    std::string title() const { return cp437_to_utf8(masthead(identity_)); }

    // The cells of the header that the site's icon shows: the built-in masthead's initials, or
    // the first three characters of an issue's own title.
    ScreenSpan own_initials() const {
        if (identity_.title == kHeaderTexts[0].text) return masthead_initials();
        const std::string name = masthead(identity_);
        const std::size_t first = std::min(name.find_first_not_of(' '), name.size());
        const int from = kTitleColumn + static_cast<int>(first);
        const int width = static_cast<int>(std::min<std::size_t>(3, name.size() - first));
        return {1, from, from + std::max(width, 1) - 1};
    }

  private:
    void add(Site& site, const std::string& name, const ScreenPage& page) {
        site.files.emplace_back(name, screen_page_html(page));
    }

    std::span<const SectionRecord> sections() const {
        return std::span(listing_).first(static_cast<std::size_t>(sections_));
    }

    DrawnScreen index(Site& site) {
        const MenuDrawings menu = draw_menu(sections_, [this](std::span<const EntryLook> looks) {
            return section_menu_screen(sections(), looks, picture_, identity_);
        });
        std::string contents;
        for (const SectionRecord& record : sections())
            contents += (contents.empty() ? "" : ", ") + cp437_to_utf8(field_text(record.secname));
        ScreenPage page;
        page.head = head("index.html", title(),
                         title() + ", " + cp437_to_utf8(printed_text(identity_.subtitle)) +
                             (contents.empty() ? "." : ": " + contents + "."));
        page.keys = menu_keys("");
        page.keys.level = "section_menu";
        page.keys.shows = shows_;
        frame_rows(page, menu.first);
        page.rows = menu_rows(menu, section_pages_);
        link_header(page, menu.first, shows_);
        add(site, "index.html", page);
        return menu.first;
    }

    // The search page, over every article's lines in a script of their own.
    void search(Site& site, const DrawnScreen& index) {
        const std::string name(kSearchPageName);
        ScreenPage page;
        page.head =
            head(name, title() + " - Search", "Find text in every article of " + title() + ".");
        page.head.scripts.emplace_back(kSearchIndexName);
        page.layout = PageLayout::search;
        frame_rows(page, search_screen(identity_));
        link_header(page, index, shows_);
        page.keys.kind = "search";
        page.keys.back = "index.html";
        page.keys.returns = true;
        add(site, name, page);
        site.files.emplace_back(std::string(kSearchIndexName), search_index_script(searched_));
    }

    void info(Site& site, const std::string& name, const std::string& what,
              const DrawnScreen& screen, std::string description) {
        ScreenPage page;
        page.head = head(name, title() + " - " + what, std::move(description));
        page.layout = PageLayout::info;
        frame_rows(page, screen);
        for (int r = kWorkTop; r <= kScreenRows; ++r) {
            ScreenRow row = row_of(screen.cells[static_cast<std::size_t>(r - 1)]);
            row.set_role(1, kScreenCols, Role::backdrop);
            for (const Rect& panel : screen.panels) {
                if (r < panel.top || r > panel.bottom) continue;
                row.set_role(panel.left, panel.right, Role::text);
                // The panel's frame goes with the backdrop.
                for (int c = panel.left; c <= panel.right; ++c) {
                    const std::uint8_t ch = row.cells[static_cast<std::size_t>(c - 1)].ch;
                    if (ch >= 0xB0 && ch <= 0xDF) row.set_role(c, c, Role::backdrop);
                }
            }
            page.rows.push_back(row);
        }
        for (const Rect& panel : screen.panels)
            page.panels.push_back(Area{panel.left, panel.top, panel.right, panel.bottom});
        page.keys.kind = "info";
        page.keys.back = "index.html";
        page.keys.returns = true;
        if (name == "credits.html") page.font_licence = std::string(kFontLicenceName);
        add(site, name, page);
    }

    void section(Site& site, int s) {
        const SectionRecord& record = listing_[static_cast<std::size_t>(s)];
        const int articles = article_count(record);
        const std::string& name = section_pages_[static_cast<std::size_t>(s)];
        const std::string section_name = cp437_to_utf8(field_text(record.secname));
        std::string contents;
        for (int a = 0; a < articles; ++a) {
            contents += (contents.empty() ? "" : ", ") +
                        cp437_to_utf8(field_text(record.title[static_cast<std::size_t>(a)]));
        }
        ScreenPage page;
        page.head = head(name, title() + " - " + section_name,
                         section_name + " in " + title() +
                             (contents.empty() ? ": no articles." : ": " + contents + "."));
        page.keys = menu_keys("index.html#entry-" + std::to_string(s + 1));
        page.keys.level = "article_menu";
        const MenuDrawings menu = draw_menu(articles, [&](std::span<const EntryLook> looks) {
            return article_menu_screen(record, looks, picture_, identity_);
        });
        frame_rows(page, menu.first);
        page.rows = menu_rows(menu, article_pages_[static_cast<std::size_t>(s)]);
        if (articles == 0) {
            page.layout = PageLayout::notice;
            page.keys.kind = "info";  // any key goes back
        }
        link_header(page, menu.first, {});
        add(site, name, page);
        site.files.emplace_back(PageNames::by_position(s + 1, 0) + ".html",
                                redirect_page_html(page.head.title, name));
        for (int a = 0; a < articles; ++a) article(site, s, a);
    }

    void article(Site& site, int s, int a) {
        const SectionRecord& record = listing_[static_cast<std::size_t>(s)];
        const std::string& name =
            article_pages_[static_cast<std::size_t>(s)][static_cast<std::size_t>(a)];
        // The lines as the viewer loads them: slots the article text does not fill stay blank.
        std::vector<ArticleLine> lines(static_cast<std::size_t>(article_lines_held(record, a + 1)));
        read_lines_into(text_, article_textpos(record, a + 1), static_cast<int>(lines.size()),
                        lines);
        const DrawnScreen screen = viewer_screen(record, a + 1, lines, 0, kDefaultTextColour,
                                                 kDefaultBackColour, identity_);
        const auto entry = static_cast<std::size_t>(a);
        const std::string title = cp437_to_utf8(field_text(record.title[entry]));
        const std::string author = cp437_to_utf8(field_text(record.author[entry]));
        ScreenPage page;
        page.layout = PageLayout::article;
        frame_rows(page, screen);
        // The article window's rows, and the lines below the first page, each as the viewer
        // draws it when it comes in.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            page.rows.push_back(row_of(
                i < kArticleRows ? screen.cells[kWorkTop - 1 + i]
                                 : viewer_row(lines[i], kDefaultTextColour, kDefaultBackColour)));
            page.rows.back().line = static_cast<int>(i) + 1;
        }
        // An article shorter than the window: its blank rows in the reading colours.
        for (std::size_t i = lines.size(); i < kArticleRows; ++i)
            page.rows.push_back(row_of(screen.cells[kWorkTop - 1 + i]));
        page.head = head(name, this->title() + " - " + title,
                         title + " by " + author + ". " + opening_words(page.rows));
        page.head.article = true;
        page.keys = menu_keys(section_pages_[static_cast<std::size_t>(s)] + "#entry-" +
                              std::to_string(a + 1));
        page.keys.kind = "article";
        page.keys.level = "viewer";
        link_header(page, screen, {});
        const std::string text_name = name.substr(0, name.size() - 5) + ".txt";
        page.text_file = text_name;
        add(site, name, page);
        // The article as plain text: its heading and its lines as the viewer shows them.
        std::string text = title + " by " + author + "\n\n";
        for (std::size_t i = 0; i < lines.size(); ++i) text += row_text(page.rows[i].cells) + "\n";
        site.files.emplace_back(text_name, text);
        // The lines as the reader's search matches them.
        SearchArticle searched{name, cp437_to_utf8(field_text(record.secname)), title, {}};
        for (const ArticleLine& line : lines) searched.lines.emplace_back(line_text(line));
        searched_.push_back(std::move(searched));
        site.files.emplace_back(PageNames::by_position(s + 1, a + 1) + ".html",
                                redirect_page_html(page.head.title, name));
    }

    IssueFile& text_;
    std::vector<std::string> shows_;
    const PublishOptions& options_;
    std::array<SectionRecord, kMaxSections> listing_{};  // the sections listed
    int sections_ = 0;
    PictureCells picture_{};
    PageNames names_;
    std::vector<std::string> section_pages_;
    std::vector<std::vector<std::string>> article_pages_;
    std::vector<SearchArticle> searched_;
    Identity identity_ = shown_identity();
};

// A picture show of the issue folder that would show: its PNG pictures, all of them readable (a
// show with a damaged picture ends at once without showing any).
struct Show {
    std::vector<web::ShowPicture> pictures;
    std::vector<std::string> files;  // the bytes of each picture file
};

// The names in a folder of the issue, in name order.
std::vector<std::string> folder_names(const UniqueFd& folder) {
    std::vector<std::string> names;
    const int listed = ::dup(folder.get());
    if (listed < 0) return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listed), ::closedir);
    if (!dir) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The show of folder `name`, or an empty one when it has no pictures to show. A show whose
// picture cannot be read or decoded is left out with a warning, as it would show none.
Show find_show(const IssueFolder& issue, int number, std::ostream& err) {
    const std::string name = "gal0" + std::to_string(number + 1);
    const UniqueFd folder = issue.open(name, O_RDONLY | O_DIRECTORY);
    if (!folder) return {};
    Show show;
    const auto leave_out = [&](const std::string& why) {
        err << "kelissue: warning: " << (issue.path() / name).string()
            << ": picture show left out: " << why << '\n';
        return Show{};
    };
    for (const std::string& file : folder_names(folder)) {
        if (!is_picture_name(file)) continue;
        UniqueFd fd = issue.open(name + "/" + file, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        if (!fd) {
            // A name that leads nowhere (a dangling link) is no picture; a picture that cannot
            // be read stops the show.
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) continue;
            return leave_out(std::strerror(errno));
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const FileBytes bytes =
            read_whole_fd(std::move(fd), {.max_size = kMaxPictureFileBytes, .regular_only = true});
        if (bytes.failure == ReadFailure::too_large)
            return leave_out(file + " is larger than a picture can be");
        if (!bytes) return leave_out(failure_reason(bytes.failure, bytes.error));
        try {
            const Picture picture = decode_picture(bytes.bytes);
            show.pictures.push_back({"show-" + std::to_string(number + 1) + "-picture-" +
                                         std::to_string(show.files.size() + 1) + ".png",
                                     picture.width, picture.height});
            show.files.emplace_back(bytes.bytes.begin(), bytes.bytes.end());
        } catch (const PictureError& e) {
            return leave_out(e.what());
        }
    }
    return show;
}

void add_show_pages(Site& site, const std::vector<Show>& shows, const Publisher& publisher) {
    for (std::size_t i = 0; i < shows.size(); ++i) {
        const Show& show = shows[i];
        if (show.files.empty()) continue;
        PageKeys keys;
        keys.kind = "show";
        keys.back = "index.html";
        const int number = static_cast<int>(i) + 1;
        const std::string what = "Pictures " + std::to_string(number);
        site.files.emplace_back(
            show_page(number - 1),
            show_page_html(
                publisher.head(show_page(number - 1), publisher.title() + " - " + what,
                               what + " of " + publisher.title() + ": " +
                                   std::to_string(show.files.size()) +
                                   (show.files.size() == 1 ? " picture." : " pictures.")),
                show.pictures, keys));
        for (std::size_t p = 0; p < show.files.size(); ++p)
            site.files.emplace_back(show.pictures[p].file, show.files[p]);
    }
}

// Whether a folder is an earlier site: it carries the marker as a file of its own.
bool carries_marker(const fs::path& folder) {
    struct stat st {};
    return ::lstat((folder / kMarkerName).c_str(), &st) == 0 && S_ISREG(st.st_mode);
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
    if (fs::is_empty(site, ec) || carries_marker(site)) return true;
    why = "is a folder that kelissue web did not write; give a new or empty folder";
    return false;
}

// Whether `inner` is `outer` or lies inside it, both real paths.
bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i)
        if (i == inner.end() || *i != *o) return false;
    return true;
}

}  // namespace

int publish(const fs::path& issue, const fs::path& site_dir, const PublishOptions& options,
            std::ostream& out, std::ostream& err) {
    const IssueFolder folder(issue);
    if (!folder.is_open()) {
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
    // Replacing a site removes what it held, and the new one is made beside it: neither may
    // hold the issue, nor lie in it.
    std::error_code ec;
    const fs::path issue_real = fs::canonical(issue, ec);
    const fs::path site_real = fs::weakly_canonical(final, ec);
    if (!issue_real.empty() && !site_real.empty() &&
        (within(issue_real, site_real) || within(site_real, issue_real))) {
        err << "kelissue: " << site_dir.string() << ": "
            << (within(issue_real, site_real) ? "holds the issue folder"
                                              : "lies inside the issue folder")
            << "; give a site folder apart from the issue\n";
        return 1;
    }
    Site site;
    try {
        // The reader opens the article text only for an article; the site needs them all.
        IssueFile table = open_issue_file(folder, "KELPRS.TBL");
        IssueFile text = open_issue_file(folder, "KELPRS.DAT");
        if (!table.is_open()) throw Refusal{trimmed(kTableNotFound)};
        if (!text.is_open()) throw Refusal{trimmed(kDataNotFound)};
        std::vector<Show> shows;
        std::vector<std::string> show_pages;
        for (int i = 0; i < kShows; ++i) {
            shows.push_back(find_show(folder, i, err));
            show_pages.push_back(shows.back().files.empty() ? "" : show_page(i));
        }
        Publisher publisher(folder, table, text, show_pages, options);
        publisher.run(site);
        add_show_pages(site, shows, publisher);
    } catch (const Refusal& refusal) {
        const fs::path& about = refusal.file.empty() ? issue : refusal.file;
        err << "kelissue: " << about.string() << ": " << refusal.reason << '\n';
        return 1;
    }
    site.files.emplace_back(std::string(kStyleSheetName), std::string(style_sheet()));
    site.files.emplace_back(std::string(kScriptName), std::string(script()));
    site.files.emplace_back(std::string(kFontName), bytes_of(web_font()));
    site.files.emplace_back(std::string(kFontLicenceName), bytes_of(web_font_licence()));
    site.files.emplace_back(std::string(kMarkerName), "Written by kelissue web.\n");

    // An empty folder in its place goes first (rmdir takes nothing else); a folder there
    // still is swapped out and removed only while it carries the mark of an earlier site.
    ::rmdir(final.c_str());
    // The site is read by everyone who may read the folder it is put in.
    constexpr mode_t kMode = 0644;
    NewFolder new_site(final);
    std::uintmax_t bytes = 0;
    int pages = 0;
    for (const auto& [name, contents] : site.files) {
        new_site.write_file(name, contents, kMode);
        bytes += contents.size();
        if (name.ends_with(".html") && contents.find("http-equiv=\"refresh\"") == std::string::npos)
            ++pages;
    }
    new_site.commit(kMarkerName);
    out << "kelissue: wrote " << final.string() << ": " << pages << " pages, " << bytes
        << " bytes\n";
    return 0;
}

}  // namespace kelprs::web
