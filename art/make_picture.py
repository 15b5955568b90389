#!/usr/bin/env python3
"""Draws the reader's background picture and writes it as art/kelprs.bin.

The file is 80x25 cells of (code page 437 character, attribute) pairs, row after row: the
classic .bin art format, so any ANSI art editor opens it and ansilove renders it:

    python3 art/make_picture.py            # writes art/kelprs.bin next to this script
    ansilove -t bin -c 80 art/kelprs.bin -o /tmp/kelprs.png

Picture rows 1-22 show on screen rows 4-25. The menus write into the blank centre (columns
20-60 of picture rows 4-20), so it stays spaces in white on black, as do rows 22-25.

Layout, by picture row:
  1-3    banner: block letters "KEL" on the left and "#12" on the right, the magazine's name,
         the issue line and a double rule in the middle
  4-20   two mirrored side panels: a lattice roof with three blinking lamps, a floppy disk and
         a heart, a pillar towards the centre, a two-line caption and a shelf
  21     the signature line with the artist's credit
"""

import sys
from pathlib import Path

COLS, ROWS = 80, 25
BLANK = (0x20, 0x0F)  # a space, white on black

# The sixteen text colours.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LGREY = range(8)
DGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)

# Background colours that the picture may use (an attribute holds only 0-7 there).
BACKGROUNDS = {BLACK, BLUE, CYAN, RED, LGREY}

FULL, UPPER, LOWER = 0xDB, 0xDF, 0xDC  # full block, upper and lower half blocks

# Glyphs that change when a panel is mirrored left to right (half blocks, angle quotes).
MIRRORED_GLYPH = {0xDD: 0xDE, 0xDE: 0xDD, 0xAE: 0xAF, 0xAF: 0xAE}


def attr(fg, bg=BLACK, blink=False):
    assert bg in BACKGROUNDS, f"background {bg} is not one of the picture's"
    return fg | bg << 4 | (0x80 if blink else 0)


def cp437(text):
    return text.encode("cp437")


