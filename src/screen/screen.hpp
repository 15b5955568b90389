// Screen presentation: the pipe colour-code printer, the screen frame and the info screens.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/cell.hpp"
#include "src/issue/identity.hpp"

namespace kelprs {

// Writes a marked-up string at the cursor; "|0".."|9", "|A".."|F" set the foreground colour.
void prtpmt(std::string_view s);
// The number of characters prtpmt writes for s.
int printed_width(std::string_view s);

void kel_header();                     // header bar, screen rows 1-2, of the shown identity
void kel_header(const Identity& id);   // the same with the texts of `id`
void kel_title(std::string_view msg);  // title rule, screen row 3
void box(int x1, int y1, int x2, int y2);
void display_ansi();  // background picture into screen rows 4-25
// The same for any picture of 80x25 cells: its rows 1-22 into screen rows 4-25.
void paint_picture(const std::array<std::uint8_t, 4000>& cells);

// The background picture that display_ansi shows: the built-in IMAGEDATA unless the issue brings
// its own (the run chooses it at start).
extern std::array<std::uint8_t, 4000> picdata;

// The issue's own identity (KELPRS.IDN) when it brings a valid one; the run reads it at start.
extern std::optional<Identity> issue_identity;
// The texts the header bar and the credits show: the issue's own, or the built-in ones.
const Identity& shown_identity();
// The magazine's name with the issue's number as the header shows it, without its colour codes
// ("The KEL Report #12").
std::string masthead(const Identity& id);

void kel_credits();
void kel_help();
void kel_keys();  // the keys this reader adds, on a screen of their own
// The info screens' panels: the windows each one clears and frames, in screen columns and rows.
inline constexpr Rect kCreditsPanels[] = {{1, 5, 41, 15}, {42, 7, 80, 25}};
inline constexpr Rect kHelpPanels[] = {{18, 5, 59, 20}};

// The info screens' titles on the rule, and the screens as drawn, before they wait for their key.
inline constexpr std::string_view kCreditsTitle = "|FOstrel Credits";
inline constexpr std::string_view kHelpTitle = "|4Ostrel |FHelp";
void draw_credits(const Identity& id);
void draw_help();

// The compiler that built the reader, as the credits name it (e.g. "GNU C++ 12.2.0").
std::string_view build_tool();

}  // namespace kelprs
