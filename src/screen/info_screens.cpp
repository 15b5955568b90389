// The info screens: credits (F1), help (F2) and the added keys (?), each a modal pause over the
// work area.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "src/screen/screen.hpp"
#include "src/screen/screen_text.hpp"

#ifndef KELPRS_COMPILER
#define KELPRS_COMPILER "unknown"
#endif

namespace kelprs {
namespace {

// The compiler's name fits between "Compiled Under " (from column 2) and the box's right edge
// (column 40).
constexpr std::size_t kBuildToolRoom = 23;

struct BuildToolText {
    std::array<char, kBuildToolRoom> text{};
    std::size_t size = 0;
};

// "GNU 12.2.0" becomes "GNU C++ 12.2.0"; whatever does not fit is cut off.
constexpr BuildToolText make_build_tool(std::string_view compiler) {
    BuildToolText out;
    auto append = [&out](std::string_view part) {
        for (char c : part)
            if (out.size < kBuildToolRoom && c != '|') out.text[out.size++] = c;
    };
    const auto space = compiler.find(' ');
    append(compiler.substr(0, space));
    append(" C++");
    if (space != std::string_view::npos) {
        append(" ");
        append(compiler.substr(space + 1));
    }
    return out;
}

constexpr BuildToolText kBuildTool = make_build_tool(KELPRS_COMPILER);

// Credits, left panel (window on screen columns 1-41, rows 5-15): the magazine's name (the
// issue's), then the reader's own lines.
constexpr int kMagazineX = 2, kMagazineY = 2, kLightCyan = 11, kWhite = 15;
constexpr std::string_view kAuthorLine = "|9Written by |BOrv";
constexpr PlacedText kCreditsLeft[] = {
    {2, 3, kSystemLine},
    {26, 10, kAuthorLine},
};
constexpr std::string_view kCompiledUnder = "|3Compiled Under |F";
constexpr int kCompiledX = 2, kCompiledY = 5;
static_assert(26 + marked_up_width(kAuthorLine) - 1 <= 39, "the author's line leaves the box");
static_assert(kCompiledX + marked_up_width(kCompiledUnder) + kBuildToolRoom - 1 <= 39);
static_assert(kMagazineX + kMagazineWidth - 1 <= 39, "the magazine's name leaves the box");

// Credits, right panel (text window on screen columns 43-79, rows 8-24): the issue's people.
// The writers' lines carry no codes: they print in the white that "|BWriters|F" leaves behind.
constexpr int kEditorRow = 1, kArtistsRow = 2, kWritersRow = 4, kFirstWriterRow = 6;
constexpr int kContributorsRow = 11, kFirstContributorRow = 13;
constexpr std::string_view kWritersHeading = "|BWriters|F";
constexpr std::string_view kContributorsHeading = "|BContributing Writers/Artists";
static_assert(marked_up_width(kEditorLabel) + kEditorWidth <= kCreditsLineWidth);
static_assert(marked_up_width(kArtistsLabel) + kArtistsWidth <= kCreditsLineWidth);
static_assert(marked_up_width(kContributorsHeading) <= kCreditsLineWidth);
static_assert(kFirstWriterRow + static_cast<int>(kMaxWriters) / 2 <= kContributorsRow);

// Two handles on one line, the second from column `second` (counted from 1).
std::string two_columns(const std::vector<std::string>& handles, std::size_t first, int second) {
    std::string line = handles[first];
    if (first + 1 < handles.size()) {
        line.resize(static_cast<std::size_t>(second - 1), ' ');
        line += handles[first + 1];
    }
    return line;
}

// The magazine's name and the people of the shown identity; a line whose people are missing is
// left out, heading and all.
void write_issue_credits_left(const Identity& id) {
    textcolor(kLightCyan);
    gotoxy(kMagazineX, kMagazineY);
    prtpmt(id.magazine);
}

void write_issue_credits_right(const Identity& id) {
    auto line = [](int row, std::string_view text) {
        gotoxy(1, row);
        prtpmt(text);
    };
    if (!id.editor.empty()) line(kEditorRow, std::string(kEditorLabel) + id.editor);
    if (!id.artists.empty()) {
        std::string artists(kArtistsLabel);
        for (std::size_t i = 0; i < id.artists.size(); ++i)
            artists += (i > 0 ? std::string(kArtistSeparator) : "") + id.artists[i];
        line(kArtistsRow, artists);
    }
    if (!id.writers.empty()) {
        line(kWritersRow, kWritersHeading);
        for (std::size_t i = 0; i < id.writers.size(); i += 2)
            line(kFirstWriterRow + static_cast<int>(i / 2),
                 two_columns(id.writers, i, kWriterSecondColumn));
    }
    if (!id.contributors.empty()) {
        line(kContributorsRow, kContributorsHeading);
        textcolor(kWhite);
        line(kFirstContributorRow, two_columns(id.contributors, 0, kContributorSecondColumn));
    }
}

// Help (text window on screen columns 21-60, rows 6-19).
constexpr PlacedText kHelpTexts[] = {
    {1, 1, "|BGlobal Commands"},
    {1, 3, "|FESC - Exit from current menu"},
    {1, 4, "|B[|FENTER|B]|F - Select"},
    {1, 6, "|BMessage viewing commands"},
    {1, 8, "|BUp & Down Arrows |9- |FScroll by line"},
    {1, 9, "|BPgUp & PgDn |9- |FScroll by page"},
    {1, 10, "|BP |9- |FOutput article to printer"},
};

// The keys this reader adds to the original's, in the help screen's style (text window on screen
// columns 21-60, rows 6-21): the letters for the function keys, the moves, the search, the
// mouse, the place where an issue was left.
constexpr PlacedText kAddedKeyTexts[] = {
    {1, 1, "|BKeys added for today's keyboards"},
    {1, 3, "|Bi |9- |FCredits, as F1"},
    {1, 4, "|Bh |9- |FHelp, as F2"},
    {1, 5, "|B1 2 3 |9- |FPicture shows, as F3 F4 F5"},
    {1, 6, "|Bq |9- |FBack, as ESC"},
    {1, 7, "|Bk & j |9- |FUp & Down"},
    {1, 8, "|Bb & Space |9- |FPgUp & PgDn"},
    {1, 9, "|BHome & End, g & G |9- |FFirst & last"},
    {1, 10, "|B/ |9- |FSearch the article, or the issue"},
    {1, 11, "|Bn & N |9- |FNext & previous hit"},
    {1, 12, "|BMouse |9- |FClick to open, wheel to move"},
    {1, 13, "|Br |9- |FBack where you left off"},
    {1, 14, "|B? |9- |FThis screen"},
    {1, 16, "|FF2 (or h) shows the original help."},
};

// Each text stays inside the box, whose right edge is screen column 57.
constexpr bool added_keys_fit() {
    for (const PlacedText& t : kAddedKeyTexts)
        if (21 + marked_up_width(t.text) - 1 > 56) return false;
    return true;
}
static_assert(added_keys_fit(), "a line of the added keys screen leaves the box");

// A panel's window, cleared.
void open_panel(const Rect& panel) {
    window(panel.left, panel.top, panel.right, panel.bottom);
    clrscr();
}

// One key closes the screen; the second code of an extended key goes with it.
void wait_one_key() {
    if (getch() == 0) getch();
}

}  // namespace

std::string_view build_tool() {
    return {kBuildTool.text.data(), kBuildTool.size};
}

void kel_credits() {
    draw_credits(shown_identity());
    wait_one_key();
}

void kel_help() {
    draw_help();
    wait_one_key();
}

void draw_credits(const Identity& id) {
    kel_title(kCreditsTitle);

    open_panel(kCreditsPanels[0]);
    box(1, 1, 40, 11);
    write_issue_credits_left(id);
    write_texts(kCreditsLeft);
    gotoxy(kCompiledX, kCompiledY);
    prtpmt(kCompiledUnder);
    prtpmt(build_tool());

    open_panel(kCreditsPanels[1]);
    box(1, 1, 38, 19);
    window(43, 8, 79, 24);
    write_issue_credits_right(id);
}

void draw_help() {
    kel_title(kHelpTitle);

    open_panel(kHelpPanels[0]);
    box(1, 1, 40, 15);
    window(21, 6, 60, 19);
    write_texts(kHelpTexts);
}

void kel_keys() {
    kel_title("|4Ostrel |FAdded Keys");

    window(18, 5, 59, 23);
    clrscr();
    box(1, 1, 40, 18);
    window(21, 6, 60, 22);
    write_texts(kAddedKeyTexts);

    wait_one_key();
}

}  // namespace kelprs
