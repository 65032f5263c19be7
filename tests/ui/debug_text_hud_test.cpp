/*
 * Tests the debug text overlay: first the two formatting functions on their own, then a
 * DebugTextHud built on the test window's scene and driven only through update(dt) and release
 * events sent to its key callback. The checks cover its labels and refresh timing, the
 * highest-frame-time window, the switches for wireframe, effects and culling, the shader rebuild,
 * drawing, and the callback's lifetime. The tests share one GL context, so TearDown puts the
 * polygon mode back and drops the overlay before the base fixture's own teardown.
 */
#include "ui/debug_text_hud.h"

#include <filesystem>

#include "engine/label.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui_testing::UiTest;

// The rate has one decimal and the times four: 1000 / 16.6667 ms gives 60.0, and 1 ms gives
// 1000.0, whatever the highest time passed in.
TEST(DebugTexts, FrameRateAndCulledObjects) {
    struct Case {
        double dt, highest;
        const char* text;
    };
    const Case cases[] = {
        {16.6667, 16.6667, "FPS: 60.0 (16.6667 ms | 16.6667 ms highest)"},
        {1.0, 33.5, "FPS: 1000.0 (1.0000 ms | 33.5000 ms highest)"},
        {250.0, 250.0, "FPS: 4.0 (250.0000 ms | 250.0000 ms highest)"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatFrameRate(c.dt, c.highest), c.text);
    // A huge rate stays within the 64-character buffer.
    EXPECT_LE(formatFrameRate(1e-9, 123456.0).size(), 63u);

    // With culling off the count is ignored and the text names F8 instead; a count of 0 is still
    // printed as a number.
    EXPECT_EQ(formatCulledObjects(false, 7), "Culled Objects: [Disabled - F8]");
    EXPECT_EQ(formatCulledObjects(true, 7), "Culled Objects: 7");
    EXPECT_EQ(formatCulledObjects(true, 0), "Culled Objects: 0");
}

class DebugTextHudTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Built on the window's scene, which the culling switch (F8) and the shader rebuild (F11)
        // act on.
        hud = std::make_shared<DebugTextHud>(window->getScene());
    }
    void TearDown() override {
        // F3 leaves the shared context drawing lines; restoring fill here keeps a failing
        // wireframe test from spoiling later tests.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        hud.reset();
        UiTest::TearDown();
    }
    // Sends only a release, the one action the keys respond to (see KeysActOnReleaseOnly).
    void release(int key) { hud->getKeyCallback()(key, 0, GLFW_RELEASE, 0); }
    std::string frameRateText() const { return hud->getFrameRateLabel()->getText(); }
    std::string culledText() const { return hud->getCulledLabel()->getText(); }

    std::shared_ptr<DebugTextHud> hud;
};

TEST_F(DebugTextHudTest, StartsHiddenWithTheTemplateAndACopyOfTheCullingSwitch) {
    EXPECT_FALSE(hud->visible);
    EXPECT_EQ(frameRateText(), DebugTextHud::kFrameRateTemplate);
    EXPECT_EQ(culledText(), "");
    EXPECT_EQ(hud->culling, scene().culling);
    EXPECT_FLOAT_EQ(hud->getFrameRateLabel()->getX(), 3);
    EXPECT_FLOAT_EQ(hud->getFrameRateLabel()->getY(), 15);
    EXPECT_FLOAT_EQ(hud->getCulledLabel()->getY(), 30);
}

// Trace: 300 ms pass while hidden. The first update once shown brings the total to 301 > 250, so
// the labels refresh, and the highest frame is the 300 from the hidden update. Then 150 + 100 =
// 250 is not above the limit, so nothing changes. The next 2 ms make 252 and refresh again, with
// the rate taken from that last frame: 1000 / 2 = 500.0.
TEST_F(DebugTextHudTest, RefreshesAtMostEveryQuarterSecondWhileShown) {
    // Hidden: time adds up, the labels stay.
    hud->update(300);
    EXPECT_EQ(frameRateText(), DebugTextHud::kFrameRateTemplate);
    EXPECT_EQ(culledText(), "");

    release(GLFW_KEY_F2);
    ASSERT_TRUE(hud->visible);
    hud->culling = false;
    hud->update(1);  // 301 ms since the last refresh
    EXPECT_EQ(frameRateText(), "FPS: 1000.0 (1.0000 ms | 300.0000 ms highest)");
    EXPECT_EQ(culledText(), "Culled Objects: [Disabled - F8]");

    hud->culling = true;
    scene().culledCount = 4;
    hud->update(150);
    hud->update(100);  // exactly 250: not yet
    EXPECT_EQ(culledText(), "Culled Objects: [Disabled - F8]");
    hud->update(2);
    EXPECT_EQ(frameRateText(), "FPS: 500.0 (2.0000 ms | 300.0000 ms highest)");
    EXPECT_EQ(culledText(), "Culled Objects: 4");
}

// Trace: 20 then 10 keep 20. Then 4969 makes 4999 ms in all and becomes the highest. The next 2 ms
// pass 5000, so the highest is cleared to 0 and not set to 2, and the countdown restarts at a
// minute. 5 + 59996 = 60001 passes that as well.
TEST_F(DebugTextHudTest, HighestFrameTimeCoversFiveSecondsThenEachMinute) {
    hud->update(20);
    hud->update(10);
    EXPECT_DOUBLE_EQ(hud->highestFrameTime, 20);
    hud->update(4969);  // 4999 ms in all
    EXPECT_DOUBLE_EQ(hud->highestFrameTime, 4969);
    hud->update(2);  // past 5000: reset, and the next window is a minute
    EXPECT_DOUBLE_EQ(hud->highestFrameTime, 0);
    EXPECT_DOUBLE_EQ(hud->countdown, 60000);
    hud->update(5);
    EXPECT_DOUBLE_EQ(hud->highestFrameTime, 5);
    hud->update(59996);
    EXPECT_DOUBLE_EQ(hud->highestFrameTime, 0);
}

