// The 2D shaders (menus, labels, head-up display and images, physics debug lines) apply
// the window's shader gamma; a gamma of 0 or less, or NaN, from a slider must leave the
// picture as it is, not black.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/math.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "tests/support/gl_context.h"

namespace {

// Side of the square offscreen target; draw reads its middle pixel (4, 4).
constexpr int kSize = 8;

// Identity, so the square's clip-space corners pass through each shader's matrices unchanged.
mat4 identity() {
    mat4 m{};
    m.c[0] = {1, 0, 0, 0};
    m.c[1] = {0, 1, 0, 0};
    m.c[2] = {0, 0, 1, 0};
    m.c[3] = {0, 0, 0, 1};
    return m;
}

// Each shader draws a square over the whole target in a mid grey (128 of 255) of its own
// making: a vertex colour, a texture, or a text colour over full coverage.
struct ShaderCase {
    const char* name;
    std::vector<float> vertices;  // two triangles covering clip space
    // Run while the case's vertex array and buffer are bound, so the layout is recorded in that
    // vertex array.
    std::function<void()> attributes;
    std::function<void(Shader&)> uniforms;
    // One RGBA texel bound on unit 0: white for the shaders that multiply it by a vertex colour,
    // the grey itself for the head-up display, and a full red channel read as text coverage.
    std::uint8_t texel[4];
};

// Stride and offset are counted in floats and turned into bytes: pointer(2, 4, 8, 4) reads 4
// floats starting at byte 16 of each 32-byte vertex.
void pointer(GLuint location, GLint size, GLsizei stride, std::size_t offset) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
                          reinterpret_cast<const void*>(offset * sizeof(float)));
}

// Two counter-clockwise triangles over clip space, six vertices in all; each vertex's floats come
// from the callback and are appended in order.
std::vector<float> square(const std::function<std::vector<float>(float x, float y)>& vertex) {
    std::vector<float> out;
    for (auto [x, y] : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {-1.f, 1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}}) {
        auto v = vertex(x, y);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

std::vector<ShaderCase> cases() {
    // 128 / 255, about 0.502, the mid grey every case must produce at a gamma of 1.
    const float grey = 128.0f / 255.0f;
    return {
        {"nuklear", square([&](float x, float y) { return std::vector<float>{x, y, 0, 0, grey, grey, grey, 1}; }),
         [] {
             // Position 2, texture coordinate 2 and colour 4: eight floats per vertex.
             pointer(0, 2, 8, 0);
             pointer(1, 2, 8, 2);
             pointer(2, 4, 8, 4);
         },
         [](Shader& s) {
             s.setUniform(s.getUniformLocation("ProjMtx"), identity());
             s.setUniform(s.getUniformLocation("Texture"), 0);
         },
         {255, 255, 255, 255}},
        {"hud", square([](float x, float y) { return std::vector<float>{x, y, 0, 0}; }), [] { pointer(0, 4, 4, 0); },
         [](Shader& s) {
             // Position and texture coordinate packed into one 4-float attribute.
             s.setUniform(s.getUniformLocation("projection"), identity());
             s.setUniform(s.getUniformLocation("Texture"), 0);
         },
         {128, 128, 128, 255}},
        {"font", square([](float x, float y) { return std::vector<float>{x, y, 0, 0}; }), [] { pointer(0, 4, 4, 0); },
         [grey](Shader& s) {
             s.setUniform(s.getUniformLocation("projection"), identity());
             s.setUniform(s.getUniformLocation("textColor"), vec3{grey, grey, grey});
             s.setUniform(s.getUniformLocation("text"), 0);
         },
         {255, 0, 0, 255}},
        {"bulletdebug", square([&](float x, float y) { return std::vector<float>{x, y, 0, grey, grey, grey}; }),
         [] {
             // Position 3 and colour 3: six floats per vertex.
             pointer(0, 3, 6, 0);
             pointer(1, 3, 6, 3);
         },
         [](Shader& s) {
             s.setUniform(s.getUniformLocation("view"), identity());
             s.setUniform(s.getUniformLocation("projection"), identity());
         },
         {255, 255, 255, 255}},
    };
}

class GammaShadersTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // The shipped shaders; TearDown clears the manager's cache so later tests load from their
        // own root.
        ShaderManager::setShaderRoot("../resources/shader/");
    }
    void TearDown() override {
        ShaderManager::clear();
        GlTest::TearDown();
    }

    // The red channel of the middle pixel after drawing the case with this gamma.
    int draw(const ShaderCase& c, float gamma) {
        testing_support::Framebuffer target(kSize, kSize);
        glViewport(0, 0, kSize, kSize);
        // With blending and depth testing off, the shader's output replaces the black clear as it
        // is.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);

        GLuint texture = 0, vao = 0, vbo = 0;
        glGenTextures(1, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Nearest filtering for minification as well, because the default mipmapped filter would
        // leave this one-level texture incomplete; sampling anywhere returns the texel.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, c.texel);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(c.vertices.size() * sizeof(float)),
                     c.vertices.data(), GL_STATIC_DRAW);
        c.attributes();

        std::shared_ptr<Shader> shader = ShaderManager::getShader(c.name);
        shader->use();
        c.uniforms(*shader);
        // Set after the case's uniforms, on the program in use, so every case sees the same gamma.
        shader->setUniform(shader->getUniformLocation("screenGamma"), gamma);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        const int red = testing_support::readPixel(kSize / 2, kSize / 2)[0];

        // Everything is unbound and deleted per draw, so no case inherits another's buffers or
        // texture.
        glUseProgram(0);
        glBindVertexArray(0);
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteTextures(1, &texture);
        return red;
    }
};

// Trace for 2.2: 0.502 raised to 1 / 2.2 is about 0.731, and 0.731 × 255 is about 186. The rows
// with 0, -1 and NaN must give the 128 of a gamma of 1. Each result may differ by 2 for rounding.
TEST_F(GammaShadersTest, AGammaOfZeroOrLessLeavesTheColoursAsAGammaOfOne) {
    struct Row {
        float gamma;
        int red;  // of 255, for a grey of 128
    };
    const Row rows[] = {
        {1.0f, 128},
        {2.2f, 186},  // 128 / 255 raised to 1 / 2.2
        {0.0f, 128},
        {-1.0f, 128},
        {std::numeric_limits<float>::quiet_NaN(), 128},
    };
    for (const ShaderCase& c : cases())
        for (const Row& row : rows) EXPECT_NEAR(draw(c, row.gamma), row.red, 2) << c.name << " gamma " << row.gamma;
}

}  // namespace
