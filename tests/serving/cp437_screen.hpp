// What a terminal that shows code page 437 (a BBS terminal) makes of the reader's bytes: every
// byte from 0x20 up is one glyph, a cell's glyph is that byte. Understands the cursor movement
// and erasing that curses and the reader send; colours and modes are skipped.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "harness/pty_terminal.hpp"

namespace kelprs::serving {

class Cp437Screen {
  public:
    explicit Cp437Screen(int rows = 25, int cols = 80)
        : height_(rows), width_(cols), cells_(static_cast<std::size_t>(rows)) {
        clear();
    }
    void feed(std::string_view bytes);
    std::uint8_t at(int row, int col) const {  // 1-based
        return static_cast<std::uint8_t>(cells_[row - 1][col - 1]);
    }
    std::string row_text(int row) const { return cells_[row - 1]; }
    bool contains(std::string_view text) const {
        for (int r = 1; r <= height_; ++r)
            if (row_text(r).find(text) != std::string::npos) return true;
        return false;
    }

  private:
    const int height_, width_;  // in cells
    void clear() {
        for (auto& row : cells_) row.assign(static_cast<std::size_t>(width_), ' ');
    }
    void csi(std::string_view params, char final);
    std::vector<std::string> cells_;
    int row_ = 1, col_ = 1;
};

inline void Cp437Screen::csi(std::string_view params, char final) {
    if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=')) return;
    std::array<int, 4> p{};
    std::size_t n = 0;
    for (char c : params) {
        if (c >= '0' && c <= '9') {
            if (n < p.size()) p[n] = p[n] * 10 + (c - '0');
        } else if (c == ';') {
            ++n;
        }
    }
    auto arg = [&](std::size_t i, int fallback) { return p[i] > 0 ? p[i] : fallback; };
    auto erase = [&](int row, int from, int to) {
        for (int c = from; c <= to; ++c) cells_[row - 1][c - 1] = ' ';
    };
    switch (final) {
        case 'H':
        case 'f':
            row_ = std::min(arg(0, 1), height_);
            col_ = std::min(arg(1, 1), width_);
            break;
        case 'A':
            row_ = std::max(1, row_ - arg(0, 1));
            break;
        case 'B':
            row_ = std::min(height_, row_ + arg(0, 1));
            break;
        case 'C':
            col_ = std::min(width_, col_ + arg(0, 1));
            break;
        case 'D':
            col_ = std::max(1, col_ - arg(0, 1));
            break;
        case 'G':
            col_ = std::min(arg(0, 1), width_);
            break;
        case 'd':
            row_ = std::min(arg(0, 1), height_);
            break;
        case 'J':
            if (p[0] == 2) {
                clear();
            } else if (p[0] == 0) {
                erase(row_, col_, width_);
                for (int r = row_ + 1; r <= height_; ++r) erase(r, 1, width_);
            }
            break;
        case 'K':
            if (p[0] == 0) erase(row_, col_, width_);
            if (p[0] == 2) erase(row_, 1, width_);
            break;
        case 'X':
            erase(row_, col_, std::min(width_, col_ + arg(0, 1) - 1));
            break;
        default:
            break;
    }
}

inline void Cp437Screen::feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == 0x1B && i + 1 < bytes.size()) {
            const char kind = bytes[++i];
            if (kind == '[') {
                std::size_t start = i + 1, end = start;
                while (end < bytes.size() && (static_cast<std::uint8_t>(bytes[end]) < 0x40 ||
                                              static_cast<std::uint8_t>(bytes[end]) > 0x7E))
                    ++end;
                if (end >= bytes.size()) return;
                csi(bytes.substr(start, end - start), bytes[end]);
                i = end;
            } else if (kind == '(' || kind == ')' || kind == '#') {
                ++i;  // a character set or line size: one more byte
            }
            continue;
        }
        if (b == '\r') {
            col_ = 1;
        } else if (b == '\n') {
            row_ = std::min(height_, row_ + 1);
        } else if (b == '\b') {
            col_ = std::max(1, col_ - 1);
        } else if (b >= 0x20) {
            if (col_ > width_) {
                col_ = 1;
                row_ = std::min(height_, row_ + 1);
            }
            cells_[row_ - 1][col_ - 1] = static_cast<char>(b);
            ++col_;
        }
    }
}

// A wait_until predicate: the bytes since the terminal's last mark, shown by a code page 437
// terminal of the same size, hold the text somewhere.
inline auto cp437_shows(std::string_view text) {
    return [text](const auto& terminal) {
        Cp437Screen screen(terminal.rows(), terminal.cols());
        screen.feed(terminal.output_since_mark());
        return screen.contains(text);
    };
}

// Answers the start-up dialogue as a code page 437 terminal shows it (Enter, Enter, "n") and
// waits until the section menu has settled; `first` is how long the first question may take.
inline bool reach_cp437_section_menu(test::PtyTerminal& t,
                                     test::Millis first = test::Millis(5000)) {
    if (!t.wait_until(cp437_shows("Use Special Font"), first)) return false;
    t.press(test::Key::Enter);
    if (!t.wait_until(cp437_shows("Reading [Y]"))) return false;
    t.press(test::Key::Enter);
    if (!t.wait_until(cp437_shows("VGA [Y]"))) return false;
    t.type("n");
    return t.wait_until(cp437_shows("Section Selection")) && t.settle();
}

}  // namespace kelprs::serving
