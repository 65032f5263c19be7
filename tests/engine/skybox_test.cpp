/*
 * Renders a skybox built from generated cube faces into a small offscreen framebuffer and checks
 * the centre pixel for each view direction. It also checks that the sky fills only pixels still at
 * the cleared depth, that render leaves GL_LESS and no vertex array bound, and that its view
 * matrix drops translation. SkyboxTest's SetUp must run before any draw: it makes the framebuffer,
 * writes the faces and enables depth testing with GL_LESS, the state render is expected to leave
 * behind. The last test reads the shipped day, dusk and night skies with stb_image and compares
 * every edge texel with the texel one step across the seam, using faceDirection and sampledTexel
 * as a pair of cube-map lookups.
 */
#include "engine/skybox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <stb_image.h>

#include "engine/camera.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "tests/support/cube_faces.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using testing_support::kFaceColours;
using testing_support::Rgb;
using testing_support::TempDir;

namespace {

// Side of the square framebuffer; the centre texel read is (32, 32).
constexpr int kSize = 64;

class SkyboxTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        target = std::make_unique<testing_support::Framebuffer>(kSize, kSize);
        ShaderManager::setShaderRoot("../resources/shader/");
        // The faces live in a temporary directory kept for the fixture's life; writeCubeFaces'
        // result is passed to the cubemap as the prefix, with ".png" as the extension.
        faces = std::make_unique<TempDir>("skybox");
        skybox = std::make_shared<Skybox>(
            std::make_shared<CubemapTexture>(testing_support::writeCubeFaces(*faces, "sky"), ".png"),
            std::vector{ShaderManager::getShader("skybox")});
        // GL_LESS is the depth state the second test expects render to put back after drawing the
        // sky.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    }
    void TearDown() override {
        // The skybox and framebuffer hold GL objects, so they are released before
        // GlTest::TearDown; the depth state is reset only if a context is ready.
        skybox.reset();
        target.reset();
        if (testing_support::glContextReady()) glDisable(GL_DEPTH_TEST);
        GlTest::TearDown();
    }

