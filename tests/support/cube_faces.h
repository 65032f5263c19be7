#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "engine/cubemap_texture.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

using Rgb = std::array<std::uint8_t, 3>;

// A distinct colour per face, in face order (+X, -X, +Y, -Y, +Z, -Z).
inline const std::array<Rgb, 6> kFaceColours = {Rgb{230, 20, 20},  Rgb{20, 200, 20},  Rgb{20, 20, 230},
                                                Rgb{230, 230, 20}, Rgb{20, 230, 230}, Rgb{230, 20, 230}};

// Writes a size x size PNG of one colour with the given channel count (1 uses the red value).
inline void writeSolidPng(const std::string& file, int size, Rgb colour, int channels = 3) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < size * size; ++i)
        for (int c = 0; c < channels; ++c)
            pixels.push_back(c < 3 ? colour[static_cast<std::size_t>(c)] : 255);
    stbi_write_png(file.c_str(), size, size, channels, pixels.data(), size * channels);
}

// Writes the faces prefix_<Face>.png in kFaceColours and returns the prefix.
inline std::string writeCubeFaces(const TempDir& dir, const std::string& name, int size = 4) {
    const std::string prefix = dir.file(name);
    for (std::size_t i = 0; i < 6; ++i)
        writeSolidPng(prefix + "_" + cubemapFaceNames[i] + ".png", size, kFaceColours[i]);
    return prefix;
}

}  // namespace testing_support
