// The menus' entries: where they lie and how each is drawn, listed, highlighted and left.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "console/console.hpp"
#include "src/menus/menus.hpp"
#include "src/screen/screen.hpp"
#include "src/screen/screen_text.hpp"

namespace kelprs {
namespace {

// The screen row of an entry: the work area starts on row kWorkTop.
constexpr int entry_row(int entry) {
    return kWorkTop - 1 + kFirstEntryRow + entry;
}

void write_spaces(int n) {
    for (int i = 0; i < n; ++i) putch(' ');
}

std::string composed_section(std::string_view name) {
    return "     |F" + std::string(name);
}

}  // namespace

ScreenSpan section_entry_span(int entry, std::string_view name) {
    const int width = std::max(kSectionBar, 5 + static_cast<int>(name.size()));
    return {entry_row(entry), kSectionColumn, std::min(kSectionColumn + width - 1, kScreenCols)};
}

ScreenSpan article_entry_span(int entry, std::string_view title) {
    const int width = std::max(kArticleClickWidth, static_cast<int>(title.size()));
    return {entry_row(entry), kArticleColumn, std::min(kArticleColumn + width - 1, kScreenCols)};
}

void menu_backdrop(std::string_view title, const std::array<std::uint8_t, 4000>& picture) {
    kel_title(title);
    window(1, kWorkTop, kScreenCols, kScreenRows);
    clrscr();
    paint_picture(picture);
}

// "     |F<name>" through the colour-code printer.
void list_section(int entry, std::string_view name) {
    gotoxy(kSectionColumn, entry + kFirstEntryRow);
    prtpmt(composed_section(name));
}

void highlight_section(int entry, std::string_view name) {
    textbackground(9);
    textcolor(15);
    gotoxy(kSectionColumn, entry + kFirstEntryRow);
    const std::string text = "     " + std::string(name);
    cputs(text);  // plain text: pipe codes are shown as they stand
    write_spaces(kSectionBar - static_cast<int>(text.size()));
    textcolor(15);
    textbackground(0);
}

// The un-highlight covers the bar again; its spaces count the two code characters.
void unhighlight_section(int entry, std::string_view name) {
    list_section(entry, name);
    write_spaces(kSectionBar + 2 - static_cast<int>(composed_section(name).size()));
}

// "|F<title>" through the colour-code printer.
void list_article(int entry, std::string_view title) {
    gotoxy(kArticleColumn, entry + kFirstEntryRow);
    prtpmt("|F" + std::string(title));
}

void highlight_article(int entry, std::string_view title) {
    textbackground(9);
    textcolor(15);
    gotoxy(kArticleColumn, entry + kFirstEntryRow);
    cputs(title);  // plain text: pipe codes are shown as they stand
    textcolor(15);
    textbackground(0);
}

namespace {
constexpr PlacedText kNoArticles = {30, 4, "|CNo articles, press any key..."};
}  // namespace

void no_articles_notice() {
    gotoxy(kNoArticles.x, kNoArticles.y);
    prtpmt(kNoArticles.text);
}

ScreenSpan no_articles_span() {
    return {kWorkTop - 1 + kNoArticles.y, kNoArticles.x,
            kNoArticles.x + marked_up_width(kNoArticles.text) - 1};
}

}  // namespace kelprs