    // Clears to black at depth 1 and draws the sky as seen by the camera.
    Rgb centreAfterDraw(Camera& camera) {
        Scene scene(&camera);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        skybox->render(scene);
        // Only the first three bytes of the pixel are compared, so alpha is dropped.
        const auto p = testing_support::readPixel(kSize / 2, kSize / 2);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<testing_support::Framebuffer> target;
    std::unique_ptr<TempDir> faces;
    std::shared_ptr<Skybox> skybox;
};

// One camera orientation and the index into kFaceColours of the face it should show, in the order
// +X, -X, +Y, -Y, +Z, -Z.
struct View {
    const char* name;
    float yaw, pitch;  // degrees
    int face;
};
// Pitch stops at 89 degrees, close enough to straight up or down for the centre texel.
const View kViews[] = {{"+X", 0, 0, 0},     {"-X", 180, 0, 1}, {"+Y", -90, 89, 2},
                       {"-Y", -90, -89, 3}, {"+Z", 90, 0, 4},  {"-Z", -90, 0, 5}};

TEST_F(SkyboxTest, EachViewDirectionShowsItsFaceWhereverTheCameraIs) {
    // Two camera positions, one far from the origin: the face seen must depend only on the
    // direction, since the sky view drops translation.
    for (const vec3 position : {vec3{0, 0, 0}, vec3{250, -40, 75}}) {
        for (const View& v : kViews) {
            SCOPED_TRACE(std::string(v.name) + " from x " + std::to_string(position.x));
            // The test expects yaw 0 to show +X and yaw 90 to show +Z, whatever the position.
            Camera camera(position, {0, 1, 0}, v.yaw, v.pitch, 60, kSize, kSize, 0.1f, 100);
            EXPECT_EQ(centreAfterDraw(camera), kFaceColours[static_cast<std::size_t>(v.face)]);
        }
    }
}

TEST_F(SkyboxTest, StaysBehindWhatWasDrawnAndRestoresDepthLess) {
    // Yaw -90 with no pitch faces -Z, so the sky's part of the frame shows face 5.
    Camera camera({0, 0, 0}, {0, 1, 0}, -90, 0, 60, kSize, kSize, 0.1f, 100);
    Scene scene(&camera);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Something nearer in the left half: white at depth 0.5.
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the clear to the left half (x below 32), giving those pixels white at
    // depth 0.5 while the rest stay black at depth 1.
    glScissor(0, 0, kSize / 2, kSize);
    glClearColor(1, 1, 1, 1);
    glClearDepth(0.5);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // Put back to the value the other clears use.
    glClearDepth(1.0);

    skybox->render(scene);

    // Sampled at a quarter and three quarters of the width: x 16 lies in the white half, x 48 in
    // the half left at depth 1.
    const auto left = testing_support::readPixel(kSize / 4, kSize / 2);
    const auto right = testing_support::readPixel(3 * kSize / 4, kSize / 2);
    EXPECT_EQ((Rgb{left[0], left[1], left[2]}), (Rgb{255, 255, 255}));
    // The sky at depth 1.0 passes only with less-or-equal.
    EXPECT_EQ((Rgb{right[0], right[1], right[2]}), kFaceColours[5]);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    // The render may change the depth function for the sky, but it must leave GL_LESS and no
    // vertex array bound afterwards.
    EXPECT_EQ(depthFunc, GL_LESS);
    GLint vao = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_EQ(vao, 0);
}

TEST_F(SkyboxTest, ViewKeepsTheRotationAndDropsTheTranslation) {
    Camera camera({3, -4, 5}, {0, 1, 0}, 30, 20, 60, kSize, kSize, 0.1f, 100);
    // Expected: the upper 3x3 of the view copied exactly, with the translation column and bottom
    // row taken from the identity.
    const mat4 m = skybox_detail::rotationOnly(camera.view);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            const float expected = col < 3 && row < 3 ? camera.view.at(col, row) : (col == row ? 1.0f : 0.0f);
            EXPECT_EQ(m.at(col, row), expected) << col << "," << row;
        }
}

// A face of a generated sky, decoded as RGB.
struct Face {
    int size = 0;
    std::vector<std::uint8_t> rgb;
    // Texels are stored row-major, three bytes each: with size 4, at(1, 2) starts at byte (2 * 4 +
    // 1) * 3 = 27.
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * size + x) * 3]; }
};

// The direction of face coordinates (u, v) in [-1, 1] (v = -1 is image row 0) under
// the standard cube-map orientation, and its inverse: the face and texel a direction
// samples.
vec3 faceDirection(int face, float u, float v) {
    // Face indices follow kViews' order: 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z; the centre u = v = 0
    // of face 0 maps to (1, 0, 0).
    switch (face) {
        case 0:
            return {1, -v, -u};
        case 1:
            return {-1, -v, u};
        case 2:
            return {u, 1, v};
        case 3:
            return {u, -1, -v};
        case 4:
            return {u, -v, 1};
        default:
            return {-u, -v, -1};
    }
}
std::array<int, 3> sampledTexel(vec3 d, int size) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    int face;
    float sc, tc, ma;
    // The largest component picks the face, with ties going to x and then y; sc and tc are the
    // face coordinates before they are divided by that component, ma.
    if (ax >= ay && ax >= az) {
        face = d.x > 0 ? 0 : 1, sc = d.x > 0 ? -d.z : d.z, tc = -d.y, ma = ax;
    } else if (ay >= az) {
        face = d.y > 0 ? 2 : 3, sc = d.x, tc = d.y > 0 ? d.z : -d.z, ma = ay;
    } else {
        face = d.z > 0 ? 4 : 5, sc = d.z > 0 ? d.x : -d.x, tc = -d.y, ma = az;
    }
    auto texel = [&](float c) {
        // Maps c / ma from [-1, 1] to a texel index: with size 4, c / ma = 0 gives 2, and c / ma =
        // 1 gives 4, clamped to 3.
        return std::clamp(static_cast<int>((c / ma + 1) / 2 * static_cast<float>(size)), 0, size - 1);
    };
    return {face, texel(sc), texel(tc)};
}

