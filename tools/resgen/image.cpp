/*
 * Turns an Image into PNG or JPEG bytes with stb_image_write's callback writers, collecting the
 * output in a vector, and writes those bytes through writeIfChanged. Both encoders first check
 * that the dimensions match the pixel buffer. encodeAndWrite rethrows any encoding failure
 * prefixed with the file path.
 */
#include "tools/resgen/image.h"

#include <stdexcept>
#include <string>

#include <stb_image_write.h>  // implementation in libstb

#include "tools/resgen/registry.h"

namespace resgen {

namespace {

// The stb callback: context is the vector passed to the *_to_func call, and each chunk is appended
// in the order it arrives.
void append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    auto* bytes = static_cast<const unsigned char*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

void check(const Image& image) {
    // Rejects a mismatched buffer: for example, 64x64x3 needs exactly 12288 bytes.
    if (image.width <= 0 || image.height <= 0 || image.channels < 1 || image.channels > 4 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * image.channels)
        throw std::invalid_argument("image of " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                    "x" + std::to_string(image.channels) + " with " +
                                    std::to_string(image.pixels.size()) + " bytes");
}

}  // namespace

// Zero or negative sides give an empty buffer instead of a huge size_t product, and check later
// rejects that image.
Image::Image(int width, int height, int channels)
    : width(width), height(height), channels(channels),
      pixels(static_cast<std::size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * channels) {}

std::vector<unsigned char> encodePng(const Image& image) {
    check(image);
    std::vector<unsigned char> out;
    // The row stride is width * channels, because rows are packed without padding.
    if (!stbi_write_png_to_func(&append, &out, image.width, image.height, image.channels, image.pixels.data(),
                                image.width * image.channels))
        throw std::runtime_error("PNG encoding failed");
    return out;
}

std::vector<unsigned char> encodeJpeg(const Image& image, int quality) {
    check(image);
    std::vector<unsigned char> out;
    if (!stbi_write_jpg_to_func(&append, &out, image.width, image.height, image.channels, image.pixels.data(),
                                quality))
        throw std::runtime_error("JPEG encoding failed");
    return out;
}

template <class Encode>
void encodeAndWrite(const std::filesystem::path& file, Encode encode) {
    std::vector<unsigned char> bytes;
    try {
        // Only encoding errors are caught and renamed here; a failure inside writeIfChanged
        // propagates unchanged.
        bytes = encode();
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
    writeIfChanged(file, bytes);
}

void writePng(const std::filesystem::path& file, const Image& image) {
    encodeAndWrite(file, [&] { return encodePng(image); });
}

void writeJpeg(const std::filesystem::path& file, const Image& image, int quality) {
    encodeAndWrite(file, [&] { return encodeJpeg(image, quality); });
}

}  // namespace resgen
