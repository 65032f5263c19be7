#include "ui/player_hud.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include <stb_image.h>

#include "engine/font_manager.h"
#include "engine/label.h"
#include "engine/shader_manager.h"
#include "engine/texture_manager.h"
#include "engine/window.h"
#include "tests/support/gl_context.h"

namespace {

constexpr AtlasSize kAtlas{512, 512};
constexpr int kFontSize = 24;

// One quad of a vertex list as its screen and atlas rectangles; checks that its six
// vertices are top-left, top-right, bottom-left, top-right, bottom-right, bottom-left.
struct Quad {
    float left, top, right, bottom;
    float u0, v0, u1, v1;
};

Quad quadAt(const std::vector<float>& vertices, int index) {
    const float* v = vertices.data() + index * 24;
    const Quad q{v[0], v[1], v[16], v[17], v[2], v[3], v[18], v[19]};
    const float expected[24] = {q.left,  q.top,    q.u0, q.v0, q.right, q.top,    q.u1, q.v0,
                                q.left,  q.bottom, q.u0, q.v1, q.right, q.top,    q.u1, q.v0,
                                q.right, q.bottom, q.u1, q.v1, q.left,  q.bottom, q.u0, q.v1};
    for (int i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(v[i], expected[i]) << "quad " << index << " float " << i;
    return q;
}

void expectQuad(const Quad& q, HudRect screen, AtlasRegion region) {
    EXPECT_FLOAT_EQ(q.left, screen.left);
    EXPECT_FLOAT_EQ(q.top, screen.top);
    EXPECT_FLOAT_EQ(q.right, screen.left + screen.width);
    EXPECT_FLOAT_EQ(q.bottom, screen.top + screen.height);
    EXPECT_FLOAT_EQ(q.u0, region.x0 / 512.0f);
    EXPECT_FLOAT_EQ(q.v0, region.y0 / 512.0f);
    EXPECT_FLOAT_EQ(q.u1, region.x1 / 512.0f);
    EXPECT_FLOAT_EQ(q.v1, region.y1 / 512.0f);
}

TEST(HudLayout, FillFractionIsClampedAndSafeForABadMaximum) {
    struct Case {
        int value, maximum;
        float r;
    };
    const Case cases[] = {{100, 100, 1}, {50, 100, 0.5f}, {5, 10, 0.5f}, {0, 100, 0}, {150, 100, 1},
                          {-5, 100, 0},  {5, 0, 0},       {0, 0, 0},     {5, -3, 0},  {1, 3, 1.0f / 3}};
    for (const Case& c : cases) {
        const float r = hud_layout::fillFraction(c.value, c.maximum);
        EXPECT_TRUE(std::isfinite(r));
        EXPECT_FLOAT_EQ(r, c.r) << c.value << " / " << c.maximum;
    }
}

TEST(HudLayout, StaticQuadsFor1280x720) {
    const std::vector<float> v = hud_layout::staticVertices(1280, 720, kFontSize, kAtlas);
    ASSERT_EQ(v.size(), 36u * 4);
    expectQuad(quadAt(v, 0), {611, 331, 58, 58}, hud_atlas::kCrosshair);
    expectQuad(quadAt(v, 1), {611, 331, 58, 58}, hud_atlas::kHitMarker);
    // Health row H - 76 to H - 44, shield row H - 42 to H - 10.
    expectQuad(quadAt(v, 2), {38, 644, 302, 32}, hud_atlas::kBarFrame);
    expectQuad(quadAt(v, 3), {38, 678, 140, 32}, hud_atlas::kBarFrame);
    expectQuad(quadAt(v, 4), {3, 644, 32, 32}, hud_atlas::kHealthIcon);
    expectQuad(quadAt(v, 5), {3, 678, 32, 32}, hud_atlas::kShieldIcon);
}

TEST(HudLayout, FillsCoverTheLeftFractionOnScreenAndInTheAtlas) {
    // Half health, full shield.
    std::vector<float> v = hud_layout::barVertices(720, kFontSize, 0.5f, 1.0f, kAtlas);
    ASSERT_EQ(v.size(), 12u * 4);
    expectQuad(quadAt(v, 0), {38, 644, 151, 32}, {0, 104, 256, 142});
    expectQuad(quadAt(v, 1), {38, 678, 140, 32}, hud_atlas::kShieldFill);

    // The atlas width is the integer part of 512 r: 168.96 gives 168.
    v = hud_layout::barVertices(720, kFontSize, 0.33f, 0.0f, kAtlas);
    expectQuad(quadAt(v, 0), {38, 644, 302 * 0.33f, 32}, {0, 104, 168, 142});
    expectQuad(quadAt(v, 1), {38, 678, 0, 32}, {0, 146, 0, 184});

    // A target at half health: fill from atlas x 0 to 256, 151 pixels, then the frame.
    v = hud_layout::targetVertices(1280, kFontSize, 0.5f, kAtlas);
    ASSERT_EQ(v.size(), 12u * 4);
    expectQuad(quadAt(v, 0), {489, 40, 151, 32}, {0, 104, 256, 142});
    expectQuad(quadAt(v, 1), {489, 40, 302, 32}, hud_atlas::kBarFrame);

    // Texture coordinates follow the atlas's actual size.
    v = hud_layout::barVertices(720, kFontSize, 1.0f, 1.0f, {1024, 256});
    const Quad q = quadAt(v, 0);
    EXPECT_FLOAT_EQ(q.u1, 0.5f);
    EXPECT_FLOAT_EQ(q.v0, 104 / 256.0f);
}

TEST(HudLayout, LabelTextsAreRightAlignedInThreeCharacters) {
    EXPECT_EQ(hud_layout::formatPercent(100), "100%");
    EXPECT_EQ(hud_layout::formatPercent(5), "  5%");
    EXPECT_EQ(hud_layout::formatPercent(0), "  0%");
    EXPECT_EQ(hud_layout::formatPercent(1234), "1234%");
    EXPECT_EQ(hud_layout::formatTargetHealth(5, 10), "  5 /  10");
    EXPECT_EQ(hud_layout::formatTargetHealth(120, 120), "120 / 120");
}

// The atlas as the build generates it; the regions are the display's own constants.
TEST(HudAtlas, RegionsAreOpaqueInsideAndEverythingElseIsTransparent) {
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load("../resources/texture/HUD.png", &width, &height, &channels, 4), stbi_image_free);
    ASSERT_TRUE(pixels) << stbi_failure_reason();
    ASSERT_EQ(width, 512);
    ASSERT_EQ(height, 512);
    EXPECT_EQ(channels, 4);
    const auto alpha = [&](int x, int y) { return pixels.get()[(y * width + x) * 4 + 3]; };

    const AtlasRegion regions[] = {hud_atlas::kCrosshair,  hud_atlas::kHitMarker,  hud_atlas::kBarFrame,
                                   hud_atlas::kHealthFill, hud_atlas::kShieldFill, hud_atlas::kHealthIcon,
                                   hud_atlas::kShieldIcon};
    const auto insideSomeRegion = [&](int x, int y) {
        for (const AtlasRegion& r : regions)
            if (x > r.x0 && x < r.x1 - 1 && y > r.y0 && y < r.y1 - 1) return true;
        return false;
    };
    int strayPixels = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!insideSomeRegion(x, y) && alpha(x, y) != 0) ++strayPixels;
    EXPECT_EQ(strayPixels, 0) << "pixels outside the regions or on their 1-pixel edges must be transparent";

