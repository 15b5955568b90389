#!/usr/bin/env python3
"""The web edition in a real browser.

kelissue web publishes the sample issue and a small fixture issue; headless Chromium (Debian's
package) opens the pages over its DevTools pipe with the network off. Each page's rows must be
the reader's own rows for the same screen (web_reader_rows runs the reader on the in-memory
console), sampled cells must have the reader's colours in a screenshot, clicks and keys must
navigate as in the reader, no request may leave the site, text from the issue must show as text,
and tidy must find nothing in the HTML.

Exit status 77 (skipped) only when Chromium is not installed.
"""
import argparse
import functools
import http.server
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

ARGS = None
SKIP = 77

# The sixteen colours of the PC text screen.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


# ---------------------------------------------------------------------------------------------
# Issue files written byte for byte, so that the fixtures can hold what no source folder can.

RECORD = 1213


def field(text, size):
    data = text if isinstance(text, bytes) else text.encode("cp437")
    return data[:size].ljust(size, b"\0")


def write_issue(folder, sections):
    """sections: [(name, [(title, author, [line bytes...]), ...]), ...]"""
    os.makedirs(folder, exist_ok=True)
    table, text = b"", b""
    for name, articles in sections:
        titles, authors, positions, counts = b"", b"", b"", b""
        for i in range(15):
            if i < len(articles):
                title, author, lines = articles[i]
                positions += struct.pack("<I", len(text))
                counts += struct.pack("<H", len(lines))
                for line in lines:
                    line = line if isinstance(line, bytes) else line.encode("cp437")
                    text += line[:79].ljust(80, b"\0")
            else:
                title, author = "", ""
                positions += b"\0" * 4
                counts += b"\0" * 2
            titles += field(title, 41)
            authors += field(author, 31)
        record = bytes([0, len(articles)]) + field(name, 41) + titles + authors + positions + counts
        assert len(record) == RECORD
        table += record
    with open(os.path.join(folder, "KELPRS.TBL"), "wb") as f:
        f.write(table)
    with open(os.path.join(folder, "KELPRS.DAT"), "wb") as f:
        f.write(text)


ESCAPE_LINES = [
    "<script>alert(1)</script>",
    '<img src="x" onerror="alert(2)">',
    "&amp; &lt; \"double\" 'single' |4pipe",
    b"\x01\x02 glyphs \x7f\xb0\xdb\xfe and a line feed\x0aafter it",
    "Une fa\u00e7ade \u00e0 \u00c7a-et-l\u00e0",
]
ESCAPE_TITLE = "<b>Bold</b> & \"Co\" 'x'"
ESCAPE_SECTION = "Tips & <Tricks> \"q\""


def fixture_sections():
    long_lines = ["Line %d of the long one" % n for n in range(1, 31)]
    return [
        (ESCAPE_SECTION, [(ESCAPE_TITLE, "A & B <c>", ESCAPE_LINES),
                          ("Thirty lines", "Counter", long_lines)]),
        ("Empty section", []),
    ]


# ---------------------------------------------------------------------------------------------
# Chromium over its DevTools pipe.

