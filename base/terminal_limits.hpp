// The largest sizes a terminal is believed about. A terminal reports its size in cells and
// pixels, and answers questions about its cells and graphics; for a reader served over SSH those
// numbers come from a stranger's client, and memory is allocated by them. Beyond these limits
// no real terminal goes, so the reader and the picture show treat larger numbers as what they
// are: not a screen.
#pragma once

#include <algorithm>

namespace kelprs {

// Columns and rows: a terminal larger than this is shown a notice instead of the screen (the
// reader), or drawn on as if it were this large (the picture show).
inline constexpr int kMostTerminalCells = 1000;
// One cell in pixels, the largest font any terminal shows.
inline constexpr int kMostCellWidth = 64;
inline constexpr int kMostCellHeight = 128;
// The largest pixel image the picture show draws, a side (a 4K screen is 3840 wide).
inline constexpr int kMostFramePixels = 4096;

// A reported number kept to 0..`most` (0: not said).
inline int believed(int reported, int most) {
    return std::clamp(reported, 0, most);
}

}  // namespace kelprs
