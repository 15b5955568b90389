// The pictures of a show: which files belong to it and their decoding into RGBA pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelprs {

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, top row first
};

// A picture file that is missing, not a PNG, or damaged.
class PictureError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr unsigned kMaxPictureSide = 4096;
// The longest picture file read: a 4096x4096 picture of 16-bit RGBA stored without compression.
inline constexpr std::size_t kMaxPictureFileBytes = std::size_t{128} << 20;

// Decodes a PNG file of any colour type (palette pictures included); throws PictureError. Only a
// regular file is read (a named pipe is refused without waiting for a writer).
Picture read_picture(const std::string& path);
// The same from the bytes of a PNG file. Before libpng sees them, the chunks are walked: only
// those that make the picture (the header, the palette, transparency and colour information,
// the image data) are passed on, and a picture whose image data is too short for its size, even
// at the best compression deflate can give, is refused before room is made for its pixels.
Picture decode_picture(std::span<const std::uint8_t> bytes);
// A picture as the bytes of a PNG file; throws PictureError.
std::vector<std::uint8_t> encode_png(const Picture& picture);
// Whether a file of a show's folder is one of its pictures: a name ending in ".png", in any case.
bool is_picture_name(std::string_view name);

// The show a program runs as: "gal01" for ".../gal01.exe".
std::string show_name(const char* argv0);
// The PNG files of a show's folder in name order; empty when there are none or no folder.
std::vector<std::string> show_pictures(const std::string& folder);

}  // namespace kelprs
