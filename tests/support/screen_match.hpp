// Comparing a region of a screen with a literal picture: glyph rows as they look (UTF-8, the way
// dump_glyphs shows them) and, if wanted, foreground and background maps with one hex digit per
// cell (background "8"-"F" for a blinking cell, as dump_bg writes it; "." for any colour).
//
//     using kelprs::test::ScreenPicture;
//     EXPECT_TRUE(kelprs::test::screen_matches(backend.shown, ScreenPicture{
//         .left = 1, .top = 3,
//         .glyphs = {"─Section Selection──..."},
//         .fg     = {"9FFFFFFFFFFFFFFFFF99..."},
//         .bg     = {"0000000000000000000..."}}));
//
// Each row of the picture is compared over its own length from column `left`; a failure lists
// every row that differs, expected above actual, with a caret under each differing cell.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp437.hpp"
#include "console/cell.hpp"

namespace kelprs::test {

struct ScreenPicture {
    int left = 1;                       // screen column of the picture's first cell
    int top = 1;                        // screen row of its first row
    std::vector<std::string> glyphs{};  // rows of glyphs; empty: glyphs are not compared
    std::vector<std::string> fg{};      // rows of foreground digits; empty: not compared
    std::vector<std::string> bg{};      // rows of background digits; empty: not compared
};

namespace screen_match_detail {

// The code points of a UTF-8 string (the pictures are written in source files, so well formed).
inline std::u32string decode_utf8(std::string_view s) {
    return kelprs::decode_utf8(s);
}

inline std::string encode_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

inline const Cell* cell_at(const CellGrid& grid, int col, int row) {
    if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return nullptr;
    return &grid[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(col - 1)];
}

inline char hex_digit(int v) {
    return "0123456789ABCDEF"[v & 15];
}

// One kind of map (glyphs, foreground or background) compared row by row; differing rows are
// appended to `report`.
template <typename Actual, typename Matches, typename Show>
void compare_rows(const ScreenPicture& picture, const std::vector<std::u32string>& expected,
                  const char* what, const CellGrid& grid, Actual actual_of, Matches matches,
                  Show show, std::string& report) {
    for (std::size_t r = 0; r < expected.size(); ++r) {
        const int row = picture.top + static_cast<int>(r);
        std::u32string actual;
        std::string carets;
        bool differs = false;
        for (std::size_t c = 0; c < expected[r].size(); ++c) {
            const Cell* cell = cell_at(grid, picture.left + static_cast<int>(c), row);
            char32_t got = cell ? actual_of(*cell) : U'∅';
            actual += got;
            bool ok = cell && matches(expected[r][c], got);
            carets += ok ? ' ' : '^';
            differs |= !ok;
        }
        if (!differs) continue;
        report += "  row " + std::to_string(row) + " " + what + " from column " +
                  std::to_string(picture.left) + ":\n    expected |" + show(expected[r]) +
                  "|\n    actual   |" + show(actual) + "|\n              " + carets + "\n";
    }
}

}  // namespace screen_match_detail

// The glyphs of a screen region as UTF-8 rows, handy for writing a picture's expectation.
inline std::vector<std::string> region_glyphs(const CellGrid& grid, int left, int top, int width,
                                              int height) {
    std::vector<std::string> rows;
    for (int row = top; row < top + height; ++row) {
        std::string text;
        for (int col = left; col < left + width; ++col)
            if (const Cell* cell = screen_match_detail::cell_at(grid, col, row))
                append_utf8(text, cp437_to_unicode(cell->ch));
        rows.push_back(text);
    }
    return rows;
}

// Whether the grid shows the picture; on failure the message is a readable diff.
inline ::testing::AssertionResult screen_matches(const CellGrid& grid,
                                                 const ScreenPicture& picture) {
    using namespace screen_match_detail;
    auto decode_all = [](const std::vector<std::string>& rows) {
        std::vector<std::u32string> out;
        for (const std::string& row : rows) out.push_back(decode_utf8(row));
        return out;
    };
    auto show = [](const std::u32string& s) { return encode_utf8(s); };
    auto same = [](char32_t want, char32_t got) { return want == got; };
    auto same_colour = [](char32_t want, char32_t got) { return want == U'.' || want == got; };

    std::string report;
    // A colour map row must be as long as the glyph row it belongs to, or a typo would silently
    // shorten the comparison.
    auto check_lengths = [&](const std::vector<std::string>& map, const char* what) {
        for (std::size_t r = 0; r < map.size() && r < picture.glyphs.size(); ++r) {
            std::size_t want = decode_utf8(picture.glyphs[r]).size();
            std::size_t got = decode_utf8(map[r]).size();
            if (want != got)
                report += "  picture row " + std::to_string(r + 1) + ": " + what + " map has " +
                          std::to_string(got) + " cells, glyph row " + std::to_string(want) + "\n";
        }
    };
    check_lengths(picture.fg, "foreground");
    check_lengths(picture.bg, "background");
    compare_rows(
        picture, decode_all(picture.glyphs), "glyphs", grid,
        [](const Cell& cell) { return cp437_to_unicode(cell.ch); }, same, show, report);
    compare_rows(
        picture, decode_all(picture.fg), "foreground", grid,
        [](const Cell& cell) { return static_cast<char32_t>(hex_digit(attr_fg(cell.attr))); },
        same_colour, show, report);
    compare_rows(
        picture, decode_all(picture.bg), "background", grid,
        [](const Cell& cell) {
            return static_cast<char32_t>(
                hex_digit(attr_bg(cell.attr) + (attr_blink(cell.attr) ? 8 : 0)));
        },
        same_colour, show, report);
    if (report.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen differs from the picture:\n" << report;
}

// Whether two whole screens are the same cell for cell; on failure the first differing cells.
inline ::testing::AssertionResult same_screen(const CellGrid& expected, const CellGrid& actual) {
    using screen_match_detail::hex_digit;
    auto describe = [](const Cell& cell) {
        std::string out = "'";
        append_utf8(out, cp437_to_unicode(cell.ch));
        out += "' fg ";
        out += hex_digit(attr_fg(cell.attr));
        out += " bg ";
        out += hex_digit(attr_bg(cell.attr) + (attr_blink(cell.attr) ? 8 : 0));
        return out;
    };
    std::string report;
    int differing = 0;
    for (int row = 1; row <= kScreenRows; ++row)
        for (int col = 1; col <= kScreenCols; ++col) {
            const Cell& want = expected[row - 1][col - 1];
            const Cell& got = actual[row - 1][col - 1];
            if (want == got) continue;
            if (++differing <= 10)
                report += "  column " + std::to_string(col) + " row " + std::to_string(row) +
                          ": expected " + describe(want) + ", actual " + describe(got) + "\n";
        }
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << differing << " cells differ" << (differing > 10 ? ", the first ten:\n" : ":\n")
           << report;
}

}  // namespace kelprs::test

namespace kelprs {
// A cell in a failure message: its glyph and attribute.
inline void PrintTo(const Cell& cell, std::ostream* os) {
    std::string glyph;
    append_utf8(glyph, cp437_to_unicode(cell.ch));
    const char* digits = "0123456789ABCDEF";
    *os << "'" << glyph << "' attr 0x" << digits[cell.attr >> 4] << digits[cell.attr & 15];
}
}  // namespace kelprs
