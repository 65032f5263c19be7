/*
 * Turns a shared glTF model into GL buffers, vertex arrays and draw calls, and keeps the
 * per-instance matrices of a Model3DObject. The model_layout functions work on the CPU only. The
 * constructor calls bufferRanges and uploads each range to its own buffer, checks the mesh with
 * meshNode, derives one Draw with drawOf and builds one vertex array per distinct shader; it then
 * computes the node transform and instance 0. Instance state lives in four parallel lists indexed
 * alike, with instanceIndexById and idByIndex mapping ids and indices both ways; each change to
 * the matrix lists sets instancesDirty, so draw re-uploads the matrix buffers before an instanced
 * call. A failure during construction releases the GL names made so far and rethrows with the file
 * name attached.
 */
#include "engine/model3d_object.h"

#include "engine/gltf_loader.h"

#include <cctype>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <tiny_gltf.h>

#include "engine/matrix.h"
#include "engine/shader.h"
#include "engine/texture.h"
#include "engine/texture_manager.h"

namespace {

// Stride of the instance buffers: one 64-byte mat4 per instance, each of its four columns read
// kColumnBytes (16) further in.
constexpr GLsizei kMatrixBytes = sizeof(mat4);  // one per-instance record
constexpr GLsizei kColumnBytes = sizeof(vec4);
// Loaded through TextureManager when the model has no textures, so the draw still binds a texture
// to unit 0.
constexpr const char* kFallbackTexture = "wall.jpg";
// The shipped shader whose vertex inputs take the per-instance matrices.
constexpr const char* kInstancedShader = "standard-instanced";

// Guards every glTF index, which tinygltf stores as int with -1 for absent; a negative index fails
// before the unsigned comparison, so -1 never wraps to a huge size_t.
bool inRange(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Components of an accessor type; 0 for the matrix types, which cannot feed an input.
GLint componentCount(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        default:
            return 0;
    }
}

// Any mode not listed throws; drawOf lets that reach the constructor, which adds the file name.
GLenum drawModeOf(int mode) {
    switch (mode) {
        case TINYGLTF_MODE_POINTS:
            return GL_POINTS;
        case TINYGLTF_MODE_LINE:
            return GL_LINES;
        case TINYGLTF_MODE_LINE_LOOP:
            return GL_LINE_LOOP;
        case -1:  // absent: the glTF default
        case TINYGLTF_MODE_TRIANGLES:
            return GL_TRIANGLES;
        case TINYGLTF_MODE_TRIANGLE_STRIP:
            return GL_TRIANGLE_STRIP;
        case TINYGLTF_MODE_TRIANGLE_FAN:
            return GL_TRIANGLE_FAN;
        default:
            throw std::runtime_error("Unknown primitive mode!");
    }
}

mat4 identity() {
    return diagonalMatrix(1.0f);
}

// Relies on meshNode having checked that mesh 0 exists with exactly one primitive; no bounds are
// tested here.
const tinygltf::Primitive& firstPrimitive(const tinygltf::Model& model) {
    return model.meshes[0].primitives[0];
}

}  // namespace

