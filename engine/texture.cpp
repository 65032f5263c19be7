/*
 * Turns image files, glTF images and raw pixel vectors into GL 2D textures. Files go through
 * readImage, which reads the bytes and asks stb only for the header; headerFault and boundFault
 * then refuse sizes and JPEG scan counts before anything is decoded. glTF images are checked by
 * gltfPixels, and grey ones are widened by expandChannels. Each of the three loading constructors
 * ends in upload(), which leaves GL_TEXTURE_2D unbound.
 */
#include "engine/texture.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <stb_image.h>
#include <tiny_gltf.h>

#include "engine/texture_manager.h"
#include "files/regular_file.h"

namespace {

// Defaults are repeat wrapping, linear filtering and RGB in and out; each constructor overrides
// only what differs.
struct Upload {
    GLint wrapS = GL_REPEAT;
    GLint wrapT = GL_REPEAT;
    GLint filter = GL_LINEAR;
    GLint internalFormat = GL_RGB;
    GLenum format = GL_RGB;
};

// Creates the texture object only once the pixels are known to be good, so a
// failure never leaves a GL name behind.
GLuint upload(const Upload& how, int width, int height, const unsigned char* pixels) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, how.wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, how.wrapT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, how.filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, how.filter);
    // Rows are tightly packed; the font atlas sets the same value at start-up.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, how.internalFormat, width, height, 0, how.format, GL_UNSIGNED_BYTE, pixels);
    glGenerateMipmap(GL_TEXTURE_2D);
    // Unbinding keeps later GL_TEXTURE_2D calls elsewhere from changing this texture.
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

GLint magFilterOf(int filter) {
    // glTF samplers may leave it unset (-1) or name a mipmap filter, which is not a
    // valid magnification filter.
    return filter == GL_NEAREST ? GL_NEAREST : GL_LINEAR;
}

GLint wrapOf(int wrap) {
    // Any other value, including an unset sampler, falls back to GL_REPEAT, the glTF default.
    return (wrap == GL_CLAMP_TO_EDGE || wrap == GL_MIRRORED_REPEAT) ? wrap : GL_REPEAT;
}

}  // namespace

namespace texture_detail {

void StbiFree::operator()(unsigned char* p) const { stbi_image_free(p); }

std::vector<unsigned char> expandChannels(const unsigned char* pixels, int width, int height, int channels) {
    // The products are taken in size_t so that count times channels cannot overflow int.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (channels >= 3) return {pixels, pixels + count * static_cast<std::size_t>(channels)};
    // For example, a 2x1 grey-alpha image {10,200, 30,255} becomes {10,10,10,200, 30,30,30,255}.
    const std::size_t outChannels = channels == 2 ? 4 : 3;
    std::vector<unsigned char> out(count * outChannels);
    for (std::size_t i = 0; i < count; ++i) {
        // In grey-alpha data the grey byte of texel i is at i*2 and its alpha at i*2+1.
        const unsigned char grey = pixels[i * static_cast<std::size_t>(channels)];
        unsigned char* texel = &out[i * outChannels];
        texel[0] = texel[1] = texel[2] = grey;
        if (channels == 2) texel[3] = pixels[i * 2 + 1];
    }
    return out;
}

namespace {
std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
}  // namespace

bool claimedSize(const unsigned char* header, std::size_t size, long long& width, long long& height) {
    // The IHDR chunk follows the 8-byte signature and its 4-byte length, so its type is at 12 and
    // width and height are at 16 and 20, big-endian; that needs 24 bytes.
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size >= 24 && std::memcmp(header, png, sizeof png) == 0 && std::memcmp(header + 12, "IHDR", 4) == 0) {
        width = bigEndian32(header + 16);
        height = bigEndian32(header + 20);
        return true;
    }
    // BITMAPINFOHEADER and later; the height is negative for top-down rows.
    if (size >= 26 && header[0] == 'B' && header[1] == 'M' && littleEndian32(header + 14) >= 40) {
        // The BMP file header takes 14 bytes. The info header's size is at 14, with width at 18
        // and height at 22, little-endian and signed, so 26 bytes are needed.
        width = static_cast<std::int32_t>(littleEndian32(header + 18));
        height = static_cast<std::int32_t>(littleEndian32(header + 22));
        // Negating in long long cannot overflow, even for INT32_MIN.
        if (height < 0) height = -height;
        return true;
    }
    return false;
}

