/*
 * Tests Model3DObject against glTF files written to a temporary folder, loaded through GltfLoader
 * and drawn into a 64x64 offscreen framebuffer with small test shaders. Results come from pixels
 * read back and from log lines captured from the console logger. The fixture creates the GL
 * context before the framebuffer, and clears the loader cache and the texture manager around each
 * test, so models and textures never carry over. The tests cover refused models and the order of
 * those checks, texture and material defaults, face culling, and the instance lists with their id
 * and slot rules.
 */
#include "engine/model3d_object.h"

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "engine/gltf_loader.h"
#include "engine/matrix.h"
#include "engine/shader.h"
#include "engine/texture_manager.h"
#include "tests/support/gl_context.h"
#include "tests/support/gltf_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using nlohmann::json;
using testing_support::Framebuffer;
using testing_support::LogCapture;
using testing_support::quadGltf;
using testing_support::readPixel;
using testing_support::TempDir;

namespace {

constexpr int kSize = 64;  // framebuffer pixels per side; clip x maps to pixel (x + 1) * 32

// Reads position at location 0 and texcoord_0 at location 2, and places each vertex with a single
// model uniform. This is the shader of an object without instances.
const char* kPlainVertex = R"(#version 430 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 texcoord_0;
uniform mat4 model;
out vec2 uv;
void main() { uv = texcoord_0; gl_Position = model * vec4(position, 1.0); })";

// Per-instance matrices arrive as attributes: model takes locations 3 to 6 and nModel takes 7 to
// 10.
const char* kInstancedVertex = R"(#version 430 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord_0;
layout(location = 3) in mat4 model;
layout(location = 7) in mat4 nModel;
out vec2 uv;
void main() {
    uv = texcoord_0;
    // nModel of a translation keeps the normal: any other value would show as black.
    float keep = (mat3(nModel) * normal).z > 0.5 ? 1.0 : 0.0;
    gl_Position = model * vec4(position, 1.0) * keep + vec4(0, 0, 0, 1.0 - keep);
})";

// Has model but no nModel input, so the object cannot bind every per-instance attribute.
const char* kInstancedWithoutNormalMatrix = R"(#version 430 core
layout(location = 0) in vec3 position;
layout(location = 3) in mat4 model;
void main() { gl_Position = model * vec4(position, 1.0); })";

// Ignores the texture and uv, so the pixel colour is exactly the material's base colour.
const char* kFlatFragment = R"(#version 430 core
struct Material { vec3 baseColor; float metallic; float roughness; };
uniform Material material;
in vec2 uv;
out vec4 colour;
void main() { colour = vec4(material.baseColor, 1.0); })";

// Multiplies the base colour by the sampled texture, so whatever texture the object bound shows in
// the pixels.
const char* kTexturedFragment = R"(#version 430 core
struct Material { vec3 baseColor; float metallic; float roughness; };
uniform Material material;
uniform sampler2D texture_0;
in vec2 uv;
out vec4 colour;
void main() { colour = vec4(material.baseColor * texture(texture_0, uv).rgb, 1.0); })";

// The identity quaternion, (x, y, z, w) with w 1.
constexpr quat kNoRotation{0, 0, 0, 1};

class Model3DObjectTest : public GlTest {
protected:
    void SetUp() override {
        // The base class supplies the GL context, which the framebuffer needs.
        GlTest::SetUp();
        framebuffer = std::make_unique<Framebuffer>(kSize, kSize);
        // Several tests reuse file names such as "quad", so the cache is cleared to make every
        // load read that test's file.
        GltfLoader::clearCache();
        GltfLoader::setBasePath(dir.root());
        // A relative root, so the fallback texture "wall.jpg" is looked up relative to the working
        // directory.
        TextureManager::setTextureRoot("../resources/texture/");
    }
    void TearDown() override {
        GltfLoader::clearCache();
        TextureManager::clear();
        // The framebuffer is released while its context still exists.
        framebuffer.reset();
        GlTest::TearDown();
    }

    // Writes name.gltf into the temp folder, then loads it by the bare name through the loader's
    // base path.
    std::shared_ptr<tinygltf::Model> model(const json& gltf, const std::string& name = "quad") {
        dir.write(name + ".gltf", gltf.dump());
        return GltfLoader::load(name);
    }
    // The quad scaled to 0.4 x 0.4 by its node, in colour.
    std::shared_ptr<tinygltf::Model> smallQuad(std::vector<double> colour = {1, 1, 1, 1}) {
        json gltf = quadGltf(colour);
        gltf["nodes"][0]["scale"] = {0.4, 0.4, 1};
        return model(gltf, "small");
    }

