/*
 * ShaderManager is tested as a static cache that maps a shader name to one shared Shader, built
 * from files under a root directory that can be set. SetUp clears the cache and points the root at
 * a fresh TempDir; TearDown clears it again, so no shader carries over from one test to the next.
 * The cases check that repeated names return the same object, that the first request fixes the
 * kind of shader, that read failures throw std::ios_base::failure and cache nothing, and that
 * reloadAll rebuilds the cached objects in place. A last case loads the shipped standard shader
 * and checks the attribute, uniform and storage-block layout that the scene's light upload relies
 * on.
 */
#include "engine/shader_manager.h"

#include <filesystem>

#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

const char* kVertex = R"(#version 430 core
layout(location = 0) in vec3 position;
void main() { gl_Position = vec4(position, 1.0); })";

const char* kFragment = R"(#version 430 core
out vec4 colour;
void main() { colour = vec4(1.0); })";

const char* kGeometry = R"(#version 430 core
layout(points) in;
layout(points, max_vertices = 1) out;
void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); EndPrimitive(); })";

const char* kCompute = R"(#version 430 core
layout(local_size_x = 1) in;
void main() {})";

// Counts the stages linked into the program, which tells a vertex-and-fragment program (2) from
// one with a geometry stage (3).
GLint attachedShaders(const std::shared_ptr<Shader>& shader) {
    GLint count = 0;
    glGetProgramiv(shader->getProgram(), GL_ATTACHED_SHADERS, &count);
    return count;
}

class ShaderManagerTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // The cache is cleared before the root changes, so no entry built from an earlier
        // directory is returned.
        ShaderManager::clear();
        ShaderManager::setShaderRoot(dir.root());
    }
    void TearDown() override {
        ShaderManager::clear();
        GlTest::TearDown();
    }
    void writeRender(const std::string& name) {
        dir.write(name + ".vert", kVertex);
        dir.write(name + ".frag", kFragment);
    }

    TempDir dir{"shaders"};
};

}  // namespace

TEST_F(ShaderManagerTest, SameNameGivesTheSameShaderWithoutReadingAgain) {
    writeRender("plain");
    auto first = ShaderManager::getShader("plain", false);
    EXPECT_EQ(first->getName(), "plain");
    // With both files deleted, an equal pointer on the next request can only come from the cache.
    std::filesystem::remove(dir.file("plain.vert"));
    std::filesystem::remove(dir.file("plain.frag"));
    EXPECT_EQ(ShaderManager::getShader("plain", false), first);
}

TEST_F(ShaderManagerTest, FirstRequestDecidesTheKindOfShader) {
    writeRender("withGeom");
    dir.write("withGeom.geom", kGeometry);
    writeRender("noGeom");  // there is no noGeom.geom

    auto geometry = ShaderManager::getShader("withGeom", true);
    // Three stages show that withGeom.geom was read because the first request asked for geometry.
    EXPECT_EQ(attachedShaders(geometry), 3);
    EXPECT_EQ(ShaderManager::getShader("withGeom", false), geometry);

    auto plain = ShaderManager::getShader("noGeom", false);
    EXPECT_EQ(attachedShaders(plain), 2);
    // The cached two-stage program is returned although geometry is now requested; the flag is
    // ignored on a hit.
    EXPECT_EQ(ShaderManager::getShader("noGeom", true), plain);
    // One key space: no "noGeom.comp" is looked for.
    EXPECT_EQ(ShaderManager::getComputeShader("noGeom"), plain);

    dir.write("particles.comp", kCompute);
    auto compute = ShaderManager::getComputeShader("particles");
    EXPECT_TRUE(compute->isCompute());
    EXPECT_EQ(ShaderManager::getComputeShader("particles"), compute);
}

// Only the vertex file exists, so reading the missing fragment file throws.
TEST_F(ShaderManagerTest, UnreadableFilesRaiseAndAreNotCached) {
    dir.write("late.vert", kVertex);
    EXPECT_THROW(ShaderManager::getShader("late", false), std::ios_base::failure);
    EXPECT_THROW(ShaderManager::getComputeShader("nothing"), std::ios_base::failure);
    // Nothing was stored: the next request reads the files again.
    dir.write("late.frag", kFragment);
    EXPECT_EQ(ShaderManager::getShader("late", false)->getName(), "late");
}