std::size_t jpegScans(const unsigned char* bytes, std::size_t size) {
    // Anything that does not start with SOI (FF D8) counts as zero scans and so passes the scan
    // limit.
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return 0;
    // Scanning starts just after the two SOI bytes.
    std::size_t scans = 0, at = 2;
    // at + 4 keeps the marker and its two length bytes in range before they are read.
    while (at + 4 <= size) {
        if (bytes[at] != 0xFF) break;  // not a marker: the decoder says what is wrong
        const unsigned char marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD9) break;  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
            at += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker, hence 2 + length; for example,
        // FF DB 00 43 moves on 2 + 67 = 69 bytes.
        at += 2 + (std::size_t{bytes[at + 2]} << 8 | bytes[at + 3]);
        // Only a start-of-scan segment (DA) is followed by entropy-coded data; every other segment
        // has been skipped whole.
        if (marker != 0xDA) continue;
        ++scans;
        // The entropy-coded data runs to the next marker that is neither a stuffed zero
        // nor a restart.
        while (at + 1 < size &&
               !(bytes[at] == 0xFF && bytes[at + 1] != 0 && !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)))
            ++at;
    }
    return scans;
}

std::string sizeFault(long long width, long long height) {
    // The sides are checked first, so the product below is at most 8192 x 8192 = 67,108,864. That
    // case passes here but fails the next check against 4096 x 4096 = 16,777,216 texels.
    if (width <= 0 || height <= 0 || width > Texture::kMaxSize || height > Texture::kMaxSize)
        return fmt::format("{}x{} texels is beyond the limit of {}x{}", width, height, Texture::kMaxSize,
                           Texture::kMaxSize);
    if (width * height > Texture::kMaxTexels)
        return fmt::format("{}x{} texels is beyond the limit of {} texels", width, height, Texture::kMaxTexels);
    return {};
}

std::string boundFault(int width, int height, std::uint64_t left) {
    // Four bytes per texel whatever the channels; for example, 1024x1024 needs 4,194,304 bytes.
    if (uploadedBytes(width, height) <= left) return {};
    return fmt::format("{}x{} texels would take the textures past {} MiB in all", width, height,
                       TextureManager::kMaxBytesInAll / files::kMiB);
}

std::string headerFault(const unsigned char* bytes, std::size_t size, int width, int height) {
    // Size comes before scans, so an oversized JPEG is reported for its size.
    if (std::string fault = sizeFault(width, height); !fault.empty()) return fault;
    // Each scan makes the decoder walk every block of the image once more.
    if (const std::size_t scans = jpegScans(bytes, size); scans > Texture::kMaxJpegScans)
        return fmt::format("a JPEG of {} scans is beyond the limit of {}", scans, Texture::kMaxJpegScans);
    return {};
}

namespace {

// The file's bytes and its header's size and channels; false with the reason.
bool readImage(const std::string& path, std::vector<unsigned char>& bytes, int& width, int& height, int& channels,
               std::string& reason) {
    if (!files::readWhole(path, files::kMaxImageBytes, bytes, reason)) return false;
    // Refused here so stb is never handed zero bytes.
    if (bytes.empty()) {
        reason = "empty file";
        return false;
    }
    const int size = static_cast<int>(bytes.size());
    // The header alone, so an absurd size is refused before anything is allocated.
    if (!stbi_info_from_memory(bytes.data(), size, &width, &height, &channels)) {
        // When stb refuses the header, claimedSize reads it directly to tell an oversized PNG or
        // BMP from an unreadable file. A claimed side within kMaxSize still gets stb's own reason.
        long long claimedWidth = 0, claimedHeight = 0;
        if (claimedSize(bytes.data(), bytes.size(), claimedWidth, claimedHeight) &&
            (claimedWidth > Texture::kMaxSize || claimedHeight > Texture::kMaxSize))
            reason = sizeFault(claimedWidth, claimedHeight);
        else
            reason = fmt::format("not a readable image ({})", stbi_failure_reason());
        return false;
    }
    return true;
}

}  // namespace

