// The pages of the web edition: screens of cells as HTML text, and the style sheet and script
// that every page shares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/cell.hpp"

namespace kelprs::web {

// Cells of one row that lead to another page; columns 1-80, inclusive.
struct RowLink {
    int first = 1, last = 1;
    std::string href;
    int entry = -1;  // menu entry (from 0) the link opens, or -1
};

// Which drawing of a menu entry's row a row is: as first listed, highlighted, or after the
// highlight left it.
enum class EntryState { none, init, on, off };

struct ScreenRow {
    CellRow cells{};
    std::vector<RowLink> links;
    int entry = -1;  // the menu entry drawn in this row, or -1
    EntryState state = EntryState::none;
    bool hidden = false;  // another drawing of an entry's row, shown by the script
};

// What the page's keys and its way back lead to.
struct PageKeys {
    std::string kind;      // "menu", "article", "info" (any key goes back), "show"
    std::string level;     // the reader's level whose keys apply: "section_menu", "article_menu",
                           // "viewer", or none
    std::string back;      // Esc; empty on the index
    bool returns = false;  // any key goes back to the page this one was opened from
    std::string credits, help;
    std::vector<std::string> shows;  // keys 1-3; empty where a show has no page
};

struct ScreenPage {
    std::string title;
    std::string label;  // what the screen shows, for assistive technology
    std::vector<ScreenRow> rows;
    PageKeys keys;
};

// The text of a screen row as the reader shows it (glyphs as UTF-8).
std::string row_text(const CellRow& row);

// A page that shows a screen of cells.
std::string screen_page_html(const ScreenPage& page);

// A page of a picture show: its pictures one after another.
struct ShowPicture {
    std::string file;
    unsigned width = 0, height = 0;
};
std::string show_page_html(const std::string& title, const std::vector<ShowPicture>& pictures,
                           const PageKeys& keys);

// Text from the issue, escaped for HTML text and attribute values.
std::string escape_html(std::string_view text);

std::string_view style_sheet();
std::string_view script();

inline constexpr std::string_view kStyleSheetName = "kelprs.css";
inline constexpr std::string_view kScriptName = "kelprs.js";
inline constexpr std::string_view kFontFolder = "font";
inline constexpr std::string_view kFontName = "DejaVuSansMono.ttf";
inline constexpr std::string_view kFontLicenceName = "DejaVuSansMono-LICENSE.txt";

}  // namespace kelprs::web
