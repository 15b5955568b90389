// The section menu and the article menu: lists over the background picture with a moving
// highlight bar.
#include "src/menus/menus.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "console/console.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/keys.hpp"
#include "src/places.hpp"
#include "src/screen/screen.hpp"
#include "src/search/search.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {

bool resume_on_entry = false;

namespace {

// The place the article menu opens at once, set by `r` for the menu it calls.
std::optional<Place> g_resume;

std::string_view section_name(int entry) {
    return field_text(tablerecord[static_cast<std::size_t>(entry)].secname);
}

void run_picture_show(Auxiliary show) {
    run_auxiliary(show);
    if (fonton == 1) run_auxiliary(Auxiliary::fst);
    _setcursortype(0);
    kel_header();
}

// Title rule, work area, picture and listing. Returns how many sections are listed.
int redraw_sections() {
    kel_title(kSectionTitle);
    window(1, 4, 80, 25);
    clrscr();
    IssueFile table(idxname.data());
    if (!table.is_open()) fatal_end(kTableNotFound, kTableStatus);
    display_ansi();
    cursel = 0;
    std::uint64_t records = read_listing(table);
    // Only the four loaded records can be listed and chosen.
    int count = static_cast<int>(std::min<std::uint64_t>(records, kMaxSections));
    table.close();
    for (int i = 0; i < count; ++i) list_section(i, section_name(i));
    return count;
}

std::string_view article_title(int section, int entry) {
    return field_text(
        tablerecord[static_cast<std::size_t>(section)].title[static_cast<std::size_t>(entry)]);
}

// The picture show each of F3, F4 and F5 starts.
Auxiliary picture_show_of(int scan_code) {
    if (scan_code == scan::F3) return Auxiliary::gal01;
    if (scan_code == scan::F4) return Auxiliary::gal02;
    return Auxiliary::gal03;
}

// The listed entry under a click, if any.
template <class Span>
std::optional<int> entry_at(ScreenPos at, int count, Span span_of_entry) {
    for (int entry = 0; entry < count; ++entry)
        if (span_of_entry(entry).contains(at)) return entry;
    return std::nullopt;
}

ScreenSpan section_span(int entry) {
    return section_entry_span(entry, section_name(entry));
}

// The section menu's picks: a new highlighted entry, or nothing.
std::optional<int> section_pick(int code, int count) {
    return list_pick(code, cursel, count);
}

// The bottom row of the work area (screen row 25) as the background picture shows it, after
// the search prompt or its notice covered it.
void repaint_bottom_row() {
    constexpr std::size_t kRowBytes = 160, kBottomPictureRow = 22;
    cellblock_write(25, std::span<const std::uint8_t>(picdata).subspan(
                            (kBottomPictureRow - 1) * kRowBytes, kRowBytes));
}

// '/' in a menu: the search through the issue. True when its results screen was shown and the
// menu must draw itself again; `notice` when "Not found" stands on the bottom row until the next
// key.
bool menu_search(bool& notice) {
    const IssueSearch outcome = search_the_issue();
    // The prompt leaves its own window and colours; the menu writes in the work area, with the
    // colours its highlight leaves.
    window(1, 4, 80, 25);
    textcolor(15);
    textbackground(0);
    switch (outcome) {
        case IssueSearch::cancelled:
            repaint_bottom_row();
            return false;
        case IssueSearch::not_found:
            notice = true;
            return false;
        case IssueSearch::shown:
            return true;
    }
    return false;
}

// `r`: the article where the issue was left, opened at its line through its article menu, to
// which Esc then returns as ever. Nothing when no place is saved, or the issue no longer has it.
bool resume_reading(int count) {
    const std::optional<Place> place = saved_place();
    if (!place || place->section > count) return false;
    cursel = static_cast<std::int16_t>(place->section - 1);
    g_resume = place;
    choose_article(cursel);
    g_resume.reset();
    return true;
}

}  // namespace

std::optional<int> list_pick(int code, int entry, int count, int page) {
    switch (code) {
        case scan::Up:
        case scan::Down:
            return menu_step(entry, count, code == scan::Up);
        case scan::PgUp:
            if (page > 0) return std::max(0, entry - page);
            return std::nullopt;
        case scan::PgDn:
            if (page > 0) return std::min(count - 1, entry + page);
            return std::nullopt;
        case scan::Home:
            return 0;
        case scan::End:
            return count - 1;
        default:
            return std::nullopt;
    }
}