bool decodeImage(const std::string& path, DecodedImage& out, std::string& reason, std::uint64_t maxBytes) {
    std::vector<unsigned char> bytes;
    int width = 0, height = 0, channels = 0;
    if (!readImage(path, bytes, width, height, channels, reason)) return false;
    if (reason = headerFault(bytes.data(), bytes.size(), width, height); !reason.empty()) return false;
    if (reason = boundFault(width, height, maxBytes); !reason.empty()) return false;
    // Grey and grey-alpha images are widened by the decoder, so they show grey.
    const int wanted = channels == 1 ? 3 : channels == 2 ? 4 : 0;
    int decodedChannels = 0;
    // stb reports the file's channel count in decodedChannels, not the requested one, so the
    // stored count below prefers wanted.
    out.pixels.reset(stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height,
                                           &decodedChannels, wanted));
    if (!out.pixels) {
        reason = fmt::format("cannot decode the image ({})", stbi_failure_reason());
        return false;
    }
    out.width = width;
    out.height = height;
    out.channels = wanted != 0 ? wanted : decodedChannels;
    return true;
}

bool decodeCubeFace(const std::string& path, int size, DecodedImage& out, std::string& reason) {
    std::vector<unsigned char> bytes;
    int width = 0, height = 0, channels = 0;
    // The header first: the decoder allocates whatever size it claims.
    if (!readImage(path, bytes, width, height, channels, reason)) return false;
    // The square check runs before the size limits, so a non-square face is reported as such.
    if (height != width) {
        reason = fmt::format("a cube face must be square, not {}x{}", width, height);
        return false;
    }
    if (reason = headerFault(bytes.data(), bytes.size(), width, height); !reason.empty()) return false;
    // A size of 0 marks the first face, which sets the width the others must match.
    if (size != 0 && width != size) {
        reason = fmt::format("{}x{} texels, but the first face has {}x{}", width, height, size, size);
        return false;
    }
    // Every face as three bytes per texel: grey is widened, alpha dropped.
    out.pixels.reset(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3));
    if (!out.pixels) {
        reason = fmt::format("cannot decode the image ({})", stbi_failure_reason());
        return false;
    }
    out.width = width;
    out.height = height;
    out.channels = 3;
    return true;
}

std::string gltfImageLabel(const tinygltf::Image& image) {
    const std::string label = fmt::format("glTF image \"{}\"", image.name);
    // For example, name "bark" with uri "tex/bark.png" gives: glTF image "bark" (tex/bark.png).
    return image.uri.empty() ? label : label + " (" + image.uri + ")";
}

std::vector<unsigned char> gltfPixels(const tinygltf::Image& image, GLenum& format) {
    const int channels = image.component;
    if (image.image.empty())
        throw std::out_of_range(fmt::format("{} has no pixel data", gltfImageLabel(image)));
    // The checks run in order (missing data, bit depth and channels, size, byte count), so each
    // message names the first fault found.
    if (image.bits != 8 || channels < 1 || channels > 4)
        throw std::runtime_error(fmt::format("{}: {} channels of {} bits, expected 1 to 4 of 8 bits",
                                             gltfImageLabel(image), channels, image.bits));
    if (const std::string fault = sizeFault(image.width, image.height); !fault.empty())
        throw std::runtime_error(fmt::format("{}: {}", gltfImageLabel(image), fault));
    // Computed only after sizeFault has bounded the sides, so the product stays at most 8192 x
    // 8192 x 4.
    const std::size_t needed = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                               static_cast<std::size_t>(channels);
    if (image.image.size() < needed)
        throw std::out_of_range(fmt::format("{} has {} pixel bytes, {}x{}x{} needs {}", gltfImageLabel(image),
                                            image.image.size(), image.width, image.height, channels, needed));
    // Two channels become RGBA after widening and one becomes RGB.
    format = channels == 4 || channels == 2 ? GL_RGBA : GL_RGB;
    // An empty vector tells the caller to upload image.image as it stands.
    if (channels >= 3) return {};
    return expandChannels(image.image.data(), image.width, image.height, channels);
}

}  // namespace texture_detail

