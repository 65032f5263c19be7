/*
 * Tests Font's glyph atlas and FontManager's cache against the shipped Lato and Metamorphous faces
 * in a GL context. FontManager is initialised once per suite with the shipped font root. Most
 * tests take a fresh alias through freshLato so that each Font starts with no codes, then load
 * glyphs and check the atlas size, per-glyph texture coordinates, generation counter and console
 * log. Other tests write damaged or broken font files into temporary directories, point the
 * manager at them, and check that loading is refused as a whole, or that one unrenderable glyph
 * throws without disturbing the atlas or a Label that uses it.
 */
#include "engine/font.h"
#include "engine/font_manager.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

#include <spdlog/async_logger.h>

#include "engine/font_file.h"
#include "engine/label.h"
#include "engine/shader_manager.h"
#include "tests/support/fixture_file.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kFontRoot = "../resources/fonts/";

using testing_support::LogCapture;

// Counts non-overlapping occurrences of part in everything captured so far; the search resumes
// after each match, so "aa" in "aaa" counts once.
int occurrences(LogCapture& log, const std::string& part) {
    const std::string text = log.text();
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class FontTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        // The shared window comes first, so a GL context exists before FontManager::init and
        // before the fonts the tests create.
        testing_support::sharedGlWindow();
        FontManager::init(kFontRoot);
    }
    static void TearDownTestSuite() { FontManager::shutdown(); }
    void SetUp() override {
        ASSERT_TRUE(testing_support::fixtureFileExists(kFontRoot + "Lato-Regular.ttf"));
        ASSERT_TRUE(testing_support::fixtureFileExists(kFontRoot + "Metamorphous-Regular.ttf"));
    }

    // A font of its own for each test, so atlas sizes start from nothing.
    static std::shared_ptr<Font> freshLato(int pixelSize) {
        // Static, so aliases stay unique across every test in the process; a repeated alias would
        // return the cached font with its atlas already filled.
        static int serial = 0;
        return FontManager::load("Lato-Regular", "test-" + std::to_string(++serial), pixelSize);
    }

    static std::pair<int, int> atlasTextureSize(const Font& font) {
        GLint w = -1, h = -1;
        // Reads the size of level 0 from GL, so this checks the uploaded texture rather than
        // Font's own record of it.
        glBindTexture(GL_TEXTURE_2D, font.getAtlasTexture());
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glBindTexture(GL_TEXTURE_2D, 0);
        return {w, h};
    }
};

TEST_F(FontTest, PreloadedSetFillsOneRowOfNinetyNineColumns) {
    auto font = freshLato(24);
    LogCapture console{"console"};
    font->loadGlyphs(kPreloadedCharacters);

    const auto& codes = font->getCodes();
    ASSERT_EQ(codes.size(), 99u);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0xFFFFFFC2u), 2) << "the byte 0xC2 stands twice in the set";
    // '@' and '`' are not in the preloaded set, which NewCodeGrowsTheAtlasOnceAndLogsOnce relies
    // on.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), std::uint32_t{'@'}), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), std::uint32_t{'`'}), 0);

    // Width is the sum over the list (duplicates included) with one empty column between
    // neighbours, height the tallest glyph; each glyph's column starts after all glyphs
    // listed before it and their gaps (the later copy wins).
    int width = 0, height = 0;
    std::map<std::uint32_t, int> column;
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const std::uint32_t code = codes[k];
        const Glyph g = font->getGlyph(code);
        // For glyphs 10 and 12 wide, width goes 0, 10, 11 (the gap), 23, and the second glyph's
        // column starts at 11, giving a texOffset of 11/23.
        if (k > 0) ++width;
        column[code] = width;
        width += g.width;
        height = std::max(height, g.rows);
    }
    EXPECT_EQ(font->getAtlasWidth(), width);
    EXPECT_EQ(font->getAtlasHeight(), height);
    EXPECT_EQ(atlasTextureSize(*font), std::make_pair(width, height));
    for (auto [code, x] : column) {
        const Glyph g = font->getGlyph(code);
        // Texture coordinates are pixel positions divided by the atlas size, so they run from 0 to
        // 1.
        EXPECT_FLOAT_EQ(g.texOffset, static_cast<float>(x) / width) << code;
        EXPECT_FLOAT_EQ(g.texWidth, static_cast<float>(g.width) / width) << code;
        EXPECT_FLOAT_EQ(g.texHeight, static_cast<float>(g.rows) / height) << code;
    }

    const Glyph space = font->getGlyph(' ');
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.rows, 0);
    EXPECT_GT(space.advance, 0);
    // A glyph with no bitmap is reported once on the console, yet its advance still moves the pen.
    EXPECT_EQ(occurrences(console, "Glyph ' ' (ASCII-Code:32) does not have a font texture!"), 1);
    EXPECT_EQ(occurrences(console, "Load glyph:"), 0) << "preloaded glyphs need no rebuild";
}

