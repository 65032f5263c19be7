// The models that the resource generator writes: each loads through our loader
// without a warning, follows the model conventions and draws.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include "engine/camera.h"
#include "engine/gltf_loader.h"
#include "engine/light.h"
#include "engine/matrix.h"
#include "engine/model3d_object.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"

using testing_support::Framebuffer;
using testing_support::LogCapture;
using testing_support::readPixels;

namespace {

// A small framebuffer in the game's aspect ratio; the pixel rectangles in the views are fractions
// of these sizes.
constexpr int kWidth = 128, kHeight = 72;  // the game's 16:9
// Names passed to GltfLoader::load, relative to the base path set in SetUp.
const char* const kModels[] = {"Sword",    "shield", "ground", "wall",
                               "platform", "turret", "chaser", "projectile"};

// Axis-aligned box around a set of points.
struct Bounds {
    vec3 low, high;
    vec3 size() const { return high - low; }
    vec3 centre() const { return (low + high) * 0.5f; }
};

// Copies an accessor's data as vec3 values straight out of its buffer; the expectations check that
// the components are floats and that the view is tightly packed (stride 0), the only layout this
// copy reads correctly.
std::vector<vec3> readVec3(const tinygltf::Model& model, int accessorIndex) {
    const auto& accessor = model.accessors[accessorIndex];
    const auto& view = model.bufferViews[accessor.bufferView];
    EXPECT_EQ(accessor.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
    EXPECT_EQ(view.byteStride, 0u);
    std::vector<vec3> out(accessor.count);
    std::memcpy(out.data(), model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset,
                out.size() * sizeof(vec3));
    return out;
}

// Reads index data as 32-bit values, widening 16-bit indices; any other component type is read 4
// bytes at a time.
std::vector<std::uint32_t> readIndices(const tinygltf::Model& model, int accessorIndex) {
    const auto& accessor = model.accessors[accessorIndex];
    const auto& view = model.bufferViews[accessor.bufferView];
    const unsigned char* data =
        model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
    std::vector<std::uint32_t> out(accessor.count);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            std::uint16_t v;
            std::memcpy(&v, data + 2 * i, 2);
            out[i] = v;
        } else {
            std::memcpy(&out[i], data + 4 * i, 4);
        }
    }
    return out;
}

Bounds boundsOf(const std::vector<vec3>& points) {
    // Starts from the first point, so points must not be empty.
    Bounds b{points[0], points[0]};
    for (vec3 p : points)
        for (int i = 0; i < 3; ++i) {
            b.low[i] = std::min(b.low[i], p[i]);
            b.high[i] = std::max(b.high[i], p[i]);
        }
    return b;
}

class GeneratedModels : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Each test starts with an empty model cache and the shipped resource roots, so no model
        // loaded by another test is reused.
        GltfLoader::clearCache();
        GltfLoader::setBasePath("../resources/");
        TextureManager::setTextureRoot("../resources/texture/");
        ShaderManager::setShaderRoot("../resources/shader/");
    }
    void TearDown() override {
        // Caches are cleared before GlTest::TearDown runs.
        GltfLoader::clearCache();
        TextureManager::clear();
        ShaderManager::clear();
        GlTest::TearDown();
    }
};

