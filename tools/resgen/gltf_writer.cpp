/*
 * Turns shapes into one triangle mesh and that mesh into a self-contained glTF file. Each
 * MeshBuilder shape appends its own vertices and indices to the builder's parallel position,
 * normal and uv arrays, so faces share no vertices and keep flat or per-face normals. Once all
 * shapes are added, gltfBytes packs the arrays into one binary buffer and writes it, with the
 * PNG-encoded texture, as base64 data URIs inside the JSON. The result names one scene, node,
 * mesh, material, texture and sampler.
 */
#include "tools/resgen/gltf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

namespace resgen {

namespace {

constexpr float kPi = 3.14159265358979f;
// glTF enumerations, as GL numbers them.
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kLinear = 9729;
constexpr int kLinearMipmapLinear = 9987;
constexpr int kRepeat = 10497;

// Any unit vector at right angles to n.
vec3 perpendicular(vec3 n) {
    // Crossing with x fails only when n lies near x, so y is used once |n.x| reaches 0.9; for n =
    // (1,0,0) this gives cross((1,0,0),(0,1,0)) = (0,0,1).
    vec3 other = std::fabs(n.x) < 0.9f ? vec3{1, 0, 0} : vec3{0, 1, 0};
    return normalize(cross(n, other));
}

template <typename T>
void append(std::vector<unsigned char>& bytes, const std::vector<T>& values) {
    // The values' raw bytes go on the end in host layout. The empty check skips memcpy when there
    // is no data pointer to copy from.
    const std::size_t at = bytes.size();
    bytes.resize(at + values.size() * sizeof(T));
    if (!values.empty()) std::memcpy(bytes.data() + at, values.data(), values.size() * sizeof(T));
}

}  // namespace

// The three arrays always grow together, so the returned index addresses a vertex's position,
// normal and uv alike. The normal is normalized here, so callers may pass unnormalized ones, as
// cylinder and pyramid do.
std::uint32_t MeshBuilder::vertex(vec3 p, vec3 n, vec2 uv) {
    positions.push_back(p);
    normals.push_back(normalize(n));
    uvs.push_back(uv);
    return static_cast<std::uint32_t>(positions.size() - 1);
}

void MeshBuilder::quad(vec3 a, vec3 b, vec3 c, vec3 d, const Paint& paint) {
    // One flat normal from (b-a) x (d-a): corners must run counter-clockwise seen from the front,
    // or the normal and the winding both point inward.
    const vec3 n = normalize(cross(b - a, d - a));
    const std::uint32_t i0 = vertex(a, n, paint.at(0, 1)), i1 = vertex(b, n, paint.at(1, 1));
    const std::uint32_t i2 = vertex(c, n, paint.at(1, 0)), i3 = vertex(d, n, paint.at(0, 0));
    // Two triangles a-b-c and a-c-d, both keeping the corner order.
    indices.insert(indices.end(), {i0, i1, i2, i0, i2, i3});
}

void MeshBuilder::box(vec3 centre, vec3 h, const Paint& paint) {
    // A tile of 0 leaves the paint's own repeat untouched.
    tiledBox(centre, h, 0, paint);
}

void MeshBuilder::tiledBox(vec3 centre, vec3 h, float tile, const Paint& paint) {
    // Each face: its normal axis, and two axes u, v with u x v = normal.
    struct Face {
        vec3 n, u, v;
    };
    const Face faces[] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                          {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                          {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
    // Projects the half-size onto a unit axis; for h = (2,1,3) the +x face sits 2 out, with u =
    // (0,0,-3) and v = (0,1,0).
    auto extent = [&](vec3 axis) {
        return std::fabs(axis.x) * h.x + std::fabs(axis.y) * h.y + std::fabs(axis.z) * h.z;
    };
    for (const Face& f : faces) {
        const vec3 c = centre + f.n * extent(f.n);
        const vec3 u = f.u * extent(f.u), v = f.v * extent(f.v);
        Paint p = paint;
        // Sets the repeat so the texture covers `tile` units once; a face 6 wide with tile 2
        // repeats it 3 times.
        if (tile > 0) p.repeat = {2 * extent(f.u) / tile, 2 * extent(f.v) / tile};
        quad(c - u - v, c + u - v, c + u + v, c - u + v, p);
    }
}

void MeshBuilder::sphere(vec3 centre, float radius, int rings, int segments, const Paint& paint) {
    // Indices of this sphere start after every vertex already in the builder.
    const auto first = static_cast<std::uint32_t>(positions.size());
    for (int r = 0; r <= rings; ++r) {
        // Builds a (rings+1) by (segments+1) grid. The seam column is doubled so u runs from 0 to
        // 1, and every vertex of the first and last ring sits on a pole.
        const float theta = kPi * static_cast<float>(r) / static_cast<float>(rings);  // 0 at the top
        for (int s = 0; s <= segments; ++s) {
            const float phi = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            const vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi)};
            vertex(centre + n * radius, n,
                   paint.at(static_cast<float>(s) / static_cast<float>(segments),
                            static_cast<float>(r) / static_cast<float>(rings)));
        }
    }
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const std::uint32_t a =
                first + static_cast<std::uint32_t>(r) * row + static_cast<std::uint32_t>(s);
            const std::uint32_t b = a + row;  // one ring further down
            // Skip the triangles that collapse at the poles.
            if (r != 0) indices.insert(indices.end(), {a, b, a + 1});
            if (r != rings - 1) indices.insert(indices.end(), {a + 1, b, b + 1});
        }
    }
}