    static std::shared_ptr<Shader> plainShader(const char* fragment = kFlatFragment,
                                               const std::string& name = "flat") {
        return std::make_shared<Shader>(kPlainVertex, fragment, name);
    }
    static std::shared_ptr<Shader> instancedShader() {
        return std::make_shared<Shader>(kInstancedVertex, kFlatFragment, "flat-instanced");
    }

    // Clears to black and draws the object with its first shader.
    void drawOnce(Model3DObject& object) {
        framebuffer->bind();
        glViewport(0, 0, kSize, kSize);
        glClearColor(0, 0, 0, 1);
        // Depth is cleared as well as colour, so an earlier draw cannot hide this one.
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        object.shaders[0]->use();
        object.draw(object.shaders[0]);
        // Unbinds the program so the next test starts with none bound.
        glUseProgram(0);
    }
    // Red channel at clip-space x on the middle row.
    static int redAt(float clipX) {
        // Clip x 0 maps to pixel 32, -0.6 to 12 and 0.6 to 51, all on row 32.
        return readPixel(static_cast<int>((clipX + 1) * kSize / 2), kSize / 2)[0];
    }

    // Files go to a fresh folder for each test, which is also the loader's base path.
    TempDir dir{"model3d"};
    std::unique_ptr<Framebuffer> framebuffer;  // needs the context of SetUp
};

