/*
 * Draws the reader's screens into a memory console and returns what was drawn, a DrawnScreen,
 * without showing it. Each function builds a Drawing, which opens the memory console, then calls
 * the same drawing routines the live screens use. It copies the resulting cells out while the
 * Drawing still exists, and adds where the title, the entries, the notice, the header keys or the
 * panels lie. The credits and help screens first load a given grid, so their panels are drawn over
 * an existing screen.
 */
#include "src/screens/screens.hpp"

#include <algorithm>
#include <memory>

#include "console/console.hpp"
#include "console/memory_backend.hpp"
#include "src/menus/menus.hpp"
#include "src/screen/screen.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {
namespace {

// A memory console for one drawing, closed however the drawing ends.
class Drawing {
  public:
    // The console is closed in the destructor, so an early return or exception still closes it.
    // Copying is deleted so that console_close cannot run twice for one open.
    Drawing() { console_open(std::make_unique<MemoryBackend>()); }
    ~Drawing() { console_close(); }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
    // The reference points into the open console, so callers copy it before the Drawing is
    // destroyed.
    const CellGrid& cells() const { return console_model().cells; }
};

// The colours a menu's highlight leaves behind, which the next screen's header bar is cleared
// in (its blanks carry them): the article menu and the viewer are opened from a highlighted
// entry.
void after_highlight() {
    textcolor(15);
    textbackground(0);
}

// Entries past the end of looks count as listed. For example, with two looks, entry 3 is listed.
EntryLook look_of(std::span<const EntryLook> looks, int entry) {
    const auto e = static_cast<std::size_t>(entry);
    return e < looks.size() ? looks[e] : EntryLook::listed;
}

// Draws each listed entry in its look, as the menu's key loop would have left it.
template <class Highlight, class Unhighlight>
void apply_looks(int count, std::span<const EntryLook> looks, Highlight highlight,
                 Unhighlight unhighlight) {
    for (int i = 0; i < count; ++i) {
        const EntryLook look = look_of(looks, i);
        // Plain entries were already drawn by the listing loop, so only the other looks are
        // redrawn.
        if (look == EntryLook::listed) continue;
        highlight(i);
        // A left entry is highlighted first and then unhighlighted, as in the key loop.
        if (look == EntryLook::left) unhighlight(i);
    }
}

}  // namespace

DrawnScreen section_menu_screen(std::span<const SectionRecord> sections,
                                std::span<const EntryLook> looks, const PictureCells& picture,
                                const Identity& identity) {
    Drawing drawing;
    kel_header(identity);
    menu_backdrop(kSectionTitle, picture);
    // At most kMaxSections entries are drawn, however many records are passed.
    const int count = static_cast<int>(std::min<std::size_t>(sections.size(), kMaxSections));
    const auto name = [&](int i) {
        return field_text(sections[static_cast<std::size_t>(i)].secname);
    };
    DrawnScreen out;
    for (int i = 0; i < count; ++i) {
        list_section(i, name(i));
        out.entries.push_back(section_entry_span(i, name(i)));
    }
    apply_looks(
        count, looks, [&](int i) { highlight_section(i, name(i)); },
        [&](int i) { unhighlight_section(i, name(i)); });
    out.cells = drawing.cells();
    out.title = title_span(kSectionTitle);
    out.keys = header_keys(KeyLevel::section_menu);
    return out;
}

DrawnScreen article_menu_screen(const SectionRecord& section, std::span<const EntryLook> looks,
                                const PictureCells& picture, const Identity& identity) {
    Drawing drawing;
    // This must come before kel_header, because the header's clrscr fills its blanks in the
    // current colours.
    after_highlight();
    kel_header(identity);
    menu_backdrop(kArticleTitle, picture);
    const int count = article_count(section);
    const auto title = [&](int i) {
        return field_text(section.title[static_cast<std::size_t>(i)]);
    };
    DrawnScreen out;
    // With no articles, the notice and its span take the place of the entries.
    if (count == 0) {
        no_articles_notice();
        out.notice = no_articles_span();
    }
    for (int i = 0; i < count; ++i) {
        list_article(i, title(i));
        out.entries.push_back(article_entry_span(i, title(i)));
    }
    apply_looks(
        count, looks, [&](int i) { highlight_article(i, title(i)); },
        [&](int i) { list_article(i, title(i)); });
    out.cells = drawing.cells();
    out.title = title_span(kArticleTitle);
    out.keys = header_keys(KeyLevel::article_menu);
    return out;
}

DrawnScreen viewer_screen(const SectionRecord& section, int article,
                          std::span<const ArticleLine> lines, int top, int fg, int bg,
                          const Identity& identity) {
    Drawing drawing;
    after_highlight();
    kel_header(identity);
    const std::string heading = article_heading(section, article);
    kel_title(heading);
    paint_article_page(lines, top, fg, bg);
    DrawnScreen out;
    out.cells = drawing.cells();
    out.title = title_span(heading);
    out.keys = header_keys(KeyLevel::viewer);
    return out;
}

CellRow viewer_row(const ArticleLine& line, int fg, int bg) {
    Drawing drawing;
    paint_article_page(std::span(&line, 1), 0, fg, bg);
    // A single line painted from top 0 lands on screen row kWorkTop (4), which is grid index 3.
    return drawing.cells()[kWorkTop - 1];
}

DrawnScreen search_screen(const Identity& identity) {
    Drawing drawing;
    kel_header(identity);
    kel_title(kSearchPageTitle);
    DrawnScreen out;
    out.cells = drawing.cells();
    out.title = title_span(kSearchPageTitle);
    // The search page uses the section menu's key level, so F3 to F5 count there too.
    out.keys = header_keys(KeyLevel::section_menu);
    return out;
}

DrawnScreen credits_screen(const CellGrid& under, const Identity& identity) {
    Drawing drawing;
    // The given grid is loaded before drawing, so the credits panels cover only their own windows
    // of it.
    console_model().cells = under;
    draw_credits(identity);
    DrawnScreen out;
    out.cells = drawing.cells();
    out.title = title_span(kCreditsTitle);
    out.panels.assign(std::begin(kCreditsPanels), std::end(kCreditsPanels));
    return out;
}

DrawnScreen help_screen(const CellGrid& under) {
    Drawing drawing;
    console_model().cells = under;
    draw_help();
    DrawnScreen out;
    out.cells = drawing.cells();
    out.title = title_span(kHelpTitle);
    out.panels.assign(std::begin(kHelpPanels), std::end(kHelpPanels));
    return out;
}

}  // namespace kelprs
