#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace resgen {

// 8-bit pixels, row 0 at the top (texture v = 0), channels interleaved.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> pixels;

    Image(int width, int height, int channels);
    std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * channels]; }
};

// Encoded file bytes; both encoders are deterministic.
std::vector<unsigned char> encodePng(const Image& image);
std::vector<unsigned char> encodeJpeg(const Image& image, int quality = 92);

// Encode and write through writeIfChanged; throws naming the file on failure.
void writePng(const std::filesystem::path& file, const Image& image);
void writeJpeg(const std::filesystem::path& file, const Image& image, int quality = 92);

}  // namespace resgen
