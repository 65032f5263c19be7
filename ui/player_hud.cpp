/*
 * Builds and draws the player's overlay from one texture atlas: the hud_layout functions turn
 * screen size, font size and fill fractions into x, y, u, v triangle lists, and PlayerHud uploads
 * them into three vertex arrays. The static array (crosshair, hit marker, frames, icons) changes
 * only on resize; the bar array changes when shown health or shield changes; the target array
 * changes when the target's fill fraction changes. Setters skip repeated values, so calling them
 * every update costs no upload. Text comes from four labels placed from their measured widths.
 * Everything runs with the GL context current.
 */
#include "ui/player_hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "engine/font.h"
#include "engine/label.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "engine/texture_manager.h"

namespace {

constexpr std::size_t kTextBytes = 32;
// Each vertex is x, y, u, v, matching the single attribute set up in makeVertexArray.
constexpr int kFloatsPerVertex = 4;
constexpr GLsizei kStride = kFloatsPerVertex * sizeof(float);
constexpr GLsizei kQuadVertices = 6;
constexpr vec3 kLabelColour{1, 1, 1};

// Label baselines, pixels.
constexpr float kHealthLabelFromBottom = 52;
constexpr float kShieldLabelBelowFont = 7;  // below H - font size
constexpr float kTargetNameBelowFont = 10;
constexpr float kTargetHealthBelowFonts = 15;  // below 2 * font size
constexpr float kTargetBarAboveFonts = 8;      // top of the target bar above 2 * font size

// A texel column becomes a texture coordinate by dividing by the atlas width, e.g. x = 58 in a
// 512-wide atlas gives u of about 0.113.
float atlasU(int x, AtlasSize atlas) {
    return static_cast<float>(x) / static_cast<float>(atlas.width);
}
float atlasV(int y, AtlasSize atlas) {
    return static_cast<float>(y) / static_cast<float>(atlas.height);
}

// Reallocates the buffer's whole store to the vector's size on each call, then unbinds so later
// code does not write into this buffer by accident.
void upload(GLuint buffer, const std::vector<float>& vertices, GLenum usage) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The buffer must be bound before glVertexAttribPointer, because the vertex array records the
// buffer bound at that call for attribute 0. The store starts empty; upload fills it.
void makeVertexArray(GLuint& array, GLuint& buffer, GLenum usage) {
    glGenVertexArrays(1, &array);
    glGenBuffers(1, &buffer);
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 0, nullptr, usage);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, kFloatsPerVertex, GL_FLOAT, GL_FALSE, kStride, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Vertices, not floats: 24 floats make 6 vertices, one quad.
GLsizei vertexCount(const std::vector<float>& vertices) {
    return static_cast<GLsizei>(vertices.size() / kFloatsPerVertex);
}

}  // namespace

