#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/math.h"
#include "tools/resgen/image.h"

namespace resgen {

// Where a part of a mesh takes its colour from: a rectangle of the model's texture,
// in texture coordinates (v = 0 is the image's top row). Face coordinates 0..1 are
// mapped into it; repeat > 1 tiles a pattern that wraps.
struct Paint {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    vec2 repeat{1, 1};

    vec2 at(float s, float t) const {
        return {(u0 + (u1 - u0) * s) * repeat.x, (v0 + (v1 - v0) * t) * repeat.y};
    }
};

// Triangles with per-vertex normals and texture coordinates, counter-clockwise
// seen from outside.
class MeshBuilder {
public:
    // Quad a, b, c, d counter-clockwise seen from the side the normal points to.
    void quad(vec3 a, vec3 b, vec3 c, vec3 d, const Paint& paint);
    // Axis-aligned box.
    void box(vec3 centre, vec3 halfExtents, const Paint& paint);
    // Box whose face s/t coordinates run over size / tile world units, for wrapping patterns.
    void tiledBox(vec3 centre, vec3 halfExtents, float tile, const Paint& paint);
    void sphere(vec3 centre, float radius, int rings, int segments, const Paint& paint);
    // Round solid from base to top along any axis; topRadius 0 makes a cone.
    void cylinder(vec3 base, vec3 top, float baseRadius, float topRadius, int segments, const Paint& paint);
    // Pyramid on a rectangle: apex at centre + axis; base spans ±side and ±up.
    void pyramid(vec3 centre, vec3 axis, vec3 side, vec3 up, const Paint& paint);

    std::vector<vec3> positions;
    std::vector<vec3> normals;
    std::vector<vec2> uvs;
    std::vector<std::uint32_t> indices;

private:
    std::uint32_t vertex(vec3 p, vec3 n, vec2 uv);
};

// Material factors of the single material.
struct MaterialDesc {
    vec4 baseColor{1, 1, 1, 1};
    float metallic = 0;
    float roughness = 1;
    vec3 emissive{0, 0, 0};
    bool doubleSided = false;
};

// Bytes of a glTF 2.0 JSON file with one scene, one node on mesh 0, one indexed
// triangle primitive (POSITION, NORMAL, TEXCOORD_0), one material and one texture
// with an explicit repeating linear sampler; buffer and PNG image as base64 data URIs.
std::vector<unsigned char> gltfBytes(const MeshBuilder& mesh, const MaterialDesc& material,
                                     const Image& texture, const std::string& imageName);

std::string base64(const std::vector<unsigned char>& bytes);

}  // namespace resgen