// Every edge texel of every face against the texel one step across the seam: a face
// written flipped or turned shows as a jump there.
TEST_F(SkyboxTest, GeneratedSkiesLoadAndTheirFacesMeetAtTheSeams) {
    for (const char* sky : {"day", "dusk", "night"}) {
        SCOPED_TRACE(sky);
        const std::string prefix = std::string("../resources/skybox/") + sky;
        EXPECT_NO_THROW(CubemapTexture(prefix, ".png"));
        std::array<Face, 6> faces;
        for (std::size_t i = 0; i < 6; ++i) {
            const std::string file = prefix + "_" + cubemapFaceNames[i] + ".png";
            int w = 0, h = 0, channels = 0;
            // Asking stb for 3 channels gives RGB bytes whatever the file holds; channels still
            // reports the file's own count.
            stbi_uc* pixels = stbi_load(file.c_str(), &w, &h, &channels, 3);
            ASSERT_TRUE(pixels) << file;
            EXPECT_EQ(channels, 3) << file;
            ASSERT_EQ(w, h) << file;
            faces[i].size = w;
            faces[i].rgb.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 3);
            stbi_image_free(pixels);
            // Every face must have the first face's size, since the seam lookup uses one n for all
            // of them.
            ASSERT_EQ(w, faces[0].size) << file;
        }
        const int n = faces[0].size;
        for (int face = 0; face < 6; ++face)
            for (int edge = 0; edge < 4; ++edge) {
                // Mean difference per channel along the edge: below 4 in the shipped skies
                // (stars on a seam), above 5 where a face is written mirrored.
                double difference = 0;
                for (int k = 0; k < n; ++k) {
                    // Texel centre on the edge, and one texel further across it.
                    const int x = edge == 0 ? 0 : edge == 1 ? n - 1 : k;
                    // With x set above, edges 0 and 1 are the left and right columns and edges 2
                    // and 3 the top and bottom rows; k walks along the edge.
                    const int y = edge == 2 ? 0 : edge == 3 ? n - 1 : k;
                    // Texel centre in [-1, 1]: with n = 4, texel 0 is at -0.75 and texel 3 at
                    // 0.75.
                    auto coordinate = [n](int texel) {
                        return (2.0f * static_cast<float>(texel) + 1) / n - 1;
                    };
                    // One texel's width in face coordinates: stepping it out from a border centre,
                    // as in -0.75 - 0.5 = -1.25 with n = 4, lands beyond the face.
                    const float step = 2.0f / static_cast<float>(n);
                    const float u = coordinate(x) + (edge == 0 ? -step : edge == 1 ? step : 0);
                    const float v = coordinate(y) + (edge == 2 ? -step : edge == 3 ? step : 0);
                    const auto across = sampledTexel(faceDirection(face, u, v), n);
                    // The step must leave the face; otherwise the comparison would be against a
                    // texel of the same face.
                    ASSERT_NE(across[0], face);
                    const auto* a = faces[static_cast<std::size_t>(face)].at(x, y);
                    const auto* b = faces[static_cast<std::size_t>(across[0])].at(across[1], across[2]);
                    for (int c = 0; c < 3; ++c) difference += std::abs(a[c] - b[c]);
                }
                // Dividing the sum by 3 channels and n texels gives the mean difference per
                // channel along the edge.
                EXPECT_LT(difference / (3.0 * n), 5.0)
                    << cubemapFaceNames[static_cast<std::size_t>(face)] << " edge " << edge;
            }
    }
}

}  // namespace
