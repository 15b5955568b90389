// PNG decoding through libpng's simplified interface, which expands palettes, grey and 16-bit
// samples to 8-bit RGBA for us. The interface reads every chunk before the image data with
// libpng's own limits (8 MB for each compressed text or profile, a thousand of them), so the
// chunks it would read are chosen here first.
#include "media/picture.hpp"

#include <png.h>
#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "base/posix_fd.hpp"

namespace kelprs {
namespace {

// Frees libpng's decoding state however the reading ends.
class PngImage {
  public:
    PngImage() { image_.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image_); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
    png_image& get() { return image_; }

  private:
    png_image image_{};
};

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
           std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkFrame = 12;  // length, type, and the CRC after the data
// The chunks that make the picture; the simplified interface ignores every other one when it
// decodes, but not when it reads the header.
constexpr std::array<std::string_view, 11> kKeptChunks = {
    "IHDR", "PLTE", "IDAT", "IEND", "tRNS", "bKGD", "cHRM", "gAMA", "sBIT", "sRGB", "iCCP"};
// Deflate gives at most 1032 bytes for one byte of compressed data (a run of 258 bytes for every
// two bits); a few bytes more cover the stream's header and end.
constexpr std::uint64_t kMostInflation = 1032;
constexpr std::uint64_t kStreamBytes = 16;

// The bytes of the PNG file with only the chunks in kKeptChunks (an iCCP profile once), each
// whole with its CRC; throws PictureError for a file that is no PNG, is cut short, or claims a
// size that its image data cannot hold.
std::vector<std::uint8_t> picture_chunks(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
        throw PictureError("not a PNG picture (no PNG signature)");
    }
    std::vector<std::uint8_t> kept(kSignature.begin(), kSignature.end());
    std::uint64_t image_data = 0;
    std::uint32_t width = 0, height = 0;
    unsigned depth = 0, colour = 0;
    bool header = false, profile = false, ended = false;
    for (std::size_t at = kSignature.size(); !ended;) {
        if (bytes.size() - at < kChunkFrame) throw PictureError("damaged picture (cut short)");
        const std::uint32_t length = be32(bytes, at);
        if (length > bytes.size() - at - kChunkFrame) {
            throw PictureError("damaged picture (a chunk runs past the end of the file)");
        }
        const std::string_view type(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        const auto data = bytes.subspan(at + 8, length);
        if (!header && type != "IHDR") throw PictureError("damaged picture (no header first)");
        if (type == "IHDR" && !header && length >= 10) {
            width = be32(data, 0);
            height = be32(data, 4);
            depth = data[8];
            colour = data[9];
            header = true;
        }
        image_data += type == "IDAT" ? length : 0;
        ended = type == "IEND";
        const bool wanted =
            std::find(kKeptChunks.begin(), kKeptChunks.end(), type) != kKeptChunks.end();
        if (wanted && !(type == "iCCP" && profile)) {
            kept.insert(kept.end(), bytes.begin() + at, bytes.begin() + at + kChunkFrame + length);
        }
        profile = profile || type == "iCCP";
        at += kChunkFrame + length;
    }
    if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
        throw PictureError("picture size " + std::to_string(width) + "x" + std::to_string(height) +
                           " is out of range");
    }
    // The rows as the image data must give them: a filter byte and the samples of each, at the
    // depth and with the channels of the colour type (the fewest a type that libpng refuses
    // could have).
    const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
    const std::uint64_t row = (std::uint64_t{width} * channels * std::max(depth, 1u) + 7) / 8;
    if (std::uint64_t{height} * (1 + row) > kMostInflation * (image_data + kStreamBytes)) {
        throw PictureError("damaged picture (" + std::to_string(image_data) +
                           " bytes of image data cannot hold " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels)");
    }
    return kept;
}

}  // namespace

Picture decode_picture(std::span<const std::uint8_t> bytes) {
    const std::vector<std::uint8_t> chunks = picture_chunks(bytes);
    PngImage png;
    png_image& image = png.get();
    if (!png_image_begin_read_from_memory(&image, chunks.data(), chunks.size())) {
        throw PictureError(std::string("not a PNG picture (") + image.message + ")");
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxPictureSide ||
        image.height > kMaxPictureSide) {
        throw PictureError("picture size " + std::to_string(image.width) + "x" +
                           std::to_string(image.height) + " is out of range");
    }
    image.format = PNG_FORMAT_RGBA;
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        throw PictureError(std::string("damaged picture (") + image.message + ")");
    }
    return picture;
}

bool is_picture_name(std::string_view name) {
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png";
}

Picture read_picture(const std::string& path) {
    const FileBytes file =
        read_whole_file(path.c_str(), {.max_size = kMaxPictureFileBytes, .regular_only = true});
    if (file.failure == ReadFailure::too_large) throw PictureError("too large for a picture");
    if (!file) throw PictureError(failure_reason(file.failure, file.error));
    return decode_picture(file.bytes);
}

std::vector<std::uint8_t> encode_png(const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (picture.rgba.size() != PNG_IMAGE_SIZE(image) ||
        !png_image_write_get_memory_size(image, size, 0, picture.rgba.data(), 0, nullptr))
        throw PictureError("cannot encode the picture as PNG");
    std::vector<std::uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.rgba.data(), 0, nullptr))
        throw PictureError(std::string("cannot encode the picture as PNG (") + image.message + ")");
    bytes.resize(size);
    return bytes;
}

std::string show_name(const char* argv0) {
    std::string name = std::filesystem::path(argv0 ? argv0 : "").filename().string();
    return name.substr(0, name.find('.'));
}

std::vector<std::string> show_pictures(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (is_picture_name(entry.path().filename().string()) && entry.is_regular_file(ec)) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kelprs
