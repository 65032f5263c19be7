#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <glad/gl.h>

#include "engine/logger.h"

// One rendered character of a font and where it sits in the atlas.
struct Glyph {
    int width = 0;     // bitmap width, pixels
    int rows = 0;      // bitmap height, pixels
    int bearingX = 0;  // pen position to the bitmap's left edge, pixels
    int bearingY = 0;  // baseline up to the bitmap's top row, pixels
    int advance = 0;   // horizontal advance, 1/64 pixel
    float texWidth = 0;   // width / atlas width
    float texHeight = 0;  // rows / atlas height
    float texOffset = 0;  // glyph's left column / atlas width
};

// Text is handled byte by byte: each byte, as a signed 8-bit value widened to
// 32 bits, is one code. Bytes from 0x80 give FFFFFF80..FFFFFFFF, which no
// character map holds, so they draw the face's missing-glyph glyph.
inline std::uint32_t characterCode(char byte) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
}

using FreetypeLibrary = std::shared_ptr<FT_LibraryRec_>;

// The atlas image of a face at its current pixel size, made on the CPU.
namespace font_atlas {
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height coverage bytes, rows tightly packed
    std::map<std::uint32_t, Glyph> glyphs;
};
// Renders the codes side by side, kGlyphGap transparent columns apart. Returns the
// codes FreeType cannot render (each logged); when there are any, `out` is not made.
std::vector<std::uint32_t> compose(FT_Face face, const std::vector<std::uint32_t>& codes, Image& out,
                                   spdlog::logger& log);
}  // namespace font_atlas

// One face at one pixel size with the glyphs rendered so far, side by side in one
// row of a GL_RED atlas (top row of every glyph at v = 0). Main thread, GL current.
class Font {
public:
    // Takes over the opened face; the library is kept alive while the font lives, and
    // so are the file's bytes of a face opened from memory.
    Font(FT_Face face, int pixelSize, FreetypeLibrary library, std::vector<unsigned char> faceData = {});
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // The glyph of the code, added to the atlas (a rebuild) when it is new.
    Glyph getGlyph(std::uint32_t code);
    // Adds the codes of the bytes that are not in the atlas yet and rebuilds, always.
    void loadGlyphs(std::string_view characters);
    // Renders every listed code into a new atlas image. A code FreeType cannot
    // render is dropped from the list and the rebuild throws, leaving the atlas as
    // it was.
    void rebuildAtlas();

    int getPixelSize() const { return pixelSize; }
    GLuint getAtlasTexture() const { return atlasTexture; }
    int getAtlasWidth() const { return atlasWidth; }
    int getAtlasHeight() const { return atlasHeight; }
    // Counts successful rebuilds: texture coordinates taken before a change are stale.
    unsigned getAtlasGeneration() const { return atlasGeneration; }
    // Codes in atlas order (left to right); a code can stand in it twice.
    const std::vector<std::uint32_t>& getCodes() const { return codes; }

private:
    FreetypeLibrary library;  // declared first: released after the face
    std::vector<unsigned char> faceData;  // what a face opened from memory reads, freed after it
    Logger logger{"console"};
    int pixelSize;
    FT_Face face;
    std::map<std::uint32_t, Glyph> glyphs;
    std::vector<std::uint32_t> codes;
    GLuint atlasTexture = 0;
    int atlasWidth = 0;
    int atlasHeight = 0;
    unsigned atlasGeneration = 0;
};
