#pragma once
#include <memory>

#include "ui/nuklear_context.h"
#include "ui/nuklear_widget.h"

class Level;

// The pause menu of one level (Escape): gamma, ambient light, volume and mouse
// speed, and the buttons to resume, leave the level or quit.
class GameMenu final : public NuklearWidget {
public:
    static constexpr int kWidth = 250;
    static constexpr int kHeight = 440;
    // The top edge stands this far above the window's centre (pixels).
    static constexpr float kAboveCentre = 190;

    GameMenu(std::shared_ptr<NuklearContext> context, Level* level);

    void render() override;
    void resize(float width, float height) override;
    // Takes gamma, the first light's ambient level and the volume as they are now,
    // and pauses the level with "Paused" shown.
    void show() override;
    // Resumes the level.
    void hide() override;

    std::shared_ptr<NuklearContext> context;
    Level* level;  // not owned
    int height = kHeight, width = kWidth, x = 0, y = 0;
    float volume = 1.0f;
    float gamma = 1.0f;
    float ambient = 0;
    float lastAmbient = 0;
};
