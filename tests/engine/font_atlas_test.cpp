/*
 * Guards font_atlas::compose against a font whose missing glyph is enormous. SetUp reads the font
 * through font_file, checks it passes the fault check, and opens it in FreeType as a memory face.
 * The test composes an atlas for three codes at two pixel sizes. It checks that the atlas stays
 * small, that the oversized glyph is stored empty but keeps its advance, and that a log line names
 * it.
 */
#include "engine/font.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/font_file.h"
#include "engine/logger.h"
#include "tests/support/log_capture.h"

namespace {

using testing_support::LogCapture;

// 507 bytes found by the font fuzz target: its missing-glyph glyph (which every
// character outside its character map draws) is over 20000 pixels wide at 72 pixels.
const std::string kHugeGlyphFont = TOLLVANE_SOURCE_DIR "/tests/fuzz/corpus/font/huge-missing-glyph.ttf";

class FontAtlasTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_TRUE(font_file::read(kHugeGlyphFont, bytes));
        ASSERT_EQ(font_file::fault(bytes), "");
        // FreeType reads the face from the bytes without copying them, so bytes is a member and
        // lives until TearDown frees the face.
        ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    }
    void TearDown() override {
        // The face is freed before the library; it stays null if SetUp stopped before creating it.
        if (face) FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::vector<unsigned char> bytes;
};

// Rendering it took seconds per size and, for the game's 99 characters, gigabytes.
TEST_F(FontAtlasTest, AGlyphFarBeyondThePixelSizeKeepsItsAdvanceAndDrawsNothing) {
    for (int pixelSize : {12, 72}) {
        SCOPED_TRACE(pixelSize);
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
        LogCapture log({"console"});
        font_atlas::Image atlas;
        const std::vector<std::uint32_t> codes = {'A', characterCode('\xe9'), 'V'};
        EXPECT_TRUE(font_atlas::compose(face, codes, atlas, *logging::stdoutColor("console")).empty());
        // Allows eight times the pixel size per glyph across three glyphs: at 72 that is at most
        // 1728 by 576.
        EXPECT_LE(atlas.width, 3 * 8 * pixelSize);
        EXPECT_LE(atlas.height, 8 * pixelSize);
        EXPECT_EQ(atlas.pixels.size(), static_cast<std::size_t>(atlas.width) * atlas.height);
        const Glyph missing = atlas.glyphs.at(characterCode('\xe9'));
        EXPECT_EQ(missing.width, 0);
        EXPECT_EQ(missing.rows, 0);
        EXPECT_GT(missing.advance, 0);
        // 4294967273 is characterCode('\xe9'), the sign-extended 0xFFFFFFE9.
        EXPECT_NE(log.text().find("Glyph 4294967273 is larger than 8 times the pixel size, drawn as nothing"),
                  std::string::npos)
            << log.text();
    }
}

}  // namespace
