// Model drawing through the engine (Scene -> Object3D::render -> Model3DObject::draw)
// against a bare GL loop that issues the same draws, with the same program and the
// same vertex data, and sets the same uniforms and state. N plain objects (one draw
// each, every copy with GL buffers and a vertex array of its own, as model objects
// have them) and one instanced object with N instances (one draw), side by side in one
// run: frames alternate between the two and the median frame time of each is kept,
// so a busy machine slows both alike.
// Every frame ends with glFinish, so the GPU work is counted too.
// Run by hand from tests/: DISPLAY=:N ../build/bench/render_bench
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <tiny_gltf.h>

#include "engine/camera.h"
#include "engine/gltf_loader.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/model3d_object.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "engine/texture_manager.h"
#include "tests/support/gl_context.h"

namespace {

// Size in pixels of the offscreen framebuffer and of the viewport set in main.
constexpr int kWidth = 640, kHeight = 360;  // pixels
// An odd count gives the sorted samples one middle element, so race returns element 50 of 101 as
// an exact median.
constexpr int kFrames = 101;                // per side, alternating frame by frame
constexpr float kSpacing = 0.5f;            // world units between object centres
constexpr float kDistance = 30.0f;          // from the camera to the grid
const char* kModel = "projectile";
// Each count runs both cases, plain and instanced, one after the other.
const int kCounts[] = {100, 1000};

// Places count objects on a side×side grid in the plane z = -kDistance, centred on the camera
// axis. For count 100: side 10, offset 2.25, and i = 23 lands at (-0.75, -1.25, -30). For count
// 1000: side is 32, so the last row is only partly filled.
vec3 gridPosition(int i, int count) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const float offset = (side - 1) * kSpacing * 0.5f;
    return {(i % side) * kSpacing - offset, (i / side) * kSpacing - offset, -kDistance};
}

// A translation applied to the identity gives a model matrix with no rotation and unit scale. Its
// inverse-transpose becomes each bare instance's normal matrix.
mat4 placed(vec3 p) {
    return translateMatrix(diagonalMatrix(1), p);
}

// The model's vertex data uploaded by hand, one buffer per bufferView, and a vertex
// array laid out as the engine lays it out.
struct BareMesh {
    std::vector<GLuint> buffers;
    GLuint vertexArray = 0, modelBuffer = 0, normalBuffer = 0;
    GLsizei indexCount = 0;
    GLenum indexType = 0;
    std::size_t indexOffset = 0;

