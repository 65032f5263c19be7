/*
 * Builds the launch screen's marble texture byte by byte: each texel sums five ridged-noise
 * layers, bends the sum through a contrast curve and subtracts the tinted result from white.
 * marbleByte turns every channel value into a byte by wrapping rather than clamping, and
 * marbleTextureTask fixes size and colour for start-up.
 */
#include "engine/marble.h"

#include <cmath>
#include <limits>

#include "engine/noise.h"

namespace {

// Every texel samples this one z, so the texture is a flat cut through the 3D noise.
constexpr float kNoiseZ = 15.296f;
constexpr float kLacunarity = 2.0f;
constexpr float kGain = 0.5f;
constexpr int kOctaves = 24;
constexpr double kContrast = 3.23463;
// The single-precision 1.9, widened: the tone curve was tuned with it.
constexpr double kStretch = static_cast<double>(1.9f);

float ridge(float a, float b, float offset, int xWrap, int yWrap, int zWrap) {
    return ridgeNoise3(a, b, kNoiseZ, kLacunarity, kGain, offset, kOctaves, xWrap, yWrap, zWrap);
}

}  // namespace

std::uint8_t marbleByte(double value) {
    if (std::isnan(value)) return 0;
    // Clamping first keeps the cast to int32 defined; NaN fails every comparison, hence the
    // earlier test. 300.7 truncates to 300 and keeps 44.
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    auto whole = static_cast<std::int32_t>(value < lo ? lo : value > hi ? hi : value);
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(whole) & 0xFFu);
}

std::vector<std::uint8_t> generateMarbleTexture(unsigned width, unsigned height, vec4 colour, bool alpha) {
    const std::size_t channels = alpha ? 4 : 3;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(width) * height * channels);
    // Computed once: a w of 1 gives 255.
    const std::uint8_t alphaByte = marbleByte(colour.w * 255.0f);

    for (unsigned i = 0; i < width; ++i) {
        for (unsigned j = 0; j < height; ++j) {
            // Coordinates run from -0.5 to just under 0.5: with 256 texels, from -0.5 to
            // 0.49609375.
            const float x = static_cast<float>(i) / static_cast<float>(width) - 0.5f;
            const float y = static_cast<float>(j) / static_cast<float>(height) - 0.5f;
            // In each layer the x and y wrap arguments equal its coordinate multipliers.
            const float r1 = ridge(4 * x, 4 * y, 1.0f, 4, 4, 64);
            const float r2 = ridge(2 * x, 2 * y, 1.0f, 2, 2, 64);
            const float r3 = ridge(6 * x, 6 * y, 1.0f, 6, 6, 64);
            const float r4 = ridge(16 * x, 8 * y, 1.0f, 16, 8, 32);
            const float r5 = ridge(4 * x, 8 * y, 0.9f, 4, 8, 64);
            // The weights sum to 2.25.
            const double s = r1 * 0.5 + r2 + r3 * 0.5 + r4 * 0.125 + r5 * 0.125;

            // At s = 0: (0 + 0.5) * 1.9 - 0.5 = 0.45, squared 0.2025, so grey 180/255 gives 255 -
            // 180 * 0.2025 = 218.55, byte 218. A negative s makes pow return NaN, which marbleByte
            // maps to 0.
            double v = (std::pow(s / 2.5, kContrast) + 0.5) * kStretch - 0.5;
            v = std::pow(v, 2);

            // Bright where v is small; a channel below 0 wraps round instead of stopping at black.
            for (int c = 0; c < 3; ++c) bytes.push_back(marbleByte(255.0 - static_cast<double>(colour[c]) * v * 255.0));
            if (alpha) bytes.push_back(alphaByte);
        }
    }
    return bytes;
}

std::vector<std::uint8_t> marbleTextureTask() {
    constexpr float grey = 180.0f / 255.0f;
    return generateMarbleTexture(kMarbleSize, kMarbleSize, {grey, grey, grey, 1.0f}, false);
}
