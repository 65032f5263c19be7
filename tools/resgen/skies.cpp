// The level skies: three cube maps (day, dusk, night) of six faces each, written as
// skybox/<sky>_<Face>.png. Every texel is shaded from its 3D direction, so the faces
// meet without seams.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include <stb_perlin.h>

#include "tools/resgen/image.h"
#include "tools/resgen/registry.h"

namespace {

// Each face is a square of 256 texels, so one sky is six 256 by 256 RGB images; faceDirection maps
// the texel centres of a face into (-1, 1).
constexpr int kFaceSize = 256;       // texels per side
// Direction components lie in [-1, 1], so after scaling by 70 the star grid spans 140 cells per
// axis; a larger value packs more candidate stars into the same sky.
constexpr float kStarCells = 70.0f;  // star grid cells per unit of direction
constexpr float kPi = 3.14159265f;

// Linear RGB with no clamping; sums that pass 1, such as sky plus glow, are only clipped by toByte
// when written.
struct Colour {
    float r = 0, g = 0, b = 0;
};

Colour operator+(Colour a, Colour b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
Colour operator*(Colour a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}
// t = 0 gives a and t = 1 gives b; t is not clamped, and every caller passes a value already in
// [0, 1].
Colour mix(Colour a, Colour b, float t) {
    return a * (1 - t) + b * t;
}

struct Dir {
    float x, y, z;
};

float dot(Dir a, Dir b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The vector is never zero here: face directions have a component of ±1, and star points sit at
// least 0.2 away from each integer on every axis.
Dir normalised(Dir d) {
    const float l = std::sqrt(dot(d, d));
    return {d.x / l, d.y / l, d.z / l};
}

// Azimuth turns in the x-z plane from +X toward +Z, and elevation lifts toward +Y; the result
// already has unit length. Example (-60, 52): cos 52° ≈ 0.616, giving about (0.308, 0.788,
// -0.533).
Dir fromAngles(float azimuthDegrees, float elevationDegrees) {
    const float az = azimuthDegrees * kPi / 180, el = elevationDegrees * kPi / 180;
    return {std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)};
}

// x is mapped to [0, 1] between the two edges, clamped, then eased with 3t² - 2t³; smoothstep(0,
// 0.25, 0.125) gives t = 0.5 and returns 0.5.
float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// generateSkies fills this with positional braced lists, so reordering or inserting fields
// silently shifts every value that follows.
struct Sky {
    std::string name;
    Colour zenith, horizon, ground;
    Dir body;          // sun or moon
    float bodyRadius;  // radians
    Colour bodyColour;
    Colour glow;        // halo around the body, added
    float glowFalloff;  // per radian
    Colour cloudLit, cloudShade;
    float cloudCover;  // 0 clear .. 1 overcast
    float stars;       // brightness of the star field, 0 for none
    float seed;        // noise z offset
};

// Unsigned multiplication wraps, so negative cell coordinates hash without trouble, and the same
// cell always gives the same value on every face.
std::uint32_t hash(std::int32_t x, std::int32_t y, std::int32_t z) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 0x8DA6B343u ^
                      static_cast<std::uint32_t>(y) * 0xD8163841u ^
                      static_cast<std::uint32_t>(z) * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return h;
}

// Takes the 8 bits starting at shift and maps them to 0..1 in 256 steps, giving starLight several
// values from one hash.
float unit(std::uint32_t h, int shift) {
    return static_cast<float>((h >> shift) & 0xFFu) / 255.0f;
}

// Stars are points jittered inside the cells of a 3D grid, so every direction
// finds the same stars whichever face it falls on.
float starLight(Dir d) {
    // Flooring the scaled direction finds the cell that holds d; the 3x3x3 loop also checks the
    // neighbours because a star near a shared border can still fall within its radius of d.
    const float px = d.x * kStarCells, py = d.y * kStarCells, pz = d.z * kStarCells;
    const auto cx = static_cast<std::int32_t>(std::floor(px));
    const auto cy = static_cast<std::int32_t>(std::floor(py));
    const auto cz = static_cast<std::int32_t>(std::floor(pz));
    float light = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const std::uint32_t h = hash(cx + dx, cy + dy, cz + dz);
                if ((h & 0xFFu) > 10) continue;  // about one cell in 25 holds a star
                // Each star sits 0.2 to 0.8 of the way into its cell and is projected onto the
                // unit sphere, so it can be compared with d by angle.
                const Dir star =
                    normalised({cx + dx + 0.2f + 0.6f * unit(h, 8), cy + dy + 0.2f + 0.6f * unit(h, 16),
                                cz + dz + 0.2f + 0.6f * unit(h, 24)});
                const float angle = std::acos(std::clamp(dot(d, star), -1.0f, 1.0f));
                const float radius = 0.0025f + 0.0035f * unit(h, 4);  // radians
                // A star gives full brightness at its centre and none at its radius, scaled by
                // 0.35 to 1; taking the maximum keeps two overlapping stars from adding up.
                light = std::max(light, (1 - smoothstep(0, radius, angle)) * (0.35f + 0.65f * unit(h, 12)));
            }
    return light;
}

