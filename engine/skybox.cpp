/*
 * Draws a cubemap around the camera. A 36-vertex cube is uploaded once into its own vertex array
 * at construction. Each render reduces the camera's view to its upper-left 3x3 and draws the cube
 * once per attached shader.
 */
#include "engine/skybox.h"

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/shader.h"

namespace {

constexpr GLsizei kVertexCount = 36;
// Three tightly packed floats per vertex make 12 bytes; 36 vertices of them give the 432 bytes the
// static_assert checks.
constexpr GLsizei kStride = 3 * sizeof(float);
// Sampler unit given to the "skybox" uniform; render binds the cubemap to GL_TEXTURE0 to match, so
// the two must change together.
constexpr GLint kSkyboxUnit = 0;

// Two triangles per face, counter-clockwise as seen from inside.
constexpr float kCube[kVertexCount * 3] = {
    -1, 1,  -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,  -1,  // z = -1
    -1, -1, 1,  -1, -1, -1, -1, 1,  -1, -1, 1,  -1, -1, 1,  1,  -1, -1, 1,   // x = -1
    1,  -1, -1, 1,  -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1,  // x = 1
    -1, -1, 1,  -1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  -1, 1,  -1, -1, 1,   // z = 1
    -1, 1,  -1, 1,  1,  -1, 1,  1,  1,  1,  1,  1,  -1, 1,  1,  -1, 1,  -1,  // y = 1
    -1, -1, -1, -1, -1, 1,  1,  -1, -1, 1,  -1, -1, -1, -1, 1,  1,  -1, 1,   // y = -1
};
static_assert(sizeof(kCube) == 432);

}  // namespace

namespace skybox_detail {

mat4 rotationOnly(const mat4& view) {
    mat4 m;
    for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) m.at(col, row) = view.at(col, row);
    // No element with index 3 is copied from view; only the last diagonal element is set, to 1.
    m.at(3, 3) = 1.0f;
    return m;
}

}  // namespace skybox_detail

Skybox::Skybox(std::shared_ptr<CubemapTexture> texture, std::vector<std::shared_ptr<Shader>> shaders)
    : Object3D({0, 0, 0}, 0.0f, std::move(shaders)), texture(std::move(texture)) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kCube), kCube, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

Skybox::~Skybox() {
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
}

void Skybox::render(Scene& scene) {
    // LEQUAL lets the sky's fragments pass where the depth buffer still holds the far value;
    // GL_LESS is restored at the end for whatever draws next.
    glDepthFunc(GL_LEQUAL);
    const mat4 view = skybox_detail::rotationOnly(scene.camera->view);
    for (const auto& shader : shaders) {
        shader->use();
        shader->setUniform(shader->getUniformLocation("view"), view);
        shader->setUniform(shader->getUniformLocation("projection"), scene.camera->projection);
        shader->setUniform(shader->getUniformLocation("skybox"), kSkyboxUnit);
        glBindVertexArray(vao);
        texture->bind(GL_TEXTURE0);
        glDrawArrays(GL_TRIANGLES, 0, kVertexCount);
    }
    glBindVertexArray(0);
    glDepthFunc(GL_LESS);
}
