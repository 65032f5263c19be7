/*
 * Tests Object3D's transform bookkeeping and its render pass. RecordingObject overrides draw to
 * snapshot the program, storage binding and uniforms that render left current, so the checks see
 * what render set up for each shader. Square draws a real textured quad through the standard
 * shader, so pixel colours can be compared with the lighting formula. The transform test needs no
 * GL context and no shaders. The render tests run under GlTest, create and delete their own
 * buffers, and copy the scene's lights into the storage buffer themselves with uploadLights after
 * adding them.
 */
#include "engine/object3d.h"

#include <cmath>

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "tests/support/gl_context.h"

namespace {

// Draws nothing; records what render() left current for each shader.
class RecordingObject : public Object3D {
public:
    using Object3D::Object3D;

    // Every field starts at -1 or zero, so a uniform the shader lacks stays visibly unset.
    struct Seen {
        GLint program = -1;
        GLint storageBinding = -1;
        GLint lightCount = -1;
        float view[16] = {};
        float model[16] = {};
        float cameraPosition[3] = {};
        float gamma = -1;
    };

    // Reads state back with glGet calls instead of setting anything, so each snapshot shows
    // exactly what render prepared before calling draw.
    void draw(std::shared_ptr<Shader> shader) override {
        Seen seen;
        glGetIntegerv(GL_CURRENT_PROGRAM, &seen.program);
        // The indexed query returns the buffer bound at storage binding point 0, the point the lit
        // shader's LightBlock declares.
        glGetIntegeri_v(GL_SHADER_STORAGE_BUFFER_BINDING, 0, &seen.storageBinding);
        const GLuint program = shader->getProgram();
        // getUniformLocation gives -1 for a name the linked program lacks, such as "lights" in the
        // plain shader; the query is then skipped and the field keeps its default.
        if (GLint l = shader->getUniformLocation("lights"); l >= 0) glGetUniformiv(program, l, &seen.lightCount);
        if (GLint l = shader->getUniformLocation("view"); l >= 0) glGetUniformfv(program, l, seen.view);
        if (GLint l = shader->getUniformLocation("model"); l >= 0) glGetUniformfv(program, l, seen.model);
        if (GLint l = shader->getUniformLocation("camera_position"); l >= 0)
            glGetUniformfv(program, l, seen.cameraPosition);
        if (GLint l = shader->getUniformLocation("screenGamma"); l >= 0) glGetUniformfv(program, l, &seen.gamma);
        // One entry per draw call, so the vector's size counts how many shaders render visited.
        draws.push_back(seen);
    }