    // Each bufferView is uploaded whole into a buffer of its own, starting at its byte offset in
    // the glTF buffer. The attribute pointers below therefore only need the accessor's byteOffset
    // within that view.
    BareMesh(const tinygltf::Model& model, Shader& shader, bool instanced) {
        for (const auto& view : model.bufferViews) {
            GLuint b = 0;
            glGenBuffers(1, &b);
            glBindBuffer(GL_ARRAY_BUFFER, b);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(view.byteLength),
                         model.buffers[view.buffer].data.data() + view.byteOffset, GL_STATIC_DRAW);
            buffers.push_back(b);
        }
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        const auto& primitive = model.meshes[0].primitives[0];
        for (const auto& [name, index] : primitive.attributes) {
            const auto& accessor = model.accessors[index];
            std::string input = name;
            // glTF attribute names are lowercased to match the shader's inputs. An attribute the
            // shader does not have gives a negative location and is skipped.
            for (char& c : input) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const GLint location = shader.getAttribLocation(input);
            if (location < 0) continue;
            const GLint size = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
            glBindBuffer(GL_ARRAY_BUFFER, buffers[accessor.bufferView]);
            // A stride of 0 means the values are tightly packed. glTF component types are GL type
            // enums, so they are passed straight through.
            glVertexAttribPointer(static_cast<GLuint>(location), size,
                                  static_cast<GLenum>(accessor.componentType), GL_FALSE, 0,
                                  reinterpret_cast<const void*>(accessor.byteOffset));
            glEnableVertexAttribArray(static_cast<GLuint>(location));
        }
        const auto& indices = model.accessors[primitive.indices];
        // The element array binding is part of the vertex array's state, so it has to be made
        // while vertexArray is still bound.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[indices.bufferView]);
        indexCount = static_cast<GLsizei>(indices.count);
        indexType = static_cast<GLenum>(indices.componentType);
        indexOffset = indices.byteOffset;
        // Both matrix buffers are created for every mesh, but only an instanced mesh points
        // attributes at them, and main fills them.
        glGenBuffers(1, &modelBuffer);
        glGenBuffers(1, &normalBuffer);
        if (instanced) {
            const std::pair<const char*, GLuint> matrices[] = {{"model", modelBuffer},
                                                               {"nModel", normalBuffer}};
            for (const auto& [input, buffer] : matrices) {
                const auto location = static_cast<GLuint>(shader.getAttribLocation(input));
                glBindBuffer(GL_ARRAY_BUFFER, buffer);
                // A mat4 attribute takes four consecutive locations, one vec4 column each. The
                // stride is 64 bytes, column c starts at byte 16·c, and a divisor of 1 moves to
                // the next matrix once per instance.
                for (GLuint c = 0; c < 4; ++c) {
                    glVertexAttribPointer(location + c, 4, GL_FLOAT, GL_FALSE, 64,
                                          reinterpret_cast<const void*>(std::size_t{16} * c));
                    glEnableVertexAttribArray(location + c);
                    glVertexAttribDivisor(location + c, 1);
                }
            }
        }
        // The vertex array is unbound first, so the buffer unbinding that follows cannot change
        // its element buffer.
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Deletes every GL object made in the constructor, so the GL context must still be current.
    // main's meshes go out of scope inside the loop, before the final cleanup.
    ~BareMesh() {
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(static_cast<GLsizei>(buffers.size()), buffers.data());
        glDeleteBuffers(1, &modelBuffer);
        glDeleteBuffers(1, &normalBuffer);
    }
};

// The uniforms a draw of the standard shaders sets, looked up once.
struct Uniforms {
    // A name the program lacks gives location -1, and GL ignores uniform calls made with -1. That
    // lets one struct serve both shaders, for example a program with no model uniform.
    GLint model, normalModel, view, projection, cameraPosition, gamma, lights, baseColor, metallic, roughness,
        texture0;
    explicit Uniforms(GLuint p)
        : model(glGetUniformLocation(p, "model")),
          normalModel(glGetUniformLocation(p, "nModel")),
          view(glGetUniformLocation(p, "view")),
          projection(glGetUniformLocation(p, "projection")),
          cameraPosition(glGetUniformLocation(p, "camera_position")),
          gamma(glGetUniformLocation(p, "screenGamma")),
          lights(glGetUniformLocation(p, "lights")),
          baseColor(glGetUniformLocation(p, "material.baseColor")),
          metallic(glGetUniformLocation(p, "material.metallic")),
          roughness(glGetUniformLocation(p, "material.roughness")),
          texture0(glGetUniformLocation(p, "texture_0")) {}
};

