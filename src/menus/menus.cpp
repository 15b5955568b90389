// The section menu and the article menu: lists over the background picture with a moving
// highlight bar.
#include "src/menus/menus.hpp"

#include <algorithm>
#include <string>

#include "console/console.hpp"
#include "src/issue/issue.hpp"
#include "src/kelprs.hpp"
#include "src/screen/screen.hpp"
#include "src/viewer/viewer.hpp"

namespace kelprs {
namespace {

constexpr int kSectionColumn = 25;
constexpr int kArticleColumn = 26;
constexpr int kFirstEntryRow = 4;  // window row of the first entry (screen row 7)
constexpr int kSectionBar = 31;    // columns the section highlight covers

std::string section_name(int entry) {
    return std::string(field_text(tablerecord[static_cast<std::size_t>(entry)].secname));
}

void write_spaces(int n) {
    for (int i = 0; i < n; ++i) putch(' ');
}

// "     |F<name>" through the colour-code printer: the listing and the un-highlight.
void write_section_entry(int entry) {
    gotoxy(kSectionColumn, entry + kFirstEntryRow);
    prtpmt("     |F" + section_name(entry));
}

void highlight_section(int entry) {
    textbackground(9);
    textcolor(15);
    gotoxy(kSectionColumn, entry + kFirstEntryRow);
    std::string text = "     " + section_name(entry);
    cputs(text);  // plain text: pipe codes are shown as they stand
    write_spaces(kSectionBar - static_cast<int>(text.size()));
    textcolor(15);
    textbackground(0);
}

// The un-highlight covers the bar again; its spaces count the two code characters.
void unhighlight_section(int entry) {
    std::string composed = "     |F" + section_name(entry);
    write_section_entry(entry);
    write_spaces(kSectionBar + 2 - static_cast<int>(composed.size()));
}

void run_picture_show(Auxiliary show) {
    run_auxiliary(show);
    if (fonton == 1) run_auxiliary(Auxiliary::fst);
    _setcursortype(0);
    kel_header();
}

// Title rule, work area, picture and listing. Returns how many sections are listed.
int redraw_sections() {
    kel_title("Section Selection");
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
    for (int i = 0; i < count; ++i) write_section_entry(i);
    return count;
}

std::string article_title(int section, int entry) {
    return std::string(field_text(
        tablerecord[static_cast<std::size_t>(section)].title[static_cast<std::size_t>(entry)]));
}

}  // namespace

void kel_articles() {
    int count = redraw_sections();
    for (;;) {
        if (count > 0) highlight_section(cursel);
        int key = getch();
        if (key == 27) return;
        if (key == 13) {
            if (count == 0) continue;
            choose_article(cursel);
            count = redraw_sections();
            continue;
        }
        if (key != 0) continue;
        switch (getch()) {
            case 59:
                kel_credits();
                count = redraw_sections();
                break;
            case 60:
                kel_help();
                count = redraw_sections();
                break;
            case 61:
                run_picture_show(Auxiliary::gal01);
                count = redraw_sections();
                break;
            case 62:
                run_picture_show(Auxiliary::gal02);
                count = redraw_sections();
                break;
            case 63:
                run_picture_show(Auxiliary::gal03);
                count = redraw_sections();
                break;
            case 72:
                if (count == 0) break;
                unhighlight_section(cursel);
                cursel = static_cast<std::int16_t>(cursel == 0 ? count - 1 : cursel - 1);
                break;
            case 80:
                if (count == 0) break;
                unhighlight_section(cursel);
                cursel = static_cast<std::int16_t>(cursel == count - 1 ? 0 : cursel + 1);
                break;
            default:
                break;
        }
    }
}

void choose_article(int section) {
    if (section < 0 || section >= kMaxSections) return;
    const SectionRecord& record = tablerecord[static_cast<std::size_t>(section)];
    cursel = 0;
    for (;;) {
        kel_header();
        kel_title("Article Selection");
        window(1, 4, 80, 25);
        clrscr();
        display_ansi();
        int count = article_count(record);
        if (count == 0) {
            gotoxy(30, 4);
            prtpmt("|CNo articles, press any key...");
            getch();
            return;
        }
        for (int i = 0; i < count; ++i) {
            gotoxy(kArticleColumn, i + kFirstEntryRow);
            prtpmt("|F" + article_title(section, i));
        }
        bool redraw = false;
        while (!redraw) {
            textbackground(9);
            textcolor(15);
            gotoxy(kArticleColumn, cursel + kFirstEntryRow);
            cputs(article_title(section, cursel));
            textcolor(15);
            textbackground(0);
            int key = getch();
            if (key == 27) return;
            if (key == 13) {
                get_article(section + 1, cursel + 1);
                redraw = true;
                continue;
            }
            if (key != 0) continue;
            int code = getch();
            if (code == 59) {
                kel_credits();
                redraw = true;
            } else if (code == 60) {
                kel_help();
                redraw = true;
            } else if (code == 72 || code == 80) {
                gotoxy(kArticleColumn, cursel + kFirstEntryRow);
                prtpmt("|F" + article_title(section, cursel));
                if (code == 72)
                    cursel = static_cast<std::int16_t>(cursel == 0 ? count - 1 : cursel - 1);
                else
                    cursel = static_cast<std::int16_t>(cursel == count - 1 ? 0 : cursel + 1);
            }
        }
    }
}

}  // namespace kelprs