    for (const AtlasRegion& r : regions) {
        bool opaque = false;
        for (int y = r.y0; y < r.y1 && !opaque; ++y)
            for (int x = r.x0; x < r.x1 && !opaque; ++x) opaque = alpha(x, y) == 255;
        EXPECT_TRUE(opaque) << "region at " << r.x0 << ", " << r.y0 << " has nothing solid";
    }
    // Fills are solid everywhere inside their edge, so any fraction shows.
    for (const AtlasRegion& r : {hud_atlas::kHealthFill, hud_atlas::kShieldFill})
        for (int y = r.y0 + 1; y < r.y1 - 1; ++y)
            for (int x = r.x0 + 1; x < r.x1 - 1; ++x) ASSERT_EQ(alpha(x, y), 255) << x << ", " << y;
    // The frame is open in the middle, where the fill shows through, and solid at its rim.
    EXPECT_EQ(alpha(256, 81), 0);
    EXPECT_EQ(alpha(256, 63), 255);
    EXPECT_EQ(alpha(2, 81), 255);
    // The crosshair has a solid centre, the hit marker a clear one.
    EXPECT_EQ(alpha(29, 29), 255);
    EXPECT_EQ(alpha(58 + 29, 29), 0);
}

class PlayerHudTest : public GlTest {
protected:
    static constexpr float kWidth = 1280, kHeight = 720;

