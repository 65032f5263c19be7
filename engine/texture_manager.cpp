#include "engine/texture_manager.h"

#include <tiny_gltf.h>

void TextureManager::setTextureRoot(const std::string& path) { textureRoot = path; }

std::shared_ptr<Texture> TextureManager::getTexture(const std::string& name) {
    auto found = textureCache.find(name);
    if (found != textureCache.end()) return found->second;
    auto texture = std::make_shared<Texture>(textureRoot + name);
    textureCache.emplace(name, texture);
    return texture;
}

std::shared_ptr<Texture> TextureManager::getGltfTexture(const tinygltf::Image& image,
                                                        const tinygltf::Sampler& sampler) {
    auto found = textureCache.find(image.name);
    if (found != textureCache.end()) return found->second;
    auto texture = std::make_shared<Texture>(image, sampler);
    textureCache.emplace(image.name, texture);
    return texture;
}

void TextureManager::putTexture(const std::string& name, const std::vector<unsigned char>& pixels, int height,
                                int width, bool alpha) {
    textureCache[name] = std::make_shared<Texture>(pixels, width, height, alpha);
}

void TextureManager::clear() { textureCache.clear(); }
