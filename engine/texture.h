#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "engine/logger.h"

namespace tinygltf {
struct Image;
struct Sampler;
}  // namespace tinygltf

// One GL 2D texture, 8 bits per channel, uploaded top row first (v = 0 is the
// image's top row). Construction throws on bad input and then leaves no GL name
// behind and nothing bound. Needs the GL context current; main thread only.
class Texture : public Logger {
public:
    // Largest width or height accepted from a file or glTF image, in texels; checked
    // before decoding, since the decoder allocates whatever the header claims.
    static constexpr int kMaxSize = 8192;
    // Largest image accepted in texels (64 MiB as RGBA), also checked from the header:
    // decoding time grows with it, and a hostile file declares any size it likes.
    static constexpr long long kMaxTexels = 4096LL * 4096;
    // Most scans a JPEG may hold: the decoder walks every block of the image again for
    // each, so a small file of empty scans keeps it busy for minutes. Encoders write
    // one to a few dozen.
    static constexpr std::size_t kMaxJpegScans = 64;

    // Decodes an image file: sRGB internal format, with alpha for 4 (and 2) channels.
    // Throws std::runtime_error "Failed to load texture! (path)", followed by the
    // reason unless the file does not exist. maxBytes bounds the texels as uploaded
    // (uploadedBytes), checked from the header.
    explicit Texture(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);
    // From a decoded glTF image and its sampler: sRGB without alpha.
    // Throws std::out_of_range when the image has too few pixel bytes.
    Texture(const tinygltf::Image& image, const tinygltf::Sampler& sampler);
    // width x height pixels of RGB (or RGBA when alpha) bytes, linear RGB internal format.
    // Throws std::invalid_argument when the bytes do not cover the size.
    Texture(std::vector<unsigned char> pixels, int width, int height, bool alpha);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // unit is the full enumerator, GL_TEXTURE0 + n.
    virtual void bind(GLenum unit);
    // Atlas texels to texture coordinates.
    float texCoordX(int pixels) const { return static_cast<float>(pixels) / static_cast<float>(width); }
    float texCoordY(int pixels) const { return static_cast<float>(pixels) / static_cast<float>(height); }

    GLuint id = 0;
    int height = 0;
    int width = 0;

protected:
    // For cube maps: no texture object is made here.
    Texture();
};

namespace texture_detail {
struct StbiFree {
    void operator()(unsigned char* p) const;
};
// Pixels as the decoder gave them, top row first.
struct DecodedImage {
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<unsigned char, StbiFree> pixels;
};
// An image file as Texture(path) uploads it: grey widened to RGB, grey+alpha to RGBA.
// False when it cannot be used, with the reason ("" when the file cannot be opened).
bool decodeImage(const std::string& path, DecodedImage& out, std::string& reason,
                 std::uint64_t maxBytes = UINT64_MAX);
// What the texture cache counts for a texture: four bytes a texel, as the driver keeps it.
inline std::uint64_t uploadedBytes(int width, int height) {
    return std::uint64_t{4} * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
}
// Why an image of that size is refused (a side beyond kMaxSize, or more than kMaxTexels
// in all); empty when it fits. The one statement of both bounds.
std::string sizeFault(long long width, long long height);
// Why an image of that size does not fit in what is left of the texture cache's bytes
// in all (`left`, see TextureManager::bytesLeft); empty when it fits.
std::string boundFault(int width, int height, std::uint64_t left);
// Why the header's size (or for a JPEG, its count of scans) is refused; empty when it
// may be decoded.
std::string headerFault(const unsigned char* bytes, std::size_t size, int width, int height);
// Scans (SOS markers) of a JPEG file in memory, counted without decoding; 0 for other files.
std::size_t jpegScans(const unsigned char* bytes, std::size_t size);
// One face of a cube map as three bytes per texel; `size` is the first face's width, 0
// for the first face itself.
bool decodeCubeFace(const std::string& path, int size, DecodedImage& out, std::string& reason);
// A glTF image as messages name it: "glTF image "name"", then its file (relative to the
// model's) when it has one.
std::string gltfImageLabel(const tinygltf::Image& image);
// A decoded glTF image checked as Texture(image, sampler) needs it (and throws what it
// throws); `format` becomes GL_RGB or GL_RGBA. Grey comes back widened; 3 and 4
// channels come back empty, as the image's own bytes are uploaded.
std::vector<unsigned char> gltfPixels(const tinygltf::Image& image, GLenum& format);
// Widens grey (1) to RGB and grey+alpha (2) to RGBA; 3 and 4 channels are copied.
std::vector<unsigned char> expandChannels(const unsigned char* pixels, int width, int height, int channels);
// The size a PNG or BMP header claims, read from its first bytes. stb refuses to report
// sizes beyond its own limits and then says only "unknown image type".
bool claimedSize(const unsigned char* header, std::size_t size, long long& width, long long& height);
}  // namespace texture_detail
