// The built-in background picture: 25 rows of 80 (character, attribute) cells, compiled in from
// art/kelprs.bin at build time.
#pragma once

#include <array>
#include <cstdint>

namespace kelprs {
extern const std::array<std::uint8_t, 4000> IMAGEDATA;
}