void MeshBuilder::cylinder(vec3 base, vec3 top, float baseRadius, float topRadius, int segments,
                           const Paint& paint) {
    const vec3 axis = top - base;
    const float height = length(axis);
    // A unit axis along the cylinder, with u and v spanning the plane at right angles to it.
    const vec3 w = axis / height;
    const vec3 u = perpendicular(w);
    const vec3 v = cross(w, u);
    // Side normals lean toward the narrow end by the slope of the side.
    const float slope = (baseRadius - topRadius) / height;
    auto ring = [&](float angle) { return u * std::cos(angle) + v * std::sin(angle); };
    for (int s = 0; s < segments; ++s) {
        const float a0 = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
        const float a1 = 2 * kPi * static_cast<float>(s + 1) / static_cast<float>(segments);
        const vec3 r0 = ring(a0), r1 = ring(a1);
        const vec3 n0 = r0 + w * slope, n1 = r1 + w * slope;
        const float s0 = static_cast<float>(s) / static_cast<float>(segments);
        const float s1 = static_cast<float>(s + 1) / static_cast<float>(segments);
        const std::uint32_t b0 = vertex(base + r0 * baseRadius, n0, paint.at(s0, 1));
        const std::uint32_t b1 = vertex(base + r1 * baseRadius, n1, paint.at(s1, 1));
        const std::uint32_t t0 = vertex(top + r0 * topRadius, n0, paint.at(s0, 0));
        indices.insert(indices.end(), {b0, b1, t0});
        // A top radius of 0 makes a cone: each segment is one triangle to the shared tip, and
        // there is no top cap.
        if (topRadius > 0) {
            const std::uint32_t t1 = vertex(top + r1 * topRadius, n1, paint.at(s1, 0));
            indices.insert(indices.end(), {b1, t1, t0});
        }
        // Caps: the base faces -w, the top +w.
        const std::uint32_t bc = vertex(base, -w, paint.at(0.5f, 0.5f));
        const std::uint32_t bb0 = vertex(base + r0 * baseRadius, -w, paint.at(s0, 1));
        const std::uint32_t bb1 = vertex(base + r1 * baseRadius, -w, paint.at(s1, 1));
        indices.insert(indices.end(), {bc, bb1, bb0});
        if (topRadius > 0) {
            const std::uint32_t tc = vertex(top, w, paint.at(0.5f, 0.5f));
            const std::uint32_t tt0 = vertex(top + r0 * topRadius, w, paint.at(s0, 0));
            const std::uint32_t tt1 = vertex(top + r1 * topRadius, w, paint.at(s1, 0));
            indices.insert(indices.end(), {tc, tt0, tt1});
        }
    }
}

void MeshBuilder::pyramid(vec3 centre, vec3 axis, vec3 side, vec3 up, const Paint& paint) {
    // The base is the rectangle centre ±side ±up, and the apex lies at centre + axis.
    const vec3 apex = centre + axis;
    const vec3 corners[4] = {centre - side - up, centre + side - up, centre + side + up, centre - side + up};
    // The corners run counter-clockwise around side x up; the sides must run that
    // way seen from the apex, and the base the other way.
    const bool aligned = dot(cross(side, up), axis) > 0;
    for (int i = 0; i < 4; ++i) {
        vec3 a = corners[i], b = corners[(i + 1) % 4];
        if (!aligned) std::swap(a, b);
        const vec3 n = normalize(cross(b - a, apex - a));
        const std::uint32_t i0 = vertex(a, n, paint.at(0, 1)), i1 = vertex(b, n, paint.at(1, 1));
        const std::uint32_t i2 = vertex(apex, n, paint.at(0.5f, 0));
        indices.insert(indices.end(), {i0, i1, i2});
    }
    // The base quad's order is picked so its normal faces away from the apex. In the aligned case
    // (corners[2]-corners[3]) x (corners[0]-corners[3]) is -4 (side x up).
    if (aligned)
        quad(corners[3], corners[2], corners[1], corners[0], paint);
    else
        quad(corners[0], corners[1], corners[2], corners[3], paint);
}