// Issues the same uniforms, state and draw as one engine draw. A null model or normal skips that
// uniform, because the instanced case reads the matrices from attributes. instances > 0 selects
// the instanced draw.
void bareDraw(const Uniforms& u, GLuint program, const Scene& scene, const Texture& texture,
              const BareMesh& mesh, const mat4* model, const mat4* normal, GLsizei instances) {
    glUseProgram(program);
    if (model) glUniformMatrix4fv(u.model, 1, GL_FALSE, model->data());
    glUniformMatrix4fv(u.view, 1, GL_FALSE, scene.camera->view.data());
    glUniformMatrix4fv(u.projection, 1, GL_FALSE, scene.camera->projection.data());
    glUniform3fv(u.cameraPosition, 1, scene.camera->position.data());
    glUniform1f(u.gamma, scene.shaderGamma);
    glUniform1i(u.lights, static_cast<GLint>(scene.lights.size()));
    // Binds the scene's light storage buffer at the engine's binding point, matching the light
    // count set in the lights uniform just above.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, Scene::kLightBinding, scene.lightBuffer);
    if (normal) glUniformMatrix4fv(u.normalModel, 1, GL_FALSE, normal->data());
    glEnable(GL_CULL_FACE);
    glUniform4f(u.baseColor, 1, 1, 1, 1);
    glUniform1f(u.metallic, 0);
    glUniform1f(u.roughness, 0.2f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glUniform1i(u.texture0, 0);
    glBindVertexArray(mesh.vertexArray);
    const auto* offset = reinterpret_cast<const void*>(mesh.indexOffset);
    if (instances > 0)
        glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, mesh.indexType, offset, instances);
    else
        glDrawElements(GL_TRIANGLES, mesh.indexCount, mesh.indexType, offset);
    // Ends with culling off and no vertex array or program bound, so the next draw, bare or
    // engine, starts from the same state.
    glCullFace(GL_BACK);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(0);
    glUseProgram(0);
}