TEST_F(FontTest, AtlasHoldsEachGlyphsCoverageInItsColumnTopRowFirst) {
    auto font = freshLato(32);
    font->loadGlyphs("iAg");
    const int w = font->getAtlasWidth(), h = font->getAtlasHeight();
    std::vector<std::uint8_t> atlas(static_cast<std::size_t>(w) * h);
    glBindTexture(GL_TEXTURE_2D, font->getAtlasTexture());
    // Alignment 1 keeps each row of the single-channel atlas exactly w bytes, whatever w is.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    // Compare with FreeType's own rendering of the same face and size.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, (kFontRoot + "Lato-Regular.ttf").c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, 32);
    for (char c : std::string("iAg")) {
        // FreeType renders each glyph on its own to give the reference bitmap.
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const Glyph g = font->getGlyph(static_cast<std::uint32_t>(c));
        ASSERT_EQ(g.width, static_cast<int>(bitmap.width));
        ASSERT_EQ(g.rows, static_cast<int>(bitmap.rows));
        EXPECT_EQ(g.bearingX, face->glyph->bitmap_left);
        EXPECT_EQ(g.bearingY, face->glyph->bitmap_top);
        EXPECT_EQ(g.advance, face->glyph->advance.x);
        // Recovers the glyph's first column from its normalised offset by rounding to the nearest
        // pixel.
        const int x0 = static_cast<int>(g.texOffset * static_cast<float>(w) + 0.5f);
        int mismatches = 0;
        for (int row = 0; row < g.rows; ++row)
            for (int col = 0; col < g.width; ++col)
                mismatches += atlas[static_cast<std::size_t>(row) * w + x0 + col] !=
                              bitmap.buffer[row * bitmap.pitch + col];
        EXPECT_EQ(mismatches, 0) << c;
        // The column after a glyph is empty, so filtering at its edge takes in nothing else.
        if (x0 + g.width < w) {
            int inked = 0;
            for (int row = 0; row < h; ++row) inked += atlas[static_cast<std::size_t>(row) * w + x0 + g.width] != 0;
            EXPECT_EQ(inked, 0) << c;
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST_F(FontTest, NewCodeGrowsTheAtlasOnceAndLogsOnce) {
    auto font = freshLato(24);
    font->loadGlyphs(kPreloadedCharacters);
    const int widthBefore = font->getAtlasWidth();
    const unsigned generation = font->getAtlasGeneration();
    LogCapture console{"console"};

    const Glyph at = font->getGlyph('@');
    EXPECT_GT(at.width, 0);
    // '@' is not preloaded, so it costs one gap column plus its own width, appended at the right.
    EXPECT_EQ(font->getAtlasWidth(), widthBefore + 1 + at.width) << "after an empty column";
    EXPECT_EQ(font->getAtlasGeneration(), generation + 1);
    EXPECT_EQ(font->getCodes().back(), std::uint32_t{'@'});
    EXPECT_FLOAT_EQ(at.texOffset, static_cast<float>(widthBefore + 1) / font->getAtlasWidth())
        << "appended at the right";

    font->getGlyph('@');
    EXPECT_EQ(font->getAtlasGeneration(), generation + 1) << "the second request finds the glyph";
    // 64 is the code of '@'; the log line appears only on the first request.
    EXPECT_EQ(occurrences(console, "Load glyph: 64"), 1);
    EXPECT_EQ(occurrences(console, "Load glyph:"), 1);
}

TEST_F(FontTest, LoadingPresentCharactersStillRebuilds) {
    auto font = freshLato(12);
    font->loadGlyphs("abc");
    const unsigned generation = font->getAtlasGeneration();
    font->loadGlyphs("cab");
    // Loading codes that are already present still builds a new atlas, raising the generation by
    // one, but adds no codes.
    EXPECT_EQ(font->getAtlasGeneration(), generation + 1);
    EXPECT_EQ(font->getCodes().size(), 3u);
}

TEST_F(FontTest, HighBytesAreSignExtendedAndDrawTheMissingGlyph) {
    EXPECT_EQ(characterCode('A'), 65u);
    // characterCode sign-extends, so bytes above 0x7F become codes from 0xFFFFFF80 upward rather
    // than 128 to 255.
    EXPECT_EQ(characterCode('\xE9'), 0xFFFFFFE9u);
    EXPECT_EQ(characterCode('\x80'), 0xFFFFFF80u);

    auto font = freshLato(24);
    font->loadGlyphs("\xC3\xA9");  // UTF-8 e-acute: two codes
    // Each byte of the two-byte sequence becomes its own code.
    ASSERT_EQ(font->getCodes(), (std::vector<std::uint32_t>{0xFFFFFFC3u, 0xFFFFFFA9u}));
    const Glyph a = font->getGlyph(0xFFFFFFC3u), b = font->getGlyph(0xFFFFFFA9u), e = font->getGlyph('e');
    // Both codes lie outside the character map, so both take the same missing glyph, which differs
    // from a real 'e'.
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.advance, b.advance);
    EXPECT_NE(std::tie(a.width, a.rows, a.advance), std::tie(e.width, e.rows, e.advance));
}

TEST_F(FontTest, ManagerCachesByAliasAndLeavesUnknownAliasesAlone) {
    EXPECT_EQ(FontManager::get("never-loaded"), nullptr);
    EXPECT_EQ(FontManager::get("never-loaded"), nullptr) << "asking does not make an entry";
    auto first = FontManager::load("Lato-Regular", "never-loaded", 24);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getPixelSize(), 24);
    EXPECT_EQ(FontManager::get("never-loaded"), first);
    // The alias decides: file and size are not looked at again.
    EXPECT_EQ(FontManager::load("Metamorphous-Regular", "never-loaded", 72), first);
    // The cached font keeps its own size of 24.
    EXPECT_EQ(first->getPixelSize(), 24);
}

TEST_F(FontTest, MissingFontFileIsLoggedAndRaisedWithItsPath) {
    LogCapture manager{"Font Manager"};
    try {
        FontManager::load("No-Such-Face", "missing", 12);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // The path is the manager's root plus the name and .ttf.
        EXPECT_STREQ(e.what(), "Unable to load font file: ../resources/fonts/No-Such-Face.ttf");
    }
    EXPECT_EQ(occurrences(manager, "Unable to load font file: ../resources/fonts/No-Such-Face.ttf"), 1);
    // A failed load leaves no entry under the alias.
    EXPECT_EQ(FontManager::get("missing"), nullptr);
}

// Damaged copies of a real font: each is refused as a whole with what is wrong, by the
// check that both the labels' fonts and the GUI's atlas go through.
TEST_F(FontTest, DamagedFontFilesAreRefusedNamingFileAndFault) {
    std::vector<unsigned char> lato;
    ASSERT_TRUE(font_file::read(kFontRoot + "Lato-Regular.ttf", lato));
    ASSERT_EQ(font_file::fault(lato), "");
    std::vector<unsigned char> cardo;
    ASSERT_TRUE(font_file::read(kFontRoot + "Metamorphous-Regular.ttf", cardo));
    ASSERT_EQ(font_file::fault(cardo), "");

    // Where a table starts, from the directory: tag, checksum, offset, length.
    auto table = [&](const char* tag) {
        // numTables sits in bytes 4 and 5, after the four-byte version; the 16-byte table records
        // start at byte 12.
        const std::uint32_t count = lato[4] << 8 | lato[5];
        for (std::uint32_t i = 0; i < count; ++i) {
            const unsigned char* r = &lato[12 + 16 * i];
            if (std::equal(tag, tag + 4, r))
                return std::pair<std::size_t, std::size_t>(
                    std::size_t(r[8]) << 24 | r[9] << 16 | r[10] << 8 | r[11],
                    std::size_t(r[12]) << 24 | r[13] << 16 | r[14] << 8 | r[15]);
        }
        // Gives (0, 0) when the tag is absent, which the glyfLength check below catches for glyf.
        return std::pair<std::size_t, std::size_t>(0, 0);
    };
    const auto [glyfAt, glyfLength] = table("glyf");
    ASSERT_GT(glyfLength, 0u);
    // The first size bytes of the file.
    auto cut = [&](std::size_t size) { return std::vector<unsigned char>(lato.begin(), lato.begin() + size); };
    // Renames every directory record with the tag but leaves the data in place, so the font reads
    // as if that table were missing.
    auto renamed = [&](const char* tag, const char* to) {
        auto copy = lato;
        const std::uint32_t count = lato[4] << 8 | lato[5];
        for (std::uint32_t i = 0; i < count; ++i)
            if (std::equal(tag, tag + 4, &copy[12 + 16 * i])) std::copy(to, to + 4, &copy[12 + 16 * i]);
        return copy;
    };
    auto otherLoca = lato;  // loca read in the other offset format
    // Flips the low byte of the head field at offset 50, the one writeFontWithBrokenAtSign reads
    // to choose short or long loca offsets, so the loca entries are read in the wrong width.
    otherLoca[table("head").first + 51] ^= 1;

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string fault;
    };
    const Case cases[] = {
        {"cut in the middle of its glyph table", cut(glyfAt + glyfLength / 2), "reaches past the end of the file ("},
        {"cut inside the table directory", cut(40), "the table directory ("},
        {"only a few bytes", cut(8), "the file is too short for a font (8 bytes)"},
        {"not a font", std::vector<unsigned char>(64, 'x'), "not a TrueType or OpenType font"},
        {"no cmap table", renamed("cmap", "xmap"), "the font has no cmap table"},
        {"no glyph outlines", renamed("glyf", "xlyf"), "the font has neither glyf and loca tables nor a CFF table"},
        {"glyph offsets outside the glyph table", otherLoca, "glyph "},
    };
    testing_support::TempDir dir("fonts");
    // FontManager::load prefixes its root, so the temporary directory is named relative to
    // kFontRoot; the path in the error becomes kFontRoot + relative + name + ".ttf".
    const std::string relative = std::filesystem::relative(dir.path(), kFontRoot).string() + "/";
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same fault text must appear in the manager's exception and in its log, which shows
        // that load runs the same check.
        const std::string fault = font_file::fault(c.bytes);
        EXPECT_FALSE(fault.empty());
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        // Each case gets its own file name and alias, so no cached font from an earlier case
        // answers.
        const std::string name = "Damaged-" + std::to_string(++serial);
        std::ofstream(dir.file(name + ".ttf"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
        LogCapture manager{"Font Manager"};
        try {
            FontManager::load(relative + name, name, 24);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to load font file: " + kFontRoot + relative + name + ".ttf: " + fault);
        }
        EXPECT_EQ(occurrences(manager, name + ".ttf: " + fault), 1) << manager.text();
        EXPECT_EQ(FontManager::get(name), nullptr);
    }
}

TEST_F(FontTest, PreloadReachesEveryCachedFont) {
    auto a = FontManager::load("Lato-Regular", "preload-a", 12);
    auto b = FontManager::load("Metamorphous-Regular", "preload-b", 20);
    // Both aliases are new here, so each font starts with no codes and ends with exactly x, y and
    // z.
    FontManager::preloadGlyphs("xyz");
    for (const auto& font : {a, b}) EXPECT_EQ(font->getCodes(), (std::vector<std::uint32_t>{'x', 'y', 'z'}));
}

TEST(FontManagerLogger, ExistsBeforeMainAndWritesSynchronously) {
    // Looked up in spdlog's registry with no set-up in this test, so the logger must be registered
    // before any test runs; the cast then rules out an async logger.
    auto logger = spdlog::get("Font Manager");
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(dynamic_cast<spdlog::async_logger*>(logger.get()), nullptr);
}

// A copy of Lato whose '@' outline claims far more points than its data holds, so
// FreeType refuses to load that one glyph.
void writeFontWithBrokenAtSign(const testing_support::TempDir& dir) {
    std::ifstream in(kFontRoot + "Lato-Regular.ttf", std::ios::binary);
    std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Big-endian readers, the byte order TrueType uses for its integers.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(ttf[at] << 8 | ttf[at + 1]); };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    std::map<std::string, std::size_t> tables;
    // Maps each table tag to that table's offset, read from the directory.
    for (unsigned t = 0, n = u16(4); t < n; ++t) {
        const std::size_t record = 12 + 16 * t;
        tables[std::string(ttf.begin() + static_cast<long>(record), ttf.begin() + static_cast<long>(record) + 4)] =
            u32(record + 8);
    }
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    FT_New_Face(library, (kFontRoot + "Lato-Regular.ttf").c_str(), 0, &face);
    // FreeType finds the glyph index of '@' through the font's cmap.
    const unsigned index = FT_Get_Char_Index(face, '@');
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    // A nonzero value at head offset 50 means loca holds 32-bit offsets; short offsets are stored
    // halved, hence 2 * u16.
    const bool longOffsets = u16(tables.at("head") + 50) != 0;
    const std::size_t loca = tables.at("loca");
    const std::size_t glyph = tables.at("glyf") + (longOffsets ? u32(loca + 4 * index) : 2 * u16(loca + 2 * index));
    // One contour whose last point is 65534: far past the glyph's flags and coordinates.
    ttf[glyph] = 0;
    ttf[glyph + 1] = 1;
    ttf[glyph + 10] = 0xFF;
    ttf[glyph + 11] = 0xFE;

    std::ofstream(dir.path() / "Broken.ttf", std::ios::binary)
        .write(reinterpret_cast<const char*>(ttf.data()), static_cast<std::streamsize>(ttf.size()));
}