class Canvas:
    def __init__(self):
        self.cells = [[BLANK] * COLS for _ in range(ROWS)]

    def put(self, row, col, ch, a):
        """One cell; row and column count from 1."""
        self.cells[row - 1][col - 1] = (ch, a)

    def get(self, row, col):
        return self.cells[row - 1][col - 1]

    def text(self, row, col, s, colours):
        """A string; `colours` is one attribute or one attribute per character."""
        data = cp437(s)
        if isinstance(colours, int):
            colours = [colours] * len(data)
        assert len(colours) == len(data), s
        for i, (ch, a) in enumerate(zip(data, colours)):
            self.put(row, col + i, ch, a)

    def segments(self, row, col, parts):
        """Strings one after the other, each in its own foreground colour on black."""
        for text, fg in parts:
            self.text(row, col, text, attr(fg))
            col += len(text)
        return col

    def pixels(self, row, col, bitmap, palette):
        """Pixel art at twice the vertical resolution: each cell shows two pixels, one above the
        other, as a full, upper or lower half block. `bitmap` is a list of strings, two per cell
        row; each character is a key of `palette` (a colour), anything else is black."""
        assert len(bitmap) % 2 == 0
        for pair in range(len(bitmap) // 2):
            top, bottom = bitmap[2 * pair], bitmap[2 * pair + 1]
            assert len(top) == len(bottom), (top, bottom)
            for i, (t, b) in enumerate(zip(top, bottom)):
                self.put(row + pair, col + i, *half_block(palette.get(t, BLACK),
                                                           palette.get(b, BLACK)))


def half_block(top, bottom):
    """The cell that shows colour `top` above colour `bottom`."""
    if top == bottom:
        return (0x20, attr(WHITE)) if top == BLACK else (FULL, attr(top))
    if top == BLACK:
        return LOWER, attr(bottom)
    if bottom == BLACK:
        return UPPER, attr(top)
    if bottom in BACKGROUNDS:
        return UPPER, attr(top, bottom)
    if top in BACKGROUNDS:
        return LOWER, attr(bottom, top)
    raise ValueError(f"colours {top} over {bottom} need a bright background")


# ---------------------------------------------------------------------------------------------
# Banner, picture rows 1-3

# Block letters five pixels high; the rows shade from white over grey and cyan to light blue.
LETTERS = {
    "K": ["##..##",
          "##.##.",
          "####..",
          "##.##.",
          "##..##"],
    "E": ["######",
          "##....",
          "#####.",
          "##....",
          "######"],
    "L": ["##....",
          "##....",
          "##....",
          "##....",
          "######"],
    "#": [".#..#.",
          "######",
          ".#..#.",
          "######",
          ".#..#."],
    "1": [".##.",
          "###.",
          ".##.",
          ".##.",
          "####"],
    "2": ["#####.",
          "....##",
          ".####.",
          "##....",
          "######"],
}
LETTER_SHADES = [WHITE, LGREY, LCYAN, CYAN, LBLUE]


def banner_word(canvas, col, word):
    """Block letters from column `col`, one column apart; returns the column after the last."""
    palette = {str(i): colour for i, colour in enumerate(LETTER_SHADES)}
    for letter in word:
        glyph = LETTERS[letter]
        bitmap = ["".join(str(y) if p == "#" else "." for p in line) for y, line in enumerate(glyph)]
        bitmap.append("." * len(glyph[0]))  # a blank pixel row under the letters
        canvas.pixels(1, col, bitmap, palette)
        col += len(glyph[0]) + 1
    return col - 1


def banner(canvas):
    banner_word(canvas, 2, "KEL")
    banner_word(canvas, 62, "#12")

    # Row 1, columns 28-52: the magazine's name between short rules.
    canvas.segments(1, 28, [("\u2500", GREEN), ("\u2500", LGREEN), ("\u25a0", YELLOW), (" ", WHITE),
                            ("K", YELLOW), (" E L V A R I O N", WHITE), (" ", WHITE),
                            ("\u25a0", YELLOW), ("\u2500", LGREEN), ("\u2500", GREEN)])

    # Row 2, columns 32-48: issue number and volume between light grey rules.
    canvas.segments(2, 24, [("\u2500" * 7 + " ", LGREY)])
    end = canvas.segments(2, 32, [("Issue ", CYAN), ("12", LCYAN), (" \u00b7 ", LBLUE),
                                  ("Vol. ", CYAN), ("1", LCYAN)])
    assert end == 49
    canvas.segments(2, 49, [(" " + "\u2500" * 7, LGREY)])

    # Row 3: a double rule under the middle.
    canvas.text(3, 24, "\u2550" * 33, attr(DGREY))


# ---------------------------------------------------------------------------------------------
# Side panels, picture rows 4-20. The left panel is drawn in columns 1-19 and mirrored onto the
# right one: left column c lands on column 80 - c, and column 80 repeats column 79.

LAMP_COLUMNS = (3, 8, 13)  # the blinking lamps in picture row 5


def lattice(canvas):
    """The lattice roof: line crossings on blue, shading from light blue to cyan along the
    diagonals, with its lowest row on black."""
    shades = [LBLUE, CYAN, LCYAN, CYAN]
    rows = ((4, 19, 0xC5, BLUE), (5, 15, 0xC5, BLUE), (6, 15, 0xC1, BLACK))
    for row, last, glyph, bg in rows:
        for col in range(1, last + 1):
            fg = shades[(col + row) % len(shades)] if bg == BLUE else BLUE
            canvas.put(row, col, glyph, attr(fg, bg))
    for col in LAMP_COLUMNS:
        canvas.put(5, col, 0xFE, attr(LRED, BLUE, blink=True))


FLOPPY = [  # g light grey body, d dark grey shutter, w white label
    "gggddddddgg.",
    "gggdd.dddggg",
    "gggdd.dddggg",
    "gggddddddggg",
    "gwwwwwwwwwwg",
    "gwwwwwwwwwwg",
    "gwwwwwwwwwwg",
    "gwwwwwwwwwwg",
    "gggggggggggg",
    "gggggggggggg",
]

HEART = [  # r red, l light red highlight
    ".rrrr...rrrr.",
    "rlllrr.rrrrrr",
    "rllrrrrrrrrrr",
    "rlrrrrrrrrrrr",
    ".rrrrrrrrrrr.",
    "..rrrrrrrrr..",
    "...rrrrrrr...",
    "....rrrrr....",
    ".....rrr.....",
    "......r......",
]


def objects(canvas):
    canvas.pixels(7, 2, FLOPPY, {"g": LGREY, "d": DGREY, "w": WHITE})
    canvas.pixels(13, 2, HEART, {"r": RED, "l": LRED})


def pillar(canvas):
    """A round pillar, lit from the middle of the screen."""
    for row in range(5, 21):
        canvas.text(row, 16, "\u2588\u2588\u2588", [attr(GREEN), attr(LGREEN), attr(YELLOW)])


def floor(canvas):
    """A wooden shelf under the captions, fading out towards the edge of the screen."""
    canvas.text(20, 1, "\u2591\u2592" + "\u2593" * 13, attr(BROWN))


def left_panel(canvas):
    lattice(canvas)
    objects(canvas)
    pillar(canvas)
    floor(canvas)


def mirror_panel(canvas):
    for row in range(4, 21):
        for col in range(1, 20):
            ch, a = canvas.get(row, col)
            canvas.put(row, 80 - col, MIRRORED_GLYPH.get(ch, ch), a)
        canvas.put(row, 80, *canvas.get(row, 79))


def markings(canvas):
    """Texts on the panels, written after the mirroring so that they read the right way."""
    for col in (3, 68):
        canvas.text(11, col, "HD", attr(BLACK, LGREY))  # on the disk's grey body


def captions(canvas):
    for row, left, right, fg in ((18, "WORDS", "BYTES", LMAGENTA), (19, "& ART", "& INK", MAGENTA)):
        canvas.text(row, 6, left, attr(fg))  # centred under the heart
        canvas.text(row, 70, right, attr(fg))


# ---------------------------------------------------------------------------------------------
# Signature, picture row 21, columns 19-61

ARTIST = "Pixelmoth"


def signature(canvas):
    credit = f"[ ansi by {ARTIST} ]"
    side = (43 - len(credit)) // 2
    col = canvas.segments(21, 19, [("\u00ab", YELLOW), ("\u2500" * 3, DGREY),
                                   ("\u2550" * (side - 6), LGREY), ("\u2500\u2500", DGREY)])
    col = canvas.segments(21, col, [("[ ", LBLUE), ("ansi by ", CYAN), (ARTIST, WHITE),
                                    (" ]", LBLUE)])
    rest = 61 - col + 1
    canvas.segments(21, col, [("\u2500\u2500", DGREY), ("\u2550" * (rest - 6), LGREY),
                              ("\u2500" * 3, DGREY), ("\u00bb", YELLOW)])


def check(canvas):
    """What the reader relies on, and the palette the picture promises."""
    for row in range(1, ROWS + 1):
        for col in range(1, COLS + 1):
            blank_centre = 4 <= row <= 20 and 20 <= col <= 60
            if blank_centre or row >= 22:
                assert canvas.get(row, col) == BLANK, f"row {row} column {col} must be blank"
    attrs = [a for line in canvas.cells for _, a in line]
    assert {a & 0x0F for a in attrs} == set(range(16)), "every foreground colour is used"
    assert {a >> 4 & 7 for a in attrs} == BACKGROUNDS
    blinking = [(r, c) for r in range(1, ROWS + 1) for c in range(1, COLS + 1)
                if canvas.get(r, c)[1] & 0x80]
    assert blinking == [(5, c) for c in LAMP_COLUMNS] + [(5, 80 - c) for c in reversed(LAMP_COLUMNS)]


def main():
    canvas = Canvas()
    banner(canvas)
    left_panel(canvas)
    mirror_panel(canvas)
    markings(canvas)
    captions(canvas)
    signature(canvas)
    check(canvas)
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("kelprs.bin")
    data = bytes(b for row in canvas.cells for cell in row for b in cell)
    assert len(data) == 4000
    out.write_bytes(data)


if __name__ == "__main__":
    main()
