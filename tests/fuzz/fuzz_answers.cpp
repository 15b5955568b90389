// Fuzz target: a terminal's answers to the picture show's questions (device attributes, sixel
// colour registers and largest image, cell and text area sizes) through the show's own reading,
// a read at a time as they come in, with the window size the terminal reports; then what the
// show makes of them. However large the numbers, the show believes no cell beyond 64x128 pixels
// nor a window beyond 1000x1000 cells, draws no frame beyond 4096 pixels a side, and places the
// picture inside its frame and the frame inside the window.
//
// Input: cells across and down, pixels across and down (four little-endian 16-bit numbers, as
// the system reports a window's size), one byte for the size of each read (1-64), then the
// answers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/little_endian.hpp"
#include "base/terminal_limits.hpp"
#include "companions/gal/probe.hpp"
#include "companions/gal/render.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

using namespace kelprs;
using fuzz::require;

char kTerm[] = "TERM=xterm-256color";
char* kEnvironment[] = {kTerm, nullptr};

void check_geometry(const TerminalGeometry& g) {
    require(
        g.cols >= 1 && g.cols <= kMostTerminalCells && g.rows >= 1 && g.rows <= kMostTerminalCells,
        "a window beyond 1000x1000 cells");
    require(g.cell_width >= 0 && g.cell_width <= kMostCellWidth && g.cell_height >= 0 &&
                g.cell_height <= kMostCellHeight,
            "a cell beyond 64x128 pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const TerminalGeometry window =
        geometry_of(le16(all, 0), le16(all, 2), le16(all, 4), le16(all, 6));
    check_geometry(window);
    const std::size_t read_size = 1 + static_cast<std::uint8_t>(all[8]) % 64;
    std::string_view answers = all.substr(9);

    ReplyReader reader;
    bool done = false;
    while (!answers.empty() && !done) {
        done = reader.feed(answers.substr(0, read_size));
        answers.remove_prefix(std::min(read_size, answers.size()));
    }
    const std::string_view replies = reader.replies();
    require(replies.size() <= ReplyReader::kMostBytes, "answers kept beyond the limit");
    require(replies == all.substr(9, replies.size()), "the answers kept are not the bytes read");
    require(!done || replies_complete(replies) || replies.size() == ReplyReader::kMostBytes,
            "done before the device attributes came");
    require(done || !replies_complete(replies), "the device attributes came and were missed");

    TerminalReport report;
    read_replies(replies, report);
    require(report.cell.width <= kMostCellWidth && report.cell.height <= kMostCellHeight,
            "a reported cell believed beyond 64x128 pixels");
    const TerminalGeometry geometry = with_reported_cells(window, report);
    check_geometry(geometry);

    const GraphicsCaps caps = detect_graphics(kEnvironment, geometry, report);
    const PixelPlacement place = place_pixels(320, 200, geometry, caps);
    require(place.frame.width <= kMostFramePixels && place.frame.height <= kMostFramePixels,
            "a frame beyond 4096 pixels a side");
    if (place.cells.cols > 0) {
        require(place.cells.col >= 0 && place.cells.row >= 0 &&
                    place.cells.col + place.cells.cols <= geometry.cols &&
                    place.cells.row + place.cells.rows < geometry.rows,
                "a frame outside the window (or on its last row)");
        const PixelBox& p = place.picture;
        require(p.left >= 0 && p.top >= 0 && p.width >= 1 && p.height >= 1 &&
                    p.left + p.width <= place.frame.width && p.top + p.height <= place.frame.height,
                "a picture outside its frame");
    }
    const Placement symbols = fit_picture(320, 200, geometry, PixelMode::symbols);
    require(symbols.col >= 0 && symbols.row >= 0 && symbols.col + symbols.cols <= geometry.cols &&
                symbols.row + symbols.rows <= geometry.rows,
            "block symbols outside the window");
    return 0;
}
