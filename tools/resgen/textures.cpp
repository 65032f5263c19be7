// Plain textures of the resource tree. Add an image: write a function that fills
// a resgen::Image and call writePng/writeJpeg from generateTextures.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <stb_perlin.h>

#include "tools/resgen/image.h"
#include "tools/resgen/registry.h"

namespace {

constexpr int kWallSize = 256;        // texels per side; tiles seamlessly
constexpr int kBrickWidth = 64;       // texels
constexpr int kBrickHeight = 32;      // texels
constexpr int kMortar = 3;            // texels of joint on the left and top of each brick
constexpr int kNoiseCells = 8;        // noise periods across the texture (stb wrap)

std::uint32_t hash(std::uint32_t a, std::uint32_t b) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

float unit(std::uint32_t h) { return static_cast<float>(h & 0xFFFFu) / 65535.0f; }

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Sandstone bricks in running bond with recessed grey mortar.
resgen::Image wall() {
    resgen::Image image(kWallSize, kWallSize, 3);
    for (int y = 0; y < kWallSize; ++y) {
        const int row = y / kBrickHeight;
        const int shift = (row % 2) * (kBrickWidth / 2);
        for (int x = 0; x < kWallSize; ++x) {
            const int bx = (x + shift) % kWallSize;
            const int column = bx / kBrickWidth;
            const int inX = bx % kBrickWidth;
            const int inY = y % kBrickHeight;
            const float u = static_cast<float>(x) / kWallSize * kNoiseCells;
            const float v = static_cast<float>(y) / kWallSize * kNoiseCells;
            const float grain = stb_perlin_noise3(u * 4, v * 4, 0.5f, kNoiseCells * 4, kNoiseCells * 4, 0);
            const float cloud = stb_perlin_noise3(u, v, 3.5f, kNoiseCells, kNoiseCells, 0);

            float r, g, b;
            if (inX < kMortar || inY < kMortar) {
                const float m = 0.42f + 0.05f * grain;
                r = g = b = m;
            } else {
                const std::uint32_t h = hash(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row));
                const float tone = 0.78f + 0.22f * unit(h);
                // Darker rim just inside the joint gives the brick some depth.
                const int edge = std::min({inX - kMortar, inY - kMortar, kBrickWidth - 1 - inX, kBrickHeight - 1 - inY});
                const float rim = edge < 2 ? 0.85f : 1.0f;
                const float shade = tone * rim * (1.0f + 0.10f * cloud + 0.06f * grain);
                r = 0.72f * shade;
                g = 0.60f * shade;
                b = 0.46f * shade;
            }
            std::uint8_t* p = image.at(x, y);
            p[0] = toByte(r);
            p[1] = toByte(g);
            p[2] = toByte(b);
        }
    }
    return image;
}

void generateTextures(const std::filesystem::path& root) {
    resgen::writeJpeg(root / "texture" / "wall.jpg", wall());
}

const resgen::Register registration("textures", &generateTextures);

}  // namespace
