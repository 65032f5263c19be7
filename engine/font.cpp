#include "engine/font.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Transparent atlas columns between two glyphs: linear filtering at a glyph's edge then
// blends with nothing instead of the neighbour's first column.
constexpr int kGlyphGap = 1;
// Largest glyph rendered, in ems (the pixel size) across and down; real faces stay
// within two or three.
constexpr int kMaxGlyphEms = 8;

// A glyph's coverage, copied out of FreeType's slot (which the next load reuses).
struct RenderedGlyph {
    std::uint32_t code = 0;
    Glyph metrics;
    std::vector<std::uint8_t> coverage;  // width * rows, tightly packed
    bool oversized = false;               // beyond kMaxGlyphEms: not rendered
};

bool renderGlyph(FT_Face face, std::uint32_t code, RenderedGlyph& out) {
    // Loaded and rendered in two steps (what FT_LOAD_RENDER does) to look at the size first.
    if (FT_Load_Char(face, code, FT_LOAD_DEFAULT)) return false;
    const FT_GlyphSlot slot = face->glyph;
    out.code = code;
    out.metrics = {};
    out.oversized = false;
    const FT_Pos limit = static_cast<FT_Pos>(kMaxGlyphEms) * face->size->metrics.y_ppem * 64;  // 26.6 pixels
    if (slot->metrics.width > limit || slot->metrics.height > limit) {
        // A damaged face can make a glyph thousands of pixels wide: rendering it takes
        // seconds and a gigabyte at 72 pixels, and no text could show it. It keeps its
        // advance and draws nothing.
        out.metrics.bearingX = static_cast<int>(slot->metrics.horiBearingX / 64);
        out.metrics.bearingY = static_cast<int>(slot->metrics.horiBearingY / 64);
        out.metrics.advance = static_cast<int>(slot->advance.x);
        out.oversized = true;
        out.coverage.clear();
        return true;
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    out.metrics.width = static_cast<int>(bitmap.width);
    out.metrics.rows = static_cast<int>(bitmap.rows);
    out.metrics.bearingX = slot->bitmap_left;
    out.metrics.bearingY = slot->bitmap_top;
    out.metrics.advance = static_cast<int>(slot->advance.x);
    out.coverage.clear();
    const bool grey = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;  // embedded bitmaps of some faces
    if (!bitmap.buffer || bitmap.width == 0 || bitmap.rows == 0) return true;
    if (!grey && !mono) {
        // Colour or LCD bitmaps: keep the metrics, draw nothing.
        out.metrics.width = out.metrics.rows = 0;
        return true;
    }
    // The pitch may pad rows (or be negative for bottom-up bitmaps): copy row by row.
    const std::ptrdiff_t pitch = bitmap.pitch;
    const std::uint8_t* top = pitch >= 0 ? bitmap.buffer : bitmap.buffer - pitch * (bitmap.rows - 1);
    out.coverage.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
    auto dst = out.coverage.begin();
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const std::uint8_t* src = top + static_cast<std::ptrdiff_t>(row) * pitch;
        for (unsigned col = 0; col < bitmap.width; ++col)
            *dst++ = grey ? src[col] : ((src[col / 8] >> (7 - col % 8)) & 1) * 255;
    }
    return true;
}

}  // namespace

Font::Font(FT_Face face, int pixelSize, FreetypeLibrary library, std::vector<unsigned char> faceData)
    : library(std::move(library)), faceData(std::move(faceData)), pixelSize(pixelSize), face(face) {
    // Width 0: follows the height.
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    glGenTextures(1, &atlasTexture);
}

Font::~Font() {
    glDeleteTextures(1, &atlasTexture);
    FT_Done_Face(face);
}

Glyph Font::getGlyph(std::uint32_t code) {
    if (auto found = glyphs.find(code); found != glyphs.end()) return found->second;
    logger.logger->info("Load glyph: {}", code);
    codes.push_back(code);
    rebuildAtlas();
    return glyphs.at(code);
}

void Font::loadGlyphs(std::string_view characters) {
    // The map changes only in a rebuild, so a new byte that occurs twice is listed twice.
    for (char byte : characters) {
        const std::uint32_t code = characterCode(byte);
        if (!glyphs.contains(code)) codes.push_back(code);
    }
    rebuildAtlas();
}

namespace font_atlas {

std::vector<std::uint32_t> compose(FT_Face face, const std::vector<std::uint32_t>& codes, Image& out,
                                   spdlog::logger& log) {
    std::vector<RenderedGlyph> rendered(codes.size());
    std::vector<std::uint32_t> failed;
    int width = 0;
    int height = 0;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        if (!renderGlyph(face, codes[k], rendered[k])) {
            log.error("Unable to load Glyph {} for font!", codes[k]);
            failed.push_back(codes[k]);
            continue;
        }
        width += rendered[k].metrics.width + (k > 0 ? kGlyphGap : 0);
        height = std::max(height, rendered[k].metrics.rows);
    }
    if (!failed.empty()) return failed;

    // Composed on the CPU and uploaded once; texels below shorter glyphs are 0.
    out.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    const auto fraction = [](int part, int whole) {
        return whole > 0 ? static_cast<float>(part) / static_cast<float>(whole) : 0.0f;
    };
    out.glyphs.clear();
    int x = 0;
    for (const RenderedGlyph& g : rendered) {
        if (g.oversized)
            log.error("Glyph {} is larger than {} times the pixel size, drawn as nothing", g.code, kMaxGlyphEms);
        if (g.coverage.empty()) {
            log.error("Glyph '{}' (ASCII-Code:{}) does not have a font texture!", static_cast<char>(g.code & 0xFFu),
                      g.code);
        }
        for (int row = 0; row < g.metrics.rows && !g.coverage.empty(); ++row)
            std::copy_n(g.coverage.begin() + static_cast<std::ptrdiff_t>(row) * g.metrics.width, g.metrics.width,
                        out.pixels.begin() + static_cast<std::ptrdiff_t>(row) * width + x);
        Glyph record = g.metrics;
        record.texWidth = fraction(record.width, width);
        record.texHeight = fraction(record.rows, height);
        record.texOffset = fraction(x, width);
        out.glyphs[g.code] = record;  // a code listed twice: the later column wins
        x += record.width + kGlyphGap;
    }
    out.width = width;
    out.height = height;
    return {};
}

}  // namespace font_atlas

void Font::rebuildAtlas() {
    font_atlas::Image atlas;
    const std::vector<std::uint32_t> failed = font_atlas::compose(face, codes, atlas, *logger.logger);
    if (!failed.empty()) {
        // Keep failing codes out of the list, or every later rebuild fails again.
        std::erase_if(codes, [&](std::uint32_t c) { return std::find(failed.begin(), failed.end(), c) != failed.end(); });
        throw std::runtime_error("Unable to load Glyph for font!");
    }
    glyphs = std::move(atlas.glyphs);
    const int width = atlas.width;
    const int height = atlas.height;
    const std::vector<std::uint8_t>& image = atlas.pixels;

    glBindTexture(GL_TEXTURE_2D, atlasTexture);
    // NOTE: left at 1 on purpose; later texture uploads rely on tightly packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, width, height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 image.empty() ? nullptr : image.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    atlasWidth = width;
    atlasHeight = height;
    ++atlasGeneration;
}
