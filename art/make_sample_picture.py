#!/usr/bin/env python3
"""Draws the sample issue's own background picture and writes it as sample/art/cover.bin.

An issue may bring its own picture (KELPRS.BIN in the issue folder, named by `picture` in
issue.toml); this one shows off the format. It is 80x25 binary art like art/kelprs.bin, saved
the way drawing programs save it: the cells, an end-of-file byte, a comment block and a SAUCE
record naming the title, the artist and the size (binary text, 80 columns):

    python3 art/make_sample_picture.py     # writes sample/art/cover.bin

The reader writes its menus into the blank centre (columns 20-60 of picture rows 4-20), so
that stays spaces in white on black, as do rows 22-25.

Layout, by picture row:
  1-3    a night sky: stars over the magazine's name, the issue line and a wave rule
  4-20   left, a lighthouse on its rock sending beams from its blinking lamp; right, a
         crescent moon over a sailing boat; the sea along the bottom of both
  21     the signature line with the artist's credit
"""

import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from make_picture import (BLACK, BLUE, BROWN, CYAN, DGREY, FULL, LBLUE, LCYAN, LGREY,  # noqa: E402
                          LOWER, RED, UPPER, WHITE, YELLOW, LRED, BLANK, COLS, ROWS, Canvas, attr)

TITLE = "Lighthouse at Night"
ARTIST = "Pixelmoth"
GROUP = "The KEL Report"
DATE = "20261212"
COMMENTS = ["The sample issue's own background picture, drawn by",
            "art/make_sample_picture.py."]

STARS = [(1, 3), (2, 11), (1, 17), (3, 6), (2, 70), (1, 76), (3, 64), (1, 59), (3, 15), (2, 78)]


def sky(canvas):
    for n, (row, col) in enumerate(STARS):
        canvas.put(row, col, 0xFA if n % 3 else 0x0F, attr(YELLOW if n % 2 else WHITE))
    canvas.segments(1, 27, [("\u00b7 ", LBLUE), ("The ", LCYAN), ("K", YELLOW), ("EL ", WHITE),
                            ("Report", LCYAN), (" \u00b7 ", LBLUE), ("Sample", WHITE),
                            (" \u00b7", LBLUE)])
    canvas.segments(2, 29, [("a ", CYAN), ("picture", WHITE), (" of the issue's ", CYAN),
                            ("own", YELLOW)])
    canvas.text(3, 22, "\u2248" * 37, attr(BLUE))


def lighthouse(canvas):
    """The tower in red and white bands on a grey rock, its lamp lit, beams to the left."""
    for row in range(7, 18):
        band = WHITE if (row // 2) % 2 else LRED
        canvas.text(row, 8, "\u2590\u2588\u2588\u258c", [attr(band)] * 4)
    canvas.text(5, 8, "\u2584\u2588\u2588\u2584", attr(DGREY))
    canvas.text(6, 8, "\u2590", attr(DGREY))
    canvas.text(6, 9, "\u2588\u2588", attr(YELLOW, blink=True))  # the lamp
    canvas.text(6, 11, "\u258c", attr(DGREY))
    for n, col in enumerate(range(2, 8)):
        canvas.put(5 if n % 2 else 6, col, 0xC4 if n % 2 == 0 else 0xFA, attr(YELLOW))
    for col in range(12, 18):
        canvas.put(6, col, 0xC4, attr(YELLOW if col < 15 else BROWN))
    canvas.text(18, 4, "\u2584\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2584", attr(LGREY))


def moon_and_boat(canvas):
    canvas.text(5, 70, "\u2584\u2588\u2580", attr(YELLOW))
    canvas.text(6, 69, "\u2588\u258c", attr(YELLOW))
    canvas.text(7, 70, "\u2580\u2588\u2584", attr(YELLOW))
    for row, width in ((11, 1), (12, 2), (13, 3), (14, 4), (15, 5)):
        canvas.text(row, 70, "\u2588" * width, attr(WHITE))
        canvas.put(row, 69, 0xB3, attr(BROWN))
    canvas.text(16, 66, "\u2580\u2588\u2588\u2588\u2588\u2588\u2588\u2588\u2580", attr(BROWN))


def sea(canvas):
    for row, glyphs, fg, bg in ((19, "\u2248~", LBLUE, BLUE), (20, "~\u2248", CYAN, BLUE)):
        for col in list(range(1, 20)) + list(range(61, COLS + 1)):
            canvas.text(row, col, glyphs[col % 2], attr(fg, bg))


def signature(canvas):
    credit = [("\u2500" * 6 + " ", DGREY), ("[ ", LBLUE), ("ansi by ", CYAN), (ARTIST, WHITE),
              (" for the sample issue", CYAN), (" ]", LBLUE), (" " + "\u2500" * 6, DGREY)]
    width = sum(len(text) for text, _ in credit)
    canvas.segments(21, 40 - width // 2, credit)


def check(canvas):
    for row in range(1, ROWS + 1):
        for col in range(1, COLS + 1):
            if (4 <= row <= 20 and 20 <= col <= 60) or row >= 22:
                assert canvas.get(row, col) == BLANK, f"row {row} column {col} must be blank"


def sauce_record(comment_lines):
    def text(s, n):
        data = s.encode("cp437")
        assert len(data) <= n, s
        return data.ljust(n, b" ")
    return (b"SAUCE00" + text(TITLE, 35) + text(ARTIST, 20) + text(GROUP, 20) + text(DATE, 8)
            + struct.pack("<IBBHHHHBB", 4000, 5, COLS // 2, 0, 0, 0, 0, comment_lines, 0)
            + b"\0" * 22)


def main():
    canvas = Canvas()
    sky(canvas)
    lighthouse(canvas)
    moon_and_boat(canvas)
    sea(canvas)
    signature(canvas)
    check(canvas)
    cells = bytes(b for row in canvas.cells for cell in row for b in cell)
    assert len(cells) == 4000
    comments = b"COMNT" + b"".join(line.encode("cp437").ljust(64, b" ") for line in COMMENTS)
    record = sauce_record(len(COMMENTS))
    assert len(record) == 128
    root = Path(__file__).resolve().parent.parent
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "sample" / "art" / "cover.bin"
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_bytes(cells + b"\x1a" + comments + record)


if __name__ == "__main__":
    main()