// Standard base64 with padding: every 3 bytes become 4 digits, and missing trailing bytes count as
// zero and print as '='. One byte gives two digits and "==", and no bytes give an empty string.
std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t a = bytes[i];
        const std::uint32_t b = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const std::uint32_t c = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        const std::uint32_t triple = (a << 16) | (b << 8) | c;
        out += digits[(triple >> 18) & 63];
        out += digits[(triple >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(triple >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[triple & 63] : '=';
    }
    return out;
}

std::vector<unsigned char> gltfBytes(const MeshBuilder& mesh, const MaterialDesc& material,
                                     const Image& texture, const std::string& imageName) {
    using nlohmann::json;
    // Buffer layout, in order: positions, normals, uvs, indices. Each start offset is recorded for
    // the buffer views.
    std::vector<unsigned char> data;
    append(data, mesh.positions);
    const std::size_t normalsAt = data.size();
    append(data, mesh.normals);
    const std::size_t uvsAt = data.size();
    append(data, mesh.uvs);
    const std::size_t indicesAt = data.size();
    // 16-bit indices suffice while the vertex count is at most 65535, since the largest index is
    // one less.
    const bool shortIndices = mesh.positions.size() <= std::numeric_limits<std::uint16_t>::max();
    if (shortIndices) {
        std::vector<std::uint16_t> narrow(mesh.indices.begin(), mesh.indices.end());
        append(data, narrow);
    } else {
        append(data, mesh.indices);
    }
    // The index view ends before the padding, which only rounds the buffer length up to a multiple
    // of 4.
    const std::size_t end = data.size();
    while (data.size() % 4 != 0) data.push_back(0);

    vec3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    // glTF requires min and max bounds on the POSITION accessor; they are gathered here per axis.
    for (vec3 p : mesh.positions)
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], p[i]);
            high[i] = std::max(high[i], p[i]);
        }

    const auto vertices = mesh.positions.size();
    json gltf;
    gltf["asset"] = {{"version", "2.0"}, {"generator", "Tollvane resgen"}};
    gltf["scene"] = 0;
    gltf["scenes"] = json::array({{{"nodes", {0}}}});
    gltf["nodes"] = json::array({{{"mesh", 0}}});
    // The primitive refers to accessors 0 to 3 in the order the data was appended; mode 4 means a
    // triangle list.
    gltf["meshes"] = json::array(
        {{{"primitives", json::array({{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}},
                                       {"indices", 3},
                                       {"material", 0},
                                       {"mode", 4}}})}}});
    gltf["buffers"] = json::array(
        {{{"byteLength", data.size()}, {"uri", "data:application/octet-stream;base64," + base64(data)}}});
    // Each view's offset and length come straight from the offsets recorded while appending, so
    // the views match the data layout.
    gltf["bufferViews"] = json::array({
        {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", normalsAt}, {"target", kArrayBuffer}},
        {{"buffer", 0},
         {"byteOffset", normalsAt},
         {"byteLength", uvsAt - normalsAt},
         {"target", kArrayBuffer}},
        {{"buffer", 0}, {"byteOffset", uvsAt}, {"byteLength", indicesAt - uvsAt}, {"target", kArrayBuffer}},
        {{"buffer", 0},
         {"byteOffset", indicesAt},
         {"byteLength", end - indicesAt},
         {"target", kElementArrayBuffer}},
    });
    gltf["accessors"] = json::array({
        {{"bufferView", 0},
         {"componentType", kFloat},
         {"count", vertices},
         {"type", "VEC3"},
         {"min", {low.x, low.y, low.z}},
         {"max", {high.x, high.y, high.z}}},
        {{"bufferView", 1}, {"componentType", kFloat}, {"count", vertices}, {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", kFloat}, {"count", vertices}, {"type", "VEC2"}},
        {{"bufferView", 3},
         {"componentType", shortIndices ? kUnsignedShort : kUnsignedInt},
         {"count", mesh.indices.size()},
         {"type", "SCALAR"}},
    });
    // The base color factor multiplies the single texture, which is sampled through sampler 0.
    const vec4 c = material.baseColor;
    gltf["materials"] =
        json::array({{{"name", imageName + "-material"},
                      {"pbrMetallicRoughness",
                       {{"baseColorFactor", {c.x, c.y, c.z, c.w}},
                        {"metallicFactor", material.metallic},
                        {"roughnessFactor", material.roughness},
                        {"baseColorTexture", {{"index", 0}}}}},
                      {"emissiveFactor", {material.emissive.x, material.emissive.y, material.emissive.z}},
                      {"doubleSided", material.doubleSided}}});
    // Trilinear filtering with repeat wrapping, so uv values above 1 from a paint repeat tile the
    // texture.
    gltf["samplers"] = json::array({{{"magFilter", kLinear},
                                     {"minFilter", kLinearMipmapLinear},
                                     {"wrapS", kRepeat},
                                     {"wrapT", kRepeat}}});
    gltf["images"] = json::array({{{"name", imageName},
                                   {"mimeType", "image/png"},
                                   {"uri", "data:image/png;base64," + base64(encodePng(texture))}}});
    gltf["textures"] = json::array({{{"sampler", 0}, {"source", 0}}});

    // The JSON is indented by one space and ends with a newline, then returned as bytes.
    const std::string text = gltf.dump(1) + "\n";
    return {text.begin(), text.end()};
}

}  // namespace resgen