namespace hud_layout {

float fillFraction(int value, int maximum) {
    // A maximum of 0 or less gives an empty bar instead of a division by zero. Otherwise the ratio
    // is clamped, so 150 of 100 fills fully and -5 of 100 is empty.
    if (maximum <= 0) return 0;
    return std::clamp(static_cast<float>(value) / static_cast<float>(maximum), 0.0f, 1.0f);
}

void appendQuad(std::vector<float>& out, const HudRect& screen, const AtlasRegion& region, AtlasSize atlas) {
    const float x0 = screen.left, y0 = screen.top;
    const float x1 = screen.left + screen.width, y1 = screen.top + screen.height;
    const float u0 = atlasU(region.x0, atlas), v0 = atlasV(region.y0, atlas);
    const float u1 = atlasU(region.x1, atlas), v1 = atlasV(region.y1, atlas);
    out.insert(out.end(), {
                              x0, y0, u0, v0,  // top left
                              x1, y0, u1, v0,  // top right
                              x0, y1, u0, v1,  // bottom left
                              x1, y0, u1, v0,  // top right
                              x1, y1, u1, v1,  // bottom right
                              x0, y1, u0, v1,  // bottom left
                          });
}

void appendFill(std::vector<float>& out, const HudRect& frame, const AtlasRegion& fill, float r,
                AtlasSize atlas) {
    const HudRect screen{frame.left, frame.top, frame.width * r, frame.height};
    const int atlasWidth = static_cast<int>(static_cast<float>(hud_atlas::kFillWidth) * r);
    appendQuad(out, screen, {fill.x0, fill.y0, fill.x0 + atlasWidth, fill.y1}, atlas);
}

// Centred: a 1280 x 720 window gives left 611, top 331.
HudRect crosshairRect(float width, float height) {
    const float half = kCrosshairSize / 2;
    return {width / 2 - half, height / 2 - half, kCrosshairSize, kCrosshairSize};
}

// The bar sits a font size plus a fixed margin above the bottom: height 720 and font 24 give top
// 644.
HudRect healthBarRect(float height, int fontSize) {
    return {kBarX, height - kHealthRowFromBottom - static_cast<float>(fontSize), kHealthBarWidth, kBarHeight};
}

// Same rule with the smaller margin, so with height 720 and font 24 the shield bar's top is 678,
// below the health bar.
HudRect shieldBarRect(float height, int fontSize) {
    return {kBarX, height - kShieldRowFromBottom - static_cast<float>(fontSize), kShieldBarWidth, kBarHeight};
}

// Centred horizontally near the top: width 1280 and font 24 give left 489, top 40.
HudRect targetBarRect(float width, int fontSize) {
    return {width / 2 - kHealthBarWidth / 2, 2 * static_cast<float>(fontSize) - kTargetBarAboveFonts,
            kHealthBarWidth, kBarHeight};
}

std::vector<float> staticVertices(float width, float height, int fontSize, AtlasSize atlas) {
    const HudRect health = healthBarRect(height, fontSize);
    const HudRect shield = shieldBarRect(height, fontSize);
    std::vector<float> out;
    out.reserve(6 * kQuadVertices * kFloatsPerVertex);
    // The order here fixes the offsets draw uses: vertices 0 to 5 are the crosshair, 6 to 11 the
    // hit marker, and the rest from 12 on are drawn together.
    appendQuad(out, crosshairRect(width, height), hud_atlas::kCrosshair, atlas);
    appendQuad(out, crosshairRect(width, height), hud_atlas::kHitMarker, atlas);
    appendQuad(out, health, hud_atlas::kBarFrame, atlas);
    appendQuad(out, shield, hud_atlas::kBarFrame, atlas);
    appendQuad(out, {kIconX, health.top, kIconSize, kIconSize}, hud_atlas::kHealthIcon, atlas);
    appendQuad(out, {kIconX, shield.top, kIconSize, kIconSize}, hud_atlas::kShieldIcon, atlas);
    return out;
}

std::vector<float> barVertices(float height, int fontSize, float healthFraction, float shieldFraction,
                               AtlasSize atlas) {
    std::vector<float> out;
    out.reserve(2 * kQuadVertices * kFloatsPerVertex);
    appendFill(out, healthBarRect(height, fontSize), hud_atlas::kHealthFill, healthFraction, atlas);
    appendFill(out, shieldBarRect(height, fontSize), hud_atlas::kShieldFill, shieldFraction, atlas);
    return out;
}

std::vector<float> targetVertices(float width, int fontSize, float fraction, AtlasSize atlas) {
    const HudRect bar = targetBarRect(width, fontSize);
    std::vector<float> out;
    out.reserve(2 * kQuadVertices * kFloatsPerVertex);
    appendFill(out, bar, hud_atlas::kHealthFill, fraction, atlas);
    appendQuad(out, bar, hud_atlas::kBarFrame, atlas);
    return out;
}

// A field of three places, so 7 becomes "  7%" and 100 becomes "100%"; 32 bytes hold any int.
std::string formatPercent(int value) {
    char text[kTextBytes];
    std::snprintf(text, sizeof text, "%3d%%", value);
    return text;
}

std::string formatTargetHealth(int health, int maximum) {
    char text[kTextBytes];
    std::snprintf(text, sizeof text, "%3d / %3d", health, maximum);
    return text;
}

}  // namespace hud_layout

