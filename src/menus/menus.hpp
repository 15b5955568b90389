// The section menu and the article menu.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/screen/layout.hpp"

namespace kelprs {

// Where the menus list their entries: entry k on window row kFirstEntryRow + k of the work
// area (screen rows 4-25), a section from column kSectionColumn with a highlight bar at least
// kSectionBar wide, an article title from column kArticleColumn.
inline constexpr int kSectionColumn = 25;
inline constexpr int kArticleColumn = 26;
inline constexpr int kFirstEntryRow = 4;  // window row of the first entry (screen row 7)
inline constexpr int kSectionBar = 31;    // columns the section highlight covers
// The cells a click on an article takes at the least, so that a short title can be hit.
inline constexpr int kArticleClickWidth = 5;

// The menus' titles on the rule.
inline constexpr std::string_view kSectionTitle = "Section Selection";
inline constexpr std::string_view kArticleTitle = "Article Selection";

// The next entry up or down, wrapping around at both ends of a list of `count`.
std::int16_t menu_step(int entry, int count, bool up);
// The entry that the extended key `code` moves the highlight of a list of `count` to from
// `entry`: Up and Down one step (round the ends), Home and End the first and the last, and where
// the list pages, PgUp and PgDn `page` entries (stopping at the ends); nothing for other keys.
std::optional<int> list_pick(int code, int entry, int count, int page = 0);

void kel_articles();  // section menu; returns on Esc
// Set before kel_articles: the menu opens at once the article where the issue was left, as `r`
// does (the shelf's `r`).
extern bool resume_on_entry;
void choose_article(int section);  // article menu of loaded section `section` (from 0)

// The cells where entry `entry` (from 0) lies and a click opens it: a section's highlight bar,
// as long as its name needs; an article's title, kArticleClickWidth cells at the least.
ScreenSpan section_entry_span(int entry, std::string_view name);
ScreenSpan article_entry_span(int entry, std::string_view title);

// The title rule with `title`, and the work area as the menus begin it: cleared and covered by
// the background picture, whose rows 1-22 it shows; the window is the work area.
void menu_backdrop(std::string_view title, const std::array<std::uint8_t, 4000>& picture);

// The three drawings of an entry, in the work area's window: as listed, with the highlight bar
// on it, and as the bar leaves it when it moves on (a section's un-highlight covers the bar with
// black; an article's is its listing). Each takes the entry's name or title as the record holds
// it; the menu draws them and the web edition draws the same.
void list_section(int entry, std::string_view name);
void highlight_section(int entry, std::string_view name);
void unhighlight_section(int entry, std::string_view name);
void list_article(int entry, std::string_view title);
void highlight_article(int entry, std::string_view title);
// The notice of a section without articles, and where it stands.
void no_articles_notice();
ScreenSpan no_articles_span();

}  // namespace kelprs
