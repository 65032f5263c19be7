// A glTF file through the loader (its text checks, the library's parse, the model
// checks) and, once accepted, through the conversion a Model3DObject uploads: the
// buffer ranges, the mesh node, the vertex inputs and the draw, the node transform and
// the instance matrices, and the pixels of every texture. Where GL would be handed
// bytes, their range is checked against the bytes there are and read, so that a range
// past the end is an AddressSanitizer report here rather than a driver's crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <tiny_gltf.h>

#include "engine/gltf_loader.h"
#include "engine/model3d_object.h"
#include "engine/texture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

volatile std::uint32_t sink;

// What GL reads from the buffer object of a view: [offset, offset + length).
void readUploaded(const tinygltf::Model& model, const model_layout::BufferRange& range, std::size_t offset,
                  std::size_t length) {
    if (offset > range.length || length > range.length - offset) {
        std::fprintf(stderr, "GL would read bytes %zu to %zu of a %zu-byte buffer\n", offset, offset + length,
                     range.length);
        std::abort();
    }
    if (length == 0) return;
    const unsigned char* bytes = model.buffers[range.buffer].data.data() + range.offset + offset;
    sink = sink + bytes[0] + bytes[length - 1];
}

std::uint32_t indexAt(const unsigned char* bytes, std::size_t size, std::size_t k) {
    if (size == 1) return bytes[k];
    if (size == 2) {
        std::uint16_t v;
        std::memcpy(&v, bytes + 2 * k, 2);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, bytes + 4 * k, 4);
    return v;
}

// The draw as glDrawElements takes it: the indices, then every input at every index.
void checkDraw(const tinygltf::Model& model, const std::vector<model_layout::BufferRange>& ranges,
               const model_layout::Draw& draw) {
    if (draw.indexBufferView < 0 || draw.count <= 0) return;
    const auto& indexRange = ranges.at(static_cast<std::size_t>(draw.indexBufferView));
    const std::size_t size =
        static_cast<std::size_t>(model_layout::componentBytes(static_cast<int>(draw.indexType)));
    const std::size_t count = static_cast<std::size_t>(draw.count);
    readUploaded(model, indexRange, draw.indexOffset, count * size);
    const unsigned char* indices =
        model.buffers[indexRange.buffer].data.data() + indexRange.offset + draw.indexOffset;
    std::uint32_t largest = 0;
    for (std::size_t k = 0; k < count; ++k) largest = std::max(largest, indexAt(indices, size, k));
    for (const auto& input : draw.inputs) {
        const auto& range = ranges.at(input.bufferView);
        const std::size_t element =
            static_cast<std::size_t>(model_layout::componentBytes(static_cast<int>(input.type))) *
            static_cast<std::size_t>(input.size);
        readUploaded(
            model, range,
            input.offset + static_cast<std::size_t>(largest) * static_cast<std::size_t>(input.stride),
            element);
    }
}

void convert(const tinygltf::Model& model) {
    const auto ranges = model_layout::bufferRanges(model, *spdlog::default_logger());
    for (const auto& range : ranges)
        if (range.uploaded) readUploaded(model, range, 0, range.length);
    const int node = model_layout::meshNode(model);
    const model_layout::Draw draw = model_layout::drawOf(model, ranges);
    checkDraw(model, ranges, draw);
    const mat4 transform = model_layout::nodeTransform(model, node);
    model_layout::instanceMatrices({1, 2, 3}, {0, 0, 0, 1}, transform);
    for (const auto& texture : model.textures) {
        if (texture.source < 0 || static_cast<std::size_t>(texture.source) >= model.images.size())
            throw std::runtime_error("glTF texture without a source image");
        const tinygltf::Image& image = model.images[texture.source];
        GLenum format = 0;
        const auto widened = texture_detail::gltfPixels(image, format);
        const std::size_t bytes = static_cast<std::size_t>(image.width) *
                                  static_cast<std::size_t>(image.height) * (format == GL_RGBA ? 4u : 3u);
        const unsigned char* pixels = widened.empty() ? image.image.data() : widened.data();
        if ((widened.empty() ? image.image.size() : widened.size()) < bytes) std::abort();
        sink = sink + pixels[0] + pixels[bytes - 1];
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    GltfLoader::setBasePath(fuzz::scratchDir() + "/");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::writeScratch("model.gltf", data, size);
    try {
        const auto model = GltfLoader::load("model");
        GltfLoader::clearCache();
        convert(*model);
    } catch (const std::runtime_error&) {
    } catch (const std::out_of_range&) {
        // Refused, with the message the game would end or go on with.
    }
    GltfLoader::clearCache();
    return 0;
}