    std::vector<Seen> draws;
};

// A square of side 2 * half in the z = 0 plane, facing +z, drawn with the standard inputs.
class Square : public Object3D {
public:
    // The radius half * 1.5 exceeds the corner distance half * 1.414, so the culling sphere covers
    // the whole square.
    Square(float half, std::vector<std::shared_ptr<Shader>> shaders, std::shared_ptr<Texture> texture)
        : Object3D({0, 0, 0}, half * 1.5f, std::move(shaders)), texture(std::move(texture)) {
        // Eight floats per vertex: position, the +z normal, then texcoord, with v flipped so
        // (-half, -half) samples (0, 1).
        const float v[] = {
            -half, -half, 0, 0, 0, 1, 0, 1,  half, -half, 0, 0, 0, 1, 1, 1,
            half,  half,  0, 0, 0, 1, 1, 0,  -half, half, 0, 0, 0, 1, 0, 0,
        };
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STATIC_DRAW);
        // Attribute pointers are not recorded here because each shader may place the inputs at its
        // own locations; draw sets them per shader.
        glBindVertexArray(0);
    }
    ~Square() {
        glDeleteBuffers(1, &vbo);
        glDeleteVertexArrays(1, &vao);
    }
    void draw(std::shared_ptr<Shader> shader) override {
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        // Byte offsets follow the interleaved layout: 3 floats give 12, 6 floats give 24, inside a
        // 32-byte stride.
        shader->setVertexAttribPointer("position", 3, GL_FLOAT, GL_FALSE, 32, 0);
        shader->setVertexAttribPointer("normal", 3, GL_FLOAT, GL_FALSE, 32, 12);
        shader->setVertexAttribPointer("texcoord_0", 2, GL_FLOAT, GL_FALSE, 32, 24);
        // Unit 0 matches the value 0 given to the texture_0 sampler below.
        texture->bind(GL_TEXTURE0);
        shader->setUniform(shader->getUniformLocation("texture_0"), 0);
        // A white base colour on a white texture leaves the lit result equal to the light terms,
        // which the expected pixels in the lighting test assume.
        shader->setUniform(shader->getUniformLocation("material.baseColor"), vec3{1, 1, 1});
        shader->setUniform(shader->getUniformLocation("material.metallic"), 0.0f);
        shader->setUniform(shader->getUniformLocation("material.roughness"), 1.0f);
        // A fan over four corners gives the square's two triangles.
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        glBindVertexArray(0);
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    std::shared_ptr<Texture> texture;
};

const char* kVertex = R"(#version 430 core
layout(location = 0) in vec3 position;
uniform mat4 model;
uniform mat4 view;
uniform mat4 projection;
void main() { gl_Position = projection * view * model * vec4(position, 1.0); })";

// Every uniform and the storage block feed the output, so the linker keeps them active and their
// locations stay valid; an unused uniform could be dropped and then report -1.
const char* kLitFragment = R"(#version 430 core
struct L { vec4 a, b, c, d, e; };
layout(std430, binding = 0) readonly buffer LightBlock { L records[]; };
uniform int lights;
uniform vec3 camera_position;
uniform float screenGamma;
out vec4 colour;
void main() { colour = vec4(records[0].a.xyz * float(lights) + camera_position * screenGamma, 1.0); })";

// Uses none of the shared uniforms, so "lights" is absent and render must skip the light binding
// for this shader.
const char* kPlainFragment = R"(#version 430 core
out vec4 colour;
void main() { colour = vec4(1.0); })";

// The first argument is the position; the render test reads its z of 3 back as camera_position.
Camera makeCamera() { return Camera({0, 0, 3}, {0, 1, 0}, -90.0f, 0.0f, 90.0f, 64, 64, 0.1f, 100.0f); }

// Maps diffuse to shaderVectorA, specular to shaderVectorB and range to shaderScalar.
Light makeLight(vec3 position, vec3 ambient, vec3 diffuse, vec3 specular, float range) {
    Light light;
    light.position = position;
    light.ambient = ambient;
    light.shaderVectorA = diffuse;
    light.shaderVectorB = specular;
    light.shaderScalar = range;
    return light;
}

// Copies the Light structs byte for byte, so Light's C++ layout must match the record layout the
// shaders read.
void uploadLights(Scene& scene) {
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, scene.lightBuffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(scene.lights.size() * sizeof(Light)),
                 scene.lights.data(), GL_STATIC_COPY);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

void expectMatrixNear(const mat4& a, const mat4& b) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.data()[i], b.data()[i], 1e-6f) << "element " << i;
}

// Column c[3] holds the translation, so after the diagonal is set to 1 the result is a pure
// translation by t.
mat4 translation(vec3 t) {
    mat4 m{};
    for (int i = 0; i < 4; ++i) m.at(i, i) = 1;
    m.c[3] = {t.x, t.y, t.z, 1};
    return m;
}

class Object3DRenderTest : public GlTest {};

}  // namespace

