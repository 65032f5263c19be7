/*
 * Checks that GLDebugDrawer turns the lines given to drawLine into pixels and then forgets them.
 * The fixture uses an identity view and projection, so line endpoints in world units are clip
 * coordinates. frame() clears a 64 by 64 offscreen framebuffer to opaque black, renders the scene
 * and reads the RGBA bytes back. The tests cover one-time use of lines, per-line colours, counts
 * past kReservedLines, and the wireframes a BulletUniverse hands over while bulletDebugEnabled is
 * set.
 */
#include "game/physics/gl_debug_drawer.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/matrix.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"
#include "game/physics/bullet_object.h"
#include "game/physics/bullet_universe.h"
#include "state/process_state.h"
#include "tests/support/gl_context.h"

namespace {

// Pixel edge length of the framebuffer. For example, centreOf(48) = 48.5 / 64 * 2 - 1 = 0.515625,
// the clip coordinate that lands on column or row 48.
constexpr int kSize = 64;
// Clip-space coordinate of the centre of pixel column or row px.
constexpr float centreOf(int px) { return (px + 0.5f) / kSize * 2.0f - 1.0f; }
using Pixel = std::array<std::uint8_t, 4>;

// Identity view and projection: world coordinates are clip coordinates.
class DebugDrawerGl : public GlTest {
protected:
    // GlTest::SetUp must run first, because the framebuffer is created here only after the base
    // fixture has made the GL context.
    void SetUp() override {
        GlTest::SetUp();
        ShaderManager::setShaderRoot("../resources/shader/");
        camera.view = diagonalMatrix(1.0f);
        camera.projection = diagonalMatrix(1.0f);
        framebuffer = std::make_unique<testing_support::Framebuffer>(kSize, kSize);
    }
    void TearDown() override {
        ShaderManager::clear();
        framebuffer.reset();
        GlTest::TearDown();
    }