namespace model_layout {

// Bytes of one component; 0 for a type that GL cannot read.
GLsizei componentBytes(int componentType) {
    // Keyed by the GL enums, which glTF componentType values share, so the accessor field is
    // passed in unchanged.
    switch (componentType) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
            return 1;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT:
            return 2;
        case GL_INT:
        case GL_UNSIGNED_INT:
        case GL_FLOAT:
            return 4;
        case GL_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

std::vector<BufferRange> bufferRanges(const tinygltf::Model& gltf, spdlog::logger& log) {
    // Sized to all views so that ranges[i] matches bufferViews[i]; a skipped view keeps the
    // default entry with uploaded false.
    std::vector<BufferRange> ranges(gltf.bufferViews.size());
    for (std::size_t i = 0; i < gltf.bufferViews.size(); ++i) {
        const auto& view = gltf.bufferViews[i];
        // A view with target 0 (none given) gets no GL buffer, and drawOf later drops any input or
        // index that reads it.
        if (view.target == 0) {
            log.warn("bufferView.target is 0, skipping entry");
            continue;
        }
        // Tested in this order so the subtraction cannot wrap, since byteOffset is first known to
        // be below the buffer size. Example: a 100-byte buffer with offset 90 and length 20 gives
        // 20 <= 10, false, and throws; offset 100 fails even with length 0.
        const bool hasBytes = inRange(view.buffer, gltf.buffers.size()) &&
                              view.byteOffset < gltf.buffers[view.buffer].data.size() &&
                              view.byteLength <= gltf.buffers[view.buffer].data.size() - view.byteOffset;
        if (!hasBytes) throw std::out_of_range(fmt::format("bufferView {} has no bytes in its buffer", i));
        ranges[i] = {true, static_cast<std::size_t>(view.buffer), view.byteOffset, view.byteLength};
    }
    return ranges;
}

// Checks run in a fixed order, so a model with several faults reports the first: no default scene,
// more than one root node, no mesh 0 on node 0, no primitives, an unindexed first primitive, then
// more than one primitive. It looks only at node 0 and returns 0 whenever it returns.
int meshNode(const tinygltf::Model& gltf) {
    if (!inRange(gltf.defaultScene, gltf.scenes.size()))
        throw std::runtime_error("Model does not name a default scene!");
    const auto& sceneNodes = gltf.scenes[gltf.defaultScene].nodes;
    if (sceneNodes.size() > 1) throw std::runtime_error("Multiple meshes are not supported!");
    if (sceneNodes.empty() || gltf.nodes.empty() || gltf.nodes[0].mesh != 0 || gltf.meshes.empty())
        throw std::runtime_error("Unable to find mesh with 0 in default scene!");
    const auto& primitives = gltf.meshes[0].primitives;
    if (primitives.empty()) throw std::runtime_error("This mesh does not have any primitives!");
    if (primitives[0].indices < 0)
        throw std::runtime_error(
            "This mesh does not have any primitives! Its first primitive has no indices; a model needs "
            "one primitive with indices.");
    if (primitives.size() > 1) throw std::runtime_error("Mesh with multiple primitives is not supported!");
    return 0;
}

Draw drawOf(const tinygltf::Model& gltf, const std::vector<BufferRange>& ranges) {
    const auto& primitive = firstPrimitive(gltf);
    Draw draw;
    // std::map keeps the attribute names in byte order (NORMAL, POSITION, TEXCOORD_0).
    for (const auto& [attribute, accessorIndex] : primitive.attributes) {
        if (!inRange(accessorIndex, gltf.accessors.size())) continue;
        const auto& accessor = gltf.accessors[accessorIndex];
        // Matrix accessors throw here, before the component type or view is tested, so one MAT4
        // attribute refuses the whole model.
        const GLint size = componentCount(accessor.type);
        if (size == 0) throw std::runtime_error("Unknown accessor type!");
        VertexInput input;
        input.name = attribute;
        // A glTF name such as TEXCOORD_0 becomes texcoord_0, the vertex input name the shader is
        // asked for.
        for (char& c : input.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

        const GLsizei bytes = componentBytes(accessor.componentType);
        if (bytes == 0 || !inRange(accessor.bufferView, ranges.size())) continue;
        const auto byteStride = static_cast<GLsizei>(gltf.bufferViews[accessor.bufferView].byteStride);
        // A stride that is not a multiple of the component size is dropped: for 4-byte floats a
        // stride of 12 passes and 14 does not. Zero means tightly packed.
        if (byteStride != 0 && byteStride % bytes != 0) continue;
        // A bufferView without a GL buffer leaves the input without data.
        if (!ranges[accessor.bufferView].uploaded) continue;
        input.size = size;
        input.type = static_cast<GLenum>(accessor.componentType);
        input.normalized = accessor.normalized;
        // Tightly packed stride: a float VEC3 gets 4 * 3 = 12 bytes.
        input.stride = byteStride != 0 ? byteStride : bytes * size;
        // The offset is within the view's own GL buffer, since each view was uploaded starting at
        // its byteOffset.
        input.offset = accessor.byteOffset;
        input.bufferView = static_cast<std::size_t>(accessor.bufferView);
        draw.inputs.push_back(std::move(input));
    }

    // meshNode proved indices >= 0, but .at still throws std::out_of_range when the index lies
    // past the accessor list.
    const auto& indices = gltf.accessors.at(primitive.indices);
    // Stays -1 when the index view has no GL buffer, and drawMesh then issues no draw.
    if (inRange(indices.bufferView, ranges.size()) && ranges[indices.bufferView].uploaded)
        draw.indexBufferView = indices.bufferView;
    draw.mode = drawModeOf(primitive.mode);
    // count is in indices, not bytes; the glTF component type is used directly as the GL index
    // type.
    draw.count = static_cast<GLsizei>(indices.count);
    draw.indexType = static_cast<GLenum>(indices.componentType);
    draw.indexOffset = indices.byteOffset;
    return draw;
}

// Starts from the identity and multiplies each part on the right, giving M * T * R * S, so a
// vertex is scaled, then rotated, translated and finally put through the node matrix. Parts of the
// wrong length are ignored; an out-of-range node gives the identity.
mat4 nodeTransform(const tinygltf::Model& gltf, int meshNode) {
    mat4 transform = identity();
    if (!inRange(meshNode, gltf.nodes.size())) return transform;
    const auto& node = gltf.nodes[meshNode];
    if (node.matrix.size() == 16) {
        mat4 m;
        // Copied straight into storage, so the 16 glTF numbers must already be column-major, as
        // mat4 keeps them.
        for (int i = 0; i < 16; ++i) m.data()[i] = static_cast<float>(node.matrix[i]);
        transform = multiplyMatrix(transform, m);
    }
    if (node.translation.size() == 3)
        transform = translateMatrix(
            transform, {static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
                        static_cast<float>(node.translation[2])});
    if (node.rotation.size() == 4)
        transform = multiplyMatrix(
            transform,
            quaternionMatrix({static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
                              static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])}));
    if (node.scale.size() == 3) {
        mat4 s = identity();
        // Only the diagonal changes; for example, scale (2, 2, 2) doubles every axis.
        for (int i = 0; i < 3; ++i) s.at(i, i) = static_cast<float>(node.scale[i]);
        transform = multiplyMatrix(transform, s);
    }
    return transform;
}

// model = T(position) * R(rotation) * nodeTransform: the node's own transform applies first, then
// the instance rotation about the origin, then its move. The normal matrix is the inverse
// transpose, which keeps normals perpendicular under non-uniform scale; a singular model matrix,
// such as one with a zero scale, yields non-finite normals.
std::pair<mat4, mat4> instanceMatrices(vec3 position, quat rotation, const mat4& nodeTransform) {
    const mat4 placed = multiplyMatrix(translateMatrix(identity(), position), quaternionMatrix(rotation));
    const mat4 model = multiplyMatrix(placed, nodeTransform);
    return {model, transposeMatrix(inverseMatrix(model))};
}

}  // namespace model_layout