TEST_F(GeneratedModels, LoadWithoutWarningsAndFollowTheConventions) {
    std::set<std::string> imageNames;
    for (const char* name : kModels) {
        SCOPED_TRACE(name);
        // Captures both loggers across the load and the Model3DObject construction, so warnings
        // raised while the object sets up the model also count.
        LogCapture log({"Gltf Loader", "console"});
        const auto model = GltfLoader::load(name);
        // Made for the log check above and the texture count below.
        Model3DObject object({0, 0, 0}, 1, model, {ShaderManager::getShader("standard")}, 0);
        EXPECT_EQ(log.text().find("|warning|"), std::string::npos) << log.text();
        EXPECT_EQ(log.text().find("|error|"), std::string::npos) << log.text();

        ASSERT_EQ(model->scenes.size(), 1u);
        ASSERT_EQ(model->nodes.size(), 1u);
        ASSERT_EQ(model->meshes.size(), 1u);
        ASSERT_EQ(model->meshes[0].primitives.size(), 1u);
        const auto& primitive = model->meshes[0].primitives[0];
        EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
        for (const char* attribute : {"POSITION", "NORMAL", "TEXCOORD_0"})
            EXPECT_EQ(primitive.attributes.count(attribute), 1u);
        ASSERT_EQ(model->materials.size(), 1u);
        ASSERT_EQ(model->textures.size(), 1u);
        const auto& sampler = model->samplers.at(model->textures[0].sampler);
        EXPECT_EQ(sampler.magFilter, TINYGLTF_TEXTURE_FILTER_LINEAR);
        EXPECT_EQ(sampler.wrapS, TINYGLTF_TEXTURE_WRAP_REPEAT);
        EXPECT_EQ(sampler.wrapT, TINYGLTF_TEXTURE_WRAP_REPEAT);
        const auto& image = model->images.at(model->textures[0].source);
        EXPECT_EQ(image.bits, 8);
        // The generator writes RGB; the loader keeps an image's own channel count.
        EXPECT_EQ(image.component, 3);
        EXPECT_EQ(image.image.size(), static_cast<std::size_t>(image.width * image.height * 3));
        // Image names must be unique across the generated models and must not match any file under
        // the texture directory, as the loop below checks.
        EXPECT_TRUE(imageNames.insert(image.name).second) << "image name used twice: " << image.name;
        for (const auto& file : std::filesystem::recursive_directory_iterator("../resources/texture"))
            EXPECT_NE(file.path().filename().string(), image.name);
        // The object made exactly one texture from the model's single texture.
        ASSERT_EQ(object.textures.size(), 1u);

        // Counter-clockwise outward: each triangle faces the way its normals point.
        const auto positions = readVec3(*model, primitive.attributes.at("POSITION"));
        const auto normals = readVec3(*model, primitive.attributes.at("NORMAL"));
        const auto indices = readIndices(*model, primitive.indices);
        int inward = 0;
        // Steps three indices at a time; the t + 2 < size test ignores a trailing partial
        // triangle.
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
            const vec3 a = positions[indices[t]], b = positions[indices[t + 1]],
                       c = positions[indices[t + 2]];
            // Winding follows the right-hand rule: a=(0,0,0), b=(1,0,0), c=(0,1,0) gives face
            // (0,0,1), which must agree with the summed vertex normals through a positive dot
            // product.
            const vec3 face = cross(b - a, c - a);
            // Degenerate triangles have no defined facing and are skipped.
            if (length(face) < 1e-9f) continue;
            const vec3 n = normals[indices[t]] + normals[indices[t + 1]] + normals[indices[t + 2]];
            // A dot product of zero also counts as inward, so a face at right angles to its
            // normals fails.
            if (dot(face, n) <= 0) ++inward;
        }
        EXPECT_EQ(inward, 0) << "of " << indices.size() / 3 << " triangles";
    }
}

// Weapon space: origin at the eye, +X forward, +Y up, +Z right.
TEST_F(GeneratedModels, WeaponsSitInWeaponSpace) {
    const auto swordModel = GltfLoader::load("Sword");
    const auto swordPoints =
        readVec3(*swordModel, swordModel->meshes[0].primitives[0].attributes.at("POSITION"));
    const Bounds sword = boundsOf(swordPoints);
    // The hilt is the near end: the guard, the widest part across, lies in the nearer half.
    float guardX = 0, widest = 0;
    // Takes the guard as the point farthest from the centre across Z; its X must lie in the nearer
    // half.
    for (vec3 p : swordPoints)
        if (std::fabs(p.z - sword.centre().z) > widest)
            widest = std::fabs(p.z - sword.centre().z), guardX = p.x;
    EXPECT_LT(guardX, sword.centre().x) << "blade pointing forward from the hilt";
    EXPECT_GT(sword.low.x, 0) << "in front of the eye";
    EXPECT_GT(sword.centre().z, 0.1f) << "right";
    EXPECT_LT(sword.high.y, 0) << "below";
    EXPECT_GE(sword.size().x, 0.5f);
    EXPECT_LE(sword.size().x, 0.8f);
    EXPECT_LT(sword.size().y, 0.2f) << "blade along +X";
    EXPECT_LT(sword.size().z, 0.2f) << "blade along +X";

    const auto shieldModel = GltfLoader::load("shield");
    const auto shieldPoints =
        readVec3(*shieldModel, shieldModel->meshes[0].primitives[0].attributes.at("POSITION"));
    const Bounds shield = boundsOf(shieldPoints);
    // Facing forward: its boss, in the middle of its face, is its most forward point.
    const vec3 front =
        *std::max_element(shieldPoints.begin(), shieldPoints.end(), [](vec3 a, vec3 b) { return a.x < b.x; });
    EXPECT_NEAR(front.y, shield.centre().y, 0.1f);
    EXPECT_NEAR(front.z, shield.centre().z, 0.1f);
    EXPECT_GT(shield.low.x, 0.2f) << "in front";
    EXPECT_LT(shield.centre().z, -0.1f) << "left";
    EXPECT_GE(shield.size().y, 0.5f);
    EXPECT_LE(shield.size().y, 0.8f);
    EXPECT_LT(shield.size().x, 0.15f) << "a flat face toward +X";
}