    void SetUp() override {
        GlTest::SetUp();
        ShaderManager::setShaderRoot("../resources/shader/");
        TextureManager::setTextureRoot("../resources/texture/");
        FontManager::init("../resources/fonts/");
        font = FontManager::load("Lato-Regular", "Lato-24", kFontSize);
        FontManager::preloadGlyphs(kPreloadedCharacters);
    }

    void TearDown() override {
        hud.reset();
        font.reset();
        FontManager::shutdown();
        TextureManager::clear();
        ShaderManager::clear();
        GlTest::TearDown();
    }

    void make(float width = kWidth, float height = kHeight) {
        hud = std::make_unique<PlayerHud>(font, width, height);
    }

    static std::vector<float> bufferContents(GLuint buffer) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        GLint bytes = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
        std::vector<float> out(static_cast<std::size_t>(bytes) / sizeof(float));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, bytes, out.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return out;
    }

    std::shared_ptr<Font> font;
    std::unique_ptr<PlayerHud> hud;
};

TEST_F(PlayerHudTest, StartsWithBothLabelsAt100PercentAndFullBars) {
    make();
    EXPECT_EQ(hud->getShownHealth(), 100);
    EXPECT_EQ(hud->getShownShield(), 100);
    EXPECT_EQ(hud->getHealthLabel().getText(), "100%");
    EXPECT_EQ(hud->getShieldLabel().getText(), "100%");
    EXPECT_FALSE(hud->crosshairVisible);
    EXPECT_FALSE(hud->targetVisible);
    EXPECT_FLOAT_EQ(hud->hitFlash, 0);

    const Label& health = hud->getHealthLabel();
    EXPECT_GT(health.getWidth(), 0);
    EXPECT_FLOAT_EQ(health.getX(), 38 + 151 - health.getWidth() / 2);
    EXPECT_FLOAT_EQ(health.getY(), kHeight - 52);
    const Label& shield = hud->getShieldLabel();
    EXPECT_FLOAT_EQ(shield.getX(), 38 + 70 - shield.getWidth() / 2);
    EXPECT_FLOAT_EQ(shield.getY(), kHeight - kFontSize + 7);

    EXPECT_EQ(hud->getBarVertices(), hud_layout::barVertices(kHeight, kFontSize, 1, 1, kAtlas));
    EXPECT_EQ(hud->getStaticVertices(), hud_layout::staticVertices(kWidth, kHeight, kFontSize, kAtlas));
    // What the buffers hold is what the lists say.
    EXPECT_EQ(bufferContents(hud->getBarBuffer()), hud->getBarVertices());
    EXPECT_EQ(bufferContents(hud->getStaticBuffer()), hud->getStaticVertices());
}

TEST_F(PlayerHudTest, RefusesAMissingFont) {
    EXPECT_THROW(PlayerHud(nullptr, kWidth, kHeight), std::invalid_argument);
}

TEST_F(PlayerHudTest, HealthAndShieldSetters) {
    make();
    const std::vector<float> full = hud->getBarVertices();

    // The shown value and negative values change nothing.
    hud->setHealth(100);
    hud->setHealth(-1);
    hud->setShield(-20);
    EXPECT_EQ(hud->getShownHealth(), 100);
    EXPECT_EQ(hud->getShownShield(), 100);
    EXPECT_EQ(hud->getHealthLabel().getText(), "100%");
    EXPECT_EQ(hud->getBarVertices(), full);

    hud->setHealth(0);
    EXPECT_EQ(hud->getHealthLabel().getText(), "  0%");
    expectQuad(quadAt(hud->getBarVertices(), 0), {38, 644, 0, 32}, {0, 104, 0, 142});
    EXPECT_FLOAT_EQ(hud->getHealthLabel().getX(), 38 + 151 - hud->getHealthLabel().getWidth() / 2);

    hud->setShield(5);
    EXPECT_EQ(hud->getShieldLabel().getText(), "  5%");
    expectQuad(quadAt(hud->getBarVertices(), 1), {38, 678, 7, 32}, {0, 146, 25, 184});
    EXPECT_EQ(bufferContents(hud->getBarBuffer()), hud->getBarVertices());

    // Above the maximum the label shows the value, the fill stays inside its frame.
    hud->setHealth(150);
    EXPECT_EQ(hud->getHealthLabel().getText(), "150%");
    expectQuad(quadAt(hud->getBarVertices(), 0), {38, 644, 302, 32}, hud_atlas::kHealthFill);
}