// Median frame time in ms of each of the two.
std::pair<double, double> race(const std::function<void()>& engine, const std::function<void()>& bare) {
    // Each sample clears, draws and then waits with glFinish, so the GPU's work falls inside the
    // measured time.
    auto frame = [](const std::function<void()>& draw) {
        const auto start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        glFinish();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    // The first frame of each side is thrown away, so one-time costs are not among the samples.
    frame(engine);  // warm-up: first uploads and shader variants
    frame(bare);
    std::vector<double> a, b;
    for (int i = 0; i < kFrames; ++i) {
        // Each goes first every other frame, so neither always follows the other.
        if (i % 2 == 0) {
            a.push_back(frame(engine));
            b.push_back(frame(bare));
        } else {
            b.push_back(frame(bare));
            a.push_back(frame(engine));
        }
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // Sorting the 101 samples of each side puts the median at index 50, so a few slow frames
    // caused by other load do not move the result.
    return {a[a.size() / 2], b[b.size() / 2]};
}

}  // namespace

int main() {
    testing_support::sharedGlWindow();
    // Drawing goes to an offscreen target of kWidth×kHeight, and the viewport is set to match it.
    testing_support::Framebuffer framebuffer(kWidth, kHeight);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    GltfLoader::setBasePath("../resources/");
    TextureManager::setTextureRoot("../resources/texture/");
    ShaderManager::setShaderRoot("../resources/shader/");

    // The camera sits at the origin looking down -z (yaw -90) toward the grid 30 units away. The
    // near and far planes at 0.01 and 1000 keep the whole grid inside.
    Camera camera({0, 0, 0}, {0, 1, 0}, -90, 0, 60, kWidth, kHeight, 0.01f, 1000);
    Scene scene(&camera);
    scene.initLightBuffer();
    Light light;
    light.position = {0, 5, 0};
    light.ambient = {0.3f, 0.3f, 0.3f};
    light.shaderVectorA = {1, 1, 1};
    scene.addLight(light);
    // Rendering the main scene once uploads its light buffer. Each case's scene then borrows that
    // buffer and copies the list of lights.
    scene.render(0);  // uploads the light buffer

    const auto model = GltfLoader::load(kModel);
    const auto plainShader = ShaderManager::getShader("standard");
    const auto instancedShader = ShaderManager::getShader("standard-instanced");
    std::printf("%-10s %6s %12s %12s %8s\n", "case", "N", "engine ms", "bare ms", "ratio");
    for (int count : kCounts) {
        // N plain objects, one draw each.
        {
            Scene plainScene(&camera);
            plainScene.lightBuffer = scene.lightBuffer;
            plainScene.lights = scene.lights;
            std::vector<mat4> models, normals;
            for (int i = 0; i < count; ++i) {
                const vec3 p = gridPosition(i, count);
                auto object = std::make_shared<Model3DObject>(p, 0.2f, model, std::vector{plainShader}, 0);
                object->setPosition(p);
                plainScene.addObject(object);
                // The engine's own model and normal matrices are copied, so the bare draws use
                // exactly the same transforms.
                models.push_back(object->getModelMatrix(0));
                normals.push_back(object->getNormalMatrix(0));
            }
            // Like the engine's objects, each copy has buffers and a vertex array of its own.
            std::vector<std::unique_ptr<BareMesh>> meshes;
            // Each of the count meshes uploads the whole model again, just as every engine object
            // holds buffers of its own.
            for (int i = 0; i < count; ++i)
                meshes.push_back(std::make_unique<BareMesh>(*model, *plainShader, false));
            const Uniforms uniforms(plainShader->getProgram());
            const auto texture = TextureManager::getGltfTexture(model->images[0], model->samplers[0]);
            const auto [engine, bare] =
                race([&] { plainScene.render(0); },
                     [&] {
                         for (int i = 0; i < count; ++i)
                             bareDraw(uniforms, plainShader->getProgram(), plainScene, *texture, *meshes[i],
                                      &models[i], &normals[i], 0);
                     });
            std::printf("%-10s %6d %12.3f %12.3f %8.3f\n", "plain", count, engine, bare, engine / bare);
            // Reset before plainScene goes out of scope. The shared buffer belongs to scene and is
            // deleted once, at the end of main.
            plainScene.lightBuffer = 0;
        }
        // One instanced object with N instances, one draw.
        {
            Scene instancedScene(&camera);
            instancedScene.lightBuffer = scene.lightBuffer;
            instancedScene.lights = scene.lights;
            auto object = std::make_shared<Model3DObject>(vec3{0, 0, -kDistance}, 1000.0f, model,
                                                          std::vector{instancedShader}, count);
            // The instance list is cleared, and then one instance is added per grid position with
            // an identity rotation, matching the bare matrices built from placed.
            object->clearInstances();
            std::vector<mat4> models, normals;
            for (int i = 0; i < count; ++i) {
                const vec3 p = gridPosition(i, count);
                object->addInstance(p, {0, 0, 0, 1});
                models.push_back(placed(p));
                // The normal matrix is the transpose of the inverse of the model matrix, computed
                // once per instance on the CPU.
                normals.push_back(transposeMatrix(inverseMatrix(models.back())));
            }
            instancedScene.addObject(object);
            BareMesh mesh(*model, *instancedShader, true);
            // Both per-instance buffers hold count matrices and are filled once, before the race
            // starts, so no upload is timed on the bare side.
            const auto bytes = static_cast<GLsizeiptr>(models.size() * sizeof(mat4));
            glBindBuffer(GL_ARRAY_BUFFER, mesh.modelBuffer);
            glBufferData(GL_ARRAY_BUFFER, bytes, models.data(), GL_STREAM_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, mesh.normalBuffer);
            glBufferData(GL_ARRAY_BUFFER, bytes, normals.data(), GL_STREAM_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            const Uniforms uniforms(instancedShader->getProgram());
            const auto texture = TextureManager::getGltfTexture(model->images[0], model->samplers[0]);
            const auto [engine, bare] =
                race([&] { instancedScene.render(0); },
                     [&] {
                         bareDraw(uniforms, instancedShader->getProgram(), instancedScene, *texture, mesh,
                                  nullptr, nullptr, count);
                     });
            std::printf("%-10s %6d %12.3f %12.3f %8.3f\n", "instanced", count, engine, bare, engine / bare);
            // Reset for the same reason as plainScene's buffer: scene's light buffer is deleted
            // only once, at the end of main.
            instancedScene.lightBuffer = 0;
        }
    }
    std::printf("goal: ratio at most 1.10\n");
    // Caches are cleared while the GL context is still alive. The light buffer, owned by the main
    // scene, is deleted last.
    GltfLoader::clearCache();
    TextureManager::clear();
    ShaderManager::clear();
    glDeleteBuffers(1, &scene.lightBuffer);
    return 0;
}
