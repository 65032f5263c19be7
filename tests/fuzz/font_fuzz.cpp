// A font file through the checks FontManager makes before FreeType opens it, then,
// once accepted, through the glyph atlas a Font builds from it (rendered and composed
// on the CPU; the upload is one glTexImage2D of the composed image).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/font.h"
#include "engine/font_file.h"
#include "engine/font_manager.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

FT_Library library = nullptr;

// The game's own characters and a byte from 0x80, which draws the missing glyph.
std::vector<std::uint32_t> codesOf(std::string_view characters) {
    std::vector<std::uint32_t> codes;
    for (char byte : characters) codes.push_back(characterCode(byte));
    codes.push_back(characterCode('\xe9'));
    return codes;
}

void composeAt(FT_Face face, int pixelSize, const std::vector<std::uint32_t>& codes) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    font_atlas::Image atlas;
    if (!font_atlas::compose(face, codes, atlas, *spdlog::default_logger()).empty()) return;
    if (atlas.pixels.size() != static_cast<std::size_t>(atlas.width) * static_cast<std::size_t>(atlas.height))
        std::abort();
    for (const auto& [code, glyph] : atlas.glyphs)
        if (glyph.width < 0 || glyph.rows < 0 || glyph.rows > atlas.height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogs();
    if (FT_Init_FreeType(&library)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    if (!font_file::fault(bytes).empty()) return 0;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face)) return 0;
    static const std::vector<std::uint32_t> all = codesOf(kPreloadedCharacters);
    static const std::vector<std::uint32_t> few = codesOf("Ag");
    composeAt(face, 12, all);
    composeAt(face, 72, few);
    FT_Done_Face(face);
    return 0;
}
