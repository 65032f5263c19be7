// An image file through the decoding of a texture and of a cube-map face, with their
// size limits, up to the pixels that would be uploaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/texture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

volatile unsigned sink;

void touch(const texture_detail::DecodedImage& image, int channels) {
    if (image.width <= 0 || image.height <= 0 || image.width > Texture::kMaxSize ||
        image.height > Texture::kMaxSize || image.channels != channels)
        std::abort();
    const std::size_t bytes =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * static_cast<std::size_t>(channels);
    sink = sink + image.pixels.get()[0] + image.pixels.get()[bytes - 1];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    long long width = 0, height = 0;
    texture_detail::claimedSize(data, size, width, height);
    const std::string path = fuzz::writeScratch("image", data, size);
    std::string reason;
    texture_detail::DecodedImage image;
    if (texture_detail::decodeImage(path, image, reason)) {
        if (image.channels != 3 && image.channels != 4) std::abort();
        touch(image, image.channels);
    }
    texture_detail::DecodedImage face;
    if (texture_detail::decodeCubeFace(path, 0, face, reason)) touch(face, 3);
    return 0;
}
