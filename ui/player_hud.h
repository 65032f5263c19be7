#pragma once
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "engine/math.h"
#include "game/player_display.h"

class Font;
class Label;
class Shader;
class Texture;

// A rectangle on the screen in window pixels, origin top left, y down.
struct HudRect {
    float left, top, width, height;
};

// A rectangle of the atlas in its pixels, (x0, y0) inclusive to (x1, y1) exclusive,
// rows counted from the image's top row.
struct AtlasRegion {
    int x0, y0, x1, y1;
};

// The atlas's actual size in texels; regions become u = x / width, v = y / height.
struct AtlasSize {
    int width, height;
};

// Where each picture sits in "HUD.png" (512 x 512).
namespace hud_atlas {
inline constexpr int kFillWidth = 512;  // atlas pixels of a full fill
inline constexpr AtlasRegion kCrosshair{0, 0, 58, 58};
inline constexpr AtlasRegion kHitMarker{58, 0, 116, 58};
inline constexpr AtlasRegion kBarFrame{0, 60, 512, 102};
inline constexpr AtlasRegion kHealthFill{0, 104, 512, 142};
inline constexpr AtlasRegion kShieldFill{0, 146, 512, 184};
inline constexpr AtlasRegion kHealthIcon{0, 448, 64, 512};
inline constexpr AtlasRegion kShieldIcon{64, 448, 128, 512};
}  // namespace hud_atlas

// Pure layout of the display's quads: 4 floats per vertex (x, y, u, v), two
// triangles per quad in the order top-left, top-right, bottom-left, top-right,
// bottom-right, bottom-left.
namespace hud_layout {
inline constexpr float kCrosshairSize = 58;  // pixels
inline constexpr float kIconSize = 32;
inline constexpr float kIconX = 3;
inline constexpr float kBarX = 38;
inline constexpr float kHealthBarWidth = 302;  // also the target bar
inline constexpr float kShieldBarWidth = 140;
inline constexpr float kBarHeight = 32;
inline constexpr float kHealthRowFromBottom = 52;  // pixels above the font size
inline constexpr float kShieldRowFromBottom = 18;

// value / maximum within [0, 1]; 0 for a maximum of 0 or less.
float fillFraction(int value, int maximum);

void appendQuad(std::vector<float>& out, const HudRect& screen, const AtlasRegion& region, AtlasSize atlas);

// The fill of a bar: the left fraction r of its frame, on screen and in the atlas.
void appendFill(std::vector<float>& out, const HudRect& frame, const AtlasRegion& fill, float r,
                AtlasSize atlas);

// 36 vertices: crosshair, hit marker, health frame, shield frame, health icon, shield icon.
std::vector<float> staticVertices(float width, float height, int fontSize, AtlasSize atlas);
// 12 vertices: health fill, then shield fill.
std::vector<float> barVertices(float height, int fontSize, float healthFraction, float shieldFraction,
                               AtlasSize atlas);
// 12 vertices: target fill, then target frame over it.
std::vector<float> targetVertices(float width, int fontSize, float fraction, AtlasSize atlas);

HudRect crosshairRect(float width, float height);
HudRect healthBarRect(float height, int fontSize);
HudRect shieldBarRect(float height, int fontSize);
HudRect targetBarRect(float width, int fontSize);

// "%3d%%" and "%3d / %3d".
std::string formatPercent(int value);
std::string formatTargetHealth(int health, int maximum);
}  // namespace hud_layout

// The player's overlay: crosshair and hit marker in the middle, health and shield
// bars with icons and percentages in the lower left, and the targeted enemy's name
// and health bar at the top centre. Quads come from the atlas "HUD.png", text from
// four labels. Main thread, GL context current.
class PlayerHud : public PlayerDisplay {
public:
    // A hit flash fades from 1 to 0 in this time.
    static constexpr double kHitFlashFadeMs = 750;

    PlayerHud(std::shared_ptr<Font> font, float width, float height);
    virtual ~PlayerHud();
    PlayerHud(const PlayerHud&) = delete;
    PlayerHud& operator=(const PlayerHud&) = delete;

    void draw(const mat4& projection, float gamma) override;
    void resize(float width, float height) override;

    void setHealth(int value) override;
    void setShield(int value) override;
    void setTarget(const std::string& name, int health, int maximum) override;
    // Lowers the hit flash by dt (ms) / kHitFlashFadeMs, down to 0.
    void fadeHitFlash(double dt) override;

    int getShownHealth() const { return shownHealth; }
    int getShownShield() const { return shownShield; }
    const std::vector<float>& getStaticVertices() const { return staticVertices; }
    const std::vector<float>& getBarVertices() const { return barVertices; }
    const std::vector<float>& getTargetVertices() const { return targetVertices; }
    const Label& getHealthLabel() const { return *healthLabel; }
    const Label& getShieldLabel() const { return *shieldLabel; }
    const Label& getTargetNameLabel() const { return *targetNameLabel; }
    const Label& getTargetHealthLabel() const { return *targetHealthLabel; }
    GLuint getStaticBuffer() const { return staticBuffer; }
    GLuint getBarBuffer() const { return barBuffer; }
    GLuint getTargetBuffer() const { return targetBuffer; }

private:
    void rebuildBars();
    void rebuildTarget();
    void placeHealthLabel();
    void placeShieldLabel();
    void placeTargetLabels();
    AtlasSize atlasSize() const;
    int fontSize() const;

    std::vector<float> staticVertices;
    std::vector<float> barVertices;
    std::vector<float> targetVertices;
    GLuint staticArray = 0, staticBuffer = 0;
    GLuint barArray = 0, barBuffer = 0;
    GLuint targetArray = 0, targetBuffer = 0;
    std::shared_ptr<Font> font;
    std::shared_ptr<Shader> shader;
    std::shared_ptr<Texture> atlas;
    std::unique_ptr<Label> targetNameLabel, healthLabel, shieldLabel, targetHealthLabel;
    std::string targetName;
    int targetHealth = 0, targetMaximum = 0;
    float shownTargetFraction = -1;  // fill of the target quads; -1 before the first target
    int maximumHealth = 100, maximumShield = 100;
    // Start from a value never shown, so the constructor's first set builds the labels.
    int shownHealth = -1, shownShield = -1;
    float height, width;
};