class Browser:
    def __init__(self, chromium, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = [
            "--headless", "--disable-gpu", "--remote-debugging-pipe",
            "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
            "--allow-file-access-from-files",
            # The network is off: every name fails and every proxied request goes nowhere.
            # The tests' own HTTP server on 127.0.0.1 is reached directly.
            "--proxy-server=127.0.0.1:9", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
            "--disable-background-networking", "--disable-component-update",
            "--window-size=1280,800", "about:blank",
        ]
        if os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")
        command = "exec \"$0\" \"$@\" 3<&%d 4>&%d" % (to_browser_r, from_browser_w)
        self.process = subprocess.Popen(
            ["sh", "-c", command, chromium] + flags, pass_fds=(to_browser_r, from_browser_w),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime"):
            self.call(domain + ".enable", session=True)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise TimeoutError("Chromium did not answer")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium ended")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply["result"]
            if "method" in reply:
                self.events.append(reply)

    def page(self, method, params=None):
        return self.call(method, params, session=True)

    def wait_event(self, name, accept=lambda event: True, timeout=20):
        names = (name,) if isinstance(name, str) else name
        deadline = time.monotonic() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event["method"] in names and accept(event):
                    return self.events.pop(i)
            self.events.append(self._read_message(deadline))

    def evaluate(self, expression):
        result = self.page("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("script failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def open(self, url):
        self.events.clear()
        self.page("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")
        self.evaluate("document.fonts.ready.then(() => true)")

    def after_navigation(self, action):
        """Runs action (which leads to another page) and waits for that page to load, or to
        come back from the browser's back/forward cache."""
        self.events.clear()
        action()
        self.wait_event(("Page.loadEventFired", "Page.frameNavigated"), lambda e:
                        e["method"] == "Page.loadEventFired" or
                        e["params"].get("type") == "BackForwardCacheRestore")
        self.evaluate("document.fonts.ready.then(() => true)")

    def press(self, key):
        codes = {"ArrowDown": 40, "ArrowUp": 38, "Enter": 13, "Escape": 27, "PageDown": 34,
                 "PageUp": 33, "F1": 112, "F2": 113, "Tab": 9}
        params = {"key": key, "code": key, "windowsVirtualKeyCode": codes.get(key, ord(key[0]))}
        if key == "Enter":
            params["text"] = "\r"
        elif len(key) == 1:
            params["text"] = key
        self.page("Input.dispatchKeyEvent", dict(params, type="keyDown"))
        self.page("Input.dispatchKeyEvent", dict(params, type="keyUp"))

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.page("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def location(self):
        return self.evaluate("location.href")

    def top_line(self):
        """The article line at the top of the window, once the keys sent so far have been
        handled and the page drawn after them (the next animation frame)."""
        return self.evaluate(
            "new Promise(done => requestAnimationFrame(() => done(Math.round(window.scrollY /"
            " document.querySelector('main .r').getBoundingClientRect().height))))")

    # The screen's rows as the page shows them on a wide window: the rows in order, padded to
    # 80 columns, an info screen's pieces placed where its grid puts them.
    ROWS = """(() => {
      const pad = t => (t + " ".repeat(80)).slice(0, 80);
      const shown = Array.from(document.querySelectorAll(".s .r")).filter(r => r.getClientRects().length);
      const rows = [], grid = [];
      for (const r of shown) {
        if (!r.style.gridRowStart) { rows.push(r); continue; }
        const y = parseInt(r.style.gridRowStart) - 1, x = parseInt(r.style.gridColumnStart) - 1;
        while (grid.length <= y) grid.push(" ".repeat(80));
        const t = r.textContent.replace(/\\u00a0/g, " ");
        grid[y] = (grid[y].slice(0, x) + t + grid[y].slice(x + t.length)).slice(0, 80);
      }
      return [rows, grid];
    })()"""

    def rows(self):
        return self.evaluate(
            "(() => { const [rows, grid] = %s; const pad = t => (t.replace(/\\u00a0/g, ' ') + ' '.repeat(80)).slice(0, 80);"
            " return rows.map(r => pad(r.textContent)).concat(grid); })()" % self.ROWS)

    def cell_centre(self, row, column):
        """Page coordinates of the centre of a screen cell of a row laid out whole (from 1)."""
        return self.evaluate(
            "(() => { const r = %s[0][%d].getBoundingClientRect();"
            " const s = document.querySelector('.s').getBoundingClientRect();"
            " const w = s.width / 80;"
            " return [s.left + (%d - 0.5) * w, r.top + r.height / 2, w, r.height]; })()"
            % (self.ROWS, row - 1, column))

    def pixels(self, x, y, width, height):
        """RGB pixels of a part of the viewport, from a screenshot."""
        shot = self.page("Page.captureScreenshot",
                         {"format": "png", "clip": {"x": x, "y": y, "width": width,
                                                    "height": height, "scale": 1}})
        import base64
        return decode_png(base64.b64decode(shot["data"]))


def decode_png(data):
    """The pixels of a small 8-bit RGB or RGBA PNG as a list of rows of (r, g, b)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


# ---------------------------------------------------------------------------------------------

class Screens:
    """The reader's own screens of an issue, from the in-memory console."""

    def __init__(self, issue):
        self.issue = issue

    def __call__(self, *keys):
        out = subprocess.run([ARGS.reader_rows] + list(keys), cwd=self.issue, check=True,
                             capture_output=True, text=True, encoding="utf-8").stdout
        lines = out.split("\n")
        return {"rows": lines[0:25], "fg": lines[25:50], "bg": lines[50:75]}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    """A local HTTP server for a site, in a thread of its own."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def publish(issue, site):
    started = time.monotonic()
    run = subprocess.run([ARGS.kelissue, "web", issue, "-o", site], capture_output=True,
                         text=True)
    return run, time.monotonic() - started


class WebEdition(unittest.TestCase):
    browser = None

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kelprs-web-")
        cls.sample = os.path.join(cls.tmp, "sample")
        subprocess.run([ARGS.kelissue, "build", os.path.join(ARGS.source, "sample"), "-o",
                        cls.sample], check=True, capture_output=True)
        for show in ("gal01", "gal02", "gal03"):
            shutil.copytree(os.path.join(ARGS.source, "companions", "pictures", show),
                            os.path.join(cls.sample, show))
        cls.fixture = os.path.join(cls.tmp, "fixture")
        write_issue(cls.fixture, fixture_sections())
        # The fixture brings its own background picture, with a few blinking cells.
        with open(os.path.join(ARGS.source, "sample", "art", "cover.bin"), "rb") as f:
            picture = bytearray(f.read())
        for column in range(1, 4):
            picture[(4 * 80 + column) * 2 + 1] |= 0x80
        with open(os.path.join(cls.fixture, "KELPRS.BIN"), "wb") as f:
            f.write(picture)
        cls.sites = {}
        for name, issue in (("sample", cls.sample), ("fixture", cls.fixture)):
            site = os.path.join(cls.tmp, name + "-site")
            run, seconds = publish(issue, site)
            if run.returncode != 0:
                raise RuntimeError("kelissue web %s failed: %s" % (name, run.stderr))
            cls.sites[name] = site
        cls.browser = Browser(ARGS.chromium, os.path.join(cls.tmp, "profile"))
        cls.server = serve(cls.sites["sample"])

    @classmethod
    def tearDownClass(cls):
        if cls.browser:
            cls.browser.close()
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def url(self, site, page):
        return "file://" + os.path.join(self.sites[site], page)

    def named(self, site, page):
        """The page's name: positional names ("section-2-article-1.html") are kept as pages
        that send the browser on to the page named after the section and the title."""
        with open(os.path.join(self.sites[site], page), encoding="utf-8") as f:
            text = f.read()
        if 'http-equiv="refresh"' not in text:
            return page
        return text.split("url=", 1)[1].split('"', 1)[0]

    def open(self, site, page):
        self.browser.open(self.url(site, self.named(site, page)))

    def assertAt(self, site, page):
        here = self.browser.location().split("#")[0].split("?")[0]
        self.assertTrue(here.endswith("/" + self.named(site, page)), (here, page))

    def assertShows(self, screen, rows=25, what=""):
        # The header's key row ends in the web edition's own key, where the reader's is blank.
        shown = self.browser.rows()[:rows]
        if len(shown) > 1:
            self.assertEqual(shown[1][70:], "/ - Search", what)
            shown[1] = shown[1][:70] + screen["rows"][1][70:]
        self.assertEqual(shown, screen["rows"][:rows], what)

    # 1. the rows of the pages are the reader's rows -------------------------------------------

    def test_rows_are_the_readers_rows(self):
        for site, issue in (("sample", self.sample), ("fixture", self.fixture)):
            screens = Screens(issue)
            self.open(site, "index.html")
            self.assertShows(screens(), what=site + " index")
            self.open(site, "section-1.html")
            self.assertShows(screens("enter"), what=site + " section 1")
            self.open(site, "section-1-article-2.html")
            self.assertShows(screens("enter", "down", "enter"), what=site + " article 1.2")
            self.open(site, "credits.html")
            self.assertShows(screens("f1"), what=site + " credits")
            self.open(site, "help.html")
            self.assertShows(screens("f2"), what=site + " help")
        # The fixture's own background picture is the one shown.
        plain = os.path.join(self.tmp, "fixture-without-picture")
        shutil.copytree(self.fixture, plain)
        os.remove(os.path.join(plain, "KELPRS.BIN"))
        self.open("fixture", "index.html")
        self.assertNotEqual(self.browser.rows()[20:25], Screens(plain)()["rows"][20:25])
        # All 80 columns line up: every row, whatever its glyphs, is as wide as the others.
        for page in ("index.html", "credits.html", "section-1-article-1.html"):
            self.open("sample", page)
            widths = self.browser.evaluate(
                "Array.from(document.querySelectorAll('.s .r')).filter(r => !r.closest('[hidden]')"
                " && !r.style.gridRowStart && r.textContent.trimEnd().length == 80)"
                ".map(r => { const g = document.createRange();"
                " g.selectNodeContents(r); return g.getBoundingClientRect().width; })")
            self.assertLess(max(widths) - min(widths), 0.5, page)
        # The article lines go on under the first screen, one under another.
        screens = Screens(self.fixture)
        self.open("fixture", "section-1-article-2.html")
        rows = self.browser.rows()
        self.assertEqual(len(rows), 3 + 30)
        last = screens("enter", "down", "enter", *(["down"] * 8))
        self.assertEqual(rows[32], last["rows"][24])
        # A section without articles shows the reader's notice.
        self.open("fixture", "section-2.html")
        self.assertShows(screens("down", "enter"), what="no articles")
        self.assertIn("No articles, press any key...", self.browser.rows()[6])

    # 2. the colours in a screenshot ------------------------------------------------------------

    def sample_colour(self, row, column):
        x, y, w, h = self.browser.cell_centre(row, column)
        return self.browser.pixels(x - 0.5, y - 0.5, 1, 1)[0][0]

    def cell_has_colour(self, row, column, colour):
        x, y, w, h = self.browser.cell_centre(row, column)
        pixels = self.browser.pixels(x - w / 2 + 1, y - h / 2 + 1, w - 2, h - 2)
        return any(p == colour for line in pixels for p in line)

    def test_colours_are_the_palette(self):
        for site, issue in (("sample", self.sample), ("fixture", self.fixture)):
            with self.subTest(site=site):
                self.check_colours(site, issue)

    def check_colours(self, site, issue):
        screens = Screens(issue)
        menu = screens()
        self.open(site, "index.html")
        # The header's key names: yellow glyphs on black.
        self.assertEqual(menu["fg"][1][0], "E")
        self.assertTrue(self.cell_has_colour(2, 1, PALETTE[14]), "yellow F of F1")
        self.assertEqual(self.sample_colour(2, 3), PALETTE[0])
        # The highlight bar: blue behind the first section.
        self.assertEqual(menu["bg"][6][25], "1")
        self.assertEqual(self.sample_colour(7, 26), PALETTE[1])
        # Cells of the background picture: full blocks in their foreground colour, upper half
        # blocks in the foreground colour above and the background colour below.
        blocks, halves = [], []
        for r in range(3, 25):
            for c in range(80):
                if int(menu["bg"][r][c], 16) >= 8:
                    continue  # blinking
                glyph = menu["rows"][r][c]
                if glyph == "\u2588" and menu["fg"][r][c] != menu["fg"][r][c - 1]:
                    blocks.append((r + 1, c + 1, int(menu["fg"][r][c], 16)))
                elif glyph == "\u2580" and menu["fg"][r][c] != menu["bg"][r][c]:
                    halves.append((r + 1, c + 1, int(menu["fg"][r][c], 16),
                                   int(menu["bg"][r][c], 16)))
        self.assertGreaterEqual(len(blocks), 3)
        self.assertGreaterEqual(len(halves), 3)
        for row, column, fg in blocks[::len(blocks) // 3][:3]:
            self.assertEqual(self.sample_colour(row, column), PALETTE[fg], (row, column))
        for row, column, fg, bg in halves[::len(halves) // 3][:3]:
            x, y, w, h = self.browser.cell_centre(row, column)
            self.assertEqual(self.browser.pixels(x - 0.5, y - h / 4 - 0.5, 1, 1)[0][0],
                             PALETTE[fg], (row, column))
            self.assertEqual(self.browser.pixels(x - 0.5, y + h / 4 - 0.5, 1, 1)[0][0],
                             PALETTE[bg], (row, column))
        # Blinking cells blink, unless the reader asks for less motion.
        blinking = "Array.from(document.querySelectorAll('.s .k'))" \
                   ".map(e => getComputedStyle(e).animationName)"
        self.assertTrue(any(int(d, 16) >= 8 for line in menu["bg"] for d in line))
        names = self.browser.evaluate(blinking)
        self.assertTrue(names and all(n != "none" for n in names), names)
        self.browser.page("Emulation.setEmulatedMedia",
                          {"features": [{"name": "prefers-reduced-motion", "value": "reduce"}]})
        names = self.browser.evaluate(blinking)
        self.browser.page("Emulation.setEmulatedMedia", {"features": []})
        self.assertTrue(names and all(n == "none" for n in names), names)
        # The article's reading colours: white on blue.
        self.open(site, "section-1-article-2.html")
        self.assertEqual(self.sample_colour(25, 80), PALETTE[1])
        rows = self.browser.rows()
        letter = next((r, c) for r in range(3, 25) for c in range(80) if rows[r][c].isalpha())
        self.assertTrue(self.cell_has_colour(letter[0] + 1, letter[1] + 1, PALETTE[15]), letter)

    # 3. clicks and keys navigate as in the reader ----------------------------------------------

    def test_clicks_and_keys_navigate(self):
        b = self.browser
        screens = Screens(self.sample)
        self.open("sample", "index.html")
        x, y, _, _ = b.cell_centre(8, 30)  # the second section's entry
        b.after_navigation(lambda: b.click(x, y))
        self.assertAt("sample", "section-2.html")
        b.after_navigation(lambda: b.press("Escape"))
        self.assertAt("sample", "index.html")
        # Down moves the highlight as the reader does, Enter opens the highlighted section.
        b.press("ArrowDown")
        self.assertShows(screens("down"), what="index after Down")
        b.press("ArrowDown")
        b.press("ArrowDown")
        b.press("ArrowDown")
        self.assertShows(screens("down", "down", "down", "down"), what="index after 4 Downs")
        b.press("ArrowUp")
        self.assertShows(screens("down", "down", "down", "down", "up"), what="index, Up wraps")
        # The reader's added letters: k up, G last, g first, j down.
        for key in ("k", "G", "g", "j", "j", "k"):
            b.press(key)
        self.assertShows(screens("down", "down", "down", "down", "up", "k", "G", "g", "j", "j",
                                 "k"), what="index after added keys")
        b.press("G")
        self.assertShows(screens("G"), what="index after G")
        b.after_navigation(lambda: b.press("Enter"))
        self.assertAt("sample", "section-4.html")
        # Into an article and back: the article menu keeps it highlighted.
        b.press("ArrowDown")
        b.after_navigation(lambda: b.press("Enter"))
        self.assertAt("sample", "section-4-article-2.html")
        self.assertShows(screens("up", "enter", "down", "enter"), what="article 4.2")
        b.after_navigation(lambda: b.press("q"))
        self.assertAt("sample", "section-4.html")
        self.assertShows(screens("up", "enter", "down", "enter", "esc"),
                         what="article menu after Esc")
        # F1 and F2 lead to the info screens; any key goes back to where they were asked for.
        b.after_navigation(lambda: b.press("F2"))
        self.assertAt("sample", "help.html")
        b.after_navigation(lambda: b.press("x"))
        self.assertAt("sample", "section-4.html")
        b.after_navigation(lambda: b.press("Escape"))
        self.assertAt("sample", "index.html")
        b.after_navigation(lambda: b.press("2"))
        self.assertAt("sample", "show-2.html")
        # Help asked for in an article goes back to the article.
        self.open("sample", "section-2-article-1.html")
        b.after_navigation(lambda: b.press("h"))
        self.assertAt("sample", "help.html")
        b.after_navigation(lambda: b.press("Enter"))
        self.assertAt("sample", "section-2-article-1.html")
        # PgDn scrolls an article by a screen of lines.
        self.open("sample", "section-2-article-1.html")
        b.press("PageDown")
        self.assertEqual(b.top_line(), 22)
        b.press(" ")
        b.press("b")
        b.press("j")
        self.assertEqual(b.top_line(), 23)

    def test_clicks_and_keys_navigate_the_fixture(self):
        b = self.browser
        screens = Screens(self.fixture)
        self.open("fixture", "index.html")
        x, y, _, _ = b.cell_centre(8, 30)  # the second section: no articles
        b.after_navigation(lambda: b.click(x, y))
        self.assertAt("fixture", "section-2.html")
        self.assertShows(screens("down", "enter"), what="no articles")
        b.after_navigation(lambda: b.press("x"))  # any key, as in the reader
        self.assertAt("fixture", "index.html")
        # The section the visitor came from is highlighted again, and has the focus.
        self.assertIn("Empty section", b.evaluate("document.activeElement.textContent"))
        b.press("k")
        b.after_navigation(lambda: b.press("Enter"))
        self.assertAt("fixture", "section-1.html")
        b.press("ArrowDown")
        self.assertShows(screens("enter", "down"), what="article menu after Down")
        b.after_navigation(lambda: b.press("Enter"))
        self.assertAt("fixture", "section-1-article-2.html")
        b.after_navigation(lambda: b.press("Escape"))
        self.assertShows(screens("enter", "down", "enter", "esc"), what="back from article 2")
        x, y, _, _ = b.cell_centre(7, 27)  # the first article's title
        b.after_navigation(lambda: b.click(x, y))
        self.assertAt("fixture", "section-1-article-1.html")
        b.after_navigation(lambda: b.press("Escape"))
        b.after_navigation(lambda: b.press("Escape"))
        self.assertAt("fixture", "index.html")
        self.assertShows(screens(), what="index again")

    def test_page_names_survive_an_insertion(self):
        # An article put in before another: the other's page keeps its name (it is named after
        # its section and title); its old name by position sends the browser to the new one.
        sections = fixture_sections()
        name, articles = sections[0]
        sections[0] = (name, [("Put in first", "New", ["A new line"])] + articles)
        issue = os.path.join(self.tmp, "inserted-issue")
        write_issue(issue, sections)
        site = os.path.join(self.tmp, "inserted-site")
        run, _ = publish(issue, site)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.sites["inserted"] = site
        try:
            thirty = self.named("fixture", "section-1-article-2.html")
            self.assertEqual(self.named("inserted", "section-1-article-3.html"), thirty)
            self.assertNotEqual(self.named("inserted", "section-1-article-1.html"), thirty)
            self.assertEqual(self.named("inserted", "section-1-article-2.html"),
                             self.named("fixture", "section-1-article-1.html"))
        finally:
            del self.sites["inserted"]

    def test_pages_work_without_the_script(self):
        with open(os.path.join(self.sites["sample"],
                               self.named("sample", "section-1-article-1.html")),
                  encoding="utf-8") as f:
            text = f.read()
        self.assertIn('<a href="%s#entry-1" data-back>' % self.named("sample", "section-1.html"),
                      text)
        with open(os.path.join(self.sites["sample"], "index.html"), encoding="utf-8") as f:
            text = f.read()
        for page in ("section-1.html", "section-4.html", "credits.html", "help.html",
                     "show-1.html", "show-3.html"):
            self.assertIn('href="%s"' % self.named("sample", page), text)

    # 4. no request leaves the site --------------------------------------------------------------

    def test_no_request_leaves_the_site(self):
        b = self.browser
        for site, root in self.sites.items():
            pages = sorted(p for p in os.listdir(root) if p.endswith(".html") and
                           self.named(site, p) == p)
            for page in pages:
                b.open(self.url(site, page))
                requests = [e["params"]["request"]["url"] for e in b.events
                            if e["method"] == "Network.requestWillBeSent"]
                failed = [e for e in b.events if e["method"] == "Network.loadingFailed"]
                self.assertTrue(requests, page)
                for url in requests:
                    self.assertTrue(url.startswith("file://" + root + "/"), (page, url))
                self.assertEqual(failed, [], page)
                self.assertTrue(b.evaluate('document.fonts.check("16px \\"KEL Mono\\"")'), page)
                self.assertEqual(b.evaluate(
                    "Array.from(document.images).filter(i => !i.complete || !i.naturalWidth)"
                    ".length"), 0, page)
                # The 80 columns fit the window at 1280 and at 800 CSS pixels.
                for width in (1280, 800):
                    b.page("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 700, "deviceScaleFactor": 1,
                            "mobile": False})
                    fits = b.evaluate(
                        "document.documentElement.scrollWidth <="
                        " document.documentElement.clientWidth")
                    self.assertTrue(fits, "%s at %d" % (page, width))
                b.page("Emulation.clearDeviceMetricsOverride")
            shows = [p for p in pages if p.startswith("show-")]
            self.assertEqual(len(shows), 3 if site == "sample" else 0)

    # 5. text from the issue is text ---------------------------------------------------------------

    def test_issue_text_is_escaped(self):
        b = self.browser
        self.open("fixture", "section-1-article-1.html")
        rows = b.rows()
        self.assertEqual(rows[3], ESCAPE_LINES[0] + " " * (80 - len(ESCAPE_LINES[0])))
        self.assertTrue(rows[4].startswith(ESCAPE_LINES[1]))
        self.assertTrue(rows[5].startswith(ESCAPE_LINES[2]))
        self.assertIn(ESCAPE_TITLE, rows[2])
        # Bytes that are not printable glyphs (control codes, a line feed) show as the reader
        # shows them.
        self.assertShows(Screens(self.fixture)("enter", "enter"), what="escaping article")
        self.assertIn("\u263a\u263b glyphs \u2302\u2591\u2588\u25a0", rows[6])
        self.assertTrue(b.evaluate("document.title").endswith(ESCAPE_TITLE))
        # Only the site's own script is on the page, and nothing the issue holds ran.
        self.assertEqual(b.evaluate("Array.from(document.scripts).map(s => s.src)"),
                         [self.url("fixture", "kelprs.js")])
        self.assertEqual(b.evaluate("document.images.length"), 0)
        self.assertFalse([e for e in b.events if e["method"] == "Page.javascriptDialogOpening"])
        self.open("fixture", "index.html")
        self.assertIn(ESCAPE_SECTION, b.rows()[6])

    # 6. the pages as visitors meet them --------------------------------------------------------

    def http(self, page):
        return "http://127.0.0.1:%d/%s" % (self.server.server_address[1], page)

    def metrics(self, width, height, scale=1, mobile=False):
        self.browser.page("Emulation.setDeviceMetricsOverride",
                          {"width": width, "height": height, "deviceScaleFactor": scale,
                           "mobile": mobile})

    def article_font_sizes(self):
        """The font sizes (CSS px) of the article's lines that show text."""
        return self.browser.evaluate(
            "Array.from(document.querySelectorAll('main .t .r'))"
            ".filter(r => r.textContent.trim() && r.getClientRects().length)"
            ".map(r => parseFloat(getComputedStyle(r).fontSize))")

    LONGEST = "section-2-article-1.html"  # "Painting with Blocks", the longest article

    def test_phone_zoom_and_no_seams(self):
        b = self.browser
        try:
            self.metrics(390, 844, 3, True)
            for page in ("index.html", self.LONGEST, "section-3-article-4.html", "help.html",
                         "search.html"):
                self.open("sample", page)
                self.assertTrue(b.evaluate("document.documentElement.scrollWidth <="
                                           " document.documentElement.clientWidth"), page)
                small = b.evaluate(
                    "Array.from(document.querySelectorAll('body *')).filter(e =>"
                    " e.getClientRects().length && Array.from(e.childNodes).some(n =>"
                    " n.nodeType == 3 && n.data.trim()) && !e.closest('[aria-hidden=true]'))"
                    ".map(e => parseFloat(getComputedStyle(e).fontSize)).filter(s => s < 16)")
                self.assertEqual(small, [], page)
                # Links are large enough to touch.
                heights = b.evaluate(
                    "Array.from(document.querySelectorAll('.top a, .m li:not([hidden]) a,"
                    " .keys a')).filter(a => a.getClientRects().length)"
                    ".map(a => a.getBoundingClientRect().height)")
                self.assertTrue(heights and min(heights) >= 44, (page, heights))
            # Prose flows into paragraphs; a drawing keeps its lines and scrolls on its own.
            # Drawings away from the screen are laid out only when they come near it
            # (content-visibility), so each is shown first, as scrolling to it would.
            self.open("sample", self.LONGEST)
            self.assertTrue(b.evaluate(
                "Array.from(document.querySelectorAll('main .x')).some(x =>"
                " (x.style.contentVisibility = 'visible') &&"
                " x.scrollWidth > x.clientWidth && getComputedStyle(x).overflowX == 'auto')"))
            self.assertTrue(b.evaluate(
                "Array.from(document.querySelectorAll('main p.p')).some(p =>"
                " p.getClientRects().length && p.getBoundingClientRect().width <= 390)"))
            # Zoom 200 % on a 1280 window is a 640 CSS px window at twice the pixels: the text
            # is twice as large on the screen.
            self.metrics(1280, 800, 1)
            self.open("sample", self.LONGEST)
            at_100 = min(self.article_font_sizes())
            self.metrics(640, 400, 2)
            self.open("sample", self.LONGEST)
            at_200 = min(self.article_font_sizes())
            self.assertAlmostEqual(at_200 * 2, 2 * at_100, delta=0.5)
            self.assertGreaterEqual(at_200, 16)
            # No seams between rows: a column of blank cells of one background is of that colour
            # all the way down, at device scales that put row edges between pixels.
            for scale in (1.25, 1.75, 2.625):
                self.metrics(1280, 800, scale)
                self.open("sample", "section-3-article-2.html")
                x, top, w, h = b.cell_centre(5, 80)
                _, bottom, _, _ = b.cell_centre(24, 80)
                column = b.pixels(x - 1, top, 2, bottom - top)
                # A seam shows the black page through; the edges of rows may differ from the
                # colour by a step of rounding.
                off = [p for line in column for p in line
                       if max(abs(a - b) for a, b in zip(p, PALETTE[1])) > 3]
                self.assertEqual(off, [], scale)
        finally:
            b.page("Emulation.clearDeviceMetricsOverride")

    def test_headings_lists_and_hidden_drawings(self):
        b = self.browser
        root = self.sites["sample"]
        for page in sorted(p for p in os.listdir(root) if p.endswith(".html")):
            if self.named("sample", page) != page:
                continue
            self.open("sample", page)
            headings = b.evaluate("Array.from(document.querySelectorAll('h1'))"
                                  ".map(h => h.innerText.replace(/─/g, '').trim())")
            self.assertEqual(len(headings), 1, page)
            # Box, line and block characters reach assistive technology nowhere, and every
            # page has a description, share-preview tags and the icon.
            drawn = b.evaluate(
                "(() => { const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                " let n = 0; for (let t = w.nextNode(); t; t = w.nextNode())"
                " if (!t.parentElement.closest('[aria-hidden=true]') &&"
                " /[\u2500-\u259f]/.test(t.data)) n++; return n; })()")
            self.assertEqual(drawn, 0, page)
            for selector in ('meta[name=description]', 'meta[property="og:title"]',
                             'meta[property="og:description"]', 'meta[property="og:image"]',
                             'link[rel=icon]'):
                self.assertTrue(b.evaluate("!!document.querySelector('%s')" % selector),
                                (page, selector))
        self.open("sample", "index.html")
        self.assertEqual(b.evaluate("document.querySelector('h1').innerText.replace(/─/g,"
                                    " '').trim()"), "Section Selection")
        self.assertEqual(b.evaluate("document.querySelectorAll('ul li:not([hidden]) a').length"),
                         4)
        self.open("sample", "help.html")
        self.assertEqual(b.evaluate("document.querySelector('h1').innerText.replace(/─/g,"
                                    " '').trim()"), "Ostrel Help")
        with open(os.path.join(root, "share.png"), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_focus_and_the_browsers_keys(self):
        b = self.browser
        self.open("sample", "index.html")
        b.press("Tab")
        b.press("ArrowDown")
        focused = b.evaluate("(() => { const a = document.activeElement;"
                             " return [a.tagName, a.closest('li') && a.closest('li').dataset.e,"
                             " getComputedStyle(a).outlineStyle]; })()")
        self.assertEqual(focused[:2], ["A", "1"])
        self.assertNotEqual(focused[2], "none")
        # Keys of the browser's own are left to it on every kind of page.
        for page in ("index.html", "section-1.html", self.LONGEST, "credits.html", "help.html",
                     "show-1.html", "search.html"):
            self.open("sample", page)
            for key, ctrl in (("F3", False), ("F5", False), ("Tab", False), ("r", True),
                              ("f", True), ("Tab", True)):
                taken = b.evaluate(
                    "(() => { const e = new KeyboardEvent('keydown', {key: '%s', ctrlKey: %s,"
                    " bubbles: true, cancelable: true}); document.body.dispatchEvent(e);"
                    " return e.defaultPrevented; })()" % (key, "true" if ctrl else "false"))
                self.assertFalse(taken, (page, key, ctrl))
            self.assertAt("sample", page)

    def test_find_copy_and_the_text_file(self):
        b = self.browser
        self.open("sample", "index.html")
        self.assertTrue(b.evaluate("window.find('The KEL Report')"))
        page = self.named("sample", "section-1-article-1.html")
        self.open("sample", page)
        copied = b.evaluate(
            "(() => { const s = getSelection(); s.removeAllRanges();"
            " const r = document.createRange(); r.selectNodeContents(document.querySelector('main .t'));"
            " s.addRange(r); return s.toString(); })()")
        lines = [line for line in copied.split("\n") if line]
        self.assertGreater(len(lines), 10)
        self.assertEqual([l for l in lines if l != l.rstrip()], [])
        # The article as text: linked from its page, UTF-8, its lines as the page shows them.
        text_name = page[:-5] + ".txt"
        self.assertTrue(b.evaluate("!!document.querySelector('a[href=\"%s\"][download]')"
                                   % text_name))
        rows = [r.rstrip() for r in b.rows()[3:]]
        with open(os.path.join(self.sites["sample"], text_name), encoding="utf-8") as f:
            text = f.read().split("\n")
        self.assertTrue(text[0].startswith("A Year of The KEL Report by "), text[0])
        self.assertEqual(text[2:2 + 22], rows[:22])

    def test_back_and_the_section_on_return_over_http(self):
        b = self.browser
        b.open(self.http("index.html"))
        # A first visit to the index: the page, its style sheet, script, font and icon.
        b.page("Network.setCacheDisabled", {"cacheDisabled": True})
        try:
            b.open(self.http("index.html"))
            loaded = sum(e["params"]["encodedDataLength"] for e in b.events
                         if e["method"] == "Network.loadingFinished")
        finally:
            b.page("Network.setCacheDisabled", {"cacheDisabled": False})
        print("first visit to the index: %d bytes" % loaded, file=sys.stderr)
        self.assertLessEqual(loaded, 60 * 1000)
        section = self.named("sample", "section-3.html")
        history = lambda: b.page("Page.getNavigationHistory")
        for visit in (1, 2):
            b.open(self.http("index.html"))
            b.press("g")  # a reload keeps the entry highlighted before
            b.press("ArrowDown")
            b.press("ArrowDown")
            b.after_navigation(lambda: b.press("Enter"))
            self.assertAt("sample", section)
            # Help and back, twice: back lands on the section each time, the page from the
            # browser's cache the second time.
            for _ in (1, 2):
                b.after_navigation(lambda: b.press("F2"))
                self.assertAt("sample", "help.html")
                b.after_navigation(lambda: b.press("x"))
                self.assertAt("sample", section)
            # Esc goes back in the browser's history: the browser's Back then goes to the page
            # before the index, not into the section again.
            before = history()
            b.after_navigation(lambda: b.press("Escape"))
            self.assertAt("sample", "index.html")
            after = history()
            self.assertEqual(after["currentIndex"], before["currentIndex"] - 1, visit)
            self.assertEqual(len(after["entries"]), len(before["entries"]), visit)
            # The section the visitor came from is highlighted and has the focus.
            self.assertIn("Reader's Guide", b.evaluate("document.activeElement.textContent"))
            self.assertEqual(b.evaluate("document.querySelector('li[data-e=\"2\"]:not([hidden])')"
                                        ".dataset.v"), "on")

    def test_show_pages_and_print(self):
        b = self.browser
        b.open(self.http("index.html"))
        b.after_navigation(lambda: b.press("1"))
        self.assertAt("sample", "show-1.html")
        ratio = b.evaluate("(() => { const r = document.querySelector('main img')"
                           ".getBoundingClientRect(); return r.width / r.height; })()")
        self.assertAlmostEqual(ratio, 4 / 3, delta=0.01)
        b.after_navigation(lambda: b.press("q"))
        self.assertAt("sample", "index.html")
        # Printed: dark text on white, without the frame.
        self.open("sample", self.LONGEST)
        b.page("Emulation.setEmulatedMedia", {"media": "print"})
        try:
            colours = b.evaluate(
                "[getComputedStyle(document.documentElement).backgroundColor,"
                " getComputedStyle(document.querySelector('main .t')).backgroundColor,"
                " getComputedStyle(document.querySelector('main .t .r span')).color,"
                " getComputedStyle(document.querySelector('header')).display]")
        finally:
            b.page("Emulation.setEmulatedMedia", {"media": ""})
        self.assertEqual(colours, ["rgb(255, 255, 255)", "rgba(0, 0, 0, 0)", "rgb(0, 0, 0)",
                                   "none"])

    # 7. the search -------------------------------------------------------------------------------

    def search_for(self, text):
        b = self.browser
        b.evaluate("(() => { const q = document.getElementById('q'); q.value = '';"
                   " q.focus(); })()")
        b.page("Input.insertText", {"text": text})
        return b.evaluate("[document.getElementById('count').textContent,"
                          " Array.from(document.querySelectorAll('#hits li'))"
                          ".map(li => [li.querySelector('a').getAttribute('href'),"
                          " li.querySelector('mark') ? li.querySelector('mark').textContent : ''])]")

    def test_search(self):
        b = self.browser
        self.open("sample", "index.html")
        b.after_navigation(lambda: b.press("/"))
        self.assertAt("sample", "search.html")
        self.assertEqual(b.evaluate("document.activeElement.id"), "q")
        count, hits = self.search_for("disk magazine")
        self.assertTrue(count.endswith("hits"), count)
        self.assertEqual(int(count.split()[0]), len(hits))
        self.assertGreater(len(hits), 2)
        where = lambda found: [h[0].split("?")[0] + "#" + h[0].split("#")[1] for h in found]
        self.assertEqual(where(self.search_for("DISK MAGAZINE")[1]), where(hits))  # any case
        self.assertEqual(self.search_for("qqqzzz"), ["Not found", []])
        # Each hit leads to its article at the line, the hit marked there.
        count, hits = self.search_for("disk magazine")
        href, marked = hits[1]
        self.assertEqual(marked.lower(), "disk magazine")
        page, line = href.split("?")[0], int(href.split("#l")[1])
        x, y = b.evaluate("(() => { const r = document.querySelectorAll('#hits a')[1]"
                          ".getBoundingClientRect(); return [r.left + 5, r.top + r.height / 2]; })()")
        b.after_navigation(lambda: b.click(x, y))
        self.assertAt("sample", page)
        self.assertTrue(b.location().endswith("#l%d" % line), b.location())
        found = b.evaluate(
            "(() => { const h = CSS.highlights.get('kelprs-hit');"
            " const r = Array.from(h || []); const l = document.getElementById('l%d');"
            " const box = l.getBoundingClientRect();"
            " return [r.map(x => x.toString()), r.some(x => l.contains(x.startContainer)),"
            " box.top >= 0 && box.bottom <= innerHeight]; })()" % line)
        self.assertTrue(found[0] and all(t.lower() == "disk magazine" for t in found[0]), found)
        self.assertTrue(found[1] and found[2], found)
        # Back at the search, its hits are there again.
        b.after_navigation(lambda: b.page("Page.navigateToHistoryEntry", {
            "entryId": b.page("Page.getNavigationHistory")["entries"][-2]["id"]}))
        self.assertEqual(b.evaluate("document.querySelectorAll('#hits li').length"), len(hits))
        # Letters fold as the reader folds code page 437; a pipe code is text like any other;
        # text from the issue stays text.
        self.open("fixture", "search.html")
        for text, expected in (("FAÇADE", 1), ("ça-ET", 1), ("|4PIPE", 1),
                               ("<script>", 1), ("FACADE", 0)):
            count, hits = self.search_for(text)
            self.assertEqual(len(hits), expected, (text, count))
        self.assertEqual(b.evaluate("document.querySelectorAll('#hits script').length"), 0)

    # 8. axe-core --------------------------------------------------------------------------------

    # The colour pairs of the reader's palette that fall below the contrast axe asks for: the
    # reader's own colours, kept (the README lists them with the reason).
    PALETTE_PAIRS = {
        ("#5555ff", "#0000aa"),  # light blue on blue: the credits' water in the picture
    }

    def test_axe(self):
        axe = os.path.join(ARGS.npm or "", "node_modules", "axe-core", "axe.min.js")
        if not ARGS.npm or not os.path.exists(axe):
            self.skipTest("axe-core is not installed (the test command installs it with npm "
                          "into the build folder's web-npm/)")
        with open(axe, encoding="utf-8") as f:
            source = f.read()
        b = self.browser
        root = self.sites["sample"]
        report = {}
        for page in sorted(p for p in os.listdir(root) if p.endswith(".html")):
            if self.named("sample", page) != page:
                continue
            self.open("sample", page)
            if page == "search.html":
                self.search_for("the")
            b.evaluate(source + "; true")
            violations = b.evaluate(
                "axe.run(document, {resultTypes: ['violations']}).then(r => r.violations.map("
                "v => [v.id, v.nodes.map(n => [n.target.join(' '),"
                " (n.any[0] && n.any[0].data) || {}])]))")
            for rule, nodes in violations:
                for target, data in nodes:
                    if rule == "color-contrast":
                        pair = (data.get("fgColor"), data.get("bgColor"))
                        report.setdefault(pair, []).append(page + " " + target)
                    else:
                        self.fail("%s: %s at %s" % (page, rule, target))
        for pair, where in sorted(report.items()):
            print("axe: colour contrast %s on %s: %d places, %s" % (pair[0], pair[1], len(where),
                  where[:3]), file=sys.stderr)
        self.assertLessEqual(set(report), self.PALETTE_PAIRS)

    # The command ---------------------------------------------------------------------------------

    def test_html_is_valid(self):
        tidy = shutil.which("tidy")
        if not tidy:
            self.skipTest("tidy is not installed")
        for root in self.sites.values():
            for page in sorted(p for p in os.listdir(root) if p.endswith(".html")):
                run = subprocess.run([tidy, "-errors", "-q", os.path.join(root, page)],
                                     capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stderr), (0, ""), page)

    def test_refusals_and_replacing(self):
        empty = os.path.join(self.tmp, "empty-issue")
        os.makedirs(empty)
        site = os.path.join(self.tmp, "refused-site")
        run, _ = publish(empty, site)
        self.assertEqual(run.returncode, 1)
        self.assertIn("Article table not found", run.stderr)
        shutil.copy(os.path.join(self.fixture, "KELPRS.TBL"), empty)
        run, _ = publish(empty, site)
        self.assertEqual(run.returncode, 1)
        self.assertIn("Article data not found", run.stderr)
        self.assertFalse(os.path.exists(site))
        # A damaged issue is published as the reader shows it: here the article text ends
        # inside the first article.
        damaged = os.path.join(self.tmp, "damaged-issue")
        shutil.copytree(self.fixture, damaged)
        with open(os.path.join(damaged, "KELPRS.DAT"), "r+b") as f:
            f.truncate(100)
        damaged_site = os.path.join(self.tmp, "damaged-site")
        run, _ = publish(damaged, damaged_site)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.sites["damaged"] = damaged_site
        try:
            self.open("damaged", "section-1-article-2.html")
            self.assertShows(Screens(damaged)("enter", "down", "enter"), what="damaged")
        finally:
            del self.sites["damaged"]
        # A picture that is a link to a file elsewhere refuses the site (the cases of every
        # file that can lead out are in web_site_tests).
        linked = os.path.join(self.tmp, "linked-issue")
        shutil.copytree(self.fixture, linked)
        os.makedirs(os.path.join(linked, "gal01"))
        outside = os.path.join(ARGS.source, "companions", "pictures", "gal01", "01-title.png")
        os.symlink(outside, os.path.join(linked, "gal01", "01-title.png"))
        run, _ = publish(linked, os.path.join(self.tmp, "linked-site"))
        self.assertEqual(run.returncode, 1)
        self.assertIn("gal01/01-title.png: leads out of the issue folder", run.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "linked-site")))
        # A folder that is not an earlier site is left alone.
        other = os.path.join(self.tmp, "someone-elses")
        os.makedirs(other)
        with open(os.path.join(other, "notes.txt"), "w") as f:
            f.write("mine\n")
        run, _ = publish(self.fixture, other)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(os.listdir(other), ["notes.txt"])
        # An earlier site is replaced whole, and nothing is left beside it.
        site = self.sites["fixture"]
        with open(os.path.join(site, "stale.html"), "w") as f:
            f.write("old\n")
        run, _ = publish(self.sample, site)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertFalse(os.path.exists(os.path.join(site, "stale.html")))
        self.assertTrue(os.path.exists(os.path.join(site, "show-1.html")))
        self.assertEqual(sorted(p for p in os.listdir(self.tmp) if p.startswith(".")), [])
        run, _ = publish(self.fixture, site)
        self.assertEqual(run.returncode, 0, run.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--kelissue", required=True)
    parser.add_argument("--reader-rows", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--npm", help="folder holding node_modules with axe-core")
    ARGS, rest = parser.parse_known_args()
    ARGS.kelissue = os.path.abspath(ARGS.kelissue)
    ARGS.reader_rows = os.path.abspath(ARGS.reader_rows)
    ARGS.source = os.path.abspath(ARGS.source)
    ARGS.chromium = find_chromium()
    if not ARGS.chromium:
        print("SKIP: chromium is not installed (Debian package chromium)")
        return SKIP
    os.environ["LC_ALL"] = "C.UTF-8"
    profile = tempfile.mkdtemp(prefix="kelprs-web-probe-")
    try:
        Browser(ARGS.chromium, profile).close()
    except (OSError, RuntimeError, TimeoutError) as e:
        print("SKIP: chromium cannot start here: %s" % e)
        return SKIP
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
