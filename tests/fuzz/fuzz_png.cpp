// Fuzz target: the PNG pictures of the picture shows as the show reads them (decoded from the
// file's bytes, their colours counted) and, for small pictures, the sixel image the show draws
// of them. Besides the sanitizers it checks that a picture taken is no larger than
// the show takes and has the pixels its size says, and that a sixel image is one device control
// string that nothing inside ends early.
#include <cstdint>
#include <span>
#include <string>

#include "media/picture.hpp"
#include "media/sixel.hpp"
#include "tests/fuzz/fuzz_support.hpp"

using kelprs::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelprs::Picture picture;
    try {
        picture = kelprs::decode_picture(std::span<const std::uint8_t>(data, size));
    } catch (const kelprs::PictureError&) {
        return 0;
    }
    require(picture.width >= 1 && picture.width <= kelprs::kMaxPictureSide && picture.height >= 1 &&
                picture.height <= kelprs::kMaxPictureSide,
            "a picture of a size the show does not take");
    require(picture.rgba.size() == std::size_t{picture.width} * picture.height * 4,
            "pixels not as many as the size says");
    const int colours = kelprs::count_colours(picture, 257);
    require(colours >= 1 && colours <= 257, "a colour count out of its range");
    // A sixel image costs a pass over the picture for each of its colours: small pictures make
    // the same images, many times faster.
    if (std::size_t{picture.width} * picture.height <= 64 * 64) {
        const auto sixel = kelprs::encode_sixel(picture, 256);
        require(sixel.has_value() == (colours <= 256), "a sixel image despite too many colours");
        if (sixel) {
            require(sixel->starts_with("\x1bP") && sixel->ends_with("\x1b\\"),
                    "a sixel image that is no device control string");
            require(sixel->find('\x1b', 1) == sixel->size() - 2, "an escape inside a sixel image");
        }
    }
    return 0;
}
