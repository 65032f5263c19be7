/*
 * Keeps six (x, y, u, v) vertices in one vertex buffer, described to a vertex array as a single
 * four-float attribute. resize rebuilds the vertices from the kept corner and uploads them again.
 * draw binds the "hud" shader, texture unit 0, the projection and, when the shader has it, the
 * gamma, then draws two alpha-blended triangles.
 */
#include "ui/image.h"

#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"

namespace {

// One vertex is four floats: position x and y, then u and v.
constexpr GLsizei kVertexStride = 4 * sizeof(float);

}  // namespace

std::array<float, 24> imageVertices(float x, float y, float width, float height) {
    const float right = x + width, bottom = y + height;
    return {
        x,     y,      0, 0,  // top left
        right, y,      1, 0,  // top right
        x,     bottom, 0, 1,  // bottom left
        right, y,      1, 0,  // top right
        right, bottom, 1, 1,  // bottom right
        x,     bottom, 0, 1,  // bottom left
    };
}

Image::Image(float x, float y, float width, float height, std::shared_ptr<Texture> texture)
    : texture(std::move(texture)), shader(ShaderManager::getShader("hud")), x(x), y(y) {
    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindVertexArray(vertexArray);
    vertices = imageVertices(x, y, width, height);
    // The buffer is bound while the vertex array is bound, so the attribute pointer set next
    // records this buffer in the vertex array.
    upload();
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, kVertexStride, nullptr);
    glBindVertexArray(0);
    // Unbinding the buffer after the vertex array does not change what the vertex array recorded.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

Image::~Image() {
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &vertexBuffer);
}

void Image::upload() {
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // sizeof of the std::array is the whole 24 floats, so all six vertices are replaced on each
    // upload.
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices.data(), GL_STATIC_DRAW);
}

void Image::resize(float width, float height) {
    vertices = imageVertices(x, y, width, height);
    upload();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void Image::draw(const mat4& projection, float screenGamma) {
    shader->use();
    // Without a texture, whatever texture is already bound to unit 0 gets sampled.
    if (texture) texture->bind(GL_TEXTURE0);
    shader->setUniform(shader->getUniformLocation("Texture"), 0);
    shader->setUniform(shader->getUniformLocation("projection"), projection);
    const GLint gammaLocation = shader->getUniformLocation("screenGamma");
    // A location below zero means the shader has no such uniform, so the gamma is only set when it
    // exists.
    if (gammaLocation >= 0) shader->setUniform(gammaLocation, screenGamma);

    // Blending is turned on only for this draw and turned off again afterwards.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
}
