// The section menu and the article menu.
#pragma once

namespace kelprs {

// Where the menus list their entries: entry k on window row kFirstEntryRow + k of the work
// area (screen rows 4-25), a section from column kSectionColumn with a highlight bar at least
// kSectionBar wide, an article title from column kArticleColumn.
inline constexpr int kSectionColumn = 25;
inline constexpr int kArticleColumn = 26;
inline constexpr int kFirstEntryRow = 4;  // window row of the first entry (screen row 7)
inline constexpr int kSectionBar = 31;    // columns the section highlight covers

void kel_articles();               // section menu; returns on Esc
void choose_article(int section);  // article menu of loaded section `section` (from 0)
}  // namespace kelprs
