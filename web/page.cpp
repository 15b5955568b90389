// HTML of the web edition's pages: each screen row is one preformatted line of spans, one span per
// run of cells of equal colours, in a monospace font that has every code page 437 glyph.
#include "web/page.hpp"

#include <array>
#include <cstdio>

#include "base/cp437.hpp"
#include "console/backend.hpp"
#include "src/keys.hpp"

namespace kelprs::web {
namespace {

// The sixteen colours of the PC text screen, as the reader's palette.
constexpr std::array<std::string_view, 16> kPalette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// The advance of a DejaVu Sans Mono glyph is 1233/2048 em: 80 columns are 48.17 em wide.
constexpr std::string_view kStyleRules = R"(@font-face {
  font-family: "KEL Mono";
  src: url("font/DejaVuSansMono.ttf") format("truetype");
  font-display: block;
}
html { background: #000000; color: #aaaaaa; }
body { margin: 0; padding: 0.5rem 0; container-type: inline-size; }
.screen, .keys {
  font-family: "KEL Mono", monospace;
  font-size: min(24px, calc((100vw - 24px) / 48.6));
  font-size: min(24px, calc(100cqi / 48.6));
  line-height: 1.17;
  width: max-content;
  margin: 0 auto;
}
.r { margin: 0; font: inherit; white-space: pre; height: 1.17em; }
.r span, .keys span { display: inline-block; height: 1.17em; vertical-align: top; white-space: pre; }
.keys { margin-top: 0.5em; }
a { color: inherit; text-decoration: none; }
a:hover, a:focus-visible { outline: 0.1em solid #ffff55; outline-offset: -0.1em; }
.k { animation: kel-blink 1.07s step-end infinite; }
@keyframes kel-blink { 50% { color: transparent; } }
@media (prefers-reduced-motion: reduce) { .k { animation: none; } }
.show { width: min(100%, 960px); margin: 0 auto; }
.show img { display: block; width: 100%; height: auto; margin: 0 0 0.5rem; image-rendering: pixelated; }
)";

constexpr std::string_view kScript =
    R"(// The reader's keys on the pages of the web edition. Every page also works without this
// script, through its links.
(function () {
  "use strict";
  var data = document.body.dataset;
  var entries = Number(data.entries || 0);
  var selected = 0;

  function rowsOf(entry) {
    return document.querySelectorAll('.r[data-e="' + entry + '"]');
  }
  // Shows one drawing of an entry's row: "init" as first listed, "on" highlighted, "off" after
  // the highlight left it.
  function draw(entry, state) {
    var rows = rowsOf(entry), states = {}, i;
    for (i = 0; i < rows.length; i++) states[rows[i].dataset.v] = true;
    if (!states[state]) state = states.init ? "init" : "on";
    for (i = 0; i < rows.length; i++) rows[i].hidden = rows[i].dataset.v !== state;
  }
  function select(entry) {
    draw(selected, "off");
    selected = entry;
    draw(selected, "on");
  }
  function go(href) {
    if (href) window.location.href = href;
  }
  // The page this one was opened from: credits and help go back to it, as the reader goes
  // back to the screen where they were asked for.
  var previous = null;
  try {
    previous = window.sessionStorage.getItem("kelprs-page");
    window.sessionStorage.setItem("kelprs-page", window.location.href);
  } catch (e) {
    previous = null;
  }
  function folderOf(href) {
    return href.slice(0, href.lastIndexOf("/") + 1);
  }
  function cameFromSite() {
    var here = window.location.href;
    return !!previous && previous !== here && folderOf(previous) === folderOf(here) &&
      window.history.length > 1;
  }
  function entryHref(entry) {
    var link = document.querySelector('a[data-e="' + entry + '"]');
    return link ? link.getAttribute("href") : "";
  }
  // Back from an article, its menu has that article highlighted, as in the reader.
  var back = /^#entry-([0-9]+)$/.exec(window.location.hash);
  if (back && data.kind === "menu") {
    var entry = Number(back[1]) - 1;
    if (entry >= 0 && entry < entries) {
      for (var i = 0; i < entries; i++) draw(i, "init");
      selected = entry;
      draw(selected, "on");
    }
  }

  // The keys as the reader reads them at this page's level: its added letters stand for the
  // function and cursor keys.
  var added = ADDED_KEYS[data.level] || {};
  function lineHeight() {
    var row = document.querySelector(".r");
    return row ? row.getBoundingClientRect().height : 16;
  }
  var scrolls = { ArrowUp: -1, ArrowDown: 1, PageUp: -22, PageDown: 22 };
  document.addEventListener("keydown", function (event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    var key = event.key;
    if (data.kind === "info") {
      if (key === "Shift" || key === "Control" || key === "Alt" || key === "Meta") return;
      if (data.returns && cameFromSite()) history.back();
      else go(data.back);
      event.preventDefault();
      return;
    }
    if (added.hasOwnProperty(key)) key = added[key];
    var show = { F3: data.show1, F4: data.show2, F5: data.show3 }[key];
    if (key === "Escape") {
      go(data.back);
    } else if (key === "F1") {
      go(data.credits);
    } else if (key === "F2") {
      go(data.help);
    } else if (show) {
      go(show);
    } else if (data.kind === "menu" && entries > 0 && key === "ArrowUp") {
      select(selected === 0 ? entries - 1 : selected - 1);
    } else if (data.kind === "menu" && entries > 0 && key === "ArrowDown") {
      select(selected === entries - 1 ? 0 : selected + 1);
    } else if (data.kind === "menu" && entries > 0 && key === "Home") {
      select(0);
    } else if (data.kind === "menu" && entries > 0 && key === "End") {
      select(entries - 1);
    } else if (data.kind === "menu" && entries > 0 && key === "Enter") {
      var focused = document.activeElement;
      if (focused && focused.tagName === "A") return;
      go(entryHref(selected));
    } else if (data.kind === "article" && scrolls.hasOwnProperty(key)) {
      window.scrollBy(0, scrolls[key] * lineHeight());
    } else if (data.kind === "article" && key === "Home") {
      window.scrollTo(0, 0);
    } else if (data.kind === "article" && key === "End") {
      window.scrollTo(0, document.documentElement.scrollHeight);
    } else {
      return;
    }
    event.preventDefault();
  });
})();
)";

std::string colour_classes(std::uint8_t attr) {
    std::string out = "f" + std::to_string(attr_fg(attr)) + " b" + std::to_string(attr_bg(attr));
    if (attr_blink(attr)) out += " k";
    return out;
}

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
        case U'"':
            out += "&quot;";
            break;
        default:
            append_utf8(out, glyph);
            break;
    }
}

