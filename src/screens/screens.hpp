// The reader's screens drawn from a state, without running the reader: the section menu with
// its entries in any look, the article menu of one section, the viewer at any line, the info
// screens; each drawn by the reader's own procedures onto a memory console, with where its
// entries and the header's keys lie. The web edition publishes these; the tests draw them too.
//
// Each function takes the console for its drawing (a memory console of its own) and leaves no
// console open: not for use while the reader runs on the terminal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "console/cell.hpp"
#include "src/issue/identity.hpp"
#include "src/issue/issue.hpp"
#include "src/screen/layout.hpp"

namespace kelprs {

// How a menu entry looks: as the listing draws it, with the highlight bar on it, or as the
// un-highlight leaves it once the bar has moved on.
enum class EntryLook : std::uint8_t { listed, highlighted, left };

// A screen as the reader shows it, and where its parts lie.
struct DrawnScreen {
    CellGrid cells{};
    ScreenSpan title;                 // the title on the rule; empty on no screen of the reader
    std::vector<ScreenSpan> entries;  // where each menu entry lies (and a click opens it)
    std::span<const KeySpan> keys;    // the header's keys that act on this screen
    ScreenSpan notice;                // a section without articles: where its notice stands
    std::vector<Rect> panels;         // an info screen's windows, in reading order
};

// The background picture the menus are drawn over (the built-in one, or an issue's own).
using PictureCells = std::array<std::uint8_t, 4000>;

// Each screen's header bar shows the texts of `identity` (the issue's own, or the built-in ones
// that shown_identity gives for an issue without).

// The section menu listing `sections` (as loaded from the table, at most four), entry k drawn
// in `looks[k]` (listed where `looks` ends). After its redraw the reader shows entry 0
// highlighted and the others listed.
DrawnScreen section_menu_screen(std::span<const SectionRecord> sections,
                                std::span<const EntryLook> looks, const PictureCells& picture,
                                const Identity& identity);

// The article menu of `section`, entry k drawn in `looks[k]`; a section without articles shows
// its notice.
DrawnScreen article_menu_screen(const SectionRecord& section, std::span<const EntryLook> looks,
                                const PictureCells& picture, const Identity& identity);

// The viewer on article `article` (from 1) of `section`, whose lines are `lines`, with line
// `top` on the first row of the article window, in the reading colours `fg` on `bg`.
DrawnScreen viewer_screen(const SectionRecord& section, int article,
                          std::span<const ArticleLine> lines, int top, int fg, int bg,
                          const Identity& identity);
// One line as the viewer draws it on a row of the article window.
CellRow viewer_row(const ArticleLine& line, int fg, int bg);

// The web edition's search page in the reader's frame: the header and the title rule "Search"
// over an empty work area, the header's keys those of the section menu.
DrawnScreen search_screen(const Identity& identity);
inline constexpr std::string_view kSearchPageTitle = "|FSearch";

// The credits and help screens over the screen they were asked for on; the credits name the
// people of `identity`.
DrawnScreen credits_screen(const CellGrid& under, const Identity& identity);
DrawnScreen help_screen(const CellGrid& under);

}  // namespace kelprs
