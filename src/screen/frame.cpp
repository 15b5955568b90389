// The screen frame: header bar (rows 1-2), title rule (row 3), boxes and the background picture.
#include <cstddef>
#include <span>

#include "console/console.hpp"
#include "src/screen/imagedata.hpp"
#include "src/screen/layout.hpp"
#include "src/screen/screen.hpp"
#include "src/screen/screen_text.hpp"

namespace kelprs {

std::array<std::uint8_t, 4000> picdata = IMAGEDATA;

namespace {

constexpr int kHorizontal = 196, kVertical = 179;
constexpr int kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;
constexpr int kLightGrey = 7, kLightBlue = 9, kWhite = 15, kBlack = 0;

constexpr int kPictureRowBytes = 160;
constexpr int kPictureRowsShown = 22;
constexpr int kPictureTopRow = kWorkTop;  // picture row 1 lands on the work area's first row

// One box character at a window position.
void put_at(int x, int y, int c) {
    gotoxy(x, y);
    putch(c);
}

}  // namespace

void kel_header() {
    kel_header(shown_identity());
}

void kel_header(const Identity& id) {
    window(1, 1, 80, 2);
    textbackground(kBlack);
    clrscr();
    // The texts on row 1 start in white; their own colour codes take it from there.
    for (const PlacedText& t :
         {PlacedText{kTitleColumn, 1, id.title}, PlacedText{kSubtitleColumn, 1, id.subtitle}}) {
        textcolor(kWhite);
        gotoxy(t.x, t.y);
        prtpmt(t.text);
    }
    write_texts(kHeaderKeyTexts);
}

void kel_title(std::string_view msg) {
    window(1, 3, 80, 3);
    textcolor(kLightBlue);
    textbackground(kBlack);
    putch(kHorizontal);
    textcolor(kWhite);
    prtpmt(msg);
    // The rule fills the row up to column 80; writing the 80th cell wraps the cursor home.
    textcolor(kLightBlue);
    for (int n = 79 - printed_width(msg); n > 0; --n) putch(kHorizontal);
    textcolor(kLightGrey);
}

void box(int x1, int y1, int x2, int y2) {
    textcolor(kLightBlue);
    put_at(x1, y1, kTopLeft);
    put_at(x2, y1, kTopRight);
    put_at(x1, y2, kBottomLeft);
    put_at(x2, y2, kBottomRight);
    for (int x = x1 + 1; x < x2; ++x) put_at(x, y1, kHorizontal);
    for (int x = x1 + 1; x < x2; ++x) put_at(x, y2, kHorizontal);
    for (int y = y1 + 1; y < y2; ++y) put_at(x1, y, kVertical);
    for (int y = y1 + 1; y < y2; ++y) put_at(x2, y, kVertical);
    textcolor(kLightGrey);
}

void display_ansi() {
    paint_picture(picdata);
}

void paint_picture(const std::array<std::uint8_t, 4000>& cells) {
    const std::span<const std::uint8_t> picture(cells);
    for (int r = 1; r <= kPictureRowsShown; ++r) {
        auto offset = static_cast<std::size_t>((r - 1) * kPictureRowBytes);
        cellblock_write(kPictureTopRow + r - 1, picture.subspan(offset, kPictureRowBytes));
    }
}

}  // namespace kelprs