float clouds(const Sky& sky, Dir d) {
    if (d.y <= 0) return 0;
    // A flat layer overhead, seen in perspective; thinned toward the horizon.
    const float u = d.x / (d.y + 0.12f) * 1.6f, v = d.z / (d.y + 0.12f) * 1.6f;
    // Five octaves, with the amplitude halving and the frequency rising by 2.1; each octave reads
    // a different z slice offset from the seed, and the zero wrap arguments mean no tiling.
    float sum = 0, amplitude = 0.5f, frequency = 1;
    for (int octave = 0; octave < 5; ++octave) {
        sum += amplitude * stb_perlin_noise3(u * frequency, v * frequency, sky.seed + octave * 7.3f, 0, 0, 0);
        amplitude *= 0.5f;
        frequency *= 2.1f;
    }
    // Adding 0.5 moves the noise sum near [0, 1], and more cover lowers both edges. At cover 0.45
    // the edges are 0.325 and 0.67; at cover 1 they are 0.05 and 0.45.
    const float density =
        smoothstep(0.55f - 0.5f * sky.cloudCover, 0.85f - 0.4f * sky.cloudCover, sum + 0.5f);
    return density * smoothstep(0.0f, 0.25f, d.y);
}

// Layers are applied in order: gradient, stars, glow, body disc, clouds. Clouds come last so they
// can cover the body and the stars.
Colour shade(const Sky& sky, Dir d) {
    const float elevation = d.y;
    // Above the horizon the 0.55 power moves quickly toward the zenith, for example elevation 0.25
    // gives about 0.47. Below it, the ground colour is fully reached 0.25 down.
    Colour colour = elevation >= 0 ? mix(sky.horizon, sky.zenith, std::pow(elevation, 0.55f))
                                   : mix(sky.horizon, sky.ground, smoothstep(0.0f, 0.25f, -elevation));
    // Stars fade in over the first 0.15 of elevation, so none appear right at the horizon.
    if (sky.stars > 0 && elevation > 0)
        colour = colour +
                 Colour{0.9f, 0.92f, 1.0f} * (sky.stars * starLight(d) * smoothstep(0.0f, 0.15f, elevation));

    const float angle = std::acos(std::clamp(dot(d, sky.body), -1.0f, 1.0f));
    // The glow decays exponentially with angle; with the day falloff of 6, at 0.5 rad it keeps e⁻³
    // ≈ 5% of its colour.
    colour = colour + sky.glow * std::exp(-angle * sky.glowFalloff);
    // The disc is solid out to 85% of the radius and then softens to nothing at the radius; for
    // the day sun that is 0.0298 to 0.035 rad.
    const float disc = 1 - smoothstep(sky.bodyRadius * 0.85f, sky.bodyRadius, angle);
    colour = mix(colour, sky.bodyColour, disc);

    const float cloud = clouds(sky, d);
    if (cloud > 0) {
        // Clouds toward the sun or moon catch its light.
        const float lit = 0.5f + 0.5f * dot(d, sky.body);
        // Even full cloud keeps 10% of the sky colour beneath it.
        colour = mix(colour, mix(sky.cloudShade, sky.cloudLit, lit), cloud * 0.9f);
    }
    return colour;
}

