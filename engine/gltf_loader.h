#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tinygltf {
class Model;
}  // namespace tinygltf

// Process-wide cache of parsed glTF 2.0 models (JSON form only), keyed by the exact
// name asked for. Files are read from basePath + name + ".gltf" on first request.
// Main thread only.
class GltfLoader {
public:
    // Deepest nesting of JSON arrays and objects a file may hold; real models stay below
    // 20. Deeper files are refused before parsing, which recurses once per level.
    static constexpr int kMaxJsonDepth = 256;

    // Joined to names by plain concatenation, so it ends with a slash.
    static void setBasePath(const std::string& path);
    // Never empty. A file that cannot be read, parsed or trusted throws
    // std::runtime_error "Unable to load model file: <path>!" followed by the reason
    // (none for a missing file), and caches nothing; the library's text is logged on
    // "Gltf Loader". The decoded images of a loaded model count toward
    // TextureManager::kMaxBytesInAll until clearCache; an image past it fails the load.
    static std::shared_ptr<tinygltf::Model> load(const std::string& name);
    // Models still held elsewhere stay alive.
    static void clearCache();
    // The file a cached model was read from, for messages; empty for any other model.
    static std::string fileOf(const tinygltf::Model& model);

    // The first reference, range or index of a parsed model that would make a reader
    // go out of bounds, as a sentence; empty when every one is sound.
    static std::string findFault(const tinygltf::Model& model);

private:
    static inline std::string modelBasePath;
    static inline std::map<std::string, std::shared_ptr<tinygltf::Model>> modelCache;
    // Decoded image bytes of the cached models, counted into the texture cache's bound.
    static inline std::uint64_t imageBytesInCache = 0;
};
