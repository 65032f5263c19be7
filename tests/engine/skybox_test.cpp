#include "engine/skybox.h"

#include <memory>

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

constexpr int kSize = 64;

class SkyboxTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        target = std::make_unique<testing_support::Framebuffer>(kSize, kSize);
        ShaderManager::setShaderRoot("../resources/shader/");
        faces = std::make_unique<TempDir>("skybox");
        skybox = std::make_shared<Skybox>(
            std::make_shared<CubemapTexture>(testing_support::writeCubeFaces(*faces, "sky"), ".png"),
            std::vector{ShaderManager::getShader("skybox")});
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    }
    void TearDown() override {
        skybox.reset();
        target.reset();
        glDisable(GL_DEPTH_TEST);
        GlTest::TearDown();
    }

    // Clears to black at depth 1 and draws the sky as seen by the camera.
    Rgb centreAfterDraw(Camera& camera) {
        Scene scene(&camera);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        skybox->render(scene);
        const auto p = testing_support::readPixel(kSize / 2, kSize / 2);
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<testing_support::Framebuffer> target;
    std::unique_ptr<TempDir> faces;
    std::shared_ptr<Skybox> skybox;
};

struct View {
    const char* name;
    float yaw, pitch;  // degrees
    int face;
};
// Pitch stops at 89 degrees, close enough to straight up or down for the centre texel.
const View kViews[] = {{"+X", 0, 0, 0},     {"-X", 180, 0, 1}, {"+Y", -90, 89, 2},
                       {"-Y", -90, -89, 3}, {"+Z", 90, 0, 4},  {"-Z", -90, 0, 5}};

TEST_F(SkyboxTest, EachViewDirectionShowsItsFaceWhereverTheCameraIs) {
    for (const vec3 position : {vec3{0, 0, 0}, vec3{250, -40, 75}}) {
        for (const View& v : kViews) {
            SCOPED_TRACE(std::string(v.name) + " from x " + std::to_string(position.x));
            Camera camera(position, {0, 1, 0}, v.yaw, v.pitch, 60, kSize, kSize, 0.1f, 100);
            EXPECT_EQ(centreAfterDraw(camera), kFaceColours[static_cast<std::size_t>(v.face)]);
        }
    }
}

TEST_F(SkyboxTest, StaysBehindWhatWasDrawnAndRestoresDepthLess) {
    Camera camera({0, 0, 0}, {0, 1, 0}, -90, 0, 60, kSize, kSize, 0.1f, 100);
    Scene scene(&camera);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Something nearer in the left half: white at depth 0.5.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, kSize / 2, kSize);
    glClearColor(1, 1, 1, 1);
    glClearDepth(0.5);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1.0);

    skybox->render(scene);

    const auto left = testing_support::readPixel(kSize / 4, kSize / 2);
    const auto right = testing_support::readPixel(3 * kSize / 4, kSize / 2);
    EXPECT_EQ((Rgb{left[0], left[1], left[2]}), (Rgb{255, 255, 255}));
    // The sky at depth 1.0 passes only with less-or-equal.
    EXPECT_EQ((Rgb{right[0], right[1], right[2]}), kFaceColours[5]);
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LESS);
    GLint vao = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    EXPECT_EQ(vao, 0);
}

TEST_F(SkyboxTest, ViewKeepsTheRotationAndDropsTheTranslation) {
    Camera camera({3, -4, 5}, {0, 1, 0}, 30, 20, 60, kSize, kSize, 0.1f, 100);
    const mat4 m = skybox_detail::rotationOnly(camera.view);
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            const float expected = col < 3 && row < 3 ? camera.view.at(col, row) : (col == row ? 1.0f : 0.0f);
            EXPECT_EQ(m.at(col, row), expected) << col << "," << row;
        }
}

}  // namespace
