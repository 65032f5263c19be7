#pragma once
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/texture_manager.h"
#include "sound/irrklang.h"
#include "state/process_state.h"
#include "tests/ui/ui_fixture.h"
#include "ui/menu_manager.h"

namespace ui_testing {

// A tracked sound that only records what was asked of it.
class FakeSound : public irrklang::ISound {
public:
    void setIsPaused(bool p) override { paused = p; }
    bool getIsPaused() override { return paused; }
    void stop() override {}
    void setVolume(irrklang::ik_f32 v) override { volume = v; }
    irrklang::ik_f32 getVolume() override { return volume; }
    void setIsLooped(bool) override {}
    bool isLooped() override { return true; }
    void setPosition(irrklang::vec3df) override {}
    bool setPlayPosition(irrklang::ik_u32 ms) override {
        position = ms;
        return true;
    }
    bool isFinished() override { return false; }

    bool paused = true;
    float volume = 1.0f;
    irrklang::ik_u32 position = 12345;  // somewhere in the middle
};

// An engine that plays nothing and remembers the files it was asked to play.
class FakeSoundEngine : public irrklang::ISoundEngine {
public:
    irrklang::ISound* play2D(const char* file, bool, bool, bool, irrklang::E_STREAM_MODE, bool) override {
        played.emplace_back(file);
        return nullptr;
    }
    irrklang::ISound* play3D(const char* file, irrklang::vec3df, bool, bool, bool, irrklang::E_STREAM_MODE,
                             bool) override {
        played.emplace_back(file);
        return nullptr;
    }
    void setListenerPosition(const irrklang::vec3df&, const irrklang::vec3df&, const irrklang::vec3df&,
                             const irrklang::vec3df&) override {}
    void setSoundVolume(irrklang::ik_f32 v) override { volume = v; }
    irrklang::ik_f32 getSoundVolume() override { return volume; }

    std::vector<std::string> played;
    float volume = 1.0f;
};

// A colour no other overlay draws, for the backdrop texture.
constexpr std::uint8_t kMarbleRgb[3] = {200, 60, 40};

// The menu manager on a real window, the marble texture (one flat colour), the
// title font and a sound engine that plays nothing.
class LaunchTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        FontManager::load("Metamorphous-Regular", "Metamorphous-72", 72);
        std::vector<unsigned char> pixels;
        for (int i = 0; i < 256 * 256; ++i) pixels.insert(pixels.end(), kMarbleRgb, kMarbleRgb + 3);
        TextureManager::putTexture("__gen_marble", pixels, 256, 256, false);
        soundEngine = &engine;
        initUi(window.get());
    }
    void TearDown() override {
        releaseButton();
        TextureManager::clear();  // GL names, while the context lives
        UiTest::TearDown();
        soundEngine = nullptr;
    }

    // The left button held down over a window pixel, as the X server reports it.
    void pressButton(int x, int y) {
        glfwSetCursorPos(window->getGlfwWindow(), x, y);
        ASSERT_EQ(std::system("xdotool mousedown 1"), 0);
        pressed = true;
        waitForButton(GLFW_PRESS);
    }
    void releaseButton() {
        if (!pressed) return;
        pressed = false;
        ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
        waitForButton(GLFW_RELEASE);
    }
    void waitForButton(int state) {
        for (int i = 0; i < 200; ++i) {
            glfwPollEvents();
            if (glfwGetMouseButton(window->getGlfwWindow(), GLFW_MOUSE_BUTTON_1) == state) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "the mouse button never reached state " << state;
    }

    FakeSoundEngine engine;
    bool pressed = false;
};

}  // namespace ui_testing
