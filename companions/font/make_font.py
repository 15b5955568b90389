#!/usr/bin/env python3
"""Makes kelprs.psf, the issue's special console font.

The glyphs come from the VGA16 console fonts of Debian's console-setup-linux (see COPYING):
FullGreek-VGA16 first, Uni2-VGA16 for the few letters it lacks. They are arranged in code
page 437 order, 256 glyphs so that the console keeps its sixteen text colours.
What makes the font special: letters and digits lean forward (their top rows move one pixel to
the right), while box drawing, blocks and symbols stay upright so that frames still join.
With --upright nothing leans: the plain VGA face, from which the web edition draws the picture
of an issue's screen (art/vga16.psf).

    make_font.py [--upright] [OUT.psf]
"""
import gzip
import struct
import sys
import unicodedata

SOURCES = ["/usr/share/consolefonts/FullGreek-VGA16.psf.gz",
           "/usr/share/consolefonts/Uni2-VGA16.psf.gz"]
# Glyphs that the sources keep under a neighbouring code point.
STAND_INS = {0x25BA: 0x25B6, 0x25C4: 0x25C0}

# Code page 437 as Unicode; 0x00 and 0xFF are blanks.
CP437_LOW = "\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = [ord(c) for c in CP437_LOW] + list(range(0x20, 0x7F)) + [0x2302]
CP437 += [ord(bytes([b]).decode("cp437")) for b in range(0x80, 0xFF)] + [0x00A0]
assert len(CP437) == 256


def read_psf1(data):
    """Glyphs and Unicode table (code point -> glyph) of a PSF1 font with a table."""
    magic, mode, height = data[:2], data[2], data[3]
    if magic != b"\x36\x04" or not mode & 0x02:
        sys.exit("source is not a PSF1 font with a Unicode table")
    count = 512 if mode & 0x01 else 256
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    table, at = {}, 4 + count * height
    for glyph in range(count):
        in_sequence = False
        while True:
            (u,) = struct.unpack_from("<H", data, at)
            at += 2
            if u == 0xFFFF:
                break
            if u == 0xFFFE:
                in_sequence = True
            elif not in_sequence:
                table.setdefault(u, glyph)
    return height, glyphs, table


def lean(glyph, height):
    """Moves the upper rows one pixel to the right: an oblique face in an 8-pixel cell."""
    rows = bytearray(glyph)
    for r in range(height * 7 // 16):
        rows[r] >>= 1
    return bytes(rows)


def leans(cp):
    return unicodedata.category(chr(cp))[0] in "LN" and cp > 0x20


def main():
    args = sys.argv[1:]
    upright = "--upright" in args
    args = [a for a in args if a != "--upright"]
    out = args[0] if args else "kelprs.psf"
    fonts = [read_psf1(gzip.open(source).read()) for source in SOURCES]
    height = fonts[0][0]
    if any(f[0] != height for f in fonts):
        sys.exit("source fonts differ in height")

    bitmaps, unicode, taken = [], [], set()
    for slot, cp in enumerate(CP437):
        found = None
        for _, glyphs, table in fonts:
            for code in (cp, STAND_INS.get(cp)):
                if found is None and code in table:
                    found = (glyphs, table, table[code])
        if found is None:
            sys.exit(f"no source has a glyph for U+{cp:04X}")
        glyphs, table, index = found
        glyph = glyphs[index]
        bitmaps.append(lean(glyph, height) if leans(cp) and not upright else glyph)
        # The code point of the slot, then every other one the source draws with that glyph.
        names = [cp] + sorted(c for c, g in table.items() if g == index and c != cp)
        if slot == 0:
            names = []  # the blank of 0x00 stands for nothing
        names = [n for n in names if n not in taken]
        taken.update(names)
        unicode.append(names)

    header = struct.pack("<4sIIIIIII", b"\x72\xb5\x4a\x86", 0, 32, 1, 256, height, height, 8)
    table_bytes = b"".join("".join(map(chr, names)).encode() + b"\xff" for names in unicode)
    with open(out, "wb") as f:
        f.write(header + b"".join(bitmaps) + table_bytes)


if __name__ == "__main__":
    main()
