/*
 * Keeps the two debug labels up to date and handles the debug keys. update adds up frame time in
 * ms and tracks the highest value. While visible, it rewrites both labels once more than
 * kRefreshMs has gathered. It clears the peak when a countdown runs out, first after 5 s and then
 * every 60 s. The constructor's key callback forwards to handleKey only while a shared flag is
 * true, and the destructor clears that flag.
 */
#include "ui/debug_text_hud.h"

#include <cstdio>
#include <exception>

#include <glad/gl.h>  // before GLFW, which would bring the system GL header

#include <GLFW/glfw3.h>

#include "engine/font_manager.h"
#include "engine/label.h"
#include "engine/scene.h"
#include "engine/shader_manager.h"

namespace {

constexpr float kLabelX = 3;
constexpr float kFrameRateY = 15;  // baseline, pixels from the top
constexpr float kCulledY = 30;
constexpr vec3 kLabelColour{0.9f, 0.9f, 0.9f};
constexpr const char* kLabelFont = "Lato-12";
constexpr std::size_t kTextBytes = 64;

}  // namespace

// dt is in ms, so 1000/dt is frames per second: dt = 16.6667 shows 60.0. snprintf cuts the text to
// 63 characters.
std::string formatFrameRate(double dt, double highest) {
    char buffer[kTextBytes];
    std::snprintf(buffer, sizeof buffer, "FPS: %3.1f (%2.4f ms | %2.4f ms highest)", 1000.0 / dt, dt,
                  highest);
    return buffer;
}

std::string formatCulledObjects(bool culling, unsigned culled) {
    // When culling is off, the count is ignored and the fixed text is shown instead.
    if (!culling) return DebugTextHud::kCullingDisabledText;
    char buffer[kTextBytes];
    std::snprintf(buffer, sizeof buffer, "Culled Objects: %u", culled);
    return buffer;
}

DebugTextHud::DebugTextHud(std::shared_ptr<Scene> scene)
    : Logger("DebugHUD"), scene(std::move(scene)), alive(std::make_shared<bool>(true)) {
    // The label shows the template text until the first refresh.
    frameRateLabel = std::make_shared<Label>(kFrameRateTemplate, FontManager::get(kLabelFont), kLabelX,
                                             kFrameRateY, 1.0f, kLabelColour);
    // Starts in step with the scene's own switch.
    culling = this->scene->culling;
    culledLabel =
        std::make_shared<Label>("", FontManager::get(kLabelFont), kLabelX, kCulledY, 1.0f, kLabelColour);
    // Copies of this callback share ownership of the flag, so after destruction the check still
    // reads valid memory and skips handleKey. Each copy also keeps the scene alive.
    keyCallback = [this, liveness = alive, heldScene = this->scene](int key, int scancode, int action,
                                                                    int mods) {
        if (*liveness) handleKey(key, scancode, action, mods);
    };
}

DebugTextHud::~DebugTextHud() {
    *alive = false;
}

void DebugTextHud::draw(const mat4& projection, float gamma) {
    // Hidden labels are not drawn, but update keeps tracking the peak.
    if (!visible) return;
    frameRateLabel->draw(projection, gamma);
    culledLabel->draw(projection, gamma);
}

void DebugTextHud::update(double dt) {
    accumulatedTime += dt;
    if (dt > highestFrameTime) highestFrameTime = dt;
    // With 16 ms frames, a refresh happens every 16th frame, since 256 > 250. The label shows only
    // that frame's dt, not an average.
    if (visible && accumulatedTime > kRefreshMs) {
        std::snprintf(text, sizeof text, "%s", formatFrameRate(dt, highestFrameTime).c_str());
        frameRateLabel->setText(text);
        std::snprintf(text, sizeof text, "%s",
                      formatCulledObjects(culling, static_cast<unsigned>(scene->culledCount)).c_str());
        culledLabel->setText(text);
        accumulatedTime = 0;
    }
    // The countdown runs even while hidden; right after a reset the peak is 0 until the next
    // frame.
    countdown -= dt;
    if (countdown < 0) {
        highestFrameTime = 0;
        countdown = kPeakWindowMs;
    }
}

void DebugTextHud::handleKey(int key, int /*scancode*/, int action, int /*mods*/) {
    // Acting only on release means a held key toggles just once.
    if (action != GLFW_RELEASE) return;
    switch (key) {
        case GLFW_KEY_F2:
            visible = !visible;
            break;
        case GLFW_KEY_F3:
            wireframe = !wireframe;
            // Changes global GL state at once, so every later draw uses it.
            glPolygonMode(GL_FRONT_AND_BACK, wireframe ? GL_LINE : GL_FILL);
            break;
        case GLFW_KEY_F4:
        case GLFW_KEY_F5:
        case GLFW_KEY_F6:
        case GLFW_KEY_F7:
            // GLFW numbers F4 to F7 consecutively, so this gives 0 to 3.
            toggleEffect(key - GLFW_KEY_F4);
            break;
        case GLFW_KEY_F8:
            culling = !culling;
            scene->culling = culling;
            break;
        case GLFW_KEY_F11:
            // NOTE: this runs inside GLFW's event polling; an exception must not
            // cross its C frames. A shader file that cannot be read is logged.
            try {
                ShaderManager::reloadAll();
            } catch (const std::exception& e) {
                logger->error("Reloading the shaders failed: {}", e.what());
            }
            // Set even when the reload failed.
            scene->lightsChanged = true;
            break;
        default:
            break;
    }
}

void DebugTextHud::toggleEffect(int index) {
    // Indices outside the array are ignored. The log reads the flag before flipping it, so "off"
    // means it was on.
    if (index < 0 || index >= static_cast<int>(effects.size())) return;
    logger->info("Toggled Effect: {} {}", index, effects[index] ? "off" : "on");
    effects[index] = !effects[index];
}
