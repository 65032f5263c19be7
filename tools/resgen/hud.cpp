// The head-up display atlas "HUD.png": crosshair, hit marker, bar frame, the two
// bar fills and the two icons, each drawn anti-aliased from signed distances and
// inside a transparent 1-pixel edge, so linear filtering never bleeds a neighbour in.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "tools/resgen/image.h"
#include "tools/resgen/registry.h"

namespace {

constexpr int kAtlasSize = 512;

// Regions as (x0, y0)-(x1, y1), exclusive ends, rows from the top.
struct Region {
    int x0, y0, x1, y1;
    float width() const { return static_cast<float>(x1 - x0); }
    float height() const { return static_cast<float>(y1 - y0); }
};
constexpr Region kCrosshair{0, 0, 58, 58};
constexpr Region kHitMarker{58, 0, 116, 58};
constexpr Region kBarFrame{0, 60, 512, 102};
constexpr Region kHealthFill{0, 104, 512, 142};
constexpr Region kShieldFill{0, 146, 512, 184};
constexpr Region kHealthIcon{0, 448, 64, 512};
constexpr Region kShieldIcon{64, 448, 128, 512};

struct Colour {
    float r, g, b, a;
};

constexpr Colour kOutline{0.04f, 0.04f, 0.05f, 0.85f};
constexpr Colour kWhite{0.97f, 0.97f, 0.95f, 1.0f};
constexpr Colour kHitRed{1.0f, 0.22f, 0.16f, 1.0f};
constexpr Colour kFrameDark{0.08f, 0.08f, 0.09f, 1.0f};
constexpr Colour kFrameSteel{0.72f, 0.74f, 0.78f, 1.0f};
constexpr float kOutlineWidth = 1.5f;  // pixels of dark rim around light shapes

// Coverage of a pixel by a shape at signed distance d (pixels, negative inside).
float coverage(float d) {
    return std::clamp(0.5f - d, 0.0f, 1.0f);
}

// Straight-alpha "over".
Colour over(Colour dst, Colour src, float amount) {
    const float a = src.a * amount;
    const float out = a + dst.a * (1 - a);
    if (out <= 0) return {0, 0, 0, 0};
    const auto mix = [&](float s, float d) { return (s * a + d * dst.a * (1 - a)) / out; };
    return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), out};
}

Colour lerp(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

float circle(float x, float y, float cx, float cy, float radius) {
    return std::hypot(x - cx, y - cy) - radius;
}

// Distance to the segment (ax, ay)-(bx, by) minus half its thickness.
float stroke(float x, float y, float ax, float ay, float bx, float by, float halfWidth) {
    const float dx = bx - ax, dy = by - ay;
    const float t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - ax - t * dx, y - ay - t * dy) - halfWidth;
}

// Rounded rectangle (x0, y0)-(x1, y1) with corner radius.
float roundedBox(float x, float y, float x0, float y0, float x1, float y1, float radius) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    const float qx = std::abs(x - cx) - ((x1 - x0) / 2 - radius);
    const float qy = std::abs(y - cy) - ((y1 - y0) / 2 - radius);
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

// Distance to the line through a and b, negative on the left of a->b (y down:
// clockwise polygons are negative inside).
float halfPlane(float x, float y, float ax, float ay, float bx, float by) {
    const float dx = bx - ax, dy = by - ay;
    return ((x - ax) * dy - (y - ay) * dx) / std::hypot(dx, dy);
}

// A light shape with a dark rim, drawn from its distance function.
Colour outlined(float d, Colour fill) {
    Colour c = over({0, 0, 0, 0}, kOutline, coverage(d - kOutlineWidth));
    return over(c, fill, coverage(d));
}

std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Paints a region pixel by pixel from local pixel centres, leaving its 1-pixel edge transparent.
void paint(resgen::Image& image, const Region& region, const std::function<Colour(float x, float y)>& shade) {
    for (int y = region.y0 + 1; y < region.y1 - 1; ++y) {
        for (int x = region.x0 + 1; x < region.x1 - 1; ++x) {
            const Colour c =
                shade(static_cast<float>(x - region.x0) + 0.5f, static_cast<float>(y - region.y0) + 0.5f);
            std::uint8_t* p = image.at(x, y);
            const bool clear = c.a <= 0.5f / 255.0f;
            p[0] = clear ? 0 : toByte(c.r);
            p[1] = clear ? 0 : toByte(c.g);
            p[2] = clear ? 0 : toByte(c.b);
            p[3] = clear ? 0 : toByte(c.a);
        }
    }
}

// Four arms with a gap and a dot in the middle.
Colour crosshair(float x, float y) {
    const float c = kCrosshair.width() / 2;
    constexpr float kGap = 7, kArm = 22, kHalfWidth = 1.6f, kDot = 2.2f;
    float d = circle(x, y, c, c, kDot);
    d = std::min(d, stroke(x, y, c - kArm, c, c - kGap, c, kHalfWidth));
    d = std::min(d, stroke(x, y, c + kGap, c, c + kArm, c, kHalfWidth));
    d = std::min(d, stroke(x, y, c, c - kArm, c, c - kGap, kHalfWidth));
    d = std::min(d, stroke(x, y, c, c + kGap, c, c + kArm, kHalfWidth));
    return outlined(d, kWhite);
}

