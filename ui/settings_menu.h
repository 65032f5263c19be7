#pragma once
#include <cstdint>
#include <memory>

#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

// Gamma, master volume and mouse speed before a level is played. While open it
// applies its gamma and volume every frame; the mouse speed moves the camera's
// sensitivity directly.
class SettingsMenu final : public NuklearWidget {
public:
    static constexpr std::int32_t kWidth = 250;
    static constexpr std::int32_t kHeight = 340;
    static constexpr float kGammaMin = 0, kGammaMax = 5, kGammaStep = 0.1f;
    static constexpr float kVolumeMin = 0, kVolumeMax = 2, kVolumeStep = 0.1f;
    static constexpr float kMouseSpeedMin = 0.001f, kMouseSpeedMax = 2, kMouseSpeedStep = 0.005f;

    // Starts from the window's screen gamma and the sound engine's master volume.
    explicit SettingsMenu(std::shared_ptr<NuklearContext> context);

    void render() override;
    void resize(float width, float height) override;
    void show() override {}
    void hide() override {}

    std::shared_ptr<NuklearContext> context;
    std::int32_t height = kHeight, width = kWidth, x = 0, y = 0;
    float gamma = 1.0f;
    float volume = 1.0f;
};