// Cells [first, end) (from 0) as spans of equal colours.
void append_runs(std::string& out, const CellRow& cells, int first, int end) {
    int col = first;
    while (col < end) {
        const std::uint8_t attr = cells[static_cast<std::size_t>(col)].attr;
        out += "<span class=\"" + colour_classes(attr) + "\">";
        for (; col < end && cells[static_cast<std::size_t>(col)].attr == attr; ++col)
            append_escaped(out, cp437_to_unicode(cells[static_cast<std::size_t>(col)].ch));
        out += "</span>";
    }
}

const RowLink* link_at(const ScreenRow& row, int column) {
    for (const RowLink& link : row.links)
        if (column >= link.first && column <= link.last) return &link;
    return nullptr;
}

// The first column at or after `column` where a link starts, or 81.
int next_link(const ScreenRow& row, int column) {
    int next = kScreenCols + 1;
    for (const RowLink& link : row.links)
        if (link.first >= column && link.first < next) next = link.first;
    return next;
}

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

std::string row_html(const ScreenRow& row) {
    std::string out = "<pre class=\"r\"";
    if (row.entry >= 0) {
        out += " data-e=\"" + std::to_string(row.entry) + "\" data-v=\"" + state_name(row.state) +
               "\"";
    }
    if (row.hidden) out += " hidden";
    out += ">";
    int column = 1;
    while (column <= kScreenCols) {
        if (const RowLink* link = link_at(row, column)) {
            out += "<a href=\"" + escape_html(link->href) + "\"";
            if (link->entry >= 0) out += " data-e=\"" + std::to_string(link->entry) + "\"";
            out += ">";
            append_runs(out, row.cells, column - 1, link->last);
            out += "</a>";
            column = link->last + 1;
        } else {
            const int end = next_link(row, column);
            append_runs(out, row.cells, column - 1, end - 1);
            column = end;
        }
    }
    out += "</pre>\n";
    return out;
}

