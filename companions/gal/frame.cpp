#include "companions/gal/frame.hpp"

#include <algorithm>
#include <cstdint>

namespace kelprs {

PixelSize display_shape(unsigned width, unsigned height) {
    if (width == 320 && height == 200) return {4, 3};
    return {static_cast<int>(width), static_cast<int>(height)};
}

PixelSize fit_shape(PixelSize shape, PixelSize area) {
    if (shape.width < 1 || shape.height < 1 || area.width < 1 || area.height < 1) return {1, 1};
    // Full width when the area is relatively taller than the shape, else full height; the other
    // side rounded to the nearest pixel. 64-bit products: sizes may come from the terminal.
    std::int64_t w = area.width, h = area.height;
    if (w * shape.height <= h * shape.width) {
        h = (w * shape.height * 2 + shape.width) / (2 * shape.width);
    } else {
        w = (h * shape.width * 2 + shape.height) / (2 * shape.height);
    }
    return {static_cast<int>(std::clamp<std::int64_t>(w, 1, area.width)),
            static_cast<int>(std::clamp<std::int64_t>(h, 1, area.height))};
}

Picture compose_frame(const Picture& picture, PixelSize frame, const PixelBox& box) {
    Picture out;
    out.width = static_cast<unsigned>(std::max(frame.width, 0));
    out.height = static_cast<unsigned>(std::max(frame.height, 0));
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 0xff;
    if (box.width < 1 || box.height < 1 || picture.width == 0 || picture.height == 0) return out;

    // Each target pixel takes the source pixel under its centre (the upper or left one where
    // the centre falls on a border): whole-number factors repeat every source pixel equally
    // often, other factors some one pixel more than their neighbours.
    auto source = [](int i, int target, unsigned source_size) {
        std::int64_t centre = (2 * static_cast<std::int64_t>(i) + 1) * source_size;
        return static_cast<unsigned>((centre - 1) / (2 * static_cast<std::int64_t>(target)));
    };
    int x0 = std::max(box.left, 0), x1 = std::min(box.left + box.width, frame.width);
    int y0 = std::max(box.top, 0), y1 = std::min(box.top + box.height, frame.height);
    for (int y = y0; y < y1; ++y) {
        unsigned sy = source(y - box.top, box.height, picture.height);
        const std::uint8_t* row = picture.rgba.data() + std::size_t{sy} * picture.width * 4;
        std::uint8_t* out_row = out.rgba.data() + std::size_t(y) * out.width * 4;
        for (int x = x0; x < x1; ++x) {
            unsigned sx = source(x - box.left, box.width, picture.width);
            const std::uint8_t* p = row + std::size_t{sx} * 4;
            std::uint8_t* q = out_row + std::size_t(x) * 4;
            // Transparent pixels show the black around, like everywhere else on the frame.
            unsigned a = p[3];
            for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>((p[c] * a + 127) / 255);
        }
    }
    return out;
}

}  // namespace kelprs
