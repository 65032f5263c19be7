#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glad/gl.h>

#include "engine/logger.h"
#include "engine/math.h"
#include "engine/object3d.h"

namespace tinygltf {
class Model;
}  // namespace tinygltf

class Shader;
class Texture;

// What a glTF model turns into for GL, worked out on the CPU: which bytes each buffer
// object gets, what each vertex input reads, the draw, and the instance matrices.
// Model3DObject uploads exactly this; each step throws the faults the object reports.
namespace model_layout {

// Bytes of one component of a glTF accessor; 0 for a type that GL cannot read.
GLsizei componentBytes(int componentType);

// The bytes of one bufferView, or none when its target is 0 (it gets no GL buffer).
struct BufferRange {
    bool uploaded = false;
    std::size_t buffer = 0, offset = 0, length = 0;
};
// Every bufferView in order; a view without bytes in its buffer throws std::out_of_range.
// A view with target 0 is skipped with a warning on `log`.
std::vector<BufferRange> bufferRanges(const tinygltf::Model& model, spdlog::logger& log);

// The node holding the mesh: throws std::runtime_error for a model without one mesh in
// its default scene, or whose mesh has other than one indexed primitive.
int meshNode(const tinygltf::Model& model);

// One vertex input of the first primitive: the lower-case attribute name, what
// glVertexAttribPointer gets, and the bufferView whose GL buffer it reads.
struct VertexInput {
    std::string name;
    GLint size = 0;
    GLenum type = 0;
    bool normalized = false;
    GLsizei stride = 0;
    std::size_t offset = 0;
    std::size_t bufferView = 0;
};
struct Draw {
    std::vector<VertexInput> inputs;
    int indexBufferView = -1;  // -1: none bound, nothing is drawn
    GLenum mode = GL_TRIANGLES;
    GLsizei count = 0;
    GLenum indexType = 0;
    std::size_t indexOffset = 0;
};
// Inputs that GL cannot read, or whose view has no GL buffer, are left out. Throws
// std::runtime_error for a matrix accessor or an unknown mode, std::out_of_range for
// a missing index accessor.
Draw drawOf(const tinygltf::Model& model, const std::vector<BufferRange>& ranges);

// The node's matrix, translation, rotation and scale, applied in that order.
mat4 nodeTransform(const tinygltf::Model& model, int node);
// An instance's model matrix and normal matrix.
std::pair<mat4, mat4> instanceMatrices(vec3 position, quat rotation, const mat4& nodeTransform);

}  // namespace model_layout

// Sampler uniforms of texture units 0 to 9.
inline constexpr std::array<const char*, 10> textureUniformNames = {
    "texture_0", "texture_1", "texture_2", "texture_3", "texture_4",
    "texture_5", "texture_6", "texture_7", "texture_8", "texture_9"};

// Draws the first primitive of a glTF model's mesh 0 through one vertex array per
// shader. Plain (instance count 0): instance 0 alone, its matrices as the uniforms
// "model" and "nModel". Instanced (count > 0): every instance in one draw call, the
// matrices as per-instance mat4 inputs "model" and "nModel" (64-byte column-major
// records, divisor 1). Needs the GL context current; main thread only. A base of the
// game's models, so its destructor is virtual.
class Model3DObject : public Object3D, Logger {
public:
    // Throws std::out_of_range for a bufferView without bytes and std::runtime_error
    // for a model or shader it cannot draw. A negative instance count counts as 0.
    Model3DObject(vec3 position, float radius, std::shared_ptr<tinygltf::Model> model,
                  std::vector<std::shared_ptr<Shader>> shaders, int instanceCount);
    virtual ~Model3DObject();
    Model3DObject(const Model3DObject&) = delete;
    Model3DObject& operator=(const Model3DObject&) = delete;

    void draw(std::shared_ptr<Shader> shader) override;
    // Moves instance 0 only; the culling position is the owner's to update.
    void setPosition(vec3 position) override;
    // Instance 0's model matrix becomes m times the node transform; its position and
    // rotation stay, so a later setPosition or updateAllInstances replaces it.
    void setModelMatrix(const mat4& m) override;
    // Instance 0's rotation; takes effect at the next setPosition or updateAllInstances.
    void setRotation(quat rotation);
    void updateAllInstances();

    // Ids start at 1 and are never reused.
    int addInstance(vec3 position, quat rotation);
    // Unknown ids are ignored.
    void setInstance(int id, vec3 position, quat rotation);
    // The last instance moves into the freed slot. Unknown ids are ignored.
    void removeInstance(int id);
    // Drops every instance, instance 0 included, and forgets their ids; ids keep
    // counting, so none is reused.
    void clearInstances();

    bool isInstanced() const { return instanceCount > 0; }
    std::size_t getInstanceCount() const { return modelMatrices.size(); }
    // Index of an added instance, -1 when the id is not live.
    int indexOf(int id) const;
    const mat4& getModelMatrix(std::size_t index) const { return modelMatrices[index]; }
    const mat4& getNormalMatrix(std::size_t index) const { return normalMatrices[index]; }

    // Bound to units 0, 1, 2 ... at each draw; may be replaced or extended.
    std::vector<std::shared_ptr<Texture>> textures;

private:
    // Vertex array of one shader and the uniforms each draw sets, looked up again
    // when the shader's program changes.
    struct ShaderBinding {
        GLuint vertexArray = 0;
        GLuint program = 0;
        GLint model = -1, normalModel = -1, textureCount = -1;
        GLint baseColor = -1, metallic = -1, roughness = -1;
        bool outlines = false;  // the outline pass, drawn with front faces culled
        std::array<GLint, textureUniformNames.size()> samplers{};
    };

    void updateInstance(std::size_t index);
    void computeNodeTransform();
    void drawNode(Shader& shader, ShaderBinding& binding);
    void drawMesh(Shader& shader, const ShaderBinding& binding);
    static void lookUpUniforms(Shader& shader, ShaderBinding& binding);
    GLuint buildVertexArray(Shader& shader, const model_layout::Draw& draw);
    void uploadInstances();
    void release();
    std::string namedFault(const std::exception& e) const;

    int nextInstanceId = 1;
    int instanceCount = 0;
    bool instancesDirty = false;
    std::map<int, std::size_t> instanceIndexById;
    std::vector<mat4> modelMatrices;
    std::vector<mat4> normalMatrices;
    std::vector<vec3> positions;
    std::vector<quat> rotations;
    std::vector<int> idByIndex;  // 0 for instance 0, which has no id
    mat4 nodeTransform;
    int meshNode = 0;
    std::vector<GLuint> bufferViewBuffers;
    std::vector<model_layout::BufferRange> bufferViewRanges;
    std::map<std::shared_ptr<Shader>, ShaderBinding> vertexArrayByShader;
    model_layout::Draw drawLayout;
    GLuint modelMatrixBuffer = 0;
    GLuint normalMatrixBuffer = 0;
    std::shared_ptr<tinygltf::Model> gltfModel;
};