// Neither a press nor a repeat of any of the four keys changes a flag. A release of F8 flips the
// overlay's copy and the scene's flag together. F9 and F10 do not show the overlay, and two
// releases of F2 hide it again.
TEST_F(DebugTextHudTest, KeysActOnReleaseOnly) {
    const bool culling = scene().culling;
    for (int action : {GLFW_PRESS, GLFW_REPEAT})
        for (int key : {GLFW_KEY_F2, GLFW_KEY_F3, GLFW_KEY_F4, GLFW_KEY_F8})
            hud->getKeyCallback()(key, 0, action, 0);
    EXPECT_FALSE(hud->visible);
    EXPECT_FALSE(hud->wireframe);
    EXPECT_TRUE(hud->effects[0]);
    EXPECT_EQ(scene().culling, culling);

    release(GLFW_KEY_F8);
    EXPECT_EQ(hud->culling, !culling);
    EXPECT_EQ(scene().culling, !culling);
    release(GLFW_KEY_F8);
    EXPECT_EQ(scene().culling, culling);

    release(GLFW_KEY_F9);
    release(GLFW_KEY_F10);
    EXPECT_FALSE(hud->visible);
    release(GLFW_KEY_F2);
    release(GLFW_KEY_F2);
    EXPECT_FALSE(hud->visible);
}

TEST_F(DebugTextHudTest, F3SwitchesWireFrameBothWays) {
    GLint mode[2] = {};
    release(GLFW_KEY_F3);
    // The first entry is the front-face mode.
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    release(GLFW_KEY_F3);
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_FILL);
}

TEST_F(DebugTextHudTest, EffectKeysFlipAndLogTheirFlag) {
    // Collects only the "DebugHUD" channel. F4 twice turns effect 0 off and back on, and the find
    // positions check that order; F7 flips effect 3.
    testing_support::LogCapture log({"DebugHUD"});
    release(GLFW_KEY_F4);
    release(GLFW_KEY_F4);
    release(GLFW_KEY_F7);
    const std::string text = log.text();
    const auto off = text.find("Toggled Effect: 0 off");
    const auto on = text.find("Toggled Effect: 0 on");
    ASSERT_NE(off, std::string::npos) << text;
    ASSERT_NE(on, std::string::npos) << text;
    EXPECT_LT(off, on);
    EXPECT_NE(text.find("Toggled Effect: 3 off"), std::string::npos);
    EXPECT_TRUE(hud->effects[0]);
    EXPECT_FALSE(hud->effects[3]);
}

// Shaders are written into a fresh directory and "plain" is loaded so the manager holds one to
// rebuild. Each F11 must mark the scene's lights changed, including when the rebuild fails because
// a file has gone.
TEST_F(DebugTextHudTest, F11RebuildsTheShadersAndMarksTheLights) {
    testing_support::TempDir dir("ui-shaders");
    dir.write("plain.vert", "#version 430 core\nvoid main() { gl_Position = vec4(0); }\n");
    dir.write("plain.frag", "#version 430 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n");
    ShaderManager::setShaderRoot(dir.root());
    ShaderManager::getShader("plain");
    testing_support::LogCapture log({"DebugHUD", "Shader"});

    scene().lightsChanged = false;
    release(GLFW_KEY_F11);
    EXPECT_TRUE(scene().lightsChanged);
    EXPECT_NE(log.text().find("Recompiling Shader"), std::string::npos) << log.text();

    // A shader file gone while the game runs: logged, and play goes on.
    std::filesystem::remove(dir.file("plain.frag"));
    scene().lightsChanged = false;
    EXPECT_NO_THROW(release(GLFW_KEY_F11));
    EXPECT_TRUE(scene().lightsChanged);
    EXPECT_NE(log.text().find("Reloading the shaders failed"), std::string::npos) << log.text();
}

TEST_F(DebugTextHudTest, DrawsItsLabelsOnlyWhenShown) {
    // Offscreen: the default framebuffer of a window on a shared display may be covered.
    testing_support::Framebuffer target(ui_testing::kWidth, ui_testing::kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Counts pixels with red above 100 in a 200 x 40 block at the top of the screen (read rows
    // start at the bottom), stepping 4 bytes per RGBA pixel.
    const auto litPixels = [] {
        const auto pixels = testing_support::readPixels(0, ui_testing::kHeight - 40, 200, 40);
        int lit = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 100;
        return lit;
    };
    // Hidden, so nothing may be drawn over the black clear.
    hud->draw(window->getProjection(), 1.0f);
    EXPECT_EQ(litPixels(), 0);
    release(GLFW_KEY_F2);
    hud->draw(window->getProjection(), 1.0f);
    EXPECT_GT(litPixels(), 50);
}

// The callback is copied out before the overlay is destroyed, so it is called with no overlay
// behind it.
TEST_F(DebugTextHudTest, KeyCallbackOutlivingTheOverlayDoesNothing) {
    auto callback = hud->getKeyCallback();
    hud.reset();
    EXPECT_NO_THROW(callback(GLFW_KEY_F8, 0, GLFW_RELEASE, 0));
}

}  // namespace
