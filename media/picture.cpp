// PNG decoding through libpng's simplified interface, which expands palettes, grey and 16-bit
// samples to 8-bit RGBA for us.
#include "media/picture.hpp"

#include <png.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kelprs {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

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

// The pixels of a picture whose header libpng has read; throws PictureError.
Picture finish_reading(png_image& image, bool begun) {
    if (!begun) throw PictureError(std::string("not a PNG picture (") + image.message + ")");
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

}  // namespace

bool is_picture_name(std::string_view name) {
    std::string ext = std::filesystem::path(name).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".png";
}

Picture read_picture(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw PictureError(std::strerror(errno));
    PngImage png;
    return finish_reading(png.get(), png_image_begin_read_from_stdio(&png.get(), file.get()));
}

Picture decode_picture(std::span<const std::uint8_t> bytes) {
    PngImage png;
    return finish_reading(png.get(),
                          png_image_begin_read_from_memory(&png.get(), bytes.data(), bytes.size()));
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