TEST_F(PlayerHudTest, TargetBarAndLabels) {
    make();
    hud->setTarget("Chaser", 5, 10);
    EXPECT_TRUE(hud->targetVisible);
    EXPECT_EQ(hud->getTargetNameLabel().getText(), "Chaser");
    EXPECT_EQ(hud->getTargetHealthLabel().getText(), "  5 /  10");
    const Label& name = hud->getTargetNameLabel();
    EXPECT_FLOAT_EQ(name.getX(), 640 - name.getWidth() / 2);
    EXPECT_FLOAT_EQ(name.getY(), kFontSize + 10);
    const Label& health = hud->getTargetHealthLabel();
    EXPECT_FLOAT_EQ(health.getX(), 640 - health.getWidth() / 2);
    EXPECT_FLOAT_EQ(health.getY(), 2 * kFontSize + 15);
    expectQuad(quadAt(hud->getTargetVertices(), 0), {489, 40, 151, 32}, {0, 104, 256, 142});
    expectQuad(quadAt(hud->getTargetVertices(), 1), {489, 40, 302, 32}, hud_atlas::kBarFrame);
    EXPECT_EQ(bufferContents(hud->getTargetBuffer()), hud->getTargetVertices());

    // The player clears the flag when nothing is targeted; the next target shows it again.
    hud->targetVisible = false;
    hud->setTarget("Turret", 3, 0);  // a maximum of 0 gives an empty fill, not NaN
    EXPECT_TRUE(hud->targetVisible);
    EXPECT_EQ(hud->getTargetNameLabel().getText(), "Turret");
    EXPECT_EQ(hud->getTargetHealthLabel().getText(), "  3 /   0");
    expectQuad(quadAt(hud->getTargetVertices(), 0), {489, 40, 0, 32}, {0, 104, 0, 142});
    hud->setTarget("Turret", -4, 10);
    expectQuad(quadAt(hud->getTargetVertices(), 0), {489, 40, 0, 32}, {0, 104, 0, 142});
}

TEST_F(PlayerHudTest, HitFlashFadesOutIn750Ms) {
    make();
    hud->hitFlash = 1;
    hud->fadeHitFlash(375);
    EXPECT_NEAR(hud->hitFlash, 0.5f, 1e-6);
    hud->fadeHitFlash(300);
    EXPECT_NEAR(hud->hitFlash, 0.1f, 1e-6);
    hud->fadeHitFlash(300);
    EXPECT_EQ(hud->hitFlash, 0);
    hud->fadeHitFlash(16);
    EXPECT_EQ(hud->hitFlash, 0);
}

TEST_F(PlayerHudTest, ResizeRecentresAndKeepsTheBarsAtTheBottom) {
    make();
    hud->setTarget("Chaser", 10, 10);
    hud->resize(800, 600);
    const std::vector<float>& v = hud->getStaticVertices();
    expectQuad(quadAt(v, 0), {371, 271, 58, 58}, hud_atlas::kCrosshair);
    expectQuad(quadAt(v, 2), {38, 524, 302, 32}, hud_atlas::kBarFrame);
    expectQuad(quadAt(v, 5), {3, 558, 32, 32}, hud_atlas::kShieldIcon);
    expectQuad(quadAt(hud->getBarVertices(), 0), {38, 524, 302, 32}, hud_atlas::kHealthFill);
    EXPECT_EQ(bufferContents(hud->getStaticBuffer()), v);
    EXPECT_FLOAT_EQ(hud->getHealthLabel().getY(), 548);
    EXPECT_FLOAT_EQ(hud->getShieldLabel().getY(), 600 - kFontSize + 7);
    EXPECT_FLOAT_EQ(hud->getTargetNameLabel().getX(), 400 - hud->getTargetNameLabel().getWidth() / 2);
    EXPECT_FLOAT_EQ(hud->getTargetHealthLabel().getX(), 400 - hud->getTargetHealthLabel().getWidth() / 2);
    // The target bar follows on the next update.
    hud->setTarget("Chaser", 10, 10);
    expectQuad(quadAt(hud->getTargetVertices(), 1), {249, 40, 302, 32}, hud_atlas::kBarFrame);
}