// Four diagonal strokes around the crosshair's gap.
Colour hitMarker(float x, float y) {
    const float c = kHitMarker.width() / 2;
    constexpr float kInner = 8, kOuter = 22, kHalfWidth = 2.2f;
    float d = 1e9f;
    for (const float sx : {-1.0f, 1.0f})
        for (const float sy : {-1.0f, 1.0f})
            d = std::min(d, stroke(x, y, c + sx * kInner, c + sy * kInner, c + sx * kOuter, c + sy * kOuter,
                                   kHalfWidth));
    return outlined(d, kHitRed);
}

// A rounded steel rim with a dark border; transparent inside, where the fill shows.
Colour barFrame(float x, float y) {
    constexpr float kInset = 0.5f, kRadius = 7, kDarkWidth = 2, kRimWidth = 5;
    const float w = kBarFrame.width(), h = kBarFrame.height();
    const float outer = roundedBox(x, y, kInset, kInset, w - kInset, h - kInset, kRadius);
    const float steel = roundedBox(x, y, kInset + kDarkWidth, kInset + kDarkWidth, w - kInset - kDarkWidth,
                                   h - kInset - kDarkWidth, kRadius - kDarkWidth);
    const float inner = roundedBox(x, y, kInset + kRimWidth, kInset + kRimWidth, w - kInset - kRimWidth,
                                   h - kInset - kRimWidth, kRadius - kRimWidth + 1);
    // Steel lighter at the top, like a bevel.
    const Colour rim = lerp(kFrameSteel, {0.42f, 0.44f, 0.48f, 1}, y / h);
    Colour c = over({0, 0, 0, 0}, kFrameDark, coverage(std::max(outer, -inner + 1)));
    c = over(c, rim, coverage(std::max(steel, -inner)));
    return c;
}

// Opaque everywhere inside the edge: a vertical gradient with a glossy top band.
std::function<Colour(float, float)> barFill(Colour top, Colour bottom, float height) {
    return [=](float, float y) {
        const float t = y / height;
        Colour c = lerp(top, bottom, t);
        if (t < 0.35f) c = lerp(c, {1, 1, 1, 1}, 0.22f * (1 - t / 0.35f));
        return c;
    };
}

// A red heart with a dark rim and a highlight.
Colour healthIcon(float x, float y) {
    constexpr float kLobeRadius = 12.5f;
    float d = std::min(circle(x, y, 20.5f, 24, kLobeRadius), circle(x, y, 43.5f, 24, kLobeRadius));
    // Lower point: the triangle under the two lobes' outer tangents, clockwise.
    const float triangle =
        std::max({halfPlane(x, y, 9.0f, 28.5f, 55.0f, 28.5f), halfPlane(x, y, 55.0f, 28.5f, 32.0f, 55.0f),
                  halfPlane(x, y, 32.0f, 55.0f, 9.0f, 28.5f)});
    d = std::min(d, triangle);
    const Colour red =
        lerp({0.95f, 0.22f, 0.2f, 1}, {0.6f, 0.04f, 0.06f, 1}, std::clamp((y - 12) / 42, 0.0f, 1.0f));
    Colour c = outlined(d, red);
    return over(c, {1, 1, 1, 0.55f}, coverage(circle(x, y, 17, 19, 3.5f)) * coverage(d));
}

// A blue heater shield with a steel rim.
Colour shieldIcon(float x, float y) {
    constexpr float kTop = 8, kRim = 3;
    // Two large circles meeting in a point at the bottom, cut flat at the top.
    const auto shape = [&](float grow) {
        return std::max({circle(x, y, 68, 12, 56 + grow), circle(x, y, -4, 12, 56 + grow), kTop - grow - y});
    };
    const float d = shape(0);
    const Colour blue =
        lerp({0.35f, 0.65f, 1.0f, 1}, {0.06f, 0.22f, 0.58f, 1}, std::clamp((y - kTop) / 46, 0.0f, 1.0f));
    Colour c = outlined(d, lerp(kFrameSteel, {0.5f, 0.52f, 0.56f, 1}, y / 64));
    c = over(c, blue, coverage(shape(-kRim)));
    // A light stripe down the middle.
    c = over(c, {0.85f, 0.92f, 1.0f, 0.5f}, coverage(std::abs(x - 32) - 2.5f) * coverage(shape(-kRim - 3)));
    return c;
}

resgen::Image hudAtlas() {
    resgen::Image image(kAtlasSize, kAtlasSize, 4);  // zeroed: transparent
    paint(image, kCrosshair, crosshair);
    paint(image, kHitMarker, hitMarker);
    paint(image, kBarFrame, barFrame);
    paint(image, kHealthFill, barFill({1.0f, 0.42f, 0.36f, 1}, {0.72f, 0.1f, 0.1f, 1}, kHealthFill.height()));
    paint(image, kShieldFill,
          barFill({0.5f, 0.82f, 1.0f, 1}, {0.14f, 0.42f, 0.86f, 1}, kShieldFill.height()));
    paint(image, kHealthIcon, healthIcon);
    paint(image, kShieldIcon, shieldIcon);
    return image;
}

void generateHud(const std::filesystem::path& root) {
    resgen::writePng(root / "texture" / "HUD.png", hudAtlas());
}

const resgen::Register registration("hud", &generateHud);

}  // namespace