// Share of lit pixels in a rectangle of the framebuffer (GL rows, 0 at the bottom).
double litShare(const std::vector<std::uint8_t>& pixels, int x0, int y0, int x1, int y1) {
    // A pixel counts as lit when R+G+B exceeds 30; the buffer is RGBA, four bytes per pixel, with
    // rows counted from the bottom.
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const auto* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            lit += p[0] + p[1] + p[2] > 30;
        }
    // The lit fraction of the rectangle: for the wall's 64 by 36 box, above 0.05 needs at least
    // 116 lit pixels.
    return static_cast<double>(lit) / ((x1 - x0) * (y1 - y0));
}

TEST_F(GeneratedModels, EachDrawsPlainAndInstanced) {
    Framebuffer framebuffer(kWidth, kHeight);
    glViewport(0, 0, kWidth, kHeight);
    // Depth testing is on for the whole test and turned off again at the end.
    glEnable(GL_DEPTH_TEST);
    struct View {
        const char* name;
        vec3 eye;
        float yaw;               // degrees; 0 looks along +X, -90 along -Z
        int x0, y0, x1, y1;      // where it must show (GL pixels)
        int ox0, oy0, ox1, oy1;  // where it must not
        const mat4* pose = nullptr;  // the player's model matrix; the object's own when null
    };
    // The player's rest poses, looking along +X: both lowered by 0.13 below the eye, the
    // sword tilted up 25 degrees and turned 18 inward, the shield turned 18 after a raise.
    constexpr float kDeg = 3.14159265f / 180.0f;
    const mat4 lowered = translateMatrix(diagonalMatrix(1), {0, -0.13f, 0});
    // Both poses start from lowered: the sword is turned 18 degrees about Y and tilted 25 about Z,
    // and the shield is turned -18 about Y.
    const mat4 swordRest = rotateMatrix(rotateMatrix(lowered, 18 * kDeg, {0, 1, 0}), 25 * kDeg, {0, 0, 1});
    const mat4 shieldRest = rotateMatrix(lowered, -18 * kDeg, {0, 1, 0});
    const View views[] = {
        // At rest the weapons keep to the lower corners: the middle of the view stays clear.
        {"Sword", {0, 0, 0}, 0, kWidth / 2, 0, kWidth, kHeight / 2, 0, 0, kWidth * 5 / 8, kHeight, &swordRest},
        {"shield", {0, 0, 0}, 0, 0, 0, kWidth / 2, kHeight / 2, kWidth * 3 / 8, 0, kWidth, kHeight, &shieldRest},
        {"ground", {0, 6, 16}, -90, 0, 0, kWidth, kHeight / 2, 0, 0, 0, 0},
        {"wall", {0, 0, 12}, -90, kWidth / 4, kHeight / 4, kWidth * 3 / 4, kHeight * 3 / 4, 0, 0, 0, 0},
        {"platform",
         {0, 2, 6},
         -90,
         kWidth * 3 / 8,
         kHeight * 3 / 8,
         kWidth * 5 / 8,
         kHeight * 5 / 8,
         0,
         0,
         0,
         0},
        {"turret",
         {0, 0, 3},
         -90,
         kWidth * 7 / 16,
         kHeight * 3 / 8,
         kWidth * 9 / 16,
         kHeight * 5 / 8,
         0,
         0,
         0,
         0},
        {"chaser",
         {0, 0, 3},
         -90,
         kWidth * 7 / 16,
         kHeight * 3 / 8,
         kWidth * 9 / 16,
         kHeight * 5 / 8,
         0,
         0,
         0,
         0},
        {"projectile",
         {0, 0, 1},
         -90,
         kWidth * 15 / 32,
         kHeight * 7 / 16,
         kWidth * 17 / 32,
         kHeight * 9 / 16,
         0,
         0,
         0,
         0},
    };
    for (const bool instanced : {false, true}) {
        for (const auto& v : views) {
            SCOPED_TRACE(std::string(v.name) + (instanced ? " instanced" : " plain"));
            // v.yaw goes third; the next argument is -20 for eyes above y = 0 and 0 for eyes level
            // with the models.
            Camera camera(v.eye, {0, 1, 0}, v.yaw, v.eye.y > 0 ? -20.0f : 0.0f, 60, kWidth, kHeight, 0.01f,
                          1000);
            Scene scene(&camera);
            scene.initLightBuffer();
            Light light;
            // The light sits three units above the eye.
            light.position = v.eye + vec3{0, 3, 0};
            light.ambient = {0.3f, 0.3f, 0.3f};
            light.shaderVectorA = {1, 1, 1};
            light.shaderVectorB = {0.5f, 0.5f, 0.5f};
            scene.addLight(light);
            auto shader = ShaderManager::getShader(instanced ? "standard-instanced" : "standard");
            // Instanced draws use the instanced shader with 4 as the last argument; plain draws
            // pass 0.
            auto object = std::make_shared<Model3DObject>(vec3{0, 0, 0}, 1000.0f, GltfLoader::load(v.name),
                                                          std::vector{shader}, instanced ? 4 : 0);
            // For the weapons, the player's rest pose replaces the object's own model matrix.
            if (v.pose) object->setModelMatrix(*v.pose);
            scene.addObject(object);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            scene.render(0);
            const auto pixels = readPixels(0, 0, kWidth, kHeight);
            EXPECT_GT(litShare(pixels, v.x0, v.y0, v.x1, v.y1), 0.05);
            // Only the sword and the shield set a must-not rectangle.
            if (v.ox1 > v.ox0) {
                EXPECT_EQ(litShare(pixels, v.ox0, v.oy0, v.ox1, v.oy1), 0.0);
            }
            // Frees the light buffer that initLightBuffer made for this view's scene.
            glDeleteBuffers(1, &scene.lightBuffer);
        }
    }
    glDisable(GL_DEPTH_TEST);
}