// Direction of the texel centre (x, y) of face i (+X, -X, +Y, -Y, +Z, -Z), image row 0
// at the top, in the standard cube-map orientation.
Dir faceDirection(int face, int x, int y) {
    // These are texel centres; x = 0 gives 2·0.5/256 - 1 ≈ -0.996.
    const float s = 2 * (x + 0.5f) / kFaceSize - 1;
    const float t = 2 * (y + 0.5f) / kFaceSize - 1;
    // The case numbers must stay in step with the names in writeSky, for example 0 is Right and
    // +X.
    switch (face) {
        case 0:
            return normalised({1, -t, -s});
        case 1:
            return normalised({-1, -t, s});
        case 2:
            return normalised({s, 1, t});
        case 3:
            return normalised({s, -1, -t});
        case 4:
            return normalised({s, -t, 1});
        default:
            return normalised({-s, -t, -1});
    }
}

// Adding 0.5 before truncation rounds to the nearest byte, so 0.5 becomes 128.
std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

void writeSky(const std::filesystem::path& root, const Sky& sky) {
    // Indexed by the same 0 to 5 that faceDirection switches on.
    static const std::array<const char*, 6> faces = {"Right", "Left", "Top", "Bottom", "Back", "Front"};
    for (int face = 0; face < 6; ++face) {
        resgen::Image image(kFaceSize, kFaceSize, 3);
        for (int y = 0; y < kFaceSize; ++y)
            for (int x = 0; x < kFaceSize; ++x) {
                const Colour c = shade(sky, faceDirection(face, x, y));
                std::uint8_t* p = image.at(x, y);
                p[0] = toByte(c.r);
                p[1] = toByte(c.g);
                p[2] = toByte(c.b);
            }
        // Writes, for example, skybox/day_Right.png.
        resgen::writePng(root / "skybox" / (sky.name + "_" + faces[face] + ".png"), image);
    }
}

// Fields follow Sky's order: name, zenith, horizon, ground, body, radius, body colour, glow,
// falloff, cloud lit and shade, cover, stars, seed. Day therefore has stars 0 and seed 1.5.
void generateSkies(const std::filesystem::path& root) {
    writeSky(root, {"day",
                    {0.16f, 0.36f, 0.78f},
                    {0.72f, 0.84f, 0.96f},
                    {0.36f, 0.40f, 0.42f},
                    normalised(fromAngles(-60, 52)),
                    0.035f,
                    {1.0f, 0.98f, 0.90f},
                    {0.45f, 0.42f, 0.30f},
                    6.0f,
                    {1.0f, 1.0f, 1.0f},
                    {0.72f, 0.76f, 0.84f},
                    0.45f,
                    0.0f,
                    1.5f});
    // The sun sits 3° above the horizon, and the star field is set to 0.25 brightness.
    writeSky(root, {"dusk",
                    {0.13f, 0.13f, 0.34f},
                    {0.98f, 0.52f, 0.24f},
                    {0.20f, 0.12f, 0.14f},
                    normalised(fromAngles(20, 3)),
                    0.05f,
                    {1.0f, 0.80f, 0.45f},
                    {0.60f, 0.30f, 0.08f},
                    3.0f,
                    {1.0f, 0.62f, 0.42f},
                    {0.36f, 0.22f, 0.36f},
                    0.35f,
                    0.25f,
                    11.5f});
    // Stars are at full brightness 1.0, and the moon sits at 38° elevation.
    writeSky(root, {"night",
                    {0.008f, 0.012f, 0.045f},
                    {0.05f, 0.07f, 0.14f},
                    {0.02f, 0.02f, 0.03f},
                    normalised(fromAngles(130, 38)),
                    0.03f,
                    {0.92f, 0.93f, 0.86f},
                    {0.10f, 0.12f, 0.16f},
                    8.0f,
                    {0.30f, 0.32f, 0.38f},
                    {0.05f, 0.06f, 0.09f},
                    0.25f,
                    1.0f,
                    23.5f});
}

// Adds "skies" to the registry during static initialisation; C++ leaves that order unspecified
// across translation units.
const resgen::Register registration("skies", &generateSkies);

}  // namespace
