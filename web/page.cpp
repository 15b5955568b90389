// HTML of the web edition's pages. A screen row is one block of text in a font that has every
// code page 437 glyph: a span for each run of cells of one colour (blanks join the run beside
// them, and the blanks at the end of a row become the row's own background), so that a word is
// one piece of text for the browser's find and a copied line carries no padding.
#include "web/page.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "base/cp437.hpp"
#include "console/backend.hpp"
#include "src/keys.hpp"
#include "web/palette.hpp"

namespace kelprs::web {
namespace {

// The font's cell: 1233/2048 em wide (the "ch" of its zero), and its ascent and descent together
// 2384/2048 em high. A row is exactly as high as the text's own box, so that the backgrounds of
// rows meet without a seam at any scale. On a narrow screen a long article's paragraphs and
// drawings are laid out only as they come into view (content-visibility); not in the 80x25 look,
// where the keys scroll by whole rows, which an estimated height above the window would put off
// by a row or more.
constexpr std::string_view kStyleRules = R"(@font-face {
  font-family: "KEL Mono";
  src: url("kel-mono.woff2") format("woff2");
  font-display: block;
}
html { background: #000; color: #aaa; }
body {
  margin: 0;
  padding: 0.5rem 0;
  font: 1.5rem/1.1640625 "KEL Mono", monospace;
  container-type: inline-size;
  -webkit-text-size-adjust: none;
  text-size-adjust: none;
}
@media (pointer: coarse) { body { font-size: 1.125rem; } }
.s { width: 80ch; margin: 0 auto; }
.r { display: block; height: 1.1640625em; margin: 0; padding: 0; white-space: pre; font: inherit; }
.m { list-style: none; margin: 0; padding: 0; }
[hidden] { display: none !important; }
a { color: inherit; text-decoration: none; }
a:hover, a:focus-visible { outline: 0.1em solid #ffff55; outline-offset: -0.1em; }
.k { animation: kel-blink 1.07s step-end infinite; }
@keyframes kel-blink { 50% { color: transparent; } }
@media (prefers-reduced-motion: reduce) { .k { animation: none; } }
.g { display: grid; grid-template-columns: repeat(80, 1ch); grid-auto-rows: 1.1640625em; }
.p { margin: 0; }
.x { display: block; }
.keys { margin-top: 0.5em; }
.keys a { margin-right: 2ch; }
.v { position: absolute; width: 1px; height: 1px; overflow: hidden; clip-path: inset(50%); white-space: nowrap; }
.show { width: min(100%, 960px); margin: 0 auto; }
.show img { display: block; width: 100%; height: auto; margin: 0 0 0.5rem; image-rendering: pixelated; }
.show img.vga { aspect-ratio: 4 / 3; }
.q { margin: 0.5em 1ch; display: flex; flex-wrap: wrap; gap: 1ch; align-items: center; }
.q input, .q button { font: inherit; color: #fff; background: #0000aa; border: 0.1em solid #5555ff; padding: 0.1em 0.5ch; }
.q input { flex: 1 1 20ch; min-width: 0; }
.q input:focus-visible, .q button:focus-visible { outline: 0.1em solid #ffff55; }
.h { margin: 0.5em 1ch; padding: 0; list-style: none; }
.h li { margin: 0 0 0.6em; }
.h a { display: inline-block; min-height: 1.5em; }
.h .l { display: block; white-space: pre-wrap; overflow-wrap: anywhere; color: #aaaaaa; }
mark { color: #000; background-color: #aa5500; }
::highlight(kelprs-hit) { color: #000; background-color: #aa5500; }
@container (max-width: 49em) {
  .t > .p, .t > .x { content-visibility: auto; contain-intrinsic-size: auto 3.5em; }
  .s { width: auto; margin: 0 0.5rem; }
  .d { display: none; }
  .r { height: auto; white-space: normal; }
  .top .r, h1.r { font-size: 1.5rem; line-height: 1.3; }
  h1.r { margin: 0.4em 0; }
  .top a, .keys a, .m a { display: inline-block; min-width: 44px; min-height: 44px; line-height: 44px; }
  .m .r { margin: 2px 0; }
  .m a { display: block; }
  .g { display: block; }
  .g > .r { margin: 0.2em 0; }
  .p { margin: 0 0 0.1em; }
  .p > .r { display: inline; }
  .x { overflow-x: auto; }
  .x > .r { white-space: pre; width: max-content; min-width: 100%; height: 1.1640625em; }
  .e { height: 0.6em; }
  .h a { display: block; min-height: 44px; line-height: 1.4; padding: 0.3em 0; }
}
@media print {
  html, body { background: #fff; color: #000; }
  body { font-size: 9pt; padding: 0; }
  .d, .top, .keys, .v, .q { display: none; }
  .r, .r *, .x, .t { color: #000 !important; background: none !important; animation: none !important; }
  .s { width: 80ch; margin: 0; }
  .r { height: auto; }
  .g { display: block; }
  a { outline: none !important; }
}
)";

// The page script, a template: script() swaps its ADDED_KEYS and FOLD_TABLE tokens for literals,
// so each token has to stay in the text exactly once. It reads what body_attributes writes
// (data-kind, data-level, data-entries, data-back, data-returns, data-credits, data-help,
// data-search, data-show1 to data-show3). It finds menu rows by the data-e and data-v attributes
// and the entry-N ids that menu_rows writes, and article lines by the l-prefixed ids of
// line_anchor. It takes the search index from the global KELPRS_INDEX that search_index_script
// defines.
constexpr std::string_view kScript =
    R"(// The reader's keys and its way back on the pages of the web edition. Every page also works
// without this script, through its links. Keys that the browser has for itself (Tab, the
// function keys but F2, anything with Ctrl, Alt or Meta) are left to it.
(function () {
  "use strict";
  var data = document.body.dataset, kind = data.kind;
  var entries = Number(data.entries || 0);
  var here = location.href.split("#")[0];

  function folderOf(href) {
    return href.slice(0, href.lastIndexOf("/") + 1);
  }
  function absolute(href) {
    return new URL(href, location.href).href.split("#")[0];
  }
  // Where this page was opened from, kept with its entry in the browser's history so that it
  // holds after Back, Forward, a reload and a page from the cache.
  var state = history.state || {};
  function keep() {
    try {
      history.replaceState(state, "");
    } catch (e) {}
  }
  if (!("from" in state)) {
    var last = null;
    try {
      last = JSON.parse(sessionStorage.getItem("kelprs-last") || "null");
    } catch (e) {}
    // The page left just before this one opened, in this site.
    state.from = last && last.href !== here && folderOf(last.href) === folderOf(here) &&
      Date.now() - last.at < 10000 ? last.href : "";
    keep();
  }
  addEventListener("pagehide", function () {
    try {
      sessionStorage.setItem("kelprs-last",
                             JSON.stringify({ href: location.href.split("#")[0], at: Date.now() }));
    } catch (e) {}
  });
  function go(href) {
    if (href) location.href = href;
  }
  // Back goes where the browser's Back would when the page before is the one it leads to.
  function back() {
    var returning = data.returns ? state.from : data.back && absolute(data.back);
    if (returning && state.from === returning && history.length > 1) history.back();
    else go(data.back);
  }
  document.addEventListener("click", function (event) {
    var link = event.target.closest ? event.target.closest("a") : null;
    if (!link || event.button !== 0 || event.ctrlKey || event.shiftKey || event.metaKey ||
        event.altKey) return;
    if (link.hasAttribute("data-back")) {
      event.preventDefault();
      back();
    } else if (link.dataset.e) {
      state.selected = Number(link.dataset.e);
      keep();
    }
  });

  // The menus: each entry's row in its drawings, "init" as first listed, "on" highlighted,
  // "off" after the highlight left it.
  var selected = 0;
  function rowsOf(entry) {
    return document.querySelectorAll('li[data-e="' + entry + '"]');
  }
  function draw(entry, look) {
    var rows = rowsOf(entry), looks = {}, i;
    for (i = 0; i < rows.length; i++) looks[rows[i].dataset.v] = true;
    if (!looks[look]) look = look === "init" && looks.off ? "off" : looks.init ? "init" : "on";
    for (i = 0; i < rows.length; i++) rows[i].hidden = rows[i].dataset.v !== look;
  }
  function linkOf(entry) {
    var rows = rowsOf(entry);
    for (var i = 0; i < rows.length; i++)
      if (!rows[i].hidden) return rows[i].querySelector("a");
    return null;
  }
  function select(entry, focus) {
    if (entry !== selected) {
      draw(selected, "off");
      selected = entry;
    }
    draw(selected, "on");
    state.selected = selected;
    keep();
    var link = linkOf(selected);
    if (focus && link && document.activeElement !== link) link.focus();
  }
  // Back on a menu, the entry the visitor came from is highlighted again and has the focus.
  function restore() {
    var hash = /^#entry-([0-9]+)$/.exec(location.hash);
    var entry = hash ? Number(hash[1]) - 1 : state.selected;
    if (typeof entry !== "number" || entry < 0 || entry >= entries) return;
    for (var i = 0; i < entries; i++) draw(i, "init");
    selected = entry;
    select(entry, true);
  }
  // A press of the mouse focuses the entry under it; the highlight follows only after the
  // click, since drawing it swaps the entry's row and the click would land on another element.
  var pointing = false;
  document.addEventListener("pointerdown", function () {
    pointing = true;
  }, true);
  document.addEventListener("pointerup", function () {
    setTimeout(function () {
      pointing = false;
    }, 0);
  }, true);
  if (kind === "menu" && entries > 0) {
    restore();
    document.addEventListener("focusin", function (event) {
      if (pointing) return;
      var link = event.target.closest ? event.target.closest("a[data-e]") : null;
      if (link && Number(link.dataset.e) !== selected) select(Number(link.dataset.e), true);
    });
  }
  addEventListener("pageshow", function (event) {
    if (!event.persisted) return;
    state = history.state || state;
    if (kind === "menu" && entries > 0) restore();
  });

  // Finding text as the reader finds it: letters without regard to case, folded as it folds
  // code page 437, every other character as it stands.
  var FOLD = FOLD_TABLE;
  function fold(text) {
    var out = "";
    for (var i = 0; i < text.length; i++) {
      var c = text.charAt(i) === "\u00a0" ? " " : text.charAt(i);
      out += FOLD.hasOwnProperty(c) ? FOLD[c] : c;
    }
    return out;
  }
  // Where `text` (folded) occurs in `line`: left to right, each from the end of the one before.
  function hitsIn(line, text) {
    var found = [], folded = fold(line), at = text ? folded.indexOf(text) : -1;
    while (at >= 0) {
      found.push(at);
      at = folded.indexOf(text, at + text.length);
    }
    return found;
  }
  var query = "";
  try {
    query = new URLSearchParams(location.search).get("q") || "";
  } catch (e) {}

  // An article opened from the search: every hit of the text is marked, as the reader marks them
  // on its screen (the browser has already scrolled to the line).
  if (kind === "article" && query && window.CSS && CSS.highlights && window.Highlight) {
    var ranges = [], wanted = fold(query);
    var lines = document.querySelectorAll("main [id^=l]");
    for (var n = 0; n < lines.length; n++) {
      var walker = document.createTreeWalker(lines[n], NodeFilter.SHOW_TEXT), nodes = [], whole = "";
      for (var t = walker.nextNode(); t; t = walker.nextNode()) {
        nodes.push({ node: t, start: whole.length });
        whole += t.data;
      }
      var point = function (pos, end) {
        for (var k = nodes.length - 1; k >= 0; k--)
          if (nodes[k].start < pos || (!end && nodes[k].start === pos)) return nodes[k];
        return nodes[0];
      };
      var at = hitsIn(whole, wanted);
      for (var h = 0; h < at.length; h++) {
        var range = document.createRange(), from = point(at[h], false);
        var to = point(at[h] + wanted.length, true);
        range.setStart(from.node, at[h] - from.start);
        range.setEnd(to.node, at[h] + wanted.length - to.start);
        ranges.push(range);
      }
    }
    CSS.highlights.set("kelprs-hit", new Highlight(...ranges));
  }

  // The search page: the hits in every article, listed as the visitor types.
  var box = document.getElementById("q");
  function make(tag, className, text) {
    var e = document.createElement(tag);
    if (className) e.className = className;
    if (text) e.textContent = text;
    return e;
  }
  function search() {
    var list = document.getElementById("hits"), count = document.getElementById("count");
    var typed = box.value, wanted = fold(typed), total = 0, shown = 0, limit = 500;
    var index = window.KELPRS_INDEX || [];
    list.textContent = "";
    for (var i = 0; typed && i < index.length; i++) {
      var article = index[i], lines = article[3];
      for (var l = 0; l < lines.length; l++) {
        var at = hitsIn(lines[l], wanted);
        if (!at.length) continue;
        if (++total > limit) continue;
        ++shown;
        var item = make("li"), link = make("a");
        link.href = article[0] + "?q=" + encodeURIComponent(typed) + "#l" + (l + 1);
        link.appendChild(make("span", "fB", article[1]));
        link.appendChild(document.createTextNode(" - "));
        link.appendChild(make("span", "fF", article[2]));
        link.appendChild(document.createTextNode(", "));
        link.appendChild(make("span", "fE", "line " + (l + 1)));
        item.appendChild(link);
        var line = make("span", "l"), text = lines[l], done = 0;
        for (var h = 0; h < at.length; h++) {
          line.appendChild(document.createTextNode(text.slice(done, at[h])));
          line.appendChild(make("mark", "", text.slice(at[h], at[h] + wanted.length)));
          done = at[h] + wanted.length;
        }
        line.appendChild(document.createTextNode(text.slice(done)));
        item.appendChild(line);
        list.appendChild(item);
      }
    }
    count.textContent = !typed ? "" : !total ? "Not found" :
      total + (total === 1 ? " hit" : " hits") +
      (shown < total ? ", the first " + shown + " listed" : "");
    try {
      history.replaceState(state, "", typed ? "?q=" + encodeURIComponent(typed) : location.pathname);
    } catch (e) {}
  }
  if (kind === "search" && box) {
    box.value = query;
    box.addEventListener("input", search);
    box.form.addEventListener("submit", function (event) {
      event.preventDefault();
      search();
    });
    search();
    box.focus();
  }

  // The keys as the reader reads them at this page's level: its added letters stand for the
  // function and cursor keys.
  var added = ADDED_KEYS[data.level] || {};
  var browsers = { F1: true, F3: true, F4: true, F5: true };
  function lineHeight() {
    var row = document.querySelector("main .r");
    return row ? row.getBoundingClientRect().height : 16;
  }
  function page() {
    return Math.max(lineHeight(), Math.min(22 * lineHeight(), innerHeight - lineHeight()));
  }
  document.addEventListener("keydown", function (event) {
    if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey ||
        event.isComposing || browsers[event.key] || event.key === "Tab") return;
    var key = event.key;
    // What is typed into a field is the field's, but Esc.
    var field = event.target && /^(INPUT|TEXTAREA|SELECT|BUTTON)$/.test(event.target.tagName);
    if (field && key !== "Escape") return;
    if (kind === "search") {
      if (key === "Escape") back();
      else if (key === "/") box.focus();
      else return;
      event.preventDefault();
      return;
    }
    if (kind === "info") {
      if (key !== "Escape" && key !== "Enter" && key !== "F2" && key.length !== 1) return;
      back();
      event.preventDefault();
      return;
    }
    if (added.hasOwnProperty(key)) key = added[key];
    // A show ends with Esc or q, as the reader's picture show does.
    if (kind === "show" && (key === "q" || key === "Q")) key = "Escape";
    var show = { F3: data.show1, F4: data.show2, F5: data.show3 }[key];
    if (key === "Escape") {
      back();
    } else if (kind === "show") {
      return;
    } else if (key === "F1") {
      go(data.credits);
    } else if (key === "F2") {
      go(data.help);
    } else if (show) {
      go(show);
    } else if (key === "/" && data.search) {
      go(data.search);
    } else if (kind === "menu" && entries > 0 && key === "ArrowUp") {
      select(selected === 0 ? entries - 1 : selected - 1, true);
    } else if (kind === "menu" && entries > 0 && key === "ArrowDown") {
      select(selected === entries - 1 ? 0 : selected + 1, true);
    } else if (kind === "menu" && entries > 0 && key === "Home") {
      select(0, true);
    } else if (kind === "menu" && entries > 0 && key === "End") {
      select(entries - 1, true);
    } else if (kind === "menu" && entries > 0 && key === "Enter") {
      var focused = document.activeElement;
      if (focused && focused.tagName === "A") return;
      var link = linkOf(selected);
      if (link) link.click();
    } else if (kind === "article" && (key === "ArrowUp" || key === "ArrowDown")) {
      scrollBy(0, (key === "ArrowUp" ? -1 : 1) * lineHeight());
    } else if (kind === "article" && (key === "PageUp" || key === "PageDown")) {
      scrollBy(0, (key === "PageUp" ? -1 : 1) * page());
    } else if (kind === "article" && key === "Home") {
      scrollTo(0, 0);
    } else if (kind === "article" && key === "End") {
      scrollTo(0, document.documentElement.scrollHeight);
    } else {
      return;
    }
    event.preventDefault();
  });
})();
)";

// The search page's box and the place of its hits, which the script lists as the visitor types.
constexpr std::string_view kSearchForm =
    "<form class=\"q\" role=\"search\" action=\"search.html\">\n"
    "<label for=\"q\" class=\"fB\">Find in every article:</label>\n"
    "<input id=\"q\" name=\"q\" type=\"search\" autocomplete=\"off\" spellcheck=\"false\">\n"
    "<button type=\"submit\">Search</button>\n"
    "</form>\n"
    "<p id=\"count\" class=\"q fF\" role=\"status\"></p>\n"
    "<ol id=\"hits\" class=\"h\"></ol>\n"
    "<noscript><p class=\"q\">The search needs JavaScript; every article is reached from the "
    "sections.</p></noscript>\n";

// The bytes 0x00 and 0xFF count as blanks alongside the space, so trimming a row, joining runs and
// measuring words all pass over them alike.
bool blank(std::uint8_t ch) {
    return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// Box, line, shade and block characters: drawing, not words.
bool drawing_glyph(std::uint8_t ch) {
    // The range 0xB0 to 0xDF is the span of code page 437 that holds shades, box lines and blocks.
    // The accented letters below it and the symbols above it count as text.
    return ch >= 0xB0 && ch <= 0xDF;
}

// The value is masked to its low four bits, so 14 gives 'E' and 30 also gives 'E'. The digit names
// the colour classes, for example "fE" and "b1", which style_sheet defines.
char hex_digit(int value) {
    return "0123456789ABCDEF"[value & 0xF];
}

// This escape is for element content only, so quotes pass through unchanged. Every other glyph is
// appended as UTF-8.
void append_escaped(std::string& out, char32_t glyph) {
    switch (glyph) {
        case U'&':
            out += "&amp;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        default:
            append_utf8(out, glyph);
            break;
    }
}

// The background of a row: that of the blanks it ends in, which are not written.
struct RowEnd {
    // A count of cells from the left, which is also the 1-based column of the last cell written.
    // The cells from it up to the given last column are trailing blanks painted by the row's own
    // background.
    int end = kScreenCols;  // the cells written: [0, end)
    // The background colour of the row's last cell, which becomes the row element's b class.
    int background = 0;
};

// The row is trimmed back from `last` over the blanks that share the last cell's background. For
// example, with last 80 and the cells 70..79 (from 0) blank on blue after an 'x', end becomes 70
// and the background is blue.
RowEnd row_end(const ScreenRow& row, int first, int last) {
    RowEnd out{last, attr_bg(row.cells[static_cast<std::size_t>(last - 1)].attr)};
    // The trim never enters a link, so a link's trailing blanks stay inside its anchor and remain
    // clickable. Every link on the row counts here, even one outside first..last.
    int linked_end = 0;
    for (const RowLink& link : row.links) linked_end = std::max(linked_end, link.last);
    // The trim also never goes below the column before `first`, so a part that is all blanks can
    // end up with nothing written.
    while (out.end > std::max(first - 1, linked_end)) {
        const Cell& cell = row.cells[static_cast<std::size_t>(out.end - 1)];
        if (!blank(cell.ch) || attr_bg(cell.attr) != out.background) break;
        --out.end;
    }
    return out;
}

// Cells [first, end) (from 0) as spans of one colour each; blanks join the run beside them
// where their background is the same. Spans on the row's background leave it to the row.
void append_runs(std::string& out, const CellRow& cells, int first, int end, int row_bg) {
    // The loop takes one run per pass, and the run always starts at `col`.
    int col = first;
    while (col < end) {
        // The run's background is fixed by its first cell. Its foreground and blinking are fixed
        // later, by its first non-blank cell.
        const std::uint8_t start = cells[static_cast<std::size_t>(col)].attr;
        const int bg = attr_bg(start);
        std::optional<int> fg;
        bool blink = false;
        int stop = col;
        // Blanks never break a run or fix its colour, so blanks before a word join that word's run
        // and blanks after it stay in its run. For example, "ab  c" with a and b in colour 7 and c
        // in colour 15 gives the spans "ab  " and "c".
        for (; stop < end; ++stop) {
            const Cell& cell = cells[static_cast<std::size_t>(stop)];
            if (attr_bg(cell.attr) != bg) break;
            if (blank(cell.ch)) continue;
            // A non-blank cell with another foreground or another blink state ends the run. A
            // change of background ends it even on a blank.
            if (fg && (attr_fg(cell.attr) != *fg || attr_blink(cell.attr) != blink)) break;
            fg = attr_fg(cell.attr);
            blink = attr_blink(cell.attr);
        }
        std::string classes;
        // No f class is written when the run is all blanks, since it has no text colour to show.
        if (fg) classes += std::string("f") + hex_digit(*fg);
        // A background equal to the row's own is left to the row element, which already carries
        // that b class.
        if (bg != row_bg) classes += std::string(classes.empty() ? "" : " ") + "b" + hex_digit(bg);
        // The blink class is only ever added after an f class, because blinking is set only
        // together with the foreground.
        if (blink) classes += " k";
        // A run that needs no class is written as bare text, with no span.
        if (!classes.empty()) out += "<span class=\"" + classes + "\">";
        // A span of nothing but blanks shows only its background; its first blank is a
        // no-break space, so that the span is not taken for an empty one and dropped.
        if (!fg && !classes.empty()) {
            // The no-break space takes the place of the first blank's own glyph, so `col` moves on
            // past it.
            append_utf8(out, U'\u00A0');
            ++col;
        }
        // Glyphs go through code page 437 to Unicode and are escaped for content. A 0x00 or 0xFF
        // blank inside a run keeps whatever glyph that mapping gives it.
        for (; col < stop; ++col)
            append_escaped(out, cp437_to_unicode(cells[static_cast<std::size_t>(col)].ch));
        if (!classes.empty()) out += "</span>";
    }
}

// The role of a cell as the page shows it: drawing characters in text are ornament.
Role role_at(const ScreenRow& row, int col) {
    // `col` counts from 0, as the cells do.
    const Role role = row.roles[static_cast<std::size_t>(col)];
    // Box and block characters inside text are read out as nothing by assistive technology. This
    // also keeps them out of shows_text, so a frame drawn in text still counts as decoration.
    if (role == Role::text && drawing_glyph(row.cells[static_cast<std::size_t>(col)].ch))
        return Role::ornament;
    return role;
}

// Cells [first, end) (from 0) in segments of one role.
void append_roles(std::string& out, const ScreenRow& row, int first, int end, int row_bg) {
    // The row is split into maximal segments of one role, and each segment is then split into
    // colour runs by append_runs.
    int col = first;
    while (col < end) {
        const Role role = role_at(row, col);
        int stop = col + 1;
        while (stop < end && role_at(row, stop) == role) ++stop;
        // Blanks on the row's own background need no wrapper: there is nothing to hide.
        bool wrapped = role != Role::text;
        if (wrapped) {
            wrapped = false;
            for (int c = col; c < stop && !wrapped; ++c) {
                const Cell& cell = row.cells[static_cast<std::size_t>(c)];
                wrapped = !blank(cell.ch) || attr_bg(cell.attr) != row_bg;
            }
        }
        // Backdrop is hidden from assistive technology, and the stylesheet also hides the d class
        // on narrow screens and in print.
        if (wrapped && role == Role::backdrop) out += "<span class=\"d\" aria-hidden=\"true\">";
        // Ornament is only hidden from assistive technology. It still shows on every screen and in
        // print.
        if (wrapped && role == Role::ornament) out += "<span aria-hidden=\"true\">";
        // The segment's cells, still in columns counted from 0, written as runs of one colour
        // each.
        append_runs(out, row.cells, col, stop, row_bg);
        if (wrapped) out += "</span>";
        col = stop;
    }
}

// The column is 1-based and both ends of a link are inclusive. If links overlap, the first one
// listed wins.
const RowLink* link_at(const ScreenRow& row, int column) {
    for (const RowLink& link : row.links)
        if (column >= link.first && column <= link.last) return &link;
    return nullptr;
}

// The first column at or after `column` where a link starts, or past `last`.
int next_link(const ScreenRow& row, int column, int last) {
    // With no link starting in column..last, the result is last + 1. Callers use that value as a
    // stop column.
    int next = last + 1;
    for (const RowLink& link : row.links)
        if (link.first >= column && link.first < next) next = link.first;
    return next;
}

// The cells of columns first..last of a row, with its links.
std::string row_cells(const ScreenRow& row, int first, int last, int row_bg, int end) {
    // `column` walks 1-based columns up to `end`, the trimmed count from row_end. Each
    // append_roles call converts to cell indexes by subtracting one.
    std::string out;
    int column = first;
    while (column <= end) {
        // A link is opened at the current column, even when that column lies past the link's own
        // first column, which happens when the part shown begins inside it.
        if (const RowLink* link = link_at(row, column)) {
            out += "<a href=\"" + escape_html(link->href) + "\"";
            // The menu entry number lets the script match a link to its entry. Links that belong
            // to no entry carry no data-e.
            if (link->entry >= 0) out += " data-e=\"" + std::to_string(link->entry) + "\"";
            out += ">";
            // The link is cut at `last`, so a part narrower than the link keeps only its own
            // columns.
            const int stop = std::min(link->last, last);
            append_roles(out, row, column - 1, stop, row_bg);
            out += "</a>";
            column = stop + 1;
        } else {
            // Plain cells run to the next link or to the trimmed end. For example, with end 30 and
            // a link at columns 10..20, the pieces are columns 1..9, then the link, then columns
            // 21..30.
            const int stop = std::min(next_link(row, column, last), end + 1);
            append_roles(out, row, column - 1, stop - 1, row_bg);
            column = stop;
        }
    }
    return out;
}

// One row (or the part first..last of it) as an element of its own, with the classes `also`
// beside its own.
std::string row_html(const ScreenRow& row, const char* tag, std::string_view attributes = {},
                     std::string_view also = {}, int first = 1, int last = kScreenCols) {
    // The element's own class carries the trailing background, so the trimmed blanks look painted
    // to the end of the row without being written.
    const RowEnd end = row_end(row, first, last);
    std::string out = "<" + std::string(tag) + " class=\"r b" + hex_digit(end.background);
    if (!also.empty()) out += " " + std::string(also);
    out += "\"";
    out += attributes;
    out += ">";
    // The `end` from row_end bounds the cells written, and `last` bounds the links.
    out += row_cells(row, first, last, end.background, end.end);
    // The newline after each element also works as the word break when the stylesheet lays a
    // paragraph's rows inline on a narrow screen.
    out += "</" + std::string(tag) + ">\n";
    return out;
}

// Whether every cell of a row (or of columns first..last) is backdrop.
bool all_backdrop(const ScreenRow& row, int first = 1, int last = kScreenCols) {
    // Columns are 1-based, and both ends are included.
    for (int c = first; c <= last; ++c)
        if (row.roles[static_cast<std::size_t>(c - 1)] != Role::backdrop) return false;
    return true;
}

// Whether a part of a row shows any text (anything but blanks and decoration).
bool shows_text(const ScreenRow& row, int first, int last) {
    // A blank that lies inside a text segment does not count, and neither does ornament.
    for (int c = first; c <= last; ++c) {
        if (role_at(row, c - 1) == Role::text &&
            !blank(row.cells[static_cast<std::size_t>(c - 1)].ch))
            return true;
    }
    return false;
}

// Rows wholly of backdrop, in one group hidden from assistive technology.
std::string backdrop_rows(const std::vector<const ScreenRow*>& rows) {
    // An empty group writes nothing at all, rather than an empty hidden div.
    if (rows.empty()) return {};
    std::string out = "<div class=\"d\" aria-hidden=\"true\">\n";
    for (const ScreenRow* row : rows) out += row_html(*row, "div");
    return out + "</div>\n";
}

// A row with no state gets an empty data-v.
const char* state_name(EntryState state) {
    switch (state) {
        case EntryState::init:
            return "init";
        case EntryState::on:
            return "on";
        case EntryState::off:
            return "off";
        case EntryState::none:
            break;
    }
    return "";
}

// A menu's rows: the backdrop around it, and its entries as a list of links, each entry's other
// drawings beside it for the script.
std::string menu_rows(const std::vector<ScreenRow>& rows) {
    // Backdrop rows outside any entry are gathered and written as one hidden group just before the
    // next row that is not backdrop.
    std::string out;
    std::vector<const ScreenRow*> backdrop;
    bool in_list = false;
    for (const ScreenRow& row : rows) {
        // A backdrop row closes any open list, so backdrop between entries splits the menu into
        // several lists.
        if (row.entry < 0 && all_backdrop(row)) {
            if (in_list) {
                out += "</ul>\n";
                in_list = false;
            }
            backdrop.push_back(&row);
            continue;
        }
        out += backdrop_rows(backdrop);
        backdrop.clear();
        // Rows that are neither backdrop nor an entry, such as a notice's text, become paragraphs
        // outside the list.
        if (row.entry < 0) {
            if (in_list) out += "</ul>\n";
            in_list = false;
            out += row_html(row, "p");
            continue;
        }
        if (!in_list) out += "<ul class=\"m\">\n";
        in_list = true;
        std::string attributes = " data-e=\"" + std::to_string(row.entry) + "\" data-v=\"" +
                                 state_name(row.state) + "\"";
        // Only the visible drawing of an entry gets the 1-based id, and the script's restore()
        // reads it back from a #entry-N hash by subtracting one.
        if (!row.hidden) attributes += " id=\"entry-" + std::to_string(row.entry + 1) + "\"";
        // The hidden drawings stay in the page so that the script can swap them in as the
        // highlight moves.
        if (row.hidden) attributes += " hidden";
        out += row_html(row, "li", attributes);
    }
    // Backdrop that trails the last entry is written after the list is closed.
    if (in_list) out += "</ul>\n";
    return out + backdrop_rows(backdrop);
}

// The kinds of an article's lines.
enum class LineKind { empty, prose, drawing };

LineKind line_kind(const ScreenRow& row) {
    // row_text trims the trailing blanks, so an all-blank row gives an empty string here.
    const std::string text = row_text(row.cells);
    if (text.empty()) return LineKind::empty;
    // This count always stops, because a row with text has at least one cell that is not blank.
    int leading = 0;
    while (blank(row.cells[static_cast<std::size_t>(leading)].ch)) ++leading;
    // Indented lines, and lines with a wide gap inside (columns), keep their layout.
    if (leading >= 2) return LineKind::drawing;
    int gap = 0;
    // Any drawing glyph makes the line a drawing. So does a gap of three or more blanks with text
    // after it; for example, "Name   Age" is a drawing and "Hello world" is prose.
    for (int c = leading; c < kScreenCols; ++c) {
        const std::uint8_t ch = row.cells[static_cast<std::size_t>(c)].ch;
        if (drawing_glyph(ch)) return LineKind::drawing;
        // `gap` counts the blanks in a row and is reset at each non-blank cell.
        gap = blank(ch) ? gap + 1 : 0;
        if (gap >= 3 && c + 1 < kScreenCols && !row_text(row.cells).empty()) {
            // A gap that text follows, not the row's end.
            for (int d = c + 1; d < kScreenCols; ++d)
                if (!blank(row.cells[static_cast<std::size_t>(d)].ch)) return LineKind::drawing;
        }
    }
    return LineKind::prose;
}

// The characters of a line, and those of the first word of another.
int line_length(const ScreenRow& row) {
    // The length runs up to the last cell that is not blank, and is 0 for a row with no text.
    int length = kScreenCols;
    while (length > 0 && blank(row.cells[static_cast<std::size_t>(length - 1)].ch)) --length;
    return length;
}
// The first run of non-blank cells after the leading blanks. A row with no text gives 0.
int first_word(const ScreenRow& row) {
    int c = 0;
    while (c < kScreenCols && blank(row.cells[static_cast<std::size_t>(c)].ch)) ++c;
    int n = 0;
    while (c + n < kScreenCols && !blank(row.cells[static_cast<std::size_t>(c + n)].ch)) ++n;
    return n;
}

// The anchor of an article line, which the search links to.
std::string line_anchor(const ScreenRow& row) {
    // A row with no line number above 0 gets no anchor. The search links to "#l" followed by a
    // line's 1-based place in the index, so the two numberings have to agree.
    return row.line > 0 ? " id=\"l" + std::to_string(row.line) + "\"" : std::string();
}

// An article's lines in blocks: paragraphs of prose lines that the author's wrapping broke (the
// next line's first word would not have fitted on the line), each other prose line a paragraph
// of its own, runs of drawing and table lines, and empty lines.
std::string article_rows(const std::vector<ScreenRow>& rows) {
    // The width is that of the longest prose line in the whole article, and stands for the width
    // the author wrapped to.
    std::vector<LineKind> kinds;
    int width = 0;
    for (const ScreenRow& row : rows) {
        kinds.push_back(line_kind(row));
        if (kinds.back() == LineKind::prose) width = std::max(width, line_length(row));
    }
    std::string out;
    for (std::size_t i = 0; i < rows.size();) {
        // An empty line is kept as a spacer that assistive technology skips. On a narrow screen
        // the e class gives it a fixed small height.
        if (kinds[i] == LineKind::empty) {
            out += row_html(rows[i], "div", line_anchor(rows[i]) + " aria-hidden=\"true\"", "e");
            ++i;
            continue;
        }
        const bool drawing = kinds[i] == LineKind::drawing;
        std::size_t j = i + 1;
        if (drawing) {
            while (j < rows.size() && kinds[j] == LineKind::drawing) ++j;
        } else {
            // A line the wrapping broke goes on in the next.
            while (j < rows.size() && kinds[j] == LineKind::prose &&
                   line_length(rows[j - 1]) + 1 + first_word(rows[j]) > width)
                ++j;
        }
        // Each row of a block keeps its own span with its anchor, so search links still land on
        // the exact line inside a paragraph.
        out += drawing ? "<div class=\"x\">\n" : "<p class=\"p\">";
        for (std::size_t k = i; k < j; ++k) {
            out += row_html(rows[k], "span", line_anchor(rows[k]));
        }
        out += drawing ? "</div>\n" : "</p>\n";
        i = j;
    }
    return out;
}

// An info screen's work area: the screen under the panels as backdrop, then each panel's rows
// in reading order, all placed on the screen's grid.
std::string info_rows(const std::vector<ScreenRow>& rows, const std::vector<Area>& panels) {
    // Grid column lines are counted between columns, so the end line is last + 1. For example,
    // columns 5..20 on grid row 2 give grid-area 2/5/auto/21.
    const auto place = [](int row, int first, int last) {
        return " style=\"grid-area:" + std::to_string(row) + "/" + std::to_string(first) +
               "/auto/" + std::to_string(last + 1) + "\"";
    };
    // The result is the index of the first panel holding the screen cell, or -1. The coordinates
    // are screen columns and screen rows.
    const auto panel_of = [&](int col, int row) -> int {
        for (std::size_t p = 0; p < panels.size(); ++p) {
            const Area& a = panels[p];
            if (col >= a.left && col <= a.right && row >= a.top && row <= a.bottom)
                return static_cast<int>(p);
        }
        return -1;
    };
    std::string under = "<div class=\"d\" aria-hidden=\"true\">\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The work area starts at screen row 4, below the two header rows and the heading, so grid
        // row 1 is screen row 4.
        const int screen_row = static_cast<int>(i) + 4;
        for (int col = 1; col <= kScreenCols;) {
            const int panel = panel_of(col, screen_row);
            int stop = col;
            while (stop < kScreenCols && panel_of(stop + 1, screen_row) == panel) ++stop;
            // Only the parts outside every panel are written here. The panels' own cells come
            // next, in reading order.
            if (panel < 0)
                under += row_html(rows[i], "div", place(static_cast<int>(i) + 1, col, stop), {},
                                  col, stop);
            col = stop + 1;
        }
    }
    under += "</div>\n";
    std::string out;
    for (const Area& a : panels) {
        // Each panel's rows are written together, so that the document order reads one panel
        // through before the next, while the grid still places them on the screen. Every panel
        // must lie between screen row 4 and the last row given.
        for (int r = a.top; r <= a.bottom; ++r) {
            const ScreenRow& row = rows[static_cast<std::size_t>(r - 4)];
            // Rows of nothing but the frame and blanks are left out with the frame.
            out += row_html(row, "p", place(r - 3, a.left, a.right),
                            shows_text(row, a.left, a.right) ? "" : "d", a.left, a.right);
        }
    }
    return under + out;
}

// Each attribute becomes a field of the script's document.body.dataset. Empty values are left out,
// so the script finds them undefined and its go() does nothing with them.
std::string body_attributes(const PageKeys& keys, int entries) {
    std::string out = " data-kind=\"" + keys.kind + "\"";
    // The script looks up the reader's added keys by this level, so it has to match one of the
    // level names that added_keys_literal writes.
    if (!keys.level.empty()) out += " data-level=\"" + keys.level + "\"";
    if (entries > 0) out += " data-entries=\"" + std::to_string(entries) + "\"";
    if (!keys.back.empty()) out += " data-back=\"" + escape_html(keys.back) + "\"";
    if (keys.returns) out += " data-returns=\"1\"";
    if (!keys.credits.empty()) out += " data-credits=\"" + escape_html(keys.credits) + "\"";
    if (!keys.help.empty()) out += " data-help=\"" + escape_html(keys.help) + "\"";
    if (!keys.search.empty()) out += " data-search=\"" + escape_html(keys.search) + "\"";
    for (std::size_t i = 0; i < keys.shows.size(); ++i) {
        if (!keys.shows[i].empty())
            out += " data-show" + std::to_string(i + 1) + "=\"" + escape_html(keys.shows[i]) + "\"";
    }
    return out;
}

// Only the content is escaped. Every attribute and name passed in here is a literal.
std::string meta(std::string_view attribute, std::string_view name, std::string_view content) {
    return "<meta " + std::string(attribute) + "=\"" + std::string(name) + "\" content=\"" +
           escape_html(content) + "\">\n";
}

// The pages' metadata: title, description and the Open Graph and card tags that link previews
// read, followed by the site's shared files.
std::string page_head(const PageHead& head) {
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>";
    out += escape_html(head.title);
    out += "</title>\n";
    out += meta("name", "description", head.description);
    out += meta("property", "og:title", head.title);
    out += meta("property", "og:description", head.description);
    out += meta("property", "og:type", head.article ? "article" : "website");
    // A page with no URL gets neither og:url nor a canonical link.
    if (!head.url.empty()) {
        out += meta("property", "og:url", head.url);
        out += "<link rel=\"canonical\" href=\"" + escape_html(head.url) + "\">\n";
    }
    out += meta("property", "og:image", head.image);
    out += meta("name", "twitter:card", "summary_large_image");
    out += "<link rel=\"icon\" href=\"" + std::string(kFaviconName) + "\" type=\"image/png\">\n";
    // A font preload needs the crossorigin attribute, or the browser fetches the font a second
    // time when the stylesheet asks for it.
    out += "<link rel=\"preload\" href=\"" + std::string(kFontName) +
           "\" as=\"font\" type=\"font/woff2\" crossorigin>\n";
    out += "<link rel=\"stylesheet\" href=\"" + std::string(kStyleSheetName) + "\">\n";
    // Deferred scripts run in document order after parsing. The page's own scripts, such as the
    // search index, are listed first, so KELPRS_INDEX exists before the main script reads it.
    for (const std::string& script : head.scripts)
        out += "<script src=\"" + escape_html(script) + "\" defer></script>\n";
    out += "<script src=\"" + std::string(kScriptName) + "\" defer></script>\n</head>\n";
    return out;
}

// The reader's key names, as its header writes them.
std::string key_link(const std::string& href, std::string_view key, std::string_view what,
                     bool back = false) {
    // The data-back attribute lets the script take over the click and go back through the
    // browser's history when that leads to the same page.
    return "<a href=\"" + escape_html(href) + "\"" + (back ? " data-back" : "") +
           "><span class=\"fE\">" + std::string(key) + "</span><span class=\"f9\"> - </span>" +
           "<span class=\"fF\">" + std::string(what) + "</span></a>";
}

// The links under the screen: the way back, and an article's text.
std::string footer(const ScreenPage& page) {
    // Each of the three links is added only when its target is set. A page with none of them gets
    // no navigation at all.
    std::string links;
    if (!page.keys.back.empty()) links += key_link(page.keys.back, "Esc", "Back", true);
    if (!page.font_licence.empty()) {
        links += "<a href=\"" + escape_html(page.font_licence) +
                 "\" type=\"text/plain\"><span class=\"fF\">The font's licence</span></a>";
    }
    if (!page.text_file.empty()) {
        links +=
            "<a href=\"" + escape_html(page.text_file) +
            "\" type=\"text/plain\" download><span class=\"fF\">The article as text</span></a>";
    }
    if (links.empty()) return {};
    return "<nav class=\"keys\" aria-label=\"Pages\">" + links + "</nav>\n";
}

// The reading background of an article: that of its rows.
int article_background(const std::vector<ScreenRow>& rows) {
    // The colour is read from the last cell of the first row, which after trimming is the reading
    // background. An article with no rows gets colour 0.
    if (rows.empty()) return 0;
    return attr_bg(rows.front().cells[kScreenCols - 1].attr);
}

}  // namespace

// The columns are 1-based and inclusive, and are clamped to the screen. A range with first greater
// than last changes nothing.
void ScreenRow::set_role(int first, int last, Role role) {
    for (int c = std::max(first, 1); c <= std::min(last, kScreenCols); ++c)
        roles[static_cast<std::size_t>(c - 1)] = role;
}

// Only the trailing blanks are dropped. Blanks inside the row, including 0x00 and 0xFF, go through
// the code page mapping like any other cell.
std::string row_text(const CellRow& row) {
    int end = kScreenCols;
    while (end > 0 && blank(row[static_cast<std::size_t>(end - 1)].ch)) --end;
    std::string out;
    for (int c = 0; c < end; ++c)
        append_utf8(out, cp437_to_unicode(row[static_cast<std::size_t>(c)].ch));
    return out;
}

// Bytes are escaped one at a time. The bytes of a multi-byte UTF-8 character are all 0x80 or above
// and pass through untouched. Both kinds of quote are escaped, so the result fits inside attribute
// values.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

std::string screen_page_html(const ScreenPage& page) {
    int entries = 0;
    // The entry count is one more than the highest entry number. Rows outside any entry carry a
    // negative number and leave it at 0.
    for (const ScreenRow& row : page.rows) entries = std::max(entries, row.entry + 1);
    std::string out = page_head(page.head);
    out += "<body" + body_attributes(page.keys, entries) + ">\n<div class=\"s\">\n";
    // The first header row is a plain paragraph, and the second, the reader's key line, becomes
    // the page's navigation.
    out += "<header class=\"top\">\n" + row_html(page.header[0], "p");
    out += row_html(page.header[1], "nav", " aria-label=\"Keys\"") + "</header>\n";
    out += "<main>\n" + row_html(page.heading, "h1");
    switch (page.layout) {
        case PageLayout::menu:
        // A notice is laid out as a menu, usually one with no entries.
        case PageLayout::notice:
            out += menu_rows(page.rows);
            break;
        case PageLayout::article:
            // The article's background class on the wrapper fills the gaps between paragraphs with
            // the reading colour.
            out += "<div class=\"t b" + std::string(1, hex_digit(article_background(page.rows))) +
                   "\">\n" + article_rows(page.rows) + "</div>\n";
            break;
        case PageLayout::info:
            out += "<div class=\"g\">\n" + info_rows(page.rows, page.panels) + "</div>\n";
            break;
        case PageLayout::search:
            // The search form stands in for rows. The script fills in the hits, and the search
            // index comes in through head.scripts.
            out += kSearchForm;
            break;
    }
    out += "</main>\n" + footer(page) + "</div>\n</body>\n</html>\n";
    return out;
}

std::string show_page_html(const PageHead& head, const std::vector<ShowPicture>& pictures,
                           const PageKeys& keys) {
    std::string out = page_head(head);
    out += "<body" + body_attributes(keys, 0) + ">\n";
    out += "<main class=\"show\">\n<h1 class=\"v\">" + escape_html(head.title) + "</h1>\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const ShowPicture& p = pictures[i];
        // The 320x200 mode is shown stretched to 4:3 by the vga class in the stylesheet, as the
        // screen showed it. Other sizes keep their own proportions.
        const bool vga = p.width == 320 && p.height == 200;
        out += "<img src=\"" + escape_html(p.file) + "\" width=\"" + std::to_string(p.width) +
               "\" height=\"" + std::to_string(p.height) + "\"" + (vga ? " class=\"vga\"" : "") +
               " alt=\"Picture " + std::to_string(i + 1) + " of " +
               std::to_string(pictures.size()) + "\">\n";
    }
    out += "</main>\n<div class=\"s\">";
    // A page holding only the keys is built so that the footer comes from the keys alone and
    // offers the way back.
    ScreenPage page;
    page.keys = keys;
    out += footer(page);
    out += "</div>\n</body>\n</html>\n";
    return out;
}

// The refresh goes on at once, the canonical link points search engines at the target, and the
// visible link serves a browser that does not follow the refresh.
std::string redirect_page_html(const std::string& title, const std::string& target) {
    const std::string href = escape_html(target);
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>" +
           escape_html(title) + "</title>\n<meta http-equiv=\"refresh\" content=\"0; url=" + href +
           "\">\n<link rel=\"canonical\" href=\"" + href + "\">\n</head>\n<body>\n<p><a href=\"" +
           href + "\">" + escape_html(title) + "</a></p>\n</body>\n</html>\n";
}

std::string_view style_sheet() {
    // The sheet is built on the first call and then kept for the life of the program. Local static
    // initialisation runs once, even with several threads.
    static const std::string sheet = [] {
        std::string out(kStyleRules);
        const auto css = [](const Rgb& c) {
            // The text "#rrggbb" is seven characters plus the terminator, which fills the eight
            // bytes exactly.
            char hex[8];
            std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.r, c.g, c.b);
            return std::string(hex);
        };
        // Every palette entry gets a text colour class.
        for (std::size_t i = 0; i < kPalette.size(); ++i)
            out += std::string(".f") + hex_digit(static_cast<int>(i)) +
                   " { color: " + css(kPalette[i]) + "; }\n";
        // Only the first eight colours get background classes.
        for (std::size_t i = 0; i < 8; ++i) {
            out += std::string(".b") + hex_digit(static_cast<int>(i)) +
                   " { background-color: " + css(kPalette[i]) + "; }\n";
        }
        return out;
    }();
    return sheet;
}

// The reader's added keys at each level, as the browser names the keys they stand for.
std::string added_keys_literal() {
    // Each entry maps a key code of the reader to the name that the browser's KeyboardEvent.key
    // gives the same key. Escape and Enter are plain codes, and the function and cursor keys are
    // extended codes.
    constexpr std::pair<int, std::string_view> kNames[] = {
        {27, "Escape"},
        {13, "Enter"},
        {kExtendedKey | scan::F1, "F1"},
        {kExtendedKey | scan::F2, "F2"},
        {kExtendedKey | scan::F3, "F3"},
        {kExtendedKey | scan::F4, "F4"},
        {kExtendedKey | scan::F5, "F5"},
        {kExtendedKey | scan::Up, "ArrowUp"},
        {kExtendedKey | scan::Down, "ArrowDown"},
        {kExtendedKey | scan::PgUp, "PageUp"},
        {kExtendedKey | scan::PgDn, "PageDown"},
        {kExtendedKey | scan::Home, "Home"},
        {kExtendedKey | scan::End, "End"},
    };
    constexpr std::pair<KeyLevel, std::string_view> kLevels[] = {
        {KeyLevel::section_menu, "section_menu"},
        {KeyLevel::article_menu, "article_menu"},
        {KeyLevel::viewer, "viewer"},
    };
    std::string out = "{";
    for (const auto& [level, level_name] : kLevels) {
        // `out` is just "{" until the first level is written, so every level after the first is
        // preceded by a comma.
        out += (out.size() > 1 ? ", " : "") + std::string(level_name) + ": {";
        bool first = true;
        // Every printable ASCII character is asked whether it stands for a key at this level. One
        // that acts as a key missing from the names above is left out.
        for (int c = 0x20; c < 0x7F; ++c) {
            const std::optional<int> acts_as = added_key(level, c);
            if (!acts_as) continue;
            for (const auto& [code, name] : kNames) {
                if (code != *acts_as) continue;
                out += first ? "" : ", ";
                out += '"';
                // A quote or backslash is escaped so that it stays a valid key of the literal. For
                // example, if added_key mapped 'u' to the extended Up key at section_menu, the
                // output would hold section_menu: {"u": "ArrowUp"}.
                if (c == '"' || c == '\\') out += '\\';
                out += static_cast<char>(c);
                out += "\": \"" + std::string(name) + "\"";
                first = false;
            }
        }
        out += "}";
    }
    return out + "}";
}

namespace {

// A JavaScript string literal of UTF-8 text.
std::string js_string(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The glyph of a code page 437 byte as UTF-8.
std::string glyph_utf8(std::uint8_t byte) {
    // One code page 437 byte becomes the UTF-8 text of its glyph.
    std::string out;
    append_utf8(out, cp437_to_unicode(byte));
    return out;
}

// The reader's folding of letters, as glyph to glyph: each letter that folds to another.
std::string fold_literal() {
    std::string out = "{";
    // Byte 0 is skipped. Each other byte whose fold differs adds one pair of glyph and folded
    // glyph. The script's fold() replaces characters one by one through this table, so folding on
    // the page matches the reader's.
    for (int c = 1; c < 256; ++c) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (cp437_fold(byte) == byte) continue;
        out += (out.size() > 1 ? ", " : "") + js_string(glyph_utf8(byte)) + ": " +
               js_string(glyph_utf8(cp437_fold(byte)));
    }
    return out + "}";
}

}  // namespace

std::string search_index_script(const std::vector<SearchArticle>& articles) {
    std::string out =
        "// Every article's lines for the search page: its page, section, title and lines.\n"
        "var KELPRS_INDEX = [\n";
    for (const SearchArticle& a : articles) {
        out += "[" + js_string(a.page) + ", " + js_string(a.section) + ", " + js_string(a.title) +
               ", [";
        for (std::size_t i = 0; i < a.lines.size(); ++i) {
            // The lines are stored as UTF-8 glyphs, so the search folds them the same way it folds
            // the typed text.
            out += (i ? "," : "") + js_string(cp437_to_utf8(a.lines[i]));
        }
        out += "]],\n";
    }
    return out + "];\n";
}

std::string_view script() {
    // The text is built on the first call and then kept. Each token is replaced where it is first
    // found, so it has to occur in the script.
    static const std::string text = [] {
        std::string out(kScript);
        const std::string_view placeholder = "ADDED_KEYS";
        out.replace(out.find(placeholder), placeholder.size(), added_keys_literal());
        const std::string_view fold = "FOLD_TABLE";
        out.replace(out.find(fold), fold.size(), fold_literal());
        return out;
    }();
    return text;
}

}  // namespace kelprs::web