// The outline shader draws an inverted hull: a dark rim round the lit model, on a grey
// background, where the model alone leaves no dark pixel.
TEST_F(GeneratedModels, OutlinePassDrawsADarkRim) {
    LogCapture log({"console"});
    Framebuffer framebuffer(kWidth, kHeight);
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    Camera camera({0, 0, 1}, {0, 1, 0}, -90, 0, 60, kWidth, kHeight, 0.01f, 1000);
    Scene scene(&camera);
    scene.initLightBuffer();
    Light light;
    light.position = {0, 3, 1};
    light.ambient = {0.5f, 0.5f, 0.5f};
    light.shaderVectorA = {1, 1, 1};
    scene.addLight(light);
    // Draws the projectile alone with the given shaders on a mid-grey clear and counts near-black
    // pixels; the object is removed afterwards so the next call draws only its own.
    auto darkPixels = [&](std::vector<std::shared_ptr<Shader>> shaders) {
        auto object =
            std::make_shared<Model3DObject>(vec3{0, 0, 0}, 1.0f, GltfLoader::load("projectile"), shaders, 0);
        scene.addObject(object);
        // Grey 0.5 reads back at about 128 per channel, far above the dark threshold of 60 summed.
        glClearColor(0.5f, 0.5f, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene.render(0);
        scene.removeObject(object);
        int dark = 0;
        const auto pixels = readPixels(0, 0, kWidth, kHeight);
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            dark += pixels[i] + pixels[i + 1] + pixels[i + 2] < 60;
        return dark;
    };
    const auto standard = ShaderManager::getShader("standard");
    // The lit model alone leaves no pixel darker than 60 summed.
    EXPECT_EQ(darkPixels({standard}), 0);
    // With outlines listed before standard, the rim must add more than 20 dark pixels.
    EXPECT_GT(darkPixels({ShaderManager::getShader("outlines"), standard}), 20);
    EXPECT_EQ(log.text().find("|error|"), std::string::npos) << log.text();
    glDeleteBuffers(1, &scene.lightBuffer);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace
