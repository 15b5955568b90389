// Pixels prepared for a terminal with pixel graphics: the shape a picture had on its own
// screen, the largest such size that fits, and the picture scaled to it by nearest neighbour
// on a black frame. Terminals and chafa scale with smoothing filters, which blur pixel art, so
// they are given pixels at the size they show them.
#pragma once

#include "media/picture.hpp"

namespace kelprs {

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The proportions a picture is shown in: 320x200 was a VGA mode whose pixels were taller than
// wide, filling a 4:3 screen; other sizes keep their own.
PixelSize display_shape(unsigned width, unsigned height);

// The largest size with the proportions of `shape` that fits `area`, at least 1x1.
PixelSize fit_shape(PixelSize shape, PixelSize area);

// A black frame of `frame` size with the picture scaled by nearest neighbour into `box`.
Picture compose_frame(const Picture& picture, PixelSize frame, const PixelBox& box);

}  // namespace kelprs
