#!/usr/bin/env python3
"""Lighthouse on the web edition of the sample issue: the index and the longest article, as a
phone loads them, over a local HTTP server, in Debian's Chromium. Prints the four scores of each
page and the bytes it loaded.

    bench/web_lighthouse.py BUILD

BUILD is a build folder: its kelissue makes the site, and its web-npm/ holds Lighthouse (the
test command installs it there with npm; scripts/deps.sh, ensure_npm_packages).
"""
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHROME_FLAGS = ("--headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
                "--disable-background-networking --disable-component-update --disable-sync")
CATEGORIES = ("performance", "accessibility", "best-practices", "seo")


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def longest_article(site):
    """The article page with the most lines (the positional names only send the browser on)."""
    pages = [p for p in os.listdir(site) if p.endswith(".txt")]
    return max(pages, key=lambda p: sum(1 for _ in open(os.path.join(site, p), "rb")))[:-4] + ".html"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    lighthouse = os.path.join(build, "web-npm", "node_modules", ".bin", "lighthouse")
    if not os.path.exists(lighthouse):
        sys.exit("web_lighthouse: Lighthouse is not installed in %s/web-npm "
                 "(run: . scripts/deps.sh; ensure_npm_packages %s)" % (build, build))
    chromium = shutil.which("chromium") or sys.exit("web_lighthouse: chromium is not installed")
    kelissue = os.path.join(build, "kelissue")
    tmp = tempfile.mkdtemp(prefix="kelprs-lighthouse-")
    try:
        issue, site = os.path.join(tmp, "issue"), os.path.join(tmp, "site")
        subprocess.run([kelissue, "build", os.path.join(SOURCE, "sample"), "-o", issue],
                       check=True, capture_output=True)
        for show in ("gal01", "gal02", "gal03"):
            shutil.copytree(os.path.join(SOURCE, "companions", "pictures", show),
                            os.path.join(issue, show))
        subprocess.run([kelissue, "web", issue, "-o", site], check=True, capture_output=True)
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        env = dict(os.environ, CHROME_PATH=chromium)
        print("Lighthouse, mobile, on the sample issue's web edition (scores of 100)")
        try:
            for page in ("index.html", longest_article(site)):
                url = "http://127.0.0.1:%d/%s" % (server.server_address[1], page)
                profile = tempfile.mkdtemp(prefix="profile-", dir=tmp)
                report = os.path.join(tmp, "report.json")
                subprocess.run(
                    [lighthouse, url, "--quiet", "--output=json", "--output-path=" + report,
                     "--only-categories=" + ",".join(CATEGORIES),
                     "--chrome-flags=%s --user-data-dir=%s" % (CHROME_FLAGS, profile)],
                    check=True, env=env)
                with open(report, encoding="utf-8") as f:
                    result = json.load(f)
                scores = ", ".join("%s %d" % (c, round(result["categories"][c]["score"] * 100))
                                   for c in CATEGORIES)
                loaded = result["audits"]["total-byte-weight"]["numericValue"]
                print("%s: %s; %d bytes loaded" % (page, scores, loaded))
                for c in CATEGORIES:
                    for ref in result["categories"][c]["auditRefs"]:
                        audit = result["audits"][ref["id"]]
                        if ref["weight"] and audit["score"] is not None and audit["score"] < 1:
                            print("  %s: %s (%s)" % (c, audit["title"], audit["score"]))
        finally:
            server.shutdown()
            server.server_close()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
