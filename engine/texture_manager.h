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
    // Most bytes the cached textures and the decoded images of the cached glTF models may
    // take together (uploadedBytes of each); an image that would go past it is refused
    // from its header, naming its file.
    static constexpr std::uint64_t kMaxBytesInAll = std::uint64_t{512} << 20;

    // What is left of kMaxBytesInAll; 0 once it is reached, however far past.
    static std::uint64_t bytesLeft();
    // Counts the decoded pixels of an image the glTF loader keeps; false, counting
    // nothing, when they do not fit in bytesLeft.
    static bool countImageBytes(std::uint64_t bytes);
    // Gives back what countImageBytes counted, once the loader drops those images.
    static void releaseImageBytes(std::uint64_t bytes);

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
    // Keeps the count of the glTF loader's images, which live in its own cache.
    static void clear();

private:
    static inline std::string textureRoot;
    static inline std::map<std::string, std::shared_ptr<Texture>> textureCache;
    static inline std::uint64_t bytesInAll = 0;       // of the textures in textureCache
    static inline std::uint64_t imageBytesInAll = 0;  // of the images the glTF loader keeps
};
