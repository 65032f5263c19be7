#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Small glTF files for loader and model tests, built as JSON so a test can break
// one field before writing it.
namespace testing_support {

inline std::string base64(const std::vector<unsigned char>& bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t triple = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) triple |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) triple |= bytes[i + 2];
        out += digits[(triple >> 18) & 63];
        out += digits[(triple >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(triple >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[triple & 63] : '=';
    }
    return out;
}

// The unit square (-0.5..0.5 in x and y, z = 0), counter-clockwise seen from +z
// (clockwise when clockwise is set), as one indexed triangle primitive with
// POSITION (accessor 0), NORMAL (1), TEXCOORD_0 (2) and unsigned-short indices (3),
// each in its own bufferView; material 0 has baseColorFactor colour. No textures.
inline nlohmann::json quadGltf(std::vector<double> colour = {1, 1, 1, 1}, bool clockwise = false) {
    const float positions[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[] = {0, 1, 1, 1, 1, 0, 0, 0};
    const std::uint16_t ccw[] = {0, 1, 2, 0, 2, 3, 0};  // padded to 4 bytes
    const std::uint16_t cw[] = {0, 2, 1, 0, 3, 2, 0};
    std::vector<unsigned char> data(sizeof positions + sizeof normals + sizeof uvs + sizeof ccw);
    std::memcpy(data.data(), positions, sizeof positions);
    std::memcpy(data.data() + 48, normals, sizeof normals);
    std::memcpy(data.data() + 96, uvs, sizeof uvs);
    std::memcpy(data.data() + 128, clockwise ? cw : ccw, sizeof ccw);
    nlohmann::json gltf = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes",
         {{{"primitives",
            {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"TEXCOORD_0", 2}}},
              {"indices", 3},
              {"material", 0}}}}}}},
        {"materials", {{{"pbrMetallicRoughness", {{"baseColorFactor", colour}}}}}},
        {"buffers",
         {{{"byteLength", data.size()}, {"uri", "data:application/octet-stream;base64," + base64(data)}}}},
        {"bufferViews",
         {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 48}, {"target", 34962}},
          {{"buffer", 0}, {"byteOffset", 48}, {"byteLength", 48}, {"target", 34962}},
          {{"buffer", 0}, {"byteOffset", 96}, {"byteLength", 32}, {"target", 34962}},
          {{"buffer", 0}, {"byteOffset", 128}, {"byteLength", 12}, {"target", 34963}}}},
        {"accessors",
         {{{"bufferView", 0},
           {"componentType", 5126},
           {"count", 4},
           {"type", "VEC3"},
           {"min", {-0.5, -0.5, 0}},
           {"max", {0.5, 0.5, 0}}},
          {{"bufferView", 1}, {"componentType", 5126}, {"count", 4}, {"type", "VEC3"}},
          {{"bufferView", 2}, {"componentType", 5126}, {"count", 4}, {"type", "VEC2"}},
          {{"bufferView", 3}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}}}},
    };
    return gltf;
}

}  // namespace testing_support
