// The glTF models of the resource tree: the player's weapons in weapon space
// (origin at the eye, +X forward, +Y up, +Z right) and the level models, centred
// on their origin so that a collision shape at the object's position fits them.
// Sizes in world units:
//   ground     box 20 x 1 x 20 (half extents 10, 0.5, 10), 2-unit tiles
//   wall       box 10 x 4 x 1 (half extents 5, 2, 0.5)
//   platform   box 4 x 0.5 x 4 (half extents 2, 0.25, 2), hazard-striped rim
//   turret     spiky red ball on a grey foot, barrel toward +X; fits a sphere of radius 0.8
//   chaser     round green ball with eyes toward +X; sphere of radius 0.7
//   projectile glowing orange ball; sphere of radius 0.15
// Every image name is unique and unlike any texture file name (the texture cache
// keys glTF images by name).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "tools/resgen/gltf_writer.h"
#include "tools/resgen/registry.h"

namespace {

using resgen::Image;
using resgen::MaterialDesc;
using resgen::MeshBuilder;
using resgen::Paint;

constexpr int kTextureSize = 64;  // texels per side of every model texture
constexpr int kBands = 4;         // colour bands of a palette texture, top to bottom
constexpr int kSphereRings = 16;
constexpr int kSphereSegments = 24;
constexpr int kRoundSegments = 24;

struct Colour {
    float r, g, b;
};

std::uint8_t toByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

float grain(int x, int y, std::uint32_t seed) {
    std::uint32_t h =
        static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ seed;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f - 0.5f;  // -0.5 .. 0.5
}

Image paintImage(const std::function<Colour(int x, int y)>& colourAt) {
    Image image(kTextureSize, kTextureSize, 3);
    for (int y = 0; y < kTextureSize; ++y)
        for (int x = 0; x < kTextureSize; ++x) {
            const Colour c = colourAt(x, y);
            std::uint8_t* p = image.at(x, y);
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
        }
    return image;
}

Colour scaled(Colour c, float s) {
    return {c.r * s, c.g * s, c.b * s};
}

// Texture of horizontal colour bands; band(k, x, yInBand) gives band k's colour.
Image bands(const std::function<Colour(int band, int x, int y)>& band) {
    constexpr int rows = kTextureSize / kBands;
    return paintImage([&](int x, int y) { return band(y / rows, x, y % rows); });
}

// The middle of band k, away from its neighbours under linear filtering.
Paint bandPaint(int k) {
    const float inset = 3.0f / kTextureSize;
    return {0.1f, static_cast<float>(k) / kBands + inset, 0.9f, static_cast<float>(k + 1) / kBands - inset};
}

void writeModel(const std::filesystem::path& root, const std::string& name, const MeshBuilder& mesh,
                const MaterialDesc& material, const Image& texture, const std::string& imageName) {
    resgen::writeIfChanged(root / (name + ".gltf"), resgen::gltfBytes(mesh, material, texture, imageName));
}

// The player poses the weapons about the eye, not about their own centre: both are
// lowered by a further 0.13; the sword at rest is tilted up 25 degrees and turned 18
// inward, the shield turned 0 degrees right before its first raise, 18 after one and
// 45 raised. Placed well out from the eye, they stay small in the lower corners and
// leave the middle of a 16:9 view with a 60 degree field of view clear.
constexpr float kWeaponDrop = 0.13f;
constexpr float kSwordRestTiltDeg = 25.0f;
constexpr float kSwordInwardDeg = 18.0f;
constexpr float kDegToRad = 3.14159265f / 180.0f;

// Weapon-space point that the sword's rest pose carries to `view` (forward, up, right).
vec3 swordModelPoint(vec3 view) {
    const float y = kSwordInwardDeg * kDegToRad, t = -kSwordRestTiltDeg * kDegToRad;
    const vec3 p{view.x, view.y + kWeaponDrop, view.z};
    // Undo the inward turn about +Y, then the upward tilt about +Z.
    const vec3 q{p.x * std::cos(-y) + p.z * std::sin(-y), p.y, -p.x * std::sin(-y) + p.z * std::cos(-y)};
    return {q.x * std::cos(t) - q.y * std::sin(t), q.x * std::sin(t) + q.y * std::cos(t), q.z};
}

// Blade, guard, grip and pommel; at rest the guard stands near the lower right
// corner and the blade rises toward the middle, its tip at about 74 % of the width
// and 66 % of the height.
void sword(const std::filesystem::path& root) {
    enum { kBlade, kGold, kGrip, kDark };
    const Image texture = bands([](int band, int x, int y) -> Colour {
        const float n = grain(x, y, 11) * 0.06f;
        switch (band) {
            case kBlade:
                return scaled({0.80f, 0.83f, 0.88f}, 0.9f + 0.15f * std::sin(x * 0.2f) + n);
            case kGold:
                return scaled({0.95f, 0.72f, 0.20f}, 0.95f + n);
            case kGrip:
                return scaled({0.42f, 0.24f, 0.12f}, ((x + y) % 6 < 2 ? 0.7f : 1.0f) + n);
            default:
                return scaled({0.30f, 0.32f, 0.36f}, 1.0f + n);
        }
    });
    const vec3 guard = swordModelPoint({0.95f, -0.45f, 0.82f});
    const float x = guard.x, y = guard.y, z = guard.z;
    constexpr float kBladeHalf = 0.21f;
    MeshBuilder mesh;
    mesh.sphere({x - 0.16f, y, z}, 0.03f, 8, 12, bandPaint(kGold));
    mesh.box({x - 0.08f, y, z}, {0.065f, 0.02f, 0.02f}, bandPaint(kGrip));
    mesh.box({x, y, z}, {0.015f, 0.03f, 0.09f}, bandPaint(kGold));
    mesh.box({x + 0.015f + kBladeHalf, y, z}, {kBladeHalf, 0.03f, 0.008f}, bandPaint(kBlade));
    mesh.pyramid({x + 0.015f + 2 * kBladeHalf, y, z}, {0.07f, 0, 0}, {0, 0, 0.008f}, {0, 0.03f, 0},
                 bandPaint(kBlade));
    writeModel(root, "Sword", mesh, {{1, 1, 1, 1}, 0.9f, 0.3f, {}, false}, texture,
               "sword_steel_and_leather");
}

// Round wooden shield with an iron rim and a gold boss, left of the view, its face
// forward. Its centre lies 52 degrees left of forward, so at rest after a raise (18)
// it fills about the left quarter of the lower half, before the first raise it peeks
// in at the left edge, and raised (45) it stands below the crosshair.
void shield(const std::filesystem::path& root) {
    enum { kWood, kIron, kGold };
    const Image texture = bands([](int band, int x, int y) -> Colour {
        const float n = grain(x, y, 23) * 0.08f;
        switch (band) {
            case kWood:
                return scaled({0.55f, 0.34f, 0.16f}, (x % 13 == 0 ? 0.6f : 1.0f) + n);
            case kIron:
                return scaled({0.45f, 0.47f, 0.50f}, ((x % 16 < 3 && y % 16 < 3) ? 1.3f : 1.0f) + n);
            default:
                return scaled({0.95f, 0.75f, 0.25f}, 1.0f + n);
        }
    });
    constexpr float kAngle = 52.0f * kDegToRad, kDistance = 1.15f, kBelowEye = 0.33f;
    const vec3 centre{kDistance * std::cos(kAngle), kWeaponDrop - kBelowEye, -kDistance * std::sin(kAngle)};
    MeshBuilder mesh;
    mesh.cylinder(centre - vec3{0.035f, 0, 0}, centre - vec3{0.015f, 0, 0}, 0.26f, 0.26f, kRoundSegments,
                  bandPaint(kIron));
    mesh.cylinder(centre - vec3{0.015f, 0, 0}, centre + vec3{0.015f, 0, 0}, 0.24f, 0.24f, kRoundSegments,
                  bandPaint(kWood));
    // The boss stands proud of the face only: from behind, where the player looks, the back is plain iron.
    mesh.sphere(centre + vec3{0.04f, 0, 0}, 0.05f, 8, 12, bandPaint(kGold));
    writeModel(root, "shield", mesh, {{1, 1, 1, 1}, 0.2f, 0.7f, {}, false}, texture, "shield_oak_and_iron");
}

void ground(const std::filesystem::path& root) {
    const Image texture = paintImage([](int x, int y) -> Colour {
        const bool seam = x % 32 < 2 || y % 32 < 2;
        const float n = grain(x, y, 31) * 0.12f;
        return seam ? Colour{0.25f, 0.22f, 0.18f} : scaled({0.30f, 0.55f, 0.22f}, 1.0f + n);
    });
    MeshBuilder mesh;
    mesh.tiledBox({0, 0, 0}, {10, 0.5f, 10}, 2, {});
    writeModel(root, "ground", mesh, {}, texture, "ground_grass_tiles");
}

void wall(const std::filesystem::path& root) {
    const Image texture = paintImage([](int x, int y) -> Colour {
        const int row = y / 16;
        const int shifted = x + (row % 2) * 16;
        const bool mortar = y % 16 < 2 || shifted % 32 < 2;
        const float n = grain(x / 2, y / 2, 47) * 0.15f;
        return mortar ? Colour{0.20f, 0.20f, 0.22f} : scaled({0.52f, 0.54f, 0.60f}, 1.0f + n);
    });
    MeshBuilder mesh;
    mesh.tiledBox({0, 0, 0}, {5, 2, 0.5f}, 2, {});
    writeModel(root, "wall", mesh, {}, texture, "wall_blue_granite_blocks");
}

void platform(const std::filesystem::path& root) {
    enum { kPlate, kStripes };
    const Image texture = bands([](int band, int x, int y) -> Colour {
        if (band == kStripes)
            return (x + y) % 16 < 8 ? Colour{0.95f, 0.80f, 0.10f} : Colour{0.08f, 0.08f, 0.08f};
        const bool groove = x % 8 == 0;
        return scaled({0.62f, 0.64f, 0.68f}, (groove ? 0.75f : 1.0f) + grain(x, y, 53) * 0.08f);
    });
    MeshBuilder mesh;
    // Metal top and bottom plates, hazard stripes round the sides.
    mesh.box({0, 0.2f, 0}, {2, 0.05f, 2}, bandPaint(kPlate));
    mesh.box({0, -0.05f, 0}, {1.98f, 0.2f, 1.98f}, bandPaint(kStripes));
    writeModel(root, "platform", mesh, {{1, 1, 1, 1}, 0.6f, 0.5f, {}, false}, texture,
               "platform_hazard_plates");
}

void turret(const std::filesystem::path& root) {
    enum { kRed, kMetal, kGlow };
    const Image texture = bands([](int band, int x, int y) -> Colour {
        const float n = grain(x, y, 61) * 0.1f;
        switch (band) {
            case kRed:
                return scaled({0.85f, 0.10f, 0.08f}, ((x / 4 + y / 4) % 2 ? 0.85f : 1.0f) + n);
            case kMetal:
                return scaled({0.22f, 0.22f, 0.25f}, 1.0f + n);
            default:
                return {1.0f, 0.85f, 0.2f};
        }
    });
    MeshBuilder mesh;
    mesh.sphere({0, 0.05f, 0}, 0.45f, kSphereRings, kSphereSegments, bandPaint(kRed));
    mesh.cylinder({0, -0.8f, 0}, {0, -0.3f, 0}, 0.35f, 0.15f, kRoundSegments, bandPaint(kMetal));
    // Spikes: a ring of eight round the middle, four leaning up, one on top.
    constexpr float kPi = 3.14159265f;
    for (int i = 0; i < 8; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / 8 + kPi / 8;
        const vec3 out{std::cos(a), 0, std::sin(a)};
        mesh.cylinder(vec3{0, 0.05f, 0} + out * 0.38f, vec3{0, 0.05f, 0} + out * 0.78f, 0.08f, 0, 10,
                      bandPaint(kMetal));
    }
    for (int i = 0; i < 4; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / 4;
        const vec3 out = normalize(vec3{std::cos(a), 1.0f, std::sin(a)});
        mesh.cylinder(vec3{0, 0.05f, 0} + out * 0.38f, vec3{0, 0.05f, 0} + out * 0.72f, 0.07f, 0, 10,
                      bandPaint(kMetal));
    }
    mesh.cylinder({0, 0.42f, 0}, {0, 0.8f, 0}, 0.08f, 0, 10, bandPaint(kMetal));
    // Barrel with a glowing muzzle.
    mesh.cylinder({0.3f, 0.05f, 0}, {0.72f, 0.05f, 0}, 0.09f, 0.09f, 12, bandPaint(kMetal));
    mesh.sphere({0.72f, 0.05f, 0}, 0.07f, 8, 12, bandPaint(kGlow));
    writeModel(root, "turret", mesh, {{1, 1, 1, 1}, 0.3f, 0.6f, {}, false}, texture, "turret_red_scales");
}

void chaser(const std::filesystem::path& root) {
    enum { kGreen, kWhite, kBlack };
    const Image texture = bands([](int band, int x, int y) -> Colour {
        const float n = grain(x, y, 71) * 0.06f;
        switch (band) {
            case kGreen: {
                const bool spot = ((x - 8) % 20) * ((x - 8) % 20) + (y - 8) * (y - 8) < 12;
                return scaled(spot ? Colour{0.55f, 0.90f, 0.35f} : Colour{0.15f, 0.65f, 0.20f}, 1.0f + n);
            }
            case kWhite:
                return {0.97f, 0.97f, 0.95f};
            default:
                return {0.03f, 0.03f, 0.03f};
        }
    });
    MeshBuilder mesh;
    mesh.sphere({0, 0, 0}, 0.7f, kSphereRings, kSphereSegments, bandPaint(kGreen));
    for (float side : {-1.0f, 1.0f}) {
        const vec3 eye{0.55f, 0.25f, 0.25f * side};
        mesh.sphere(eye, 0.16f, 10, 14, bandPaint(kWhite));
        mesh.sphere(eye + vec3{0.12f, 0.02f, 0}, 0.07f, 8, 12, bandPaint(kBlack));
    }
    writeModel(root, "chaser", mesh, {{1, 1, 1, 1}, 0.0f, 0.8f, {}, false}, texture, "chaser_green_skin");
}

void projectile(const std::filesystem::path& root) {
    const Image texture = paintImage([](int x, int y) -> Colour {
        const float t = static_cast<float>(y) / kTextureSize;  // pole to pole
        const float flicker = grain(x, y, 83) * 0.1f;
        return {1.0f, 0.55f + 0.4f * std::sin(t * 3.14159f) + flicker, 0.15f + flicker};
    });
    MeshBuilder mesh;
    mesh.sphere({0, 0, 0}, 0.15f, 10, 16, {});
    writeModel(root, "projectile", mesh, {{1, 1, 1, 1}, 0.0f, 0.2f, {1.0f, 0.6f, 0.2f}, false}, texture,
               "projectile_ember_glow");
}

void generateModels(const std::filesystem::path& root) {
    sword(root);
    shield(root);
    ground(root);
    wall(root);
    platform(root);
    turret(root);
    chaser(root);
    projectile(root);
}

const resgen::Register registration("models", &generateModels);

}  // namespace
