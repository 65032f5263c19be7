#include "engine/gltf_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>  // Required for: stbi_info_from_memory()
#include <tiny_gltf.h>

#include "engine/logger.h"
#include "engine/texture.h"
#include "engine/texture_manager.h"
#include "files/regular_file.h"

namespace {

// Made before main, so it stays synchronous after logging turns asynchronous.
const std::shared_ptr<spdlog::logger> gltfLoaderLogger = logging::stdoutColor("Gltf Loader");

// What one load has met so far, for the line that ends it.
struct LoadNotes {
    std::string baseDir;  // where the model's files are found
    // A buffer or image file refused before it was read, and why.
    std::string refusedFile, refusedReason;
    // The first image refused before decoding, named with its file, and why.
    std::string imageFault;
    // Decoded pixels counted into the texture bound, given back when the load fails.
    std::uint64_t imageBytes = 0;
};
LoadNotes notes;

// The file of an image that has one; empty for data URIs and bufferViews.
std::string imageFile(const tinygltf::Image& image) {
    if (image.uri.rfind("data:", 0) == 0) return {};
    if (image.uri.empty() || notes.baseDir.empty()) return image.uri;
    return notes.baseDir + "/" + image.uri;
}

// An image as a message names it: its file when it has one.
std::string imageLabel(const tinygltf::Image& image, int index) {
    const std::string file = imageFile(image);
    return file.empty() ? fmt::format("image {}", index) : fmt::format("image {} ({})", index, file);
}

// The library's own decoder, after a look at the header: the decoder allocates for
// whatever size the header claims, and the pixels count toward the texture bound.
bool loadImageChecked(tinygltf::Image* image, int index, std::string* error, std::string* warning, int width,
                      int height, const unsigned char* bytes, int size, void* options) {
    auto refuse = [&](const std::string& fault) {
        const std::string line = imageLabel(*image, index) + ": " + fault;
        if (notes.imageFault.empty()) notes.imageFault = line;
        if (error) *error += line + "\n";
        return false;
    };
    // Counts the pixels of a w x h image; false, with the reason, past the bound.
    auto count = [&](int w, int h) {
        if (TextureManager::countImageBytes(texture_detail::uploadedBytes(w, h))) {
            notes.imageBytes += texture_detail::uploadedBytes(w, h);
            return true;
        }
        return refuse(texture_detail::boundFault(w, h, TextureManager::bytesLeft()));
    };
    int w = 0, h = 0, channels = 0;
    const bool known = stbi_info_from_memory(bytes, size, &w, &h, &channels) != 0;
    if (known) {
        if (std::string fault = texture_detail::headerFault(bytes, static_cast<std::size_t>(size), w, h);
            !fault.empty())
            return refuse(fault);
        if (!count(w, h)) return false;
    }
    if (!tinygltf::LoadImageData(image, index, error, warning, width, height, bytes, size, options))
        return false;
    // A header the look above could not read is counted once decoded.
    if (!known && !count(image->width, image->height)) {
        image->image = {};
        return false;
    }
    return true;
}

// Every file the library reads comes through here: a uri may name a FIFO, a device or a
// directory, or a file far larger than any model needs.
bool readWholeFileChecked(std::vector<unsigned char>* out, std::string* error, const std::string& path, void*) {
    std::string reason;
    if (files::readWhole(path, files::kMaxModelDataBytes, *out, reason)) return true;
    if (notes.refusedFile.empty()) {
        notes.refusedFile = path;
        notes.refusedReason = reason;
    }
    if (error) *error += reason;
    return false;
}

// NOTE: the library's own test opens the file, which waits for good on a FIFO; a look
// at the path is enough, and the read refuses what is not a regular file.
bool fileExists(const std::string& path, void*) {
    struct stat info {};
    // Anything but a missing file goes on to the read, which gives the reason.
    return ::stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// NOTE: the library's LoadImageDataOption lives in its implementation part; this has
// the same layout (one bool), which its decoder reads through the user pointer.
struct ImageOptions {
    bool preserve_channels = false;
};

tinygltf::TinyGLTF& gltfContext() {
    static ImageOptions options;
    static tinygltf::TinyGLTF context = [] {
        tinygltf::TinyGLTF made;
        // Images keep their own channel count instead of arriving as RGBA. With our
        // own loader the library passes it the options below instead.
        made.SetPreserveImageChannels(true);
        options.preserve_channels = true;
        made.SetImageLoader(&loadImageChecked, &options);
        made.SetFsCallbacks({&fileExists, &tinygltf::ExpandFilePath, &readWholeFileChecked,
                             &tinygltf::WriteWholeFile, nullptr});
        return made;
    }();
    return context;
}

bool inRange(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Bytes of one component; 0 for a type glTF does not define.
std::size_t componentSize(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        case TINYGLTF_COMPONENT_TYPE_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// Does [offset, offset + length) fit in size bytes? Free of overflow.
bool fits(std::size_t offset, std::size_t length, std::size_t size) {
    return offset <= size && length <= size - offset;
}

std::string checkBufferViews(const tinygltf::Model& model) {
    for (std::size_t i = 0; i < model.bufferViews.size(); ++i) {
        const auto& view = model.bufferViews[i];
        if (!inRange(view.buffer, model.buffers.size()))
            return fmt::format("bufferView {} names buffer {}, which does not exist", i, view.buffer);
        const std::size_t size = model.buffers[view.buffer].data.size();
        if (!fits(view.byteOffset, view.byteLength, size))
            return fmt::format("bufferView {} (bytes {} to {}) reaches past the end of buffer {} ({} bytes)",
                               i, view.byteOffset, view.byteOffset + view.byteLength, view.buffer, size);
    }
    return {};
}

std::string checkAccessors(const tinygltf::Model& model) {
    for (std::size_t i = 0; i < model.accessors.size(); ++i) {
        const auto& accessor = model.accessors[i];
        if (accessor.sparse.isSparse) return fmt::format("accessor {} is sparse, which is not supported", i);
        if (!inRange(accessor.bufferView, model.bufferViews.size()))
            return fmt::format("accessor {} names bufferView {}, which does not exist", i,
                               accessor.bufferView);
        const std::size_t component = componentSize(accessor.componentType);
        const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
        if (component == 0)
            return fmt::format("accessor {} has unknown componentType {}", i, accessor.componentType);
        if (components <= 0) return fmt::format("accessor {} has an unknown type", i);
        if (accessor.count == 0) continue;
        const auto& view = model.bufferViews[accessor.bufferView];
        const std::size_t element = component * static_cast<std::size_t>(components);
        const std::size_t stride = view.byteStride != 0 ? view.byteStride : element;
        // The last element starts (count - 1) strides in and must end inside the view.
        const std::size_t last = accessor.count - 1;
        bool ok = fits(accessor.byteOffset, element, view.byteLength) &&
                  last <= (view.byteLength - accessor.byteOffset - element) / stride;
        if (!ok)
            return fmt::format(
                "accessor {} ({} elements of {} bytes from byte {}, stride {}) reaches past the end of "
                "bufferView {} ({} bytes)",
                i, accessor.count, element, accessor.byteOffset, stride, accessor.bufferView,
                view.byteLength);
    }
    return {};
}

// Largest index value of an index accessor whose range was already checked.
std::uint64_t largestIndex(const tinygltf::Model& model, const tinygltf::Accessor& accessor) {
    const auto& view = model.bufferViews[accessor.bufferView];
    const unsigned char* data =
        model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
    const std::size_t size = componentSize(accessor.componentType);
    std::uint64_t largest = 0;
    for (std::size_t k = 0; k < accessor.count; ++k) {
        std::uint64_t value = 0;
        if (size == 1) {
            value = data[k];
        } else if (size == 2) {
            std::uint16_t v;
            std::memcpy(&v, data + 2 * k, 2);
            value = v;
        } else {
            std::uint32_t v;
            std::memcpy(&v, data + 4 * k, 4);
            value = v;
        }
        if (value > largest) largest = value;
    }
    return largest;
}

std::string checkPrimitive(const tinygltf::Model& model, std::size_t meshIndex, std::size_t primitiveIndex) {
    const auto& primitive = model.meshes[meshIndex].primitives[primitiveIndex];
    const std::string where = fmt::format("mesh {} primitive {}", meshIndex, primitiveIndex);
    if (primitive.material != -1 && !inRange(primitive.material, model.materials.size()))
        return fmt::format("{} names material {}, which does not exist", where, primitive.material);
    std::size_t vertices = std::numeric_limits<std::size_t>::max();
    for (const auto& [name, accessor] : primitive.attributes) {
        if (!inRange(accessor, model.accessors.size()))
            return fmt::format("{} attribute {} names accessor {}, which does not exist", where, name,
                               accessor);
        vertices = std::min(vertices, model.accessors[accessor].count);
    }
    if (primitive.indices == -1) return {};
    if (!inRange(primitive.indices, model.accessors.size()))
        return fmt::format("{} names index accessor {}, which does not exist", where, primitive.indices);
    const auto& indices = model.accessors[primitive.indices];
    if (indices.type != TINYGLTF_TYPE_SCALAR ||
        (indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
         indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         indices.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
        return fmt::format("{}: index accessor {} is not a scalar of unsigned byte, short or int", where,
                           primitive.indices);
    // GL reads element arrays tightly packed.
    const auto& view = model.bufferViews[indices.bufferView];
    if (view.byteStride != 0 && view.byteStride != componentSize(indices.componentType))
        return fmt::format("{}: index bufferView {} has a byteStride of {}", where, indices.bufferView,
                           view.byteStride);
    if (primitive.attributes.empty() || indices.count == 0) return {};
    const std::uint64_t largest = largestIndex(model, indices);
    if (largest >= vertices)
        return fmt::format("{}: index {} is beyond the vertex count {}", where, largest, vertices);
    return {};
}

std::string checkMeshes(const tinygltf::Model& model) {
    for (std::size_t m = 0; m < model.meshes.size(); ++m)
        for (std::size_t p = 0; p < model.meshes[m].primitives.size(); ++p)
            if (auto fault = checkPrimitive(model, m, p); !fault.empty()) return fault;
    return {};
}

std::string checkTextures(const tinygltf::Model& model) {
    for (std::size_t i = 0; i < model.textures.size(); ++i) {
        const auto& texture = model.textures[i];
        if (!inRange(texture.source, model.images.size()))
            return fmt::format("texture {} has no source image (source {})", i, texture.source);
        if (texture.sampler != -1 && !inRange(texture.sampler, model.samplers.size()))
            return fmt::format("texture {} names sampler {}, which does not exist", i, texture.sampler);
        const auto& image = model.images[texture.source];
        if (image.image.empty() || image.width <= 0 || image.height <= 0)
            return fmt::format("image {} (\"{}\") has no decoded pixels", texture.source, image.name);
    }
    return {};
}

std::string checkNodesAndScenes(const tinygltf::Model& model) {
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const auto& node = model.nodes[i];
        if (node.mesh != -1 && !inRange(node.mesh, model.meshes.size()))
            return fmt::format("node {} names mesh {}, which does not exist", i, node.mesh);
        for (int child : node.children)
            if (!inRange(child, model.nodes.size()))
                return fmt::format("node {} names child node {}, which does not exist", i, child);
    }
    for (std::size_t i = 0; i < model.scenes.size(); ++i)
        for (int node : model.scenes[i].nodes)
            if (!inRange(node, model.nodes.size()))
                return fmt::format("scene {} names node {}, which does not exist", i, node);
    if (model.defaultScene != -1 && !inRange(model.defaultScene, model.scenes.size()))
        return fmt::format("the default scene {} does not exist", model.defaultScene);
    return {};
}

// The deepest nesting of arrays and objects in the JSON text, counted without parsing
// (the parsers recurse once per level and overflow the stack on hostile files); stops
// counting once past `limit`.
int jsonDepth(const std::string& text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// What the library reads as 0 without a word: a negative byteOffset.
std::string checkOffsets(const nlohmann::json& gltf) {
    for (const char* section : {"bufferViews", "accessors"}) {
        auto found = gltf.find(section);
        if (found == gltf.end() || !found->is_array()) continue;
        for (std::size_t i = 0; i < found->size(); ++i) {
            const auto& item = (*found)[i];
            if (!item.is_object()) continue;
            auto offset = item.find("byteOffset");
            if (offset != item.end() && offset->is_number() && offset->get<double>() < 0)
                return fmt::format("{} {} has a negative byteOffset ({})",
                                   std::string(section, std::strlen(section) - 1), i, offset->dump());
        }
    }
    return {};
}

// Faults found in the text before the library parses it; empty when none (or when the
// library will say why it cannot parse it).
std::string checkText(const std::string& text) {
    if (jsonDepth(text, GltfLoader::kMaxJsonDepth) > GltfLoader::kMaxJsonDepth)
        return fmt::format("JSON nested deeper than {} levels", GltfLoader::kMaxJsonDepth);
    nlohmann::json gltf = nlohmann::json::parse(text, nullptr, false);
    if (gltf.is_discarded() || !gltf.is_object()) return {};  // the library says why
    return checkOffsets(gltf);
}

// The directory the library finds buffer and image files in, as its own file loader
// takes it.
std::string baseDirOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The first line of the library's error text, without the spaces around it.
std::string firstLine(const std::string& text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    std::string line = text.substr(begin, text.find('\n', begin) - begin);
    line.erase(line.find_last_not_of(" \t\r") + 1);
    return line;
}

// An image that a texture uses and that came without pixels, named with its file and
// why; the library only warns about such a file. Empty when there is none.
std::string imageWithoutPixels(const tinygltf::Model& model) {
    for (const auto& texture : model.textures) {
        if (!inRange(texture.source, model.images.size())) continue;
        const tinygltf::Image& image = model.images[texture.source];
        // An image without a file is the subject of findFault.
        if (!image.image.empty() || image.uri.empty()) continue;
        files::RegularFile opened;
        std::string why;
        if (files::RegularFile::open(imageFile(image), files::kMaxModelDataBytes, opened, why))
            why = opened.size() == 0 ? "empty file" : "no pixels could be read from it";
        return imageLabel(image, texture.source) + ": " + why;
    }
    return {};
}

}  // namespace

void GltfLoader::setBasePath(const std::string& path) {
    modelBasePath = path;
}

void GltfLoader::clearCache() {
    modelCache.clear();
    TextureManager::releaseImageBytes(imageBytesInCache);
    imageBytesInCache = 0;
}

std::string GltfLoader::fileOf(const tinygltf::Model& model) {
    for (const auto& [name, cached] : modelCache)
        if (cached.get() == &model) return modelBasePath + name + ".gltf";
    return {};
}

std::string GltfLoader::findFault(const tinygltf::Model& model) {
    for (auto check : {checkBufferViews, checkAccessors, checkMeshes, checkTextures, checkNodesAndScenes})
        if (auto fault = check(model); !fault.empty()) return fault;
    return {};
}

std::shared_ptr<tinygltf::Model> GltfLoader::load(const std::string& name) {
    if (auto found = modelCache.find(name); found != modelCache.end()) return found->second;

    gltfLoaderLogger->info("Loading {}.gltf model file", name);
    const std::string path = modelBasePath + name + ".gltf";
    auto model = std::make_shared<tinygltf::Model>();
    std::string error, warning;
    bool parsed = false;
    notes = LoadNotes{};
    notes.baseDir = baseDirOf(path);
    // Why the load failed, for the line that ends it; none for a missing file.
    std::string reason;
    // What this load counted into the texture bound goes back unless the model is kept,
    // also when the library throws.
    struct Uncount {
        bool kept = false;
        ~Uncount() {
            if (!kept) TextureManager::releaseImageBytes(notes.imageBytes);
        }
    } uncount;
    std::string text, readError;
    if (!files::readWhole(path, files::kMaxModelBytes, text, readError)) {
        // A missing file keeps the plain message of the library's own reader.
        if (!files::missing(readError)) {
            notes.refusedFile = path;
            notes.refusedReason = readError;
        }
        error = "Failed to read file: " + path + ": " + readError + "\n";
    } else if (text.empty()) {
        error = "Empty file.";
        reason = error;
    } else if (auto fault = checkText(text); !fault.empty()) {
        gltfLoaderLogger->error("{}: {}", path, fault);
        reason = fault;
    } else {
        parsed = gltfContext().LoadASCIIFromString(model.get(), &error, &warning, text.data(),
                                                   static_cast<unsigned int>(text.size()), notes.baseDir,
                                                   tinygltf::REQUIRE_ALL);
        if (!parsed) reason = notes.imageFault.empty() ? firstLine(error) : notes.imageFault;
    }
    // The library takes an image it cannot read for a warning; a refused file fails the load.
    if (!notes.refusedFile.empty()) parsed = false;
    if (!warning.empty()) gltfLoaderLogger->warn("{}", warning);
    if (!error.empty()) gltfLoaderLogger->error("{}", error);
    if (parsed) {
        std::string fault = imageWithoutPixels(*model);
        if (fault.empty()) fault = findFault(*model);
        if (!fault.empty()) {
            gltfLoaderLogger->error("{}: {}", path, fault);
            parsed = false;
            reason = fault;
        }
    }
    if (!parsed) {
        gltfLoaderLogger->error("Unable to load file: {}", name);
        gltfLoaderLogger->flush();
        const std::string line = "Unable to load model file: " + path + "!";
        if (notes.refusedFile == path) throw std::runtime_error(line + " " + notes.refusedReason);
        if (!notes.refusedFile.empty())
            throw std::runtime_error(line + " A uri names " + notes.refusedFile + ": " + notes.refusedReason);
        throw std::runtime_error(reason.empty() ? line : line + " " + reason);
    }
    modelCache.emplace(name, model);
    imageBytesInCache += notes.imageBytes;
    uncount.kept = true;
    return model;
}
