#!/usr/bin/env python3
"""Makes the pictures of the issue's three picture shows: 320x200 screens with a palette of at
most 256 colours, each colour held to the 6 bits per channel of a VGA colour register.

    gal01: the magazine's title screen
    gal02: a plasma and a chequered plane under a copper sky
    gal03: the Mandelbrot set and a fractal landscape

    make_pictures.py [OUT_DIR]      (default: the folder of this script)

Only Python's standard library is used; the same run always makes the same files.
"""
import math
import os
import random
import struct
import sys
import zlib

W, H = 320, 200
HERE = os.path.dirname(os.path.abspath(__file__))
FONT = os.path.join(HERE, "..", "font", "kelprs.psf")


# --- Output ---------------------------------------------------------------------------------

def vga(c):
    """A colour as a VGA colour register holds it: 6 bits per channel, widened to 8 again."""
    return tuple((round(v * 63 / 255) * 255 + 31) // 63 for v in c)


def median_cut(colours, size):
    """At most `size` colours standing for `colours` (a dict colour -> pixel count)."""
    boxes = [list(colours.items())]
    while len(boxes) < size:
        best, best_range, axis = None, 0, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for a in range(3):
                values = [c[a] for c, _ in box]
                if max(values) - min(values) > best_range:
                    best, best_range, axis = i, max(values) - min(values), a
        if best is None:
            break
        box = sorted(boxes.pop(best), key=lambda e: e[0][axis])
        total, half, cut = sum(n for _, n in box), 0, 1
        for cut, (_, n) in enumerate(box, 1):
            half += n
            if half * 2 >= total:
                break
        cut = min(max(cut, 1), len(box) - 1)
        boxes += [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(n for _, n in box)
        palette.append(tuple(sum(c[a] * n for c, n in box) // total for a in range(3)))
    return palette


def quantize(pixels):
    """Palette (VGA colours) and indices for a list of RGB pixels."""
    counts = {}
    for p in pixels:
        p = vga(p)
        counts[p] = counts.get(p, 0) + 1
    if len(counts) <= 256:
        palette = sorted(counts)
    else:
        palette = sorted(set(vga(c) for c in median_cut(counts, 256)))
    index = {c: i for i, c in enumerate(palette)}
    nearest = {}

    def find(c):
        if c in index:
            return index[c]
        if c not in nearest:
            nearest[c] = min(range(len(palette)), key=lambda i: sum(
                (a - b) ** 2 for a, b in zip(palette[i], c)))
        return nearest[c]

    return palette, bytes(find(vga(p)) for p in pixels)


def write_png(path, pixels):
    """Writes RGB pixels (row by row) as an 8-bit palette PNG."""
    palette, indices = quantize(pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + indices[y * W:(y + 1) * W] for y in range(H))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)
    print(f"{path}: {len(palette)} colours")


# --- Drawing helpers ------------------------------------------------------------------------

def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(int(x + (y - x) * t) for x, y in zip(a, b))


def ramp(stops, t):
    """A colour along a gradient of (position, colour) stops."""
    t = min(max(t, 0.0), 1.0)
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 0)
    return stops[-1][1]


def load_font():
    """The special font's 8x16 glyphs, by code page 437 byte."""
    with open(FONT, "rb") as f:
        data = f.read()
    header_size, count, size = struct.unpack_from("<I4xII", data, 8)
    return [data[header_size + i * size:header_size + (i + 1) * size] for i in range(count)]


def draw_text(img, font, text, x, y, sx, sy, colour_at, shadow=None):
    """Text in the special font, each font pixel sx by sy screen pixels; colour_at(u, v) gives
    the colour at a point of the text box (0-1 across and down)."""
    rows = [r for r in range(16) if any(font[ord(ch)][r] for ch in text)]
    top, bottom = rows[0], rows[-1] + 1
    width, height = len(text) * 8 * sx, (bottom - top) * sy
    for layer in ((shadow,) if shadow else ()) + (None,):
        dx, dy = (sx, sy) if layer else (0, 0)
        for n, ch in enumerate(text):
            glyph = font[ord(ch)]
            for r in range(top, bottom):
                for b in range(8):
                    if not glyph[r] & (0x80 >> b):
                        continue
                    for yy in range(sy):
                        for xx in range(sx):
                            px = x + (n * 8 + b) * sx + xx + dx
                            py = y + (r - top) * sy + yy + dy
                            if 0 <= px < W and 0 <= py < H:
                                u = ((n * 8 + b) * sx + xx) / width
                                v = ((r - top) * sy + yy) / height
                                img[py * W + px] = layer or colour_at(u, v)
    return width, height


# --- gal01: the title screen ----------------------------------------------------------------

def title_screen(font):
    rnd = random.Random(1993)
    img = [(0, 0, 0)] * (W * H)
    # A night sky with stars, and copper bars behind the title.
    for _ in range(220):
        x, y = rnd.randrange(W), rnd.randrange(H)
        img[y * W + x] = mix((40, 40, 80), (255, 255, 255), rnd.random())
    copper = [(0.0, (0, 0, 0)), (0.3, (20, 0, 90)), (0.5, (200, 60, 220)),
              (0.7, (20, 0, 90)), (1.0, (0, 0, 0))]
    for centre, hue in ((44, 0), (104, 1), (164, 2)):
        for dy in range(-9, 10):
            y = centre + dy
            tint = ramp(copper, (dy + 9) / 18)
            if hue == 1:
                tint = (tint[2], tint[1] // 2, tint[0] // 3)
            elif hue == 2:
                tint = (tint[1], tint[2], tint[0])
            for x in range(W):
                img[y * W + x] = tint
    chrome = [(0.0, (90, 120, 255)), (0.42, (240, 250, 255)), (0.5, (60, 40, 30)),
              (0.65, (200, 120, 40)), (1.0, (255, 230, 120))]
    w = 3 * 8 * 11
    draw_text(img, font, "KEL", (W - w) // 2, 22, 11, 9, lambda u, v: ramp(chrome, v),
              shadow=(10, 0, 30))
    caption = "THE KEL REPORT"
    draw_text(img, font, caption, (W - len(caption) * 16) // 2, 128, 2, 2,
              lambda u, v: ramp([(0, (255, 255, 120)), (1, (255, 120, 0))], v),
              shadow=(60, 0, 0))
    line = "DISK MAGAZINE  *  PRESS A KEY"
    draw_text(img, font, line, (W - len(line) * 8) // 2, 176, 1, 1,
              lambda u, v: ramp([(0, (90, 200, 255)), (1, (255, 90, 200))], u))
    return img


# --- gal02: plasma and the chequered plane --------------------------------------------------

def plasma():
    stops = [(0.0, (0, 0, 40)), (0.2, (120, 0, 160)), (0.4, (255, 40, 60)),
             (0.6, (255, 200, 0)), (0.8, (0, 200, 120)), (1.0, (0, 0, 40))]
    palette = [ramp(stops, i / 255) for i in range(256)]
    img = []
    for y in range(H):
        for x in range(W):
            v = (math.sin(x / 23.0) + math.sin(y / 13.0) + math.sin((x + y) / 31.0) +
                 math.sin(math.hypot(x - 160, y - 100) / 17.0))
            img.append(palette[int((v + 4) * 32) & 255])
    return img


def chequered_plane(font):
    img = []
    horizon = 92
    sky = [(0.0, (0, 0, 30)), (0.6, (80, 0, 120)), (0.9, (255, 80, 60)), (1.0, (255, 200, 80))]
    for y in range(H):
        for x in range(W):
            if y < horizon:
                c = ramp(sky, y / horizon)
                d = math.hypot(x - 160, (y - 70) * 1.2)
                if d < 34 and (y < 60 or (y // 3) % 2 == 0):
                    c = ramp([(0, (255, 255, 120)), (1, (255, 60, 100))], (y - 36) / 56)
            else:
                z = 3200.0 / (y - horizon + 0.5)
                u = (x - 160) * z / 160
                check = (int(math.floor(u / 40)) + int(math.floor(z / 40))) % 2
                base = (0, 220, 255) if check else (60, 0, 110)
                c = mix(base, (255, 80, 60), min(z / 2000, 1.0) ** 0.5)
            img.append(c)
    draw_text(img, font, "VGA", 8, 6, 3, 2, lambda u, v: ramp(
        [(0, (255, 255, 255)), (1, (0, 200, 255))], v), shadow=(0, 0, 0))
    return img


# --- gal03: Mandelbrot set and fractal landscape --------------------------------------------

def mandelbrot():
    stops = [(0.0, (0, 0, 60)), (0.15, (0, 80, 200)), (0.35, (255, 255, 255)),
             (0.55, (255, 160, 0)), (0.8, (120, 0, 40)), (1.0, (0, 0, 60))]
    palette = [ramp(stops, i / 63) for i in range(64)]
    img = []
    limit = 96
    for y in range(H):
        ci = (y - H / 2) * 2.5 / H
        for x in range(W):
            cr = (x - W * 0.68) * 2.5 / H
            zr = zi = 0.0
            n = 0
            while n < limit and zr * zr + zi * zi < 4.0:
                zr, zi = zr * zr - zi * zi + cr, 2 * zr * zi + ci
                n += 1
            img.append((0, 0, 0) if n == limit else palette[(n * 3) % 64])
    return img


def height_map(size, rnd):
    """A tileable fractal height map by midpoint displacement (diamond-square)."""
    h = [[0.0] * size for _ in range(size)]
    step, spread = size, 1.0
    while step > 1:
        half = step // 2
        for y in range(0, size, step):
            for x in range(0, size, step):
                avg = (h[y][x] + h[y][(x + step) % size] + h[(y + step) % size][x] +
                       h[(y + step) % size][(x + step) % size]) / 4
                h[(y + half) % size][(x + half) % size] = avg + rnd.uniform(-spread, spread)
        for y in range(0, size, half):
            for x in range((y // half + 1) % 2 * half, size, step):
                avg = (h[(y - half) % size][x] + h[(y + half) % size][x] +
                       h[y][(x - half) % size] + h[y][(x + half) % size]) / 4
                h[y][x] = avg + rnd.uniform(-spread, spread)
        step, spread = half, spread * 0.55
    low = min(min(r) for r in h)
    high = max(max(r) for r in h)
    return [[(v - low) / (high - low) for v in r] for r in h]


def landscape():
    size = 256
    hm = height_map(size, random.Random(1991))
    horizon, focal, relief = 70, 170.0, 150.0
    sky = [(0.0, (20, 40, 120)), (0.75, (150, 170, 230)), (1.0, (250, 200, 160))]
    fog = (250, 200, 160)
    img = [ramp(sky, y / horizon) if y < horizon else fog for y in range(H) for _ in range(W)]
    water = 0.36
    cam_x, cam_y = 100.0, 30.0
    cam_h = max(hm[int(cam_y)][int(cam_x)], water) * relief + 30

    def colour(v, shade):
        if v <= water:
            base = (30, 90, 190)
        elif v < 0.39:
            base = (210, 200, 130)
        elif v < 0.62:
            base = mix((40, 150, 30), (70, 110, 30), (v - 0.39) / 0.23)
        elif v < 0.8:
            base = mix((120, 95, 70), (160, 150, 140), (v - 0.62) / 0.18)
        else:
            base = (245, 245, 255)
        return tuple(min(255, max(0, int(c * shade))) for c in base)

    for sx in range(W):
        angle = (sx - W / 2) / W * 1.0
        dx, dy = math.sin(angle), math.cos(angle)
        lowest = H
        z = 1.0
        while z < 260 and lowest > 0:
            fx, fy = cam_x + dx * z, cam_y + dy * z
            mx, my = int(fx) % size, int(fy) % size
            v = max(hm[my][mx], water)
            slope = hm[my][mx] - hm[(my - 2) % size][(mx - 2) % size]
            shade = 1.0 + slope * 5 if v > water else 1.0 - (sx + int(z)) % 7 * 0.02
            top = int(horizon + (cam_h - v * relief) * focal / (z * 1.0 + 4))
            if top < lowest:
                c = mix(colour(v, shade), fog, (z / 260) ** 1.3)
                for sy in range(max(top, 0), lowest):
                    img[sy * W + sx] = c
                lowest = max(top, 0)
            z += 0.4 + z * 0.012
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    font = load_font()
    write_png(os.path.join(out, "gal01", "01-title.png"), title_screen(font))
    write_png(os.path.join(out, "gal02", "01-plasma.png"), plasma())
    write_png(os.path.join(out, "gal02", "02-plane.png"), chequered_plane(font))
    write_png(os.path.join(out, "gal03", "01-mandelbrot.png"), mandelbrot())
    write_png(os.path.join(out, "gal03", "02-landscape.png"), landscape())


if __name__ == "__main__":
    main()