TEST_F(ShaderManagerTest, ReloadAllRebuildsInNameOrderAndStopsAtTheFirstReadFailure) {
    // Nothing is cached, so nothing is read and nothing throws.
    ShaderManager::reloadAll();  // empty cache: nothing happens
    for (const char* name : {"a", "b", "c"}) writeRender(name);
    auto a = ShaderManager::getShader("a", false);
    auto b = ShaderManager::getShader("b", false);
    auto c = ShaderManager::getShader("c", false);
    const GLuint programA = a->getProgram(), programB = b->getProgram(), programC = c->getProgram();

    std::filesystem::remove(dir.file("b.frag"));
    // reloadAll goes through a, b and c in name order: a is rebuilt, b's read fails and throws,
    // and c is never reached.
    EXPECT_THROW(ShaderManager::reloadAll(), std::ios_base::failure);
    EXPECT_NE(a->getProgram(), programA);
    EXPECT_EQ(b->getProgram(), programB);
    EXPECT_EQ(c->getProgram(), programC);
    // Same objects: holders see the rebuilt program.
    EXPECT_EQ(ShaderManager::getShader("a", false), a);

    writeRender("b");
    ShaderManager::reloadAll();
    // Once b.frag exists again, a full reload rebuilds both b and c.
    EXPECT_NE(b->getProgram(), programB);
    EXPECT_NE(c->getProgram(), programC);
}

TEST_F(ShaderManagerTest, StandardShaderBuildsCleanlyWithTheSharedInterface) {
    // A relative root, so this case depends on the directory the tests run from.
    ShaderManager::setShaderRoot("../resources/shader/");
    LogCapture log({"Shader", "console"});
    auto standard = ShaderManager::getShader("standard", false);
    // No output on either channel means every stage compiled and the program linked.
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(standard->getAttribLocation("position"), 0);
    EXPECT_EQ(standard->getAttribLocation("normal"), 1);
    EXPECT_EQ(standard->getAttribLocation("texcoord_0"), 2);
    for (const char* uniform : {"model", "view", "projection", "camera_position", "screenGamma", "lights",
                                "texture_0", "material.baseColor", "material.metallic", "material.roughness"})
        EXPECT_GE(standard->getUniformLocation(uniform), 0) << uniform;

    // A model that sets no material shows its texture as it is.
    const GLuint program = standard->getProgram();
    float baseColor[4] = {};
    glGetUniformfv(program, standard->getUniformLocation("material.baseColor"), baseColor);
    EXPECT_EQ(baseColor[0], 1.0f);
    EXPECT_EQ(baseColor[2], 1.0f);

    // The light records are read from storage binding 0.
    GLuint block = glGetProgramResourceIndex(program, GL_SHADER_STORAGE_BLOCK, "LightBlock");
    ASSERT_NE(block, GL_INVALID_INDEX);
    GLenum property = GL_BUFFER_BINDING;
    GLint binding = -1;
    glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, block, 1, &property, 1, nullptr, &binding);
    EXPECT_EQ(binding, 0);
    // Despite its name, stride holds the resource index of shaderScalar in the first record; its
    // stride is queried below.
    GLuint stride = glGetProgramResourceIndex(program, GL_BUFFER_VARIABLE, "lightRecords[0].shaderScalar");
    ASSERT_NE(stride, GL_INVALID_INDEX);
    GLenum props[2] = {GL_OFFSET, GL_TOP_LEVEL_ARRAY_STRIDE};
    GLint values[2] = {-1, -1};
    glGetProgramResourceiv(program, GL_BUFFER_VARIABLE, stride, 2, props, 2, nullptr, values);
    // An offset of 64 and a stride of 80 match the layout the scene test reads back: shaderScalar
    // at float 16 of each 80-byte record.
    EXPECT_EQ(values[0], 64);
    EXPECT_EQ(values[1], 80);
}
