/*
 * Caches textures by name and keeps an estimate of their GPU bytes at four per texel. File and
 * glTF textures are refused when they would not fit in what bytesLeft reports, while textures
 * stored through putTexture are counted without a bound. imageBytesInAll is a separate tally that
 * callers reserve with countImageBytes and return with releaseImageBytes.
 */
#include "engine/texture_manager.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>
#include <tiny_gltf.h>

namespace {
std::uint64_t bytesOf(const Texture& texture) { return texture_detail::uploadedBytes(texture.width, texture.height); }
}  // namespace

std::uint64_t TextureManager::bytesLeft() {
    // Generated textures are counted without a bound, so the total may pass the maximum.
    if (bytesInAll >= kMaxBytesInAll || imageBytesInAll >= kMaxBytesInAll - bytesInAll) return 0;
    return kMaxBytesInAll - bytesInAll - imageBytesInAll;
}

bool TextureManager::countImageBytes(std::uint64_t bytes) {
    if (bytes > bytesLeft()) return false;
    imageBytesInAll += bytes;
    return true;
}

void TextureManager::releaseImageBytes(std::uint64_t bytes) {
    // Clamped, so releasing more than was counted leaves zero instead of wrapping.
    imageBytesInAll -= std::min(bytes, imageBytesInAll);
}

void TextureManager::setTextureRoot(const std::string& path) { textureRoot = path; }

std::shared_ptr<Texture> TextureManager::getTexture(const std::string& name) {
    auto found = textureCache.find(name);
    if (found != textureCache.end()) return found->second;
    // A throwing constructor leaves nothing cached or counted, so the next request reads the file
    // again.
    auto texture = std::make_shared<Texture>(textureRoot + name, bytesLeft());
    textureCache.emplace(name, texture);
    bytesInAll += bytesOf(*texture);
    return texture;
}

std::shared_ptr<Texture> TextureManager::getGltfTexture(const tinygltf::Image& image,
                                                        const tinygltf::Sampler& sampler) {
    auto found = textureCache.find(image.name);
    if (found != textureCache.end()) return found->second;
    // Images without a positive size skip this check; the constructor then refuses them.
    if (image.width > 0 && image.height > 0)
        if (const std::string fault = texture_detail::boundFault(image.width, image.height, bytesLeft());
            !fault.empty())
            throw std::runtime_error(fmt::format("{}: {}", texture_detail::gltfImageLabel(image), fault));
    auto texture = std::make_shared<Texture>(image, sampler);
    textureCache.emplace(image.name, texture);
    bytesInAll += bytesOf(*texture);
    return texture;
}

void TextureManager::putTexture(const std::string& name, const std::vector<unsigned char>& pixels, int height,
                                int width, bool alpha) {
    // Built before textureCache[name] is touched, so a throw adds no empty entry. A replaced
    // entry's bytes are taken off before the new ones are added.
    auto texture = std::make_shared<Texture>(pixels, width, height, alpha);
    auto& entry = textureCache[name];
    if (entry) bytesInAll -= bytesOf(*entry);
    entry = texture;
    bytesInAll += bytesOf(*texture);
}

void TextureManager::clear() {
    textureCache.clear();
    bytesInAll = 0;
}