std::string body_attributes(const PageKeys& keys, int entries) {
    std::string out = " data-kind=\"" + keys.kind + "\"";
    if (!keys.level.empty()) out += " data-level=\"" + keys.level + "\"";
    if (entries > 0) out += " data-entries=\"" + std::to_string(entries) + "\"";
    if (!keys.back.empty()) out += " data-back=\"" + escape_html(keys.back) + "\"";
    if (keys.returns) out += " data-returns=\"1\"";
    if (!keys.credits.empty()) out += " data-credits=\"" + escape_html(keys.credits) + "\"";
    if (!keys.help.empty()) out += " data-help=\"" + escape_html(keys.help) + "\"";
    for (std::size_t i = 0; i < keys.shows.size(); ++i) {
        if (!keys.shows[i].empty())
            out += " data-show" + std::to_string(i + 1) + "=\"" + escape_html(keys.shows[i]) + "\"";
    }
    return out;
}

std::string page_head(const std::string& title) {
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>";
    out += escape_html(title);
    out += "</title>\n<link rel=\"stylesheet\" href=\"";
    out += kStyleSheetName;
    out += "\">\n<script src=\"";
    out += kScriptName;
    out += "\" defer></script>\n</head>\n";
    return out;
}

// The way back, written as the reader's header writes its keys.
std::string back_bar(const PageKeys& keys) {
    if (keys.back.empty()) return {};
    return "<nav class=\"keys\"><a href=\"" + escape_html(keys.back) +
           "\"><span class=\"f14 b0\">Esc</span><span class=\"f9 b0\"> - </span><span "
           "class=\"f15 b0\">Back</span></a></nav>\n";
}

}  // namespace

std::string row_text(const CellRow& row) {
    std::string out;
    for (const Cell& cell : row) append_utf8(out, cp437_to_unicode(cell.ch));
    return out;
}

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
    for (const ScreenRow& row : page.rows) entries = std::max(entries, row.entry + 1);
    std::string out = page_head(page.title);
    out += "<body" + body_attributes(page.keys, entries) + ">\n";
    out += "<main class=\"screen\" aria-label=\"" + escape_html(page.label) + "\">\n";
    for (const ScreenRow& row : page.rows) out += row_html(row);
    out += "</main>\n";
    out += back_bar(page.keys);
    out += "</body>\n</html>\n";
    return out;
}

std::string show_page_html(const std::string& title, const std::vector<ShowPicture>& pictures,
                           const PageKeys& keys) {
    std::string out = page_head(title);
    out += "<body" + body_attributes(keys, 0) + ">\n";
    out += "<main class=\"show\">\n";
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const ShowPicture& p = pictures[i];
        out += "<img src=\"" + escape_html(p.file) + "\" width=\"" + std::to_string(p.width) +
               "\" height=\"" + std::to_string(p.height) + "\" alt=\"Picture " +
               std::to_string(i + 1) + " of " + std::to_string(pictures.size()) + "\">\n";
    }
    out += "</main>\n";
    out += back_bar(keys);
    out += "</body>\n</html>\n";
    return out;
}

std::string_view style_sheet() {
    static const std::string sheet = [] {
        std::string out(kStyleRules);
        for (std::size_t i = 0; i < kPalette.size(); ++i)
            out += ".f" + std::to_string(i) + " { color: " + std::string(kPalette[i]) + "; }\n";
        for (std::size_t i = 0; i < 8; ++i) {
            out += ".b" + std::to_string(i) + " { background-color: " + std::string(kPalette[i]) +
                   "; }\n";
        }
        return out;
    }();
    return sheet;
}

// The reader's added keys at each level, as the browser names the keys they stand for.
std::string added_keys_literal() {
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
        out += (out.size() > 1 ? ", " : "") + std::string(level_name) + ": {";
        bool first = true;
        for (int c = 0x20; c < 0x7F; ++c) {
            const std::optional<int> acts_as = added_key(level, c);
            if (!acts_as) continue;
            for (const auto& [code, name] : kNames) {
                if (code != *acts_as) continue;
                out += first ? "" : ", ";
                out += '"';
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

std::string_view script() {
    static const std::string text = [] {
        std::string out(kScript);
        const std::string_view placeholder = "ADDED_KEYS";
        out.replace(out.find(placeholder), placeholder.size(), added_keys_literal());
        return out;
    }();
    return text;
}

}  // namespace kelprs::web