Model3DObject::Model3DObject(vec3 position, float radius, std::shared_ptr<tinygltf::Model> model,
                             std::vector<std::shared_ptr<Shader>> shaders, int instanceCount)
    : Object3D(position, radius, std::move(shaders)),
      Logger("console"),
      instanceCount(instanceCount > 0 ? instanceCount : 0),
      nodeTransform(identity()),
      gltfModel(std::move(model)) {
    // A refused model leaves no GL names behind.
    try {
        if (!gltfModel) throw std::invalid_argument("Model3DObject needs a glTF model");
        const tinygltf::Model& gltf = *gltfModel;

        // Buffer objects are typeless: every bufferView is uploaded through the array target.
        bufferViewRanges = model_layout::bufferRanges(gltf, *logger);
        // A zero marks a view without a buffer, so release can skip it; the list stays indexed
        // like bufferViews.
        bufferViewBuffers.assign(gltf.bufferViews.size(), 0);
        for (std::size_t i = 0; i < bufferViewRanges.size(); ++i) {
            const model_layout::BufferRange& range = bufferViewRanges[i];
            if (!range.uploaded) continue;
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            // Only the view's bytes are copied, starting at its offset; bufferRanges has already
            // proved they lie inside the buffer.
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(range.length),
                         gltf.buffers[range.buffer].data.data() + range.offset, GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            bufferViewBuffers[i] = buffer;
        }

        // One slot for instance 0 plus the requested count, so adding up to instanceCount
        // instances does not reallocate; the count does not cap addInstance.
        const std::size_t reserved = static_cast<std::size_t>(this->instanceCount) + 1;
        modelMatrices.reserve(reserved);
        normalMatrices.reserve(reserved);
        positions.reserve(reserved);
        rotations.reserve(reserved);
        idByIndex.reserve(reserved);
        // Instance 0 starts at the constructor position with the identity rotation; its matrices
        // stay the identity until updateInstance(0) runs below.
        modelMatrices.push_back(identity());
        normalMatrices.push_back(identity());
        positions.push_back(position);
        rotations.push_back({0, 0, 0, 1});
        idByIndex.push_back(0);

        // Must run before computeNodeTransform, which reads meshNode, and before drawOf, which
        // reads the primitive without checks.
        meshNode = model_layout::meshNode(gltf);

        // Generated before any vertex array is built, because an instanced vertex array binds
        // these names; their data comes later from uploadInstances.
        glGenBuffers(1, &modelMatrixBuffer);
        glGenBuffers(1, &normalMatrixBuffer);

        // Worked out at the first shader, as a model drawn by none is never drawn.
        if (!this->shaders.empty()) drawLayout = model_layout::drawOf(gltf, bufferViewRanges);
        for (const auto& shader : this->shaders) {
            // A shader listed twice shares its vertex array.
            if (vertexArrayByShader.count(shader)) continue;
            ShaderBinding binding;
            // Every vertex array reads the same Draw. A shader lacking the instance inputs throws
            // from buildVertexArray, and the catch below deletes the arrays already built.
            binding.vertexArray = buildVertexArray(*shader, drawLayout);
            vertexArrayByShader[shader] = binding;
        }

        // Must come before updateInstance(0), whose matrices are derived from nodeTransform.
        computeNodeTransform();
        updateInstance(0);

        tinygltf::Sampler emptySampler;  // what a glTF sampler without fields means
        emptySampler.magFilter = GL_LINEAR;
        emptySampler.minFilter = GL_NEAREST_MIPMAP_LINEAR;
        emptySampler.wrapS = GL_REPEAT;
        emptySampler.wrapT = GL_REPEAT;
        for (const auto& texture : gltf.textures) {
            if (!inRange(texture.source, gltf.images.size()))
                throw std::runtime_error("glTF texture without a source image");
            // A missing or out-of-range sampler index falls back to emptySampler instead of
            // failing.
            const auto& sampler = inRange(texture.sampler, gltf.samplers.size())
                                      ? gltf.samplers[texture.sampler]
                                      : emptySampler;
            textures.push_back(TextureManager::getGltfTexture(gltf.images[texture.source], sampler));
        }
        // After construction, textures holds at least one entry, so unit 0 gets a texture at the
        // first draw.
        if (gltf.textures.empty()) {
            logger->warn(".glft Model did not contain any textures, loading fallback one");
            textures.push_back(TextureManager::getTexture(kFallbackTexture));
        }
    } catch (const std::out_of_range& e) {
        // Each catch frees the GL names made so far. out_of_range and runtime_error are rethrown
        // as the same type with the file name prefixed; anything else, such as the
        // invalid_argument for a null model, is rethrown unchanged.
        release();
        throw std::out_of_range(namedFault(e));
    } catch (const std::runtime_error& e) {
        release();
        throw std::runtime_error(namedFault(e));
    } catch (...) {
        release();
        throw;
    }
}

