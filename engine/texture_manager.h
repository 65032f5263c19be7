#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/texture.h"

// Process-wide texture cache. File names, glTF image names and generated names
// share one key space.
class TextureManager {
public:
    // Most bytes the cached textures may take together (uploadedBytes of each); a file
    // that would go past it is refused from its header, naming the file.
    static constexpr std::uint64_t kMaxBytesInAll = std::uint64_t{512} << 20;

    // Joined to names by plain concatenation, so it ends with a slash.
    static void setTextureRoot(const std::string& path);
    // A file below the root, decoded once. Failures throw and cache nothing.
    static std::shared_ptr<Texture> getTexture(const std::string& name);
    // Keyed by the image's name; a later request of that name ignores its sampler.
    static std::shared_ptr<Texture> getGltfTexture(const tinygltf::Image& image, const tinygltf::Sampler& sampler);
    // NOTE: height comes before width. Replaces any entry; holders of the old
    // texture keep it.
    static void putTexture(const std::string& name, const std::vector<unsigned char>& pixels, int height, int width,
                           bool alpha);
    static void clear();

private:
    static inline std::string textureRoot;
    static inline std::map<std::string, std::shared_ptr<Texture>> textureCache;
    static inline std::uint64_t bytesInAll = 0;  // of the textures in textureCache
};