TEST_F(FontTest, GlyphThatFailsToRenderIsDroppedAndLaterRebuildsWork) {
    testing_support::TempDir dir("font");
    writeFontWithBrokenAtSign(dir);
    // Points the manager at the temporary directory only to load Broken, then back at the shipped
    // root that SetUpTestSuite set.
    FontManager::init(dir.root());
    auto font = FontManager::load("Broken", "broken", 24);
    FontManager::init(kFontRoot);
    // Glyphs a, b and c render fine; only '@' is broken.
    font->loadGlyphs("abc");
    const unsigned generation = font->getAtlasGeneration();
    const int width = font->getAtlasWidth();
    const float bOffset = font->getGlyph('b').texOffset;
    LogCapture console{"console"};

    EXPECT_THROW(
        try { font->getGlyph('@'); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to load Glyph for font!");
            throw;
        },
        std::runtime_error);
    // The console line carries the code, 64, which the exception message leaves out.
    EXPECT_EQ(occurrences(console, "Unable to load Glyph 64 for font!"), 1);
    // The atlas and the records stay as they were; the code is not kept.
    EXPECT_EQ(font->getAtlasGeneration(), generation);
    EXPECT_EQ(font->getAtlasWidth(), width);
    EXPECT_FLOAT_EQ(font->getGlyph('b').texOffset, bOffset);
    EXPECT_EQ(std::count(font->getCodes().begin(), font->getCodes().end(), std::uint32_t{'@'}), 0);

    // A later rebuild succeeds, so the failed attempt left the font usable.
    font->loadGlyphs("d");
    EXPECT_EQ(font->getAtlasGeneration(), generation + 1) << "a later rebuild succeeds";
    EXPECT_GT(font->getGlyph('d').width, 0);
}