namespace {

// Checked in the member initialiser, so a null font throws before any label or GL object is
// created.
std::shared_ptr<Font> requireFont(std::shared_ptr<Font> font) {
    if (!font) throw std::invalid_argument("PlayerHud: no font for its labels (is \"Lato-24\" loaded?)");
    return font;
}

}  // namespace

// The labels and vertex arrays must exist before setHealth and setShield, which set text, place
// labels and upload bars. Because shownHealth starts at -1, setting the maximum always counts as a
// change. resize then builds the static quads; the target quads wait for the first setTarget.
PlayerHud::PlayerHud(std::shared_ptr<Font> font, float width, float height)
    : font(requireFont(std::move(font))),
      shader(ShaderManager::getShader("hud")),
      atlas(TextureManager::getTexture("HUD.png")),
      height(height),
      width(width) {
    const auto makeLabel = [this] {
        return std::make_unique<Label>("", this->font, 1.0f, 1.0f, 1.0f, kLabelColour);
    };
    targetNameLabel = makeLabel();
    healthLabel = makeLabel();
    shieldLabel = makeLabel();
    targetHealthLabel = makeLabel();
    makeVertexArray(staticArray, staticBuffer, GL_STATIC_DRAW);
    makeVertexArray(barArray, barBuffer, GL_DYNAMIC_DRAW);
    makeVertexArray(targetArray, targetBuffer, GL_DYNAMIC_DRAW);
    setHealth(maximumHealth);
    setShield(maximumShield);
    resize(width, height);
}

// Deletes the three arrays and buffers made in the constructor; GL ignores a zero name.
PlayerHud::~PlayerHud() {
    const GLuint arrays[] = {staticArray, barArray, targetArray};
    const GLuint buffers[] = {staticBuffer, barBuffer, targetBuffer};
    glDeleteVertexArrays(3, arrays);
    glDeleteBuffers(3, buffers);
}

AtlasSize PlayerHud::atlasSize() const {
    return {atlas->width, atlas->height};
}

int PlayerHud::fontSize() const {
    return font->getPixelSize();
}

// Centres the label over the health bar from its measured width, so it must run after each text
// change.
void PlayerHud::placeHealthLabel() {
    healthLabel->setPosition(
        hud_layout::kBarX + hud_layout::kHealthBarWidth / 2 - healthLabel->getWidth() / 2,
        height - kHealthLabelFromBottom);
}

// Centres over the shield bar; with height 720 and font 24 the baseline is at 703.
void PlayerHud::placeShieldLabel() {
    shieldLabel->setPosition(
        hud_layout::kBarX + hud_layout::kShieldBarWidth / 2 - shieldLabel->getWidth() / 2,
        height - static_cast<float>(fontSize()) + kShieldLabelBelowFont);
}

// With font 24 the name sits at 34 and the health text at 63, around the target bar that starts at
// 40.
void PlayerHud::placeTargetLabels() {
    const float fs = static_cast<float>(fontSize());
    targetNameLabel->setPosition(width / 2 - targetNameLabel->getWidth() / 2, fs + kTargetNameBelowFont);
    targetHealthLabel->setPosition(width / 2 - targetHealthLabel->getWidth() / 2,
                                   2 * fs + kTargetHealthBelowFonts);
}

void PlayerHud::setHealth(int value) {
    // Negative values and repeats return early, so no label or buffer work is done. A value above
    // the maximum still shows as text, e.g. "150%", while the fill stays full.
    if (value == shownHealth || value < 0) return;
    shownHealth = value;
    healthLabel->setText(hud_layout::formatPercent(value));
    placeHealthLabel();
    rebuildBars();
}

void PlayerHud::setShield(int value) {
    if (value == shownShield || value < 0) return;
    shownShield = value;
    shieldLabel->setText(hud_layout::formatPercent(value));
    placeShieldLabel();
    rebuildBars();
}

