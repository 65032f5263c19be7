// Soft round particle sprites: texture/particle.png (white) and texture/spark.png
// (orange core, for fire and projectile trails). The alpha shapes the particle.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/resgen/image.h"
#include "tools/resgen/registry.h"

namespace {

constexpr int kSpriteSize = 64;  // texels per side

std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// inner: RGB at the centre; outer: RGB at the rim.
resgen::Image sprite(const float inner[3], const float outer[3]) {
    resgen::Image image(kSpriteSize, kSpriteSize, 4);
    for (int y = 0; y < kSpriteSize; ++y)
        for (int x = 0; x < kSpriteSize; ++x) {
            const float dx = (x + 0.5f) / kSpriteSize * 2 - 1, dy = (y + 0.5f) / kSpriteSize * 2 - 1;
            const float r = std::min(std::sqrt(dx * dx + dy * dy), 1.0f);
            const float falloff = (1 - r * r) * (1 - r * r);  // 0 at the rim, so no edge shows
            std::uint8_t* p = image.at(x, y);
            for (int c = 0; c < 3; ++c) p[c] = toByte(inner[c] + (outer[c] - inner[c]) * r);
            p[3] = toByte(falloff);
        }
    return image;
}

void generateSprites(const std::filesystem::path& root) {
    const float white[3] = {1, 1, 1}, paleBlue[3] = {0.85f, 0.9f, 1.0f};
    const float yellow[3] = {1.0f, 0.95f, 0.6f}, orange[3] = {1.0f, 0.45f, 0.1f};
    resgen::writePng(root / "texture" / "particle.png", sprite(white, paleBlue));
    resgen::writePng(root / "texture" / "spark.png", sprite(yellow, orange));
}

const resgen::Register registration("particle sprites", &generateSprites);

}  // namespace