// A label whose text cannot be laid out keeps the text it shows, so the same text given
// again is tried again rather than taken for the one already there.
TEST_F(FontTest, ALabelWhoseLayoutFailsKeepsItsTextAndTriesAgain) {
    testing_support::TempDir dir("font");
    writeFontWithBrokenAtSign(dir);
    FontManager::init(dir.root());
    auto font = FontManager::load("Broken", "broken-label", 24);
    FontManager::init(kFontRoot);
    // Set before any Label is made; ShaderManager::clear undoes it at the end.
    ShaderManager::setShaderRoot("../resources/shader/");
    font->loadGlyphs("abc");

    // The constructor throws as soon as it lays out text that holds the broken '@'.
    EXPECT_THROW(Label("a@", font, 0, 20, 1, {1, 1, 1}), std::runtime_error);
    Label label("abc", font, 0, 20, 1, {1, 1, 1});
    const float width = label.getWidth();
    // Two attempts: the second shows the failed text was not stored, because a stored text could
    // let setText skip "b@" as unchanged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(label.setText("b@"), std::runtime_error) << attempt;
        EXPECT_EQ(label.getText(), "abc");
        EXPECT_EQ(label.getQuads().size(), 3u);
        EXPECT_FLOAT_EQ(label.getWidth(), width);
    }
    // Text made of loaded glyphs still lays out after the failures.
    label.setText("cab");
    EXPECT_EQ(label.getText(), "cab");
    ShaderManager::clear();
}

}  // namespace
