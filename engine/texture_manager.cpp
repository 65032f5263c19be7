#include "engine/texture_manager.h"

#include <stdexcept>

#include <fmt/format.h>
#include <tiny_gltf.h>

namespace {
std::uint64_t bytesOf(const Texture& texture) { return texture_detail::uploadedBytes(texture.width, texture.height); }
}  // namespace

void TextureManager::setTextureRoot(const std::string& path) { textureRoot = path; }

std::shared_ptr<Texture> TextureManager::getTexture(const std::string& name) {
    auto found = textureCache.find(name);
    if (found != textureCache.end()) return found->second;
    auto texture = std::make_shared<Texture>(textureRoot + name, kMaxBytesInAll - bytesInAll);
    textureCache.emplace(name, texture);
    bytesInAll += bytesOf(*texture);
    return texture;
}

std::shared_ptr<Texture> TextureManager::getGltfTexture(const tinygltf::Image& image,
                                                        const tinygltf::Sampler& sampler) {
    auto found = textureCache.find(image.name);
    if (found != textureCache.end()) return found->second;
    if (image.width > 0 && image.height > 0 &&
        texture_detail::uploadedBytes(image.width, image.height) > kMaxBytesInAll - bytesInAll)
        throw std::runtime_error(fmt::format("glTF image \"{}\": {}x{} texels would take the textures past {} MiB in all",
                                             image.name, image.width, image.height, kMaxBytesInAll >> 20));
    auto texture = std::make_shared<Texture>(image, sampler);
    textureCache.emplace(image.name, texture);
    bytesInAll += bytesOf(*texture);
    return texture;
}

void TextureManager::putTexture(const std::string& name, const std::vector<unsigned char>& pixels, int height,
                                int width, bool alpha) {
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