    // Renders the drawer into a cleared black framebuffer and reads it back.
    std::vector<std::uint8_t> frame(GLDebugDrawer& drawer) {
        framebuffer->bind();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawer.render(scene);
        return testing_support::readPixels(0, 0, kSize, kSize);
    }
    static int count(const std::vector<std::uint8_t>& pixels, const std::function<bool(const std::uint8_t*)>& is) {
        int n = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) n += is(&pixels[i]) ? 1 : 0;
        return n;
    }
    static Pixel at(const std::vector<std::uint8_t>& pixels, int x, int y) {
        // Row-major with 4 bytes per pixel: (x 16, y 48) starts at (48 * 64 + 16) * 4 = 12352.
        const std::size_t i = (static_cast<std::size_t>(y) * kSize + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    static bool red(const std::uint8_t* p) { return p[0] > 200 && p[1] < 50 && p[2] < 50; }
    static bool lit(const std::uint8_t* p) { return p[0] > 0 || p[1] > 0 || p[2] > 0; }

    Camera camera{{0, 0, 0}, {0, 1, 0}, -90.0f, 0.0f, 45.0f, kSize, kSize, 0.1f, 100.0f};
    Scene scene{&camera};
    // Made once the context exists.
    std::unique_ptr<testing_support::Framebuffer> framebuffer;
};

// A line from x -1 to 1 along y 0 crosses all 64 columns, and at least 62 red pixels allows for
// the two edge columns. render empties lines and colours, so a second frame with no new drawLine
// is all black.
TEST_F(DebugDrawerGl, DrawsTheFramesLinesOnceThenNothing) {
    GLDebugDrawer drawer;
    drawer.drawLine({-1, 0, 0}, {1, 0, 0}, {1, 0, 0});
    const auto first = frame(drawer);
    EXPECT_GE(count(first, red), kSize - 2);
    EXPECT_TRUE(drawer.lines.empty());
    EXPECT_TRUE(drawer.colours.empty());

    const auto second = frame(drawer);
    EXPECT_EQ(count(second, lit), 0);
}

TEST_F(DebugDrawerGl, EachLineKeepsItsOwnColourAlongItsLength) {
    GLDebugDrawer drawer;
    const int upper = kSize * 3 / 4, lower = kSize / 4, mid = kSize / 2;
    // Horizontal red, vertical green, horizontal blue; none crossing another.
    drawer.drawLine({-0.9f, centreOf(upper), 0}, {0.9f, centreOf(upper), 0}, {1, 0, 0});
    // Column 48 from clip y -0.2 to 0.2 covers rows 25.6 to 38.4, clear of rows 16 and 48.
    drawer.drawLine({centreOf(upper), -0.2f, 0}, {centreOf(upper), 0.2f, 0}, {0, 1, 0});
    drawer.drawLine({-0.9f, centreOf(lower), 0}, {0.9f, centreOf(lower), 0}, {0, 0, 1});
    const auto pixels = frame(drawer);

    // Columns 4, 32 and 59 all lie inside the ±0.9 span, which is pixels 3.2 to 60.8. The exact
    // bytes show that each line kept its own colour.
    for (int x : {4, mid, kSize - 5}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(at(pixels, x, upper), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(at(pixels, x, lower), (Pixel{0, 0, 255, 255}));
    }
    for (int y : {mid - 5, mid, mid + 5}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(at(pixels, upper, y), (Pixel{0, 255, 0, 255}));
    }
    EXPECT_EQ(at(pixels, kSize / 4, mid), (Pixel{0, 0, 0, 255}));
}

// Each drawLine adds one entry to lines and two to colours, one per endpoint; the size asserts
// check this past the reserved count.
TEST_F(DebugDrawerGl, KeepsEveryLineBeyondTheReservedCount) {
    GLDebugDrawer drawer;
    const std::size_t total = GLDebugDrawer::kReservedLines + 2000;
    // Only the very last line is on screen.
    for (std::size_t i = 0; i + 1 < total; ++i) drawer.drawLine({5, 0, 0}, {6, 0, 0}, {1, 1, 1});
    drawer.drawLine({-1, 0, 0}, {1, 0, 0}, {1, 0, 0});
    ASSERT_EQ(drawer.lines.size(), total);
    ASSERT_EQ(drawer.colours.size(), 2 * total);

    const auto pixels = frame(drawer);
    EXPECT_GE(count(pixels, red), kSize - 2);
    // Equal counts mean the off-screen white lines at x 5 to 6 left no pixels.
    EXPECT_EQ(count(pixels, lit), count(pixels, red));
    EXPECT_TRUE(drawer.lines.empty());
    EXPECT_GE(drawer.lines.capacity(), total);
}

// bulletDebugEnabled is global, so it is saved here and restored at the end.
TEST_F(DebugDrawerGl, WorldWithDebuggingOnDrawsItsBodiesAsWireFrames) {
    const bool saved = bulletDebugEnabled;
    bulletDebugEnabled = true;
    {
        BulletUniverse world({0, -9.81f, 0});
        // The half extent is centreOf(48) = 0.515625. By symmetry, the box's edge at -0.515625
        // falls on the centre of column 63 - 48 = 15.
        const float half = centreOf(kSize * 3 / 4);
        BulletObject box({0, 0, 0}, btQuaternion(0, 0, 0, 1), new btBoxShape({half, half, half}), 0.0f);
        world.addRigidBody(box.body);
        world.step(17.0);
        world.debugDrawWorld();
        const auto pixels = frame(*world.debugDrawer);
        // The box's side edges on pixel columns 16 and 48, nothing at the centre or corners.
        EXPECT_TRUE(lit(at(pixels, kSize - 1 - kSize * 3 / 4, kSize / 2).data()));
        EXPECT_TRUE(lit(at(pixels, kSize * 3 / 4, kSize / 2).data()));
        EXPECT_EQ(at(pixels, kSize / 2, kSize / 2), (Pixel{0, 0, 0, 255}));
        EXPECT_EQ(at(pixels, 2, 2), (Pixel{0, 0, 0, 255}));
        // Removed before the scope ends, since the destruction test shows that a world warns about
        // bodies still in it.
        world.removeRigidBody(box.body);
    }
    bulletDebugEnabled = saved;
}

}  // namespace