std::int16_t menu_step(int entry, int count, bool up) {
    if (up) return static_cast<std::int16_t>(entry == 0 ? count - 1 : entry - 1);
    return static_cast<std::int16_t>(entry == count - 1 ? 0 : entry + 1);
}

void kel_articles() {
    int count = redraw_sections();
    bool notice = false;
    if (std::exchange(resume_on_entry, false) && resume_reading(count)) count = redraw_sections();
    for (;;) {
        if (count > 0) highlight_section(cursel, section_name(cursel));
        int key = read_level_key(KeyLevel::section_menu);
        if (notice) {
            repaint_bottom_row();
            notice = false;
        }
        if (key == 27) return;
        if (key == 'r' || key == 'R') {
            if (resume_reading(count)) count = redraw_sections();
            continue;
        }
        if (key == '/') {
            if (menu_search(notice)) count = redraw_sections();
            continue;
        }
        if (key == '?') {
            kel_keys();
            count = redraw_sections();
            continue;
        }
        if (key == 13) {
            if (count == 0) continue;
            choose_article(cursel);
            count = redraw_sections();
            continue;
        }
        if (!(key & kExtendedKey)) continue;
        switch (const int code = key & 0xFF) {
            case scan::F1:
                kel_credits();
                count = redraw_sections();
                break;
            case scan::F2:
                kel_help();
                count = redraw_sections();
                break;
            case scan::F3:
            case scan::F4:
            case scan::F5:
                run_picture_show(picture_show_of(code));
                count = redraw_sections();
                break;
            case scan::Click:
                // The highlight moves to the entry clicked, which opens as with Enter.
                if (auto entry = entry_at(mouse_position(), count, section_span)) {
                    unhighlight_section(cursel, section_name(cursel));
                    cursel = static_cast<std::int16_t>(*entry);
                    highlight_section(cursel, section_name(cursel));
                    choose_article(cursel);
                    count = redraw_sections();
                }
                break;
            default:
                if (count == 0) break;
                if (auto pick = section_pick(code, count)) {
                    unhighlight_section(cursel, section_name(cursel));
                    cursel = static_cast<std::int16_t>(*pick);
                }
                break;
        }
    }
}

void choose_article(int section) {
    if (section < 0 || section >= kMaxSections) return;
    const SectionRecord& record = tablerecord[static_cast<std::size_t>(section)];
    cursel = 0;
    auto article_span = [section](int entry) {
        return article_entry_span(entry, article_title(section, entry));
    };
    for (;;) {
        kel_header();
        menu_backdrop(kArticleTitle, picdata);
        int count = article_count(record);
        if (count == 0) {
            no_articles_notice();
            getch();
            return;
        }
        for (int i = 0; i < count; ++i) list_article(i, article_title(section, i));
        bool redraw = false, notice = false;
        if (const std::optional<Place> place = std::exchange(g_resume, std::nullopt);
            place && place->article <= count) {
            cursel = static_cast<std::int16_t>(place->article - 1);
            highlight_article(cursel, article_title(section, cursel));
            get_article_at(section + 1, cursel + 1, place->line);
            continue;
        }
        while (!redraw) {
            highlight_article(cursel, article_title(section, cursel));
            int key = read_level_key(KeyLevel::article_menu);
            if (notice) {
                repaint_bottom_row();
                notice = false;
            }
            if (key == 27) return;
            if (key == '/') {
                redraw = menu_search(notice);
                continue;
            }
            if (key == '?') {
                kel_keys();
                redraw = true;
                continue;
            }
            if (key == 13) {
                get_article(section + 1, cursel + 1);
                redraw = true;
                continue;
            }
            if (!(key & kExtendedKey)) continue;
            const int code = key & 0xFF;
            std::optional<int> pick;
            if (code == scan::F1) {
                kel_credits();
                redraw = true;
            } else if (code == scan::F2) {
                kel_help();
                redraw = true;
            } else if (code == scan::Up || code == scan::Down) {
                pick = menu_step(cursel, count, code == scan::Up);
            } else if (code == scan::Home || code == scan::End) {
                pick = code == scan::Home ? 0 : count - 1;
            } else if (code == scan::Click) {
                if (auto entry = entry_at(mouse_position(), count, article_span)) {
                    list_article(cursel, article_title(section, cursel));
                    cursel = static_cast<std::int16_t>(*entry);
                    highlight_article(cursel, article_title(section, cursel));
                    get_article(section + 1, cursel + 1);
                    redraw = true;
                }
            }
            if (pick) {
                list_article(cursel, article_title(section, cursel));
                cursel = static_cast<std::int16_t>(*pick);
            }
        }
    }
}

}  // namespace kelprs