// A refused layout names the file it came from, when the model cache knows it.
std::string Model3DObject::namedFault(const std::exception& e) const {
    // When fileOf gives an empty string the message stands alone; otherwise it reads, for example,
    // "car.gltf: Unknown accessor type!".
    const std::string file = gltfModel ? GltfLoader::fileOf(*gltfModel) : std::string();
    return file.empty() ? e.what() : file + ": " + e.what();
}

// Records the vertex inputs, the index buffer and, for an instanced object, the two matrix inputs
// into a new vertex array while it is bound.
GLuint Model3DObject::buildVertexArray(Shader& shader, const model_layout::Draw& draw) {
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    // Deletes the half-built vertex array when a check below throws.
    struct Guard {
        GLuint& name;
        bool done = false;
        ~Guard() {
            if (done) return;
            glBindVertexArray(0);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            glDeleteVertexArrays(1, &name);
        }
    } guard{vertexArray};

    for (const model_layout::VertexInput& input : draw.inputs) {
        // drawOf keeps only inputs whose view was uploaded, so this name is never 0.
        glBindBuffer(GL_ARRAY_BUFFER, bufferViewBuffers[input.bufferView]);
        shader.setVertexAttribPointer(input.name, input.size, input.type,
                                      input.normalized ? GL_TRUE : GL_FALSE, input.stride, input.offset);
        // Per-vertex inputs get divisor 0 explicitly, so they advance per vertex even in an
        // instanced draw.
        if (isInstanced()) shader.setAttribDivisor(input.name, 0);
    }
    // Bound while the vertex array is bound, so the array keeps it; 0 when there is no index view.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER,
                 draw.indexBufferView >= 0 ? bufferViewBuffers[draw.indexBufferView] : 0);

    if (isInstanced()) {
        const std::pair<const char*, GLuint> matrices[] = {{"model", modelMatrixBuffer},
                                                           {"nModel", normalMatrixBuffer}};
        for (const auto& [input, buffer] : matrices) {
            const GLint location = shader.getAttribLocation(input);
            // Both model and nModel must exist as inputs; a shader without one of them throws, and
            // the guard deletes this array.
            if (location < 0)
                throw std::runtime_error(fmt::format(
                    "Unable to set instanced VAO attributes (sure that is the right shader?) The shader "
                    "\"{}\" has no vertex input \"{}\"; an object with instances needs the shader \"{}\".",
                    shader.getName(), input, kInstancedShader));
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            // A mat4 input takes four locations, one per column.
            for (GLuint column = 0; column < 4; ++column)
                shader.setVertexAttribPointer(static_cast<GLuint>(location) + column, 4, GL_FLOAT, GL_FALSE,
                                              kMatrixBytes, column * kColumnBytes);
            // Divisor 1 on the four locations makes each instance read the next 64-byte record.
            shader.setAttribDivisor(static_cast<GLuint>(location), 4, 1);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Only a finished array escapes the guard's deletion.
    guard.done = true;
    return vertexArray;
}

Model3DObject::~Model3DObject() {
    release();
}

// Clears every list and zeroes the matrix buffer names, so a second call deletes nothing more. It
// is called from the constructor's catch and from the destructor.
void Model3DObject::release() {
    for (auto& [shader, binding] : vertexArrayByShader) glDeleteVertexArrays(1, &binding.vertexArray);
    vertexArrayByShader.clear();
    for (GLuint buffer : bufferViewBuffers)
        if (buffer != 0) glDeleteBuffers(1, &buffer);
    bufferViewBuffers.clear();
    bufferViewRanges.clear();
    // Deleting name 0 is ignored.
    glDeleteBuffers(1, &modelMatrixBuffer);
    glDeleteBuffers(1, &normalMatrixBuffer);
    modelMatrixBuffer = normalMatrixBuffer = 0;
}

void Model3DObject::computeNodeTransform() {
    nodeTransform = model_layout::nodeTransform(*gltfModel, meshNode);
}

// Recomputes one instance from its position, its rotation and the current nodeTransform,
// overwriting anything setModelMatrix put there.
void Model3DObject::updateInstance(std::size_t index) {
    std::tie(modelMatrices[index], normalMatrices[index]) =
        model_layout::instanceMatrices(positions[index], rotations[index], nodeTransform);
    instancesDirty = true;
}

void Model3DObject::setPosition(vec3 position) {
    // After clearInstances there is no instance 0 to move, so this does nothing.
    if (positions.empty()) return;
    positions[0] = position;
    updateInstance(0);
}

void Model3DObject::setRotation(quat rotation) {
    if (rotations.empty()) return;
    rotations[0] = rotation;
}

void Model3DObject::setModelMatrix(const mat4& m) {
    if (modelMatrices.empty()) return;
    // The node transform applies before m, as in instanceMatrices; with m a pure translation, the
    // node-transformed mesh is simply moved.
    modelMatrices[0] = multiplyMatrix(m, nodeTransform);
    normalMatrices[0] = transposeMatrix(inverseMatrix(modelMatrices[0]));
    instancesDirty = true;
}

void Model3DObject::updateAllInstances() {
    // Refreshes every instance, for example after setRotation.
    for (std::size_t i = 0; i < modelMatrices.size(); ++i) updateInstance(i);
}

int Model3DObject::addInstance(vec3 position, quat rotation) {
    // Ids come from a counter starting at 1, so 0 stays free to mark instance 0 in idByIndex.
    const int id = nextInstanceId++;
    const std::size_t index = modelMatrices.size();
    // The new instance takes the next index, one past the current end.
    instanceIndexById[id] = index;
    positions.push_back(position);
    rotations.push_back(rotation);
    modelMatrices.push_back(identity());
    normalMatrices.push_back(identity());
    idByIndex.push_back(id);
    updateInstance(index);
    return id;
}

void Model3DObject::setInstance(int id, vec3 position, quat rotation) {
    const auto found = instanceIndexById.find(id);
    if (found == instanceIndexById.end()) return;
    positions[found->second] = position;
    rotations[found->second] = rotation;
    updateInstance(found->second);
}

void Model3DObject::removeInstance(int id) {
    const auto found = instanceIndexById.find(id);
    if (found == instanceIndexById.end()) return;
    const std::size_t index = found->second;
    // A found id means the lists hold its index, so the size is at least 1 here.
    const std::size_t last = modelMatrices.size() - 1;
    // Swap-and-pop: with ids [0, 1, 2, 3] by index, removing id 1 copies id 3's data into index 1,
    // maps id 3 to 1 and drops the last slot. The order of instances is not kept.
    if (index != last) {
        const int lastId = idByIndex[last];
        // Instance 0 has no entry in the map, so it is not remapped.
        if (lastId != 0) instanceIndexById[lastId] = index;
        positions[index] = positions[last];
        rotations[index] = rotations[last];
        modelMatrices[index] = modelMatrices[last];
        normalMatrices[index] = normalMatrices[last];
        idByIndex[index] = lastId;
    }
    positions.pop_back();
    rotations.pop_back();
    modelMatrices.pop_back();
    normalMatrices.pop_back();
    idByIndex.pop_back();
    instancesDirty = true;
    // Erased last; when the removed instance was itself the last, no remap happened above.
    instanceIndexById.erase(id);
}

void Model3DObject::clearInstances() {
    positions.clear();
    rotations.clear();
    modelMatrices.clear();
    normalMatrices.clear();
    idByIndex.clear();
    // NOTE: the ids must go too, or a later call with an old id would write past the lists.
    instanceIndexById.clear();
    instancesDirty = true;
}

int Model3DObject::indexOf(int id) const {
    const auto found = instanceIndexById.find(id);
    return found == instanceIndexById.end() ? -1 : static_cast<int>(found->second);
}

void Model3DObject::uploadInstances() {
    // The whole lists are re-specified at each upload; zero instances give an empty buffer, and
    // drawMesh then skips the draw.
    const auto bytes = static_cast<GLsizeiptr>(modelMatrices.size() * sizeof(mat4));
    glBindBuffer(GL_ARRAY_BUFFER, modelMatrixBuffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, modelMatrices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, normalMatrixBuffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, normalMatrices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    instancesDirty = false;
}

void Model3DObject::lookUpUniforms(Shader& shader, ShaderBinding& binding) {
    // Storing the program lets drawNode notice a relinked shader and look the locations up again;
    // a new binding starts at program 0, so the first draw always looks them up.
    binding.program = shader.getProgram();
    binding.model = shader.getUniformLocation("model");
    binding.normalModel = shader.getUniformLocation("nModel");
    binding.textureCount = shader.getUniformLocation("texture_count");
    binding.baseColor = shader.getUniformLocation("material.baseColor");
    binding.metallic = shader.getUniformLocation("material.metallic");
    binding.roughness = shader.getUniformLocation("material.roughness");
    for (std::size_t i = 0; i < textureUniformNames.size(); ++i)
        binding.samplers[i] = shader.getUniformLocation(textureUniformNames[i]);
    // Only a shader named outlines is drawn with front faces culled.
    binding.outlines = shader.getName() == "outlines";
}

void Model3DObject::draw(std::shared_ptr<Shader> shader) {
    const auto found = vertexArrayByShader.find(shader);
    if (found == vertexArrayByShader.end()) return;
    // Uploads happen here, once per batch of changes, before an instanced draw.
    if (isInstanced() && instancesDirty) uploadInstances();
    drawNode(*shader, found->second);
}

void Model3DObject::drawNode(Shader& shader, ShaderBinding& binding) {
    if (binding.program != shader.getProgram()) lookUpUniforms(shader, binding);
    // Instanced objects take their matrices from the per-instance inputs, so these uniforms,
    // texture_count included, are set only for plain objects.
    if (!isInstanced()) {
        // After clearInstances a plain object has nothing to place.
        if (modelMatrices.empty()) return;
        shader.setUniform(binding.model, modelMatrices[0]);
        shader.setUniform(binding.normalModel, normalMatrices[0]);
        if (binding.textureCount >= 0)
            shader.setUniform(binding.textureCount, static_cast<int>(textures.size()));
    }
    drawMesh(shader, binding);
}

void Model3DObject::drawMesh(Shader& shader, const ShaderBinding& binding) {
    const tinygltf::Model& gltf = *gltfModel;
    const auto& primitive = firstPrimitive(gltf);
    const tinygltf::Material* material =
        inRange(primitive.material, gltf.materials.size()) ? &gltf.materials[primitive.material] : nullptr;

    // A double-sided material is drawn without culling; otherwise back faces are culled.
    if (material && material->doubleSided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);

    // Defaults when there is no material: white, metallic 1 and roughness 1. The fourth
    // baseColorFactor component is not passed.
    vec3 baseColor{1, 1, 1};
    float metallic = 1, roughness = 1;
    if (material) {
        const auto& pbr = material->pbrMetallicRoughness;
        if (pbr.baseColorFactor.size() >= 3)
            baseColor = {static_cast<float>(pbr.baseColorFactor[0]),
                         static_cast<float>(pbr.baseColorFactor[1]),
                         static_cast<float>(pbr.baseColorFactor[2])};
        metallic = static_cast<float>(pbr.metallicFactor);
        roughness = static_cast<float>(pbr.roughnessFactor);
    }
    shader.setUniform(binding.baseColor, baseColor);
    shader.setUniform(binding.metallic, metallic);
    shader.setUniform(binding.roughness, roughness);

    // Only ten sampler names exist; textures beyond them are not bound.
    const std::size_t bound = std::min(textures.size(), textureUniformNames.size());
    for (std::size_t i = 0; i < bound; ++i) {
        textures[i]->bind(GL_TEXTURE0 + static_cast<GLenum>(i));
        // Sampler i reads texture unit i.
        shader.setUniform(binding.samplers[i], static_cast<int>(i));
    }

    // The outline pass overrides the culling set above and culls front faces, so only back faces
    // are drawn.
    if (binding.outlines) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
    }

    const auto count = drawLayout.count;
    // With an element buffer recorded in the vertex array, the pointer argument is read as a byte
    // offset into that buffer.
    const auto* offset = reinterpret_cast<const void*>(drawLayout.indexOffset);
    const auto type = drawLayout.indexType;
    const GLenum drawMode = drawLayout.mode;
    glBindVertexArray(binding.vertexArray);
    if (drawLayout.indexBufferView >= 0) {
        // Skipped when there are no instances; one call draws all of them.
        if (isInstanced()) {
            if (!modelMatrices.empty())
                glDrawElementsInstanced(drawMode, count, type, offset,
                                        static_cast<GLsizei>(modelMatrices.size()));
        } else {
            glDrawElements(drawMode, count, type, offset);
        }
    }

    // Restores back-face culling and leaves culling off; later draws see that state.
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(0);
}
