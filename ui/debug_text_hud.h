#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "engine/logger.h"
#include "engine/widget.h"

class Label;
class Scene;

// Top-left overlay with the frame rate, the current and highest frame time and the
// objects culled in the last frame; also owns the debug function keys (on release):
// F2 overlay, F3 wire frame, F4-F7 effect flags, F8 culling, F11 shader reload.
class DebugTextHud final : public Widget, public Logger {
public:
    using KeyCallback = std::function<void(int key, int scancode, int action, int mods)>;

    static constexpr double kRefreshMs = 250;
    static constexpr double kFirstPeakWindowMs = 5000;
    static constexpr double kPeakWindowMs = 60000;
    static constexpr const char* kFrameRateTemplate = "FPS: 000.0 (00.0000 ms | 00.0000 ms highest)";
    static constexpr const char* kCullingDisabledText = "Culled Objects: [Disabled - F8]";

    explicit DebugTextHud(std::shared_ptr<Scene> scene);
    ~DebugTextHud();
    DebugTextHud(const DebugTextHud&) = delete;
    DebugTextHud& operator=(const DebugTextHud&) = delete;

    void draw(const mat4& projection, float gamma) override;
    // The labels keep their place in the top left corner.
    void resize(float, float) override {}

    // dt in ms, once per pass of the main loop.
    void update(double dt);
    void handleKey(int key, int scancode, int action, int mods);
    // Logs "Toggled Effect: <index> off|on" and flips the flag (index 0 to 3).
    void toggleEffect(int index);
    // A copy goes into the window's key-callback table; it does nothing once the
    // overlay is gone.
    KeyCallback getKeyCallback() const { return keyCallback; }

    const std::shared_ptr<Label>& getFrameRateLabel() const { return frameRateLabel; }
    const std::shared_ptr<Label>& getCulledLabel() const { return culledLabel; }

    double accumulatedTime = 0;  // ms since the labels were last refreshed
    bool wireframe = false;
    std::array<bool, 4> effects{true, true, true, true};
    double highestFrameTime = 0;            // ms
    double countdown = kFirstPeakWindowMs;  // ms until the highest frame time is reset
    bool visible = false;
    // The overlay's copy of the scene's culling switch (F8 sets both).
    bool culling;

private:
    std::shared_ptr<Label> frameRateLabel;
    std::shared_ptr<Label> culledLabel;
    std::shared_ptr<Scene> scene;
    char text[64] = {};
    KeyCallback keyCallback;
    std::shared_ptr<bool> alive;
};

// The two label texts, as the overlay formats them into its 64-character buffer.
std::string formatFrameRate(double dt, double highest);
std::string formatCulledObjects(bool culling, unsigned culled);
