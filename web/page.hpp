// The pages of the web edition: screens of cells as HTML text, and the style sheet and script
// that every page shares.
//
// A page keeps the screen's 80 columns on a wide window. On a narrow one the backdrop (the
// background picture, the title rule, the frames of the info screens, the screen under them) is
// left out, the header's keys and the menus' entries become large links, and an article becomes
// a reading view: its prose lines flow into paragraphs that wrap to the window, while drawings
// and tables keep their lines and scroll sideways on their own.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "console/cell.hpp"

namespace kelprs::web {

// What a cell is to a reader of the page.
enum class Role : std::uint8_t {
    text,      // words to read
    ornament,  // box, line and block characters within the text: hidden from assistive
               // technology, shown everywhere
    backdrop,  // the background picture, the title rule, an info screen's frame and the screen
               // under it: hidden from assistive technology, left out on narrow windows and in
               // print
};

// Cells of one row that lead to another page; columns 1-80, inclusive.
struct RowLink {
    int first = 1, last = 0;
    std::string href;
    int entry = -1;  // menu entry (from 0) the link opens, or -1
};

// Which drawing of a menu entry's row a row is: as first listed, highlighted, or after the
// highlight left it.
enum class EntryState { none, init, on, off };

struct ScreenRow {
    CellRow cells{};
    std::array<Role, kScreenCols> roles{};  // text unless set; drawing characters in text are
                                            // shown as ornament
    std::vector<RowLink> links;
    int entry = -1;  // the menu entry drawn in this row, or -1
    EntryState state = EntryState::none;
    bool hidden = false;  // another drawing of an entry's row, shown by the script
    int line = 0;         // the article line this row shows (from 1; the anchor "l<line>"), or 0

    // Marks columns first..last (from 1) with a role.
    void set_role(int first, int last, Role role);
};

// What the page's keys and its way back lead to.
struct PageKeys {
    std::string kind;      // "menu", "article", "info" (any key goes back), "show"
    std::string level;     // the reader's level whose keys apply: "section_menu", "article_menu",
                           // "viewer", or none
    std::string back;      // Esc; empty on the index
    bool returns = false;  // goes back to the page this one was opened from
    std::string credits, help;
    std::string search;              // "/": the search page
    std::vector<std::string> shows;  // keys 1-3; empty where a show has no page
};

// What every page carries in its head: the title, a description, and the picture that a link
// to it shows when shared (the index's screen).
struct PageHead {
    std::string title;
    std::string description;
    std::string image;  // the share picture's address
    std::string url;    // the page's own address, when the site's address is known
    bool article = false;
    std::vector<std::string> scripts;  // scripts the page loads before the site's own
};

// How the screen's rows are laid out.
enum class PageLayout {
    menu,     // a list of entries over the picture
    notice,   // a section without articles: its notice over the picture
    article,  // the article's lines, one under another
    info,     // the info screen's panels over the screen they were asked for on
    search,   // the search through every article: a search box and the list of hits
};

// A rectangle of the screen (columns and rows from 1, inclusive).
struct Area {
    int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
};

struct ScreenPage {
    PageHead head;
    PageLayout layout = PageLayout::menu;
    std::array<ScreenRow, 2> header;  // rows 1-2: the masthead and the keys
    ScreenRow heading;                // row 3: the title rule, with the title as text
    std::vector<ScreenRow> rows;      // rows 4-25, and an article's further lines
    std::vector<Area> panels;         // an info screen's panels, in reading order
    PageKeys keys;
    std::string text_file;     // an article's text to download
    std::string font_licence;  // the font's licence, linked from the credits
};

// A page that shows a screen of cells.
std::string screen_page_html(const ScreenPage& page);

// A page of a picture show: its pictures one after another, each as the reader shows it (a
// 320x200 picture in the 4:3 shape of the screen it was made for).
struct ShowPicture {
    std::string file;
    unsigned width = 0, height = 0;
};
std::string show_page_html(const PageHead& head, const std::vector<ShowPicture>& pictures,
                           const PageKeys& keys);

// What the search page searches: an article's page, where it stands in the issue, and its lines
// as the reader's search matches them (code page 437, up to the padding).
struct SearchArticle {
    std::string page;
    std::string section, title;  // UTF-8
    std::vector<std::string> lines;
};

// The script that carries every article's lines to the search page, as a script file so that
// the search works from a folder opened in the browser as well as from a server.
std::string search_index_script(const std::vector<SearchArticle>& articles);

// A page that sends the browser on to `target` (an address kept from an earlier site).
std::string redirect_page_html(const std::string& title, const std::string& target);

// The text of a row as the reader shows it (glyphs as UTF-8), without the blanks after it.
std::string row_text(const CellRow& row);

// Text from the issue, escaped for HTML text and attribute values.
std::string escape_html(std::string_view text);

std::string_view style_sheet();
std::string_view script();

inline constexpr std::string_view kStyleSheetName = "kelprs.css";
inline constexpr std::string_view kScriptName = "kelprs.js";
inline constexpr std::string_view kFontName = "kel-mono.woff2";
inline constexpr std::string_view kFontLicenceName = "kel-mono-licence.txt";
inline constexpr std::string_view kFaviconName = "favicon.png";
inline constexpr std::string_view kShareImageName = "share.png";
inline constexpr std::string_view kSearchPageName = "search.html";
inline constexpr std::string_view kSearchIndexName = "search-index.js";

}  // namespace kelprs::web