// Only changed text is set, but both labels are placed on every call and the target is marked
// visible again each time.
void PlayerHud::setTarget(const std::string& name, int health, int maximum) {
    if (name != targetName) {
        targetName = name;
        targetNameLabel->setText(name);
    }
    if (health != targetHealth || maximum != targetMaximum) {
        targetHealth = health;
        targetMaximum = maximum;
        targetHealthLabel->setText(hud_layout::formatTargetHealth(health, maximum));
    }
    // Lays out only the label whose text or place changed.
    placeTargetLabels();
    targetVisible = true;
    // Called every update: the quads change only with the fill.
    const float fraction = hud_layout::fillFraction(health, maximum);
    // The fraction is always in [0, 1], so the first call always differs from the initial -1 and
    // builds the quads.
    if (fraction != shownTargetFraction) {
        shownTargetFraction = fraction;
        rebuildTarget();
    }
}

void PlayerHud::rebuildTarget() {
    targetVertices = hud_layout::targetVertices(width, fontSize(), shownTargetFraction, atlasSize());
    upload(targetBuffer, targetVertices, GL_DYNAMIC_DRAW);
}

void PlayerHud::fadeHitFlash(double dt) {
    // Linear fade: from 1 with dt = 16 ms it drops to about 0.979, and it reaches 0 after 750 ms
    // and stays there.
    hitFlash = static_cast<float>(std::max(static_cast<double>(hitFlash) - dt / kHitFlashFadeMs, 0.0));
}

void PlayerHud::rebuildBars() {
    barVertices =
        hud_layout::barVertices(height, fontSize(), hud_layout::fillFraction(shownHealth, maximumHealth),
                                hud_layout::fillFraction(shownShield, maximumShield), atlasSize());
    upload(barBuffer, barVertices, GL_DYNAMIC_DRAW);
}

void PlayerHud::resize(float newWidth, float newHeight) {
    width = newWidth;
    height = newHeight;
    placeHealthLabel();
    placeShieldLabel();
    placeTargetLabels();
    staticVertices = hud_layout::staticVertices(width, height, fontSize(), atlasSize());
    upload(staticBuffer, staticVertices, GL_STATIC_DRAW);
    rebuildBars();
    // Skipped until a target has been set, since the target quads have no fill to show before
    // that.
    if (shownTargetFraction >= 0) rebuildTarget();
}

void PlayerHud::draw(const mat4& projection, float gamma) {
    shader->use();
    atlas->bind(GL_TEXTURE0);
    // Looked up once because it is set three times: opaque, hit flash, opaque again.
    const GLint visibility = shader->getUniformLocation("visibility");
    shader->setUniform(shader->getUniformLocation("Texture"), 0);
    shader->setUniform(shader->getUniformLocation("projection"), projection);
    shader->setUniform(visibility, 1.0f);
    // Set only when the shader declares the uniform; otherwise the location is -1 and the step is
    // skipped.
    if (GLint screenGamma = shader->getUniformLocation("screenGamma"); screenGamma != -1)
        shader->setUniform(screenGamma, gamma);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // Target and fills are drawn first so the frames and icons from the static array land on top.
    if (targetVisible) {
        glBindVertexArray(targetArray);
        glDrawArrays(GL_TRIANGLES, 0, vertexCount(targetVertices));
    }
    glBindVertexArray(barArray);
    glDrawArrays(GL_TRIANGLES, 0, vertexCount(barVertices));

    glBindVertexArray(staticArray);
    if (crosshairVisible) {
        glDrawArrays(GL_TRIANGLES, 0, kQuadVertices);
        if (targetVisible) {
            // Only the hit marker takes the flash as its opacity; resetting to 1 keeps the frames
            // and icons after it opaque.
            shader->setUniform(visibility, hitFlash);
            glDrawArrays(GL_TRIANGLES, kQuadVertices, kQuadVertices);
            shader->setUniform(visibility, 1.0f);
        }
    }
    // Frames and icons over the fills.
    glDrawArrays(GL_TRIANGLES, 2 * kQuadVertices, vertexCount(staticVertices) - 2 * kQuadVertices);
    glBindVertexArray(0);

    if (targetVisible) {
        targetNameLabel->draw(projection, gamma);
        targetHealthLabel->draw(projection, gamma);
    }
    healthLabel->draw(projection, gamma);
    shieldLabel->draw(projection, gamma);
}