Texture::Texture() : Logger("Texture") {}

Texture::Texture(const std::string& path, std::uint64_t maxBytes) : Logger("Texture") {
    logger->info("Loading Texture from {}", path);
    // fail always throws; an empty reason gives the short message without the trailing reason.
    auto fail = [&](const std::string& reason) {
        if (reason.empty()) {
            logger->error("Failed to load texture: {}", path);
            throw std::runtime_error("Failed to load texture! (" + path + ")");
        }
        logger->error("Failed to load texture: {}: {}", path, reason);
        throw std::runtime_error("Failed to load texture! (" + path + "): " + reason);
    };

    texture_detail::DecodedImage image;
    std::string reason;
    if (!texture_detail::decodeImage(path, image, reason, maxBytes)) {
        // A missing file drops its reason, so the exception carries only the path.
        if (files::missing(reason)) reason.clear();
        fail(reason);
    }
    width = image.width;
    height = image.height;
    const int decodedChannels = image.channels;
    // Owned here so stb frees the pixels when the constructor ends, after upload has handed them
    // to GL.
    std::unique_ptr<unsigned char, texture_detail::StbiFree> pixels = std::move(image.pixels);

    Upload how;
    // sRGB internal formats make GL convert texels to linear when they are sampled.
    how.internalFormat = decodedChannels == 4 ? GL_SRGB_ALPHA : GL_SRGB;
    how.format = decodedChannels == 4 ? GL_RGBA : GL_RGB;
    id = upload(how, width, height, pixels.get());
}

Texture::Texture(const tinygltf::Image& image, const tinygltf::Sampler& sampler) : Logger("console") {
    logger->info("Loading Texture from gltf model: {}", image.name);
    // gltfPixels throws before any GL call, so a bad image leaves no texture name behind.
    Upload how;
    // Empty when the image's own bytes are uploaded.
    const std::vector<unsigned char> widened = texture_detail::gltfPixels(image, how.format);
    width = image.width;
    height = image.height;
    how.wrapS = wrapOf(sampler.wrapS);
    how.wrapT = wrapOf(sampler.wrapT);
    how.filter = magFilterOf(sampler.magFilter);
    how.internalFormat = GL_SRGB;
    id = upload(how, width, height, widened.empty() ? image.image.data() : widened.data());
}

Texture::Texture(std::vector<unsigned char> pixels, int width, int height, bool alpha) : Logger("console") {
    logger->debug("Create Texture from data pointer {}", fmt::ptr(pixels.data()));
    const std::size_t channels = alpha ? 4 : 3;
    // Checked before upload so glTexImage2D never reads past the end of the vector.
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * channels)
        throw std::invalid_argument(fmt::format("texture data of {} bytes does not cover {}x{} {} pixels",
                                                pixels.size(), width, height, alpha ? "RGBA" : "RGB"));
    this->width = width;
    this->height = height;
    Upload how;
    how.internalFormat = GL_RGB;
    how.format = alpha ? GL_RGBA : GL_RGB;
    id = upload(how, width, height, pixels.data());
}

Texture::~Texture() {
    // id stays 0 after the protected constructor, which makes no texture object.
    if (id != 0) glDeleteTextures(1, &id);
}

void Texture::bind(GLenum unit) {
    // The active texture unit stays changed after the call.
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, id);
}
