// Sixel images in the picture's own colours. chafa's sixel encoder picks a palette of its own
// by sampling the image, which shifts the colours of a picture that fits the terminal's colour
// registers as it is; this one keeps every colour exactly (to the sixel's 1 % steps).
#pragma once

#include <optional>
#include <string>

#include "media/picture.hpp"

namespace kelprs {

// The sixel image of an opaque picture, one colour register per colour; nullopt when the
// picture has more colours than `registers`.
std::optional<std::string> encode_sixel(const Picture& picture, int registers);

// The number of colours of a picture, counted up to `limit`.
int count_colours(const Picture& picture, int limit);

}  // namespace kelprs