TEST_F(Model3DObjectTest, RefusesModelsItCannotDrawInTheOrderOfItsChecks) {
    const auto base = model(quadGltf());
    struct Case {
        const char* what;
        std::function<void(tinygltf::Model&)> breakIt;
        const char* message;
        // Defaults: no instances and the plain vertex shader. Only the instancing cases change
        // them.
        int instances = 0;
        const char* vertex = kPlainVertex;
    };
    const Case cases[] = {
        {"buffer without bytes",
         [](tinygltf::Model& m) {
             m.buffers[0].data.clear();
             // Only the byte check can produce the expected message, so it must run before the
             // node checks.
             m.nodes.clear();  // the byte check comes first
         },
         "bufferView 0 has no bytes in its buffer"},
        {"two nodes in the scene",
         [](tinygltf::Model& m) {
             m.nodes.push_back(m.nodes[0]);
             m.scenes[0].nodes = {0, 1};
             // The primitives are gone as well, so getting the node message proves that nodes are
             // checked before primitives.
             m.meshes[0].primitives.clear();
         },
         "Multiple meshes are not supported!"},
        {"empty scene", [](tinygltf::Model& m) { m.scenes[0].nodes.clear(); },
         "Unable to find mesh with 0 in default scene!"},
        {"node 0 without mesh 0", [](tinygltf::Model& m) { m.nodes[0].mesh = -1; },
         "Unable to find mesh with 0 in default scene!"},
        {"no primitives", [](tinygltf::Model& m) { m.meshes[0].primitives.clear(); },
         "This mesh does not have any primitives!"},
        {"primitive without indices", [](tinygltf::Model& m) { m.meshes[0].primitives[0].indices = -1; },
         "This mesh does not have any primitives! Its first primitive has no indices; a model needs one "
         "primitive with indices."},
        {"two primitives",
         [](tinygltf::Model& m) {
             m.meshes[0].primitives.push_back(m.meshes[0].primitives[0]);
             // The MAT4 accessor is also broken, so getting the primitive message proves that the
             // primitive count is checked before accessor types.
             m.accessors[0].type = TINYGLTF_TYPE_MAT4;
         },
         "Mesh with multiple primitives is not supported!"},
        {"matrix attribute",
         [](tinygltf::Model& m) {
             m.accessors[0].type = TINYGLTF_TYPE_MAT4;
             // The mode is also broken, so getting the accessor message proves that accessor types
             // are checked before the primitive mode.
             m.meshes[0].primitives[0].mode = TINYGLTF_MODE_LINE_STRIP;
         },
         "Unknown accessor type!"},
        {"line strip", [](tinygltf::Model& m) { m.meshes[0].primitives[0].mode = TINYGLTF_MODE_LINE_STRIP; },
         "Unknown primitive mode!"},
        // The shader the object needs is named, as the object's own cannot take instances.
        {"instanced shader without nModel", [](tinygltf::Model&) {},
         "Unable to set instanced VAO attributes (sure that is the right shader?) The shader \"flat\" has no "
         "vertex input \"nModel\"; an object with instances needs the shader \"standard-instanced\".",
         5, kInstancedWithoutNormalMatrix},
        {"instanced with a plain shader", [](tinygltf::Model&) {},
         "Unable to set instanced VAO attributes (sure that is the right shader?) The shader \"flat\" has no "
         "vertex input \"model\"; an object with instances needs the shader \"standard-instanced\".",
         5, kPlainVertex},
        {"no default scene", [](tinygltf::Model& m) { m.defaultScene = -1; },
         "Model does not name a default scene!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case breaks its own copy, so the cached base model stays intact for the next case.
        auto broken = std::make_shared<tinygltf::Model>(*base);
        c.breakIt(*broken);
        auto shader = std::make_shared<Shader>(c.vertex, kFlatFragment, "flat");
        try {
            Model3DObject object({0, 0, 0}, 1, broken, {shader}, c.instances);
            ADD_FAILURE() << "built";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // A refused model must leave no pending GL error behind.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    auto empty = std::make_shared<tinygltf::Model>(*base);
    empty->buffers[0].data.clear();
    // When the buffer has no bytes and no shaders are given, the construction fails with
    // std::out_of_range rather than one of the messages above.
    EXPECT_THROW(Model3DObject({0, 0, 0}, 1, empty, {}, 0), std::out_of_range);
}

// A layout refused for a model from the cache names its file (the last line a player sees).
TEST_F(Model3DObjectTest, RefusedLayoutOfALoadedModelNamesItsFile) {
    json gltf = quadGltf();
    gltf["nodes"][0].erase("mesh");
    // The node keeps no mesh, so this file trips the "Unable to find mesh" check.
    const auto loaded = model(gltf, "meshless");
    auto shader = std::make_shared<Shader>(kPlainVertex, kFlatFragment, "flat");
    try {
        Model3DObject object({0, 0, 0}, 1, loaded, {shader}, 0);
        ADD_FAILURE() << "built";
    } catch (const std::runtime_error& e) {
        // The message is the full path of the loaded file, then a colon, then the reason.
        EXPECT_EQ(std::string(e.what()), dir.root() + "meshless.gltf: Unable to find mesh with 0 in default scene!");
    }
}

TEST_F(Model3DObjectTest, ModelWithoutTexturesUsesTheWallTextureAndWarnsOnce) {
    // Captures only the "console" logger, one line per message, as logger|level|text.
    LogCapture log({"console"});
    const auto quad = model(quadGltf());
    Model3DObject object({0, 0, 0}, 1, quad, {plainShader(kTexturedFragment, "textured")}, 0);
    ASSERT_EQ(object.textures.size(), 1u);
    EXPECT_EQ(object.textures[0], TextureManager::getTexture("wall.jpg"));
    const std::string text = log.text();
    const std::string warning =
        "console|warning|.glft Model did not contain any textures, loading fallback one";
    const auto first = text.find(warning);
    ASSERT_NE(first, std::string::npos) << text;
    // A second search, starting after the first match, must find nothing, so the warning appears
    // exactly once.
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << text;

    // Sandstone bricks: more red than blue, not white.
    drawOnce(object);
    const auto centre = readPixel(kSize / 2, kSize / 2);
    // Red exceeds blue by more than 20 and stays below 250, which separates the bricks from white
    // and from the material colour alone.
    EXPECT_GT(centre[0], centre[2] + 20);
    EXPECT_LT(centre[0], 250);
}

// A bufferView of target 0 gets no GL buffer: with the indices in it nothing is drawn.
// (The library fills in the targets of the views a primitive uses; a view that only
// holds an image keeps 0.)
TEST_F(Model3DObjectTest, BufferViewsWithoutTargetAreSkippedWithAWarningEach) {
    // The test works on a copy, so the cleared targets never reach the cached model.
    auto untargeted = std::make_shared<tinygltf::Model>(*model(quadGltf({1, 0, 0, 1})));
    untargeted->bufferViews[2].target = 0;
    untargeted->bufferViews[3].target = 0;
    LogCapture log({"console"});
    Model3DObject object({0, 0, 0}, 1, untargeted, {plainShader()}, 0);
    const std::string text = log.text();
    const std::string warning = "console|warning|bufferView.target is 0, skipping entry\n";
    const auto first = text.find(warning);
    ASSERT_NE(first, std::string::npos) << text;
    const auto second = text.find(warning, first + 1);
    ASSERT_NE(second, std::string::npos) << text;
    // Exactly two warnings, one for each of the two views whose target was set to 0.
    EXPECT_EQ(text.find(warning, second + 1), std::string::npos) << text;

    drawOnce(object);
    // The indices sit in a skipped view, so the red quad is not drawn.
    EXPECT_EQ(readPixel(kSize / 2, kSize / 2)[0], 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Model3DObjectTest, InstancedObjectDrawsEveryInstanceWhereItsMatrixPutsIt) {
    // smallQuad covers clip x from -0.4 to 0.4, so probes at 0 and at ±0.6 tell the instances
    // apart.
    Model3DObject object({0, 0, 0}, 1, smallQuad(), {instancedShader()}, 10);
    EXPECT_TRUE(object.isInstanced());
    // Instance 0 alone, at the construction transform.
    drawOnce(object);
    EXPECT_EQ(redAt(0), 255);
    EXPECT_EQ(redAt(-0.6f), 0);

    object.clearInstances();
    drawOnce(object);
    // clearInstances also removes instance 0, the one the constructor made.
    EXPECT_EQ(redAt(0), 0) << "no instance left";

    // Id 0 was given out before the clear and ids are not reused, so counting goes on from 1.
    EXPECT_EQ(object.addInstance({-0.6f, 0, 0}, kNoRotation), 1);
    EXPECT_EQ(object.addInstance({0.6f, 0, 0}, kNoRotation), 2);
    drawOnce(object);
    EXPECT_EQ(redAt(-0.6f), 255);
    EXPECT_EQ(redAt(0.6f), 255);
    EXPECT_EQ(redAt(0), 0);

    // A moved instance is uploaded again before the next draw.
    object.setInstance(2, {0, 0, 0}, kNoRotation);
    drawOnce(object);
    EXPECT_EQ(redAt(0.6f), 0);
    EXPECT_EQ(redAt(0), 255);
}

TEST_F(Model3DObjectTest, RemovingAnInstanceMovesTheLastIntoItsSlot) {
    Model3DObject object({0, 0, 0}, 1, smallQuad(), {instancedShader()}, 3);
    // After clearing and the three adds, ids 1, 2 and 3 sit in slots 0, 1 and 2.
    object.clearInstances();
    const float xs[] = {-0.6f, 0, 0.6f};
    for (float x : xs) object.addInstance({x, 0, 0}, kNoRotation);
    const mat4 second = object.getModelMatrix(1), third = object.getModelMatrix(2);

    // Removing id 1 moves id 3, the last one, into slot 0. Id 2 keeps slot 1, and the list shrinks
    // to 2.
    object.removeInstance(1);
    EXPECT_EQ(object.getInstanceCount(), 2u);
    EXPECT_EQ(object.indexOf(1), -1);
    EXPECT_EQ(object.indexOf(3), 0);
    EXPECT_EQ(object.indexOf(2), 1);
    // The matrices are compared byte for byte, which shows that the last matrix was moved as it
    // was, not rebuilt.
    EXPECT_EQ(std::memcmp(object.getModelMatrix(0).data(), third.data(), sizeof(mat4)), 0);
    EXPECT_EQ(std::memcmp(object.getModelMatrix(1).data(), second.data(), sizeof(mat4)), 0);
    drawOnce(object);
    EXPECT_EQ(redAt(-0.6f), 0);
    EXPECT_EQ(redAt(0), 255);
    EXPECT_EQ(redAt(0.6f), 255);

    // Unknown and removed ids are ignored; ids are never handed out twice.
    object.removeInstance(1);
    object.setInstance(42, {0, 0, 0}, kNoRotation);
    EXPECT_EQ(object.getInstanceCount(), 2u);
    // Id 1 is gone, so removing it again does nothing. Id 42 was never issued, so setInstance
    // ignores it. The next id is 4.
    EXPECT_EQ(object.addInstance({-0.6f, 0, 0}, kNoRotation), 4);
    // Ids from before clearInstances are forgotten, never written past the lists.
    object.clearInstances();
    object.setInstance(3, {0, 0, 0}, kNoRotation);
    object.removeInstance(2);
    EXPECT_EQ(object.getInstanceCount(), 0u);
    // After the clear, the old ids 3 and 2 have no slot, so those calls do nothing. Id 5 is new
    // and takes slot 0.
    EXPECT_EQ(object.addInstance({0, 0, 0}, kNoRotation), 5);
    EXPECT_EQ(object.indexOf(5), 0);
}

TEST_F(Model3DObjectTest, PlainObjectMovesInstanceZeroOnly) {
    Model3DObject object({0, 0, 0}, 1, smallQuad({1, 0, 0, 1}), {plainShader()}, 0);
    // The move shows up in the drawn matrix of instance 0, but getPosition keeps the position
    // passed to the constructor.
    object.setPosition({0.6f, 0, 0});
    EXPECT_EQ(object.getPosition(), (vec3{0, 0, 0})) << "the culling position is the owner's";
    const mat4 placed = object.getModelMatrix(0);
    // The matrix bytes stay the same after this rotation, as the check below expects.
    object.setRotation({0, 0, 1, 0});
    EXPECT_EQ(std::memcmp(object.getModelMatrix(0).data(), placed.data(), sizeof(mat4)), 0);
    drawOnce(object);
    EXPECT_EQ(redAt(0.6f), 255);
    EXPECT_EQ(redAt(0), 0);

    // setModelMatrix keeps the node's scale: m x node transform.
    object.setModelMatrix(translateMatrix(diagonalMatrix(1), {-0.6f, 0, 0}));
    // The identity scale of the translation multiplies the node's 0.4 scale, so 0.4 survives in
    // at(0, 0).
    EXPECT_FLOAT_EQ(object.getModelMatrix(0).at(0, 0), 0.4f);
    drawOnce(object);
    EXPECT_EQ(redAt(-0.6f), 255);
    EXPECT_EQ(redAt(0.6f), 0);
}

// Face culling per material, the outlines rule, and the state left behind.
TEST_F(Model3DObjectTest, CullsSingleSidedBackFacesAndOutlinesCullFrontFaces) {
    struct Case {
        const char* what;
        bool clockwise;
        bool doubleSided;
        const char* shaderName;
        bool shown;
    };
    // The shader named "outlines" turns the rule around: front faces are culled and back faces are
    // shown, even on double-sided materials.
    const Case cases[] = {
        {"front face", false, false, "flat", true},
        {"single-sided back face", true, false, "flat", false},
        {"double-sided back face", true, true, "flat", true},
        {"outlines: front face", false, true, "outlines", false},
        {"outlines: back face", true, false, "outlines", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument picks clockwise winding, which makes the quad a back face under the
        // default counter-clockwise front.
        json gltf = quadGltf({0, 1, 0, 1}, c.clockwise);
        gltf["materials"][0]["doubleSided"] = c.doubleSided;
        Model3DObject object({0, 0, 0}, 1, model(gltf, "face" + std::to_string(n++)),
                             {plainShader(kFlatFragment, c.shaderName)}, 0);
        drawOnce(object);
        EXPECT_EQ(readPixel(kSize / 2, kSize / 2)[1], c.shown ? 255 : 0);
        // Whatever the case turned on, the draw must leave culling off and the cull mode set to
        // back faces.
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        GLint mode = 0;
        glGetIntegerv(GL_CULL_FACE_MODE, &mode);
        EXPECT_EQ(mode, GL_BACK);
    }
}

TEST_F(Model3DObjectTest, MaterialFactorsAndTheirDefaults) {
    json red = quadGltf({1, 0, 0, 1});
    json bare = quadGltf();
    bare.erase("materials");
    // With no material at all, the default base colour is white, which is what the flat shader
    // draws.
    bare["meshes"][0]["primitives"][0].erase("material");
    const std::pair<json, std::array<int, 3>> cases[] = {{red, {255, 0, 0}}, {bare, {255, 255, 255}}};
    int n = 0;
    for (const auto& [gltf, expected] : cases) {
        Model3DObject object({0, 0, 0}, 1, model(gltf, "material" + std::to_string(n++)), {plainShader()}, 0);
        drawOnce(object);
        const auto pixel = readPixel(kSize / 2, kSize / 2);
        EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}), expected);
    }
}

TEST_F(Model3DObjectTest, LineModeDrawsLinesAndAnEmptyShaderListDrawsNothing) {
    json gltf = quadGltf();
    // glTF mode 1 is GL_LINES, so the four indices are read as pairs of points.
    gltf["meshes"][0]["primitives"][0]["mode"] = 1;  // lines 0-1, 2-0, 2-3
    Model3DObject lines({0, 0, 0}, 1, model(gltf, "lines"), {plainShader()}, 0);
    drawOnce(lines);
    EXPECT_EQ(readPixel(40, 26)[0], 0) << "no filled triangles";
    int onDiagonal = 0;
    // Counts red pixels along the main diagonal between 28 and 36; more than four shows that a
    // line was drawn there.
    for (int p = 28; p <= 36; ++p) onDiagonal += readPixel(p, p)[0] == 255;
    EXPECT_GT(onDiagonal, 4) << "the line from vertex 2 to vertex 0";

    Model3DObject none({0, 0, 0}, 1, model(quadGltf(), "none"), {}, 0);
    // An object with no shaders cannot go through drawOnce, which needs shaders[0], so draw gets
    // an outside shader and must raise no GL error.
    none.draw(plainShader());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