// Draws into an offscreen framebuffer the size of the window and reads pixels back
// in window coordinates (y down).
class PlayerHudDrawTest : public PlayerHudTest {
protected:
    static constexpr int kW = 320, kH = 240;
    static constexpr std::uint8_t kGrey = 51;

    void SetUp() override {
        PlayerHudTest::SetUp();
        framebuffer = std::make_unique<testing_support::Framebuffer>(kW, kH);
        make(kW, kH);
    }
    void TearDown() override {
        framebuffer.reset();
        PlayerHudTest::TearDown();
    }

    void render() {
        glClearColor(0.2f, 0.2f, 0.2f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        hud->draw(Window::makeProjection(kW, kH), 1.0f);
    }
    std::array<std::uint8_t, 4> at(int x, int y) { return testing_support::readPixel(x, kH - 1 - y); }
    static bool isBackground(std::array<std::uint8_t, 4> p) {
        return p[0] == kGrey && p[1] == kGrey && p[2] == kGrey;
    }
    static bool isWhite(std::array<std::uint8_t, 4> p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
    static bool isRed(std::array<std::uint8_t, 4> p) {
        return p[0] > 90 && p[0] > 3 * p[1] && p[0] > 3 * p[2];
    }

    std::unique_ptr<testing_support::Framebuffer> framebuffer;
};

TEST_F(PlayerHudDrawTest, CrosshairAtTheCentreOnlyWhileShown) {
    const int cx = kW / 2, cy = kH / 2;
    render();
    EXPECT_TRUE(isBackground(at(cx, cy)));

    hud->crosshairVisible = true;
    render();
    EXPECT_TRUE(isWhite(at(cx, cy)));
    EXPECT_TRUE(isWhite(at(cx + 15, cy)));  // an arm
    EXPECT_TRUE(isBackground(at(cx + 40, cy)));
    EXPECT_TRUE(isBackground(at(cx + 15, cy + 15)));  // where the hit marker would be

    // After a resize the crosshair is at the middle of the new size.
    framebuffer.reset();  // unbinds: make the new one after
    framebuffer = std::make_unique<testing_support::Framebuffer>(kW / 2, kH / 2);
    hud->resize(kW / 2, kH / 2);
    glClear(GL_COLOR_BUFFER_BIT);
    hud->draw(Window::makeProjection(kW / 2, kH / 2), 1.0f);
    EXPECT_TRUE(isWhite(testing_support::readPixel(kW / 4, kH / 2 - 1 - kH / 4)));
}

TEST_F(PlayerHudDrawTest, HitMarkerNeedsATargetAndFadesWithTheFlash) {
    const int x = kW / 2 + 15, y = kH / 2 + 15;
    hud->crosshairVisible = true;
    hud->hitFlash = 1;
    render();
    EXPECT_TRUE(isBackground(at(x, y))) << "no hit marker without a target";

    hud->setTarget("Chaser", 10, 10);
    render();
    const auto full = at(x, y);
    EXPECT_TRUE(isRed(full));

    hud->hitFlash = 0.5f;
    render();
    const auto half = at(x, y);
    EXPECT_LT(half[0], full[0]);
    EXPECT_GT(half[0], kGrey);

    hud->hitFlash = 0;
    render();
    EXPECT_TRUE(isBackground(at(x, y)));

    // Crosshair hidden: neither crosshair nor hit marker.
    hud->hitFlash = 1;
    hud->crosshairVisible = false;
    render();
    EXPECT_TRUE(isBackground(at(x, y)));
    EXPECT_TRUE(isBackground(at(kW / 2, kH / 2)));
}

TEST_F(PlayerHudDrawTest, BarsAndTargetBarShowTheirFill) {
    // Inside the health row (H - 76 to H - 44) and the target bar (40 to 72), away from the labels.
    const int healthX = 60, healthY = kH - 60, targetX = kW / 2 - 120, targetY = 56;
    render();
    EXPECT_TRUE(isRed(at(healthX, healthY)));
    EXPECT_TRUE(isBackground(at(targetX, targetY)));

    hud->setHealth(0);
    hud->setTarget("Chaser", 10, 10);
    render();
    EXPECT_TRUE(isBackground(at(healthX, healthY)));
    EXPECT_TRUE(isRed(at(targetX, targetY)));

    hud->targetVisible = false;
    render();
    EXPECT_TRUE(isBackground(at(targetX, targetY)));
}

// What the player sees for health and shield at the edges of their range, read back from
// the screen: the fill's width along a row below the labels, and each label's white glyph
// pixels against a label of the expected text drawn alone where the display centres it.
class PlayerHudScreenTest : public PlayerHudDrawTest {
protected:
    // Pixels of the fill colour (red for health, blue for shield) in a row of the bar.
    int fillPixels(int y, bool health) {
        int n = 0;
        for (int x = 38; x < 38 + 302; ++x) {
            const auto p = at(x, y);
            n += health ? p[0] > p[2] + 60 : p[2] > p[0] + 60;
        }
        return n;
    }
    // The white pixels of a box: where the glyphs of a label are.
    std::vector<bool> whiteMask(int x0, int y0, int x1, int y1) {
        std::vector<bool> mask;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) mask.push_back(isWhite(at(x, y)));
        return mask;
    }
    // The label the display should show, centred on centreX with its baseline at y; the
    // screen's glyph pixels in its box must match those of the label drawn alone.
    void expectText(const std::string& text, float centreX, float baseline, const std::string& what) {
        render();  // the reference of an earlier call was drawn over it
        const std::vector<bool> shown = whiteMaskAround(text, centreX, baseline, true);
        const std::vector<bool> expected = whiteMaskAround(text, centreX, baseline, false);
        int differ = 0, inked = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            differ += shown[i] != expected[i];
            inked += expected[i];
        }
        EXPECT_GT(inked, 20) << what;
        EXPECT_LE(differ, inked / 10) << what << ": the screen does not read \"" << text << '"';
    }
    std::vector<bool> whiteMaskAround(const std::string& text, float centreX, float baseline, bool fromHud) {
        Label reference(text, font, 0, baseline, 1, {1, 1, 1});
        const float left = centreX - reference.getWidth() / 2;
        reference.setPosition(left, baseline);
        if (!fromHud) {
            glClearColor(0.2f, 0.2f, 0.2f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            reference.draw(Window::makeProjection(kW, kH), 1.0f);
        }
        const int x0 = static_cast<int>(left) - 4, x1 = static_cast<int>(left + reference.getWidth()) + 4;
        // From the digits' top to the baseline: the bars' light rims lie outside it.
        const int y0 = static_cast<int>(baseline) - 18, y1 = static_cast<int>(baseline) + 1;
        return whiteMask(std::max(x0, 0), std::max(y0, 0), std::min(x1, kW), std::min(y1, kH));
    }
};

TEST_F(PlayerHudScreenTest, HealthAndShieldBarsAndTextsAtTheEdgesOfTheirRange) {
    struct Row {
        int value;
        const char* text;     // what the label must read afterwards
        int minFill, maxFill;  // fill pixels in a row of the bar (302 or 140 wide, rims included)
    };
    // Below 0 changes nothing; above the maximum the text tells, the fill stays in its frame.
    const Row health[] = {{100, "100%", 270, 302}, {50, " 50%", 135, 151}, {0, "  0%", 0, 0},
                          {-20, "  0%", 0, 0},     {150, "150%", 270, 302}};
    const Row shield[] = {{100, "100%", 124, 140}, {50, " 50%", 60, 70}, {0, "  0%", 0, 0},
                          {-20, "  0%", 0, 0},     {150, "150%", 124, 140}};
    const auto check = [&](const auto& rows, const char* bar, void (PlayerHud::*set)(int), int fillRow, bool red,
                           int textX, int textY) {
        for (const Row& row : rows) {
            (hud.get()->*set)(row.value);
            render();
            const std::string what = bar + (" " + std::to_string(row.value));
            const int fill = fillPixels(fillRow, red);
            EXPECT_GE(fill, row.minFill) << what;
            EXPECT_LE(fill, row.maxFill) << what;
            expectText(row.text, textX, textY, what);
        }
    };
    check(health, "health", &PlayerHud::setHealth, kH - 49, true, 38 + 151, kH - 52);
    check(shield, "shield", &PlayerHud::setShield, kH - 15, false, 38 + 70, kH - kFontSize + 7);
}

TEST_F(PlayerHudScreenTest, TargetBarShowsTheNameAndHealthOverMaximum) {
    hud->setTarget("Chaser", 5, 10);
    render();
    expectText("Chaser", kW / 2.0f, kFontSize + 10, "target name");
    expectText("  5 /  10", kW / 2.0f, 2 * kFontSize + 15, "target health");
}

}  // namespace