TEST(Object3DTransform, MatrixAndPositionFollowEachOperation) {
    RecordingObject object({1, 2, 3}, 0.5f, {});
    EXPECT_EQ(object.getRadius(), 0.5f);
    expectMatrixNear(object.modelMatrix, translation({1, 2, 3}));

    // A quarter turn about +y, right-handed: +x goes to -z. Both forms agree.
    const float s = std::sqrt(0.5f);
    // Both the quaternion and rotate(90, +y) must produce the same matrix; a 90-degree turn puts
    // the sine terms at plus and minus 1.
    object.rotateByQuaternion({0, s, 0, s});
    EXPECT_EQ(object.getPosition(), (vec3{1, 2, 3}));
    const mat4 byQuaternion = object.modelMatrix;
    EXPECT_NEAR(byQuaternion.at(0, 2), -1.0f, 1e-6f);
    EXPECT_NEAR(byQuaternion.at(2, 0), 1.0f, 1e-6f);
    RecordingObject other({1, 2, 3}, 0.5f, {});
    other.rotate(90.0f, {0, 1, 0});
    expectMatrixNear(other.modelMatrix, byQuaternion);

    // setPosition drops the rotation.
    object.setPosition({4, 5, 6});
    expectMatrixNear(object.modelMatrix, translation({4, 5, 6}));
    EXPECT_EQ(object.getPosition(), (vec3{4, 5, 6}));

    // translate moves along the object's axes; position becomes the argument itself.
    object.setPosition({0, 0, 0});
    // The matrix accumulates both steps to x = 2, while getPosition reports only the last
    // argument, 1.
    object.translate({1, 0, 0});
    object.translate({1, 0, 0});
    expectMatrixNear(object.modelMatrix, translation({2, 0, 0}));
    EXPECT_EQ(object.getPosition(), (vec3{1, 0, 0}));

    // Direct writes move the culling sphere without touching the matrix.
    object.position = {9, 9, 9};
    EXPECT_EQ(object.getPosition(), (vec3{9, 9, 9}));
    expectMatrixNear(object.modelMatrix, translation({2, 0, 0}));
    // Replacing the matrix leaves the stored position at 9.
    object.setModelMatrix(translation({7, 7, 7}));
    EXPECT_EQ(object.getPosition(), (vec3{9, 9, 9}));
}

TEST_F(Object3DRenderTest, EachShaderDrawsOnceWithItsOwnProgramAndTheSharedUniforms) {
    Camera camera = makeCamera();
    Scene scene(&camera);
    scene.initLightBuffer();
    scene.addLight(makeLight({0, 1, 0}, {0.2f, 0.2f, 0.2f}, {}, {}, 0));
    scene.addLight(makeLight({0, 2, 0}, {}, {}, {}, 0));
    scene.shaderGamma = 1.7f;
    uploadLights(scene);

    auto plain = std::make_shared<Shader>(kVertex, kPlainFragment, "plain");
    auto lit = std::make_shared<Shader>(kVertex, kLitFragment, "lit");
    ASSERT_GE(lit->getUniformLocation("lights"), 0);
    ASSERT_EQ(plain->getUniformLocation("lights"), -1);
    RecordingObject object({1, 2, 3}, 1.0f, {plain, lit});

    // Something else holds storage binding 0 before the frame.
    GLuint other = 0;
    // A foreign buffer at binding 0 lets the test see whether render rebinds that point for a
    // given shader.
    glGenBuffers(1, &other);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, other);

    object.render(scene);
    ASSERT_EQ(object.draws.size(), 2u);
    const auto& first = object.draws[0];
    const auto& second = object.draws[1];
    EXPECT_EQ(first.program, static_cast<GLint>(plain->getProgram()));
    EXPECT_EQ(second.program, static_cast<GLint>(lit->getProgram()));
    // The shader without "lights" leaves the binding alone.
    EXPECT_EQ(first.storageBinding, static_cast<GLint>(other));
    EXPECT_EQ(second.storageBinding, static_cast<GLint>(scene.lightBuffer));
    // Two lights were added, so the lights uniform is the scene's light count.
    EXPECT_EQ(second.lightCount, 2);
    EXPECT_EQ(second.gamma, 1.7f);
    EXPECT_EQ(second.cameraPosition[2], 3.0f);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(first.model[i], object.modelMatrix.data()[i]) << i;
        EXPECT_EQ(second.view[i], camera.view.data()[i]) << i;
    }
    // After the loop render unbinds the program, leaving 0 current.
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);

    // Every frame sets the uniforms anew.
    camera.position = {0, 0, 5};
    camera.updateVectors();
    // No re-upload follows; the count of 1 shows that lights comes from lights.size() at render
    // time, not from the buffer.
    scene.lights.pop_back();
    object.render(scene);
    ASSERT_EQ(object.draws.size(), 4u);
    EXPECT_EQ(object.draws[3].cameraPosition[2], 5.0f);
    EXPECT_EQ(object.draws[3].lightCount, 1);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(object.draws[3].view[i], camera.view.data()[i]) << i;

    // An empty shader list must call draw zero times.
    RecordingObject empty({0, 0, 0}, 1.0f, {});
    empty.render(scene);
    EXPECT_TRUE(empty.draws.empty());

    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
    glDeleteBuffers(1, &other);
    glDeleteBuffers(1, &scene.lightBuffer);
}

// Ambient everywhere, diffuse (shaderVectorA) and specular (shaderVectorB) only
// within shaderScalar units of the light, as the level authors' lighting notes promise (docs/levels.md).
TEST_F(Object3DRenderTest, StandardShaderLightsAsDocumentedForLevelAuthors) {
    // A relative root, so the test must run from a directory one level below the resources folder.
    ShaderManager::setShaderRoot("../resources/shader/");
    auto standard = ShaderManager::getShader("standard", false);
    // A 1x1 RGB texel of full white.
    auto white = std::make_shared<Texture>(std::vector<unsigned char>{255, 255, 255}, 1, 1, false);
    Square square(3.0f, {standard}, white);

    Camera camera = makeCamera();
    Scene scene(&camera);
    scene.initLightBuffer();
    // The first record is far away and dark, so the second one is read at stride 80.
    scene.addLight(makeLight({100, 100, 100}, {}, {}, {}, 1));
    // One unit in front of the square's centre, red diffuse, blue specular, range 1.5.
    scene.addLight(makeLight({0, 0, 1}, {0.1f, 0.1f, 0.1f}, {1, 0, 0}, {0, 0, 1}, 1.5f));
    uploadLights(scene);

    testing_support::Framebuffer fb(64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    square.render(scene);
    // Expected 8-bit value after the exponent 1 / (2.2 * gamma); for example, linear 0.1 at gamma
    // 1 gives 0.1^0.4545 ≈ 0.351, about 89.5.
    auto encode = [](float linear, float gamma) { return 255.0f * std::pow(linear, 1.0f / (2.2f * gamma)); };
    // Centre: 1 unit from the light, attenuation (1 - 1/1.5^2)^2, the highlight at a quarter strength.
    const float a = std::pow(1.0f - 1.0f / 2.25f, 2.0f);
    const auto centre = testing_support::readPixel(32, 32);
    EXPECT_NEAR(centre[0], encode(0.1f + a, 1), 3);
    EXPECT_NEAR(centre[1], encode(0.1f, 1), 3);
    EXPECT_NEAR(centre[2], encode(0.1f + 0.25f * a, 1), 3);
    // A corner lies beyond the range: ambient only.
    const auto corner = testing_support::readPixel(2, 2);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(corner[c], encode(0.1f, 1), 3) << c;

    // Gamma 2 changes the exponent to 1/4.4, so the same ambient 0.1 encodes brighter, about 151.
    scene.shaderGamma = 2.0f;
    square.render(scene);
    EXPECT_NEAR(testing_support::readPixel(2, 2)[1], encode(0.1f, 2), 3);

    // Drops the cached standard shader so later tests load their own.
    ShaderManager::clear();
    glDeleteBuffers(1, &scene.lightBuffer);
}
