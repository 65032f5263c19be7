/*
 * Tests text layout and the Label that draws it. The first group feeds layoutText a fixed glyph
 * table through lookUp, so positions, texture coordinates and widths can be checked against
 * hand-worked numbers without GL. The second group runs on a shared GL window with Lato from the
 * resources directory. Each of those tests loads its own font under a fresh alias, builds Labels,
 * and checks their quads against the font's own glyph records, the floats uploaded to the label's
 * vertex buffer, and the pixels a draw leaves in an offscreen framebuffer. Suite setup must run
 * before any font or shader is used, and suite teardown clears both managers.
 */
#include "engine/label.h"

#include <algorithm>
#include <map>

#include "engine/font_manager.h"
#include "engine/shader_manager.h"
#include "tests/support/gl_context.h"

namespace {

// ---- Layout without GL: glyphs from a table ----

Glyph glyph(int width, int rows, int bearingX, int bearingY, int advance, float texOffset) {
    // Texture width and height are the bitmap size over 100 and 20, so 'g' (8 by 14) spans 0.08
    // across and 0.7 down, the numbers the one-glyph test expects.
    return {width, rows, bearingX, bearingY, advance, width / 100.0f, rows / 20.0f, texOffset};
}

// Advances are in 64ths of a pixel, which the layout floors to whole pixels: 12 * 64 + 40 is 808,
// or 12.625 px.
const std::map<std::uint32_t, Glyph> kGlyphs = {
    {'A', glyph(10, 12, 1, 12, 12 * 64 + 40, 0.0f)},  // 12.6 px advance: floors to 12
    {'g', glyph(8, 14, 0, 9, 9 * 64, 0.1f)},          // descends 5 px below the baseline
    {'j', glyph(5, 15, -2, 11, 4 * 64, 0.18f)},       // bitmap starts left of the pen
    {' ', glyph(0, 0, 0, 0, 5 * 64, 0.23f)},
    {'\n', glyph(0, 0, 0, 0, 0, 0.23f)},
};
// The tests expect each byte of a multibyte UTF-8 sequence to be looked up on its own and land
// here, advancing 8 px.
const Glyph kMissing = glyph(7, 11, 1, 11, 8 * 64, 0.5f);  // what codes beyond the table draw

// The glyph source handed to layoutText: the table's entry, or kMissing for any other code.
Glyph lookUp(std::uint32_t code) {
    auto found = kGlyphs.find(code);
    return found != kGlyphs.end() ? found->second : kMissing;
}

// Lays out into a new TextLayout, so each call starts with no quads and zero width.
TextLayout layOut(std::string_view text, float x, float y, float scale) {
    TextLayout layout;
    layoutText(text, x, y, scale, &lookUp, layout);
    return layout;
}

TEST(TextLayout, QuadOfOneGlyphHasTheTwoTrianglesInOrder) {
    const TextLayout layout = layOut("g", 100, 50, 1);
    ASSERT_EQ(layout.quads.size(), 1u);
    // 'g' at pen 100 on baseline 50: bearingX 0 gives left 100 and width 8 gives right 108;
    // bearingY 9 puts the top at 41, and 14 rows put the bottom 5 px under the baseline at 55.
    const float left = 100, right = 108, top = 50 - 9, bottom = 50 + 5, u0 = 0.1f, u1 = 0.1f + 0.08f, v1 = 0.7f;
    // Each quad is two triangles, top-left, bottom-left, bottom-right, then top-left,
    // bottom-right, top-right, with v 0 at the glyph's top.
    const TextVertex expected[6] = {{left, top, u0, 0},     {left, bottom, u0, v1}, {right, bottom, u1, v1},
                                    {left, top, u0, 0},     {right, bottom, u1, v1}, {right, top, u1, 0}};
    for (int i = 0; i < 6; ++i) {
        const TextVertex& v = layout.quads[0].vertices[i];
        EXPECT_FLOAT_EQ(v.x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(v.y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v.u, expected[i].u) << i;
        EXPECT_FLOAT_EQ(v.v, expected[i].v) << i;
    }
    // Width follows the advance, 9 px, not the 8 px bitmap.
    EXPECT_FLOAT_EQ(layout.width, 9);
}

// Scale multiplies the advance after it is floored: 'A' at scale 2 gives 24, not 12.625 * 2 =
// 25.25. "Ag j" gives 12 + 9 + 5 + 4 = 30, and the two bytes of é take kMissing's 8 px each, 16 in
// all, or 48 at scale 3.
TEST(TextLayout, WidthIsTheSumOfScaledWholePixelAdvances) {
    struct Case {
        const char* text;
        float scale;
        std::size_t quads;
        float width;
    } cases[] = {
        {"", 1, 0, 0},
        {"A", 1, 1, 12},               // not the bitmap's extent, and 12.6 floors to 12
        {"A", 2, 1, 24},
        {"A", 0.5f, 1, 6},
        {" ", 1, 1, 5},                // the space advances and adds an empty quad
        {"Ag j", 1, 4, 12 + 9 + 5 + 4},
        {"A\nA", 1, 3, 24},            // a line feed is one more code: one line
        {"\xC3\xA9", 1, 2, 16},        // two bytes of UTF-8: two missing glyphs
        {"\xC3\xA9", 3, 2, 48},
    };
    for (const Case& c : cases) {
        const TextLayout layout = layOut(c.text, 7, 30, c.scale);
        EXPECT_EQ(layout.quads.size(), c.quads) << '"' << c.text << "\" x" << c.scale;
        EXPECT_FLOAT_EQ(layout.width, c.width) << '"' << c.text << "\" x" << c.scale;
    }
}

// Starting at (0, 0) makes every coordinate an offset from the start, so doubling the scale must
// double each x and y while u and v stay put.
TEST(TextLayout, ScaleMultipliesOffsetsAndSizesButNotTextureCoordinates) {
    const TextLayout one = layOut("Agj", 0, 0, 1);
    const TextLayout two = layOut("Agj", 0, 0, 2);
    ASSERT_EQ(one.quads.size(), two.quads.size());
    for (std::size_t q = 0; q < one.quads.size(); ++q) {
        for (int i = 0; i < 6; ++i) {
            const TextVertex &a = one.quads[q].vertices[i], &b = two.quads[q].vertices[i];
            EXPECT_FLOAT_EQ(b.x, 2 * a.x);
            EXPECT_FLOAT_EQ(b.y, 2 * a.y);
            EXPECT_FLOAT_EQ(b.u, a.u);
            EXPECT_FLOAT_EQ(b.v, a.v);
        }
    }
    // 'j' starts 2 px left of its pen (after A and g: 21 px).
    EXPECT_FLOAT_EQ(one.quads[2].vertices[0].x, 19);
    // At scale 2 the pen is at 24 + 18 = 42 and the bearing is -4, giving 38.
    EXPECT_FLOAT_EQ(two.quads[2].vertices[0].x, 38);
}

// A centred text often starts on half a pixel; its glyphs must still land on whole pixels.
TEST(TextLayout, AFractionalStartIsLaidOutOnWholePixels) {
    const TextLayout whole = layOut("Ag", 8, 30, 1);
    // Both starts are expected to land as if the text began at (8, 30): 7.5 and 29.5 go up, while
    // 8.4 and 30.4 go down.
    for (auto [x, y] : {std::pair{7.5f, 30.4f}, {8.4f, 29.5f}}) {
        const TextLayout layout = layOut("Ag", x, y, 1);
        ASSERT_EQ(layout.quads.size(), whole.quads.size());
        for (std::size_t q = 0; q < layout.quads.size(); ++q)
            for (int i = 0; i < 6; ++i) {
                EXPECT_FLOAT_EQ(layout.quads[q].vertices[i].x, whole.quads[q].vertices[i].x) << x;
                EXPECT_FLOAT_EQ(layout.quads[q].vertices[i].y, whole.quads[q].vertices[i].y) << y;
            }
        // Rounding moves only the start, so the width is unchanged.
        EXPECT_FLOAT_EQ(layout.width, whole.width);
    }
}

TEST(TextLayout, SpaceIsAnEmptyQuadAtThePen) {
    // After 'A' the pen is at 12. The space's quad collapses to that point on the baseline, y 40.
    const TextLayout layout = layOut("A A", 0, 40, 1);
    ASSERT_EQ(layout.quads.size(), 3u);
    for (const TextVertex& v : layout.quads[1].vertices) {
        EXPECT_FLOAT_EQ(v.x, 12);
        EXPECT_FLOAT_EQ(v.y, 40);
    }
    // The second 'A' starts at the pen, 12 + 5, plus its bearingX of 1.
    EXPECT_FLOAT_EQ(layout.quads[2].vertices[0].x, 12 + 5 + 1);
}

// ---- Labels on a real context with Lato ----

class LabelTest : public GlTest {
protected:
    // Makes sure the shared window holding the GL context exists. It then points the shader and
    // font managers at paths relative to the working directory, before any test builds a font or
    // Label.
    static void SetUpTestSuite() {
        testing_support::sharedGlWindow();
        ShaderManager::setShaderRoot("../resources/shader/");
        FontManager::init("../resources/fonts/");
    }
    // Empties both managers once the suite ends.
    static void TearDownTestSuite() {
        ShaderManager::clear();
        FontManager::shutdown();
    }

    // Each call loads Lato under an alias no earlier call used (label-1, label-2 and so on). It
    // then loads the preload characters before any Label reads the font.
    static std::shared_ptr<Font> freshLato(int pixelSize, std::string_view preload) {
        static int serial = 0;
        auto font = FontManager::load("Lato-Regular", "label-" + std::to_string(++serial), pixelSize);
        font->loadGlyphs(preload);
        return font;
    }

    // Window pixels with the origin at the top left, as the window's overlays get them.
    static mat4 pixelProjection(float width, float height) {
        // x from 0 to width maps to -1 to 1, and y from 0 to height maps to 1 to -1. With a width
        // of 160, x 160 gives 2 - 1 = 1, and y 0 gives 1, the top.
        mat4 m{};
        m.at(0, 0) = 2 / width;
        m.at(1, 1) = -2 / height;
        m.at(2, 2) = -1;
        m.at(3, 0) = -1;
        m.at(3, 1) = 1;
        m.at(3, 3) = 1;
        return m;
    }

    // Reads the label's whole vertex buffer back as floats, sized from GL_BUFFER_SIZE in bytes,
    // and unbinds afterwards so no array buffer is left bound.
    static std::vector<float> bufferContents(const Label& label) {
        GLint size = 0;
        glBindBuffer(GL_ARRAY_BUFFER, label.getVertexBuffer());
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
        std::vector<float> data(static_cast<std::size_t>(size) / sizeof(float));
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, data.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return data;
    }
};

TEST_F(LabelTest, LaysOutWithTheFontsGlyphsAndUploadsTheQuads) {
    auto font = freshLato(24, kPreloadedCharacters);
    Label label("Hi!", font, 10, 40, 1, {1, 1, 1});
    ASSERT_EQ(label.getQuads().size(), 3u);
    float pen = 10;
    for (std::size_t q = 0; q < 3; ++q) {
        const Glyph g = font->getGlyph(static_cast<std::uint32_t>("Hi!"[q]));
        const TextVertex& topLeft = label.getQuads()[q].vertices[0];
        // The top-left corner sits at the pen plus bearingX, and bearingY above the baseline 40.
        EXPECT_FLOAT_EQ(topLeft.x, pen + static_cast<float>(g.bearingX));
        EXPECT_FLOAT_EQ(topLeft.y, 40 - static_cast<float>(g.bearingY));
        EXPECT_FLOAT_EQ(topLeft.u, g.texOffset);
        // The advance is in 64ths of a pixel; shifting by 6 keeps whole pixels.
        pen += static_cast<float>(g.advance >> 6);
    }
    // Width is the pen's travel from the start x of 10.
    EXPECT_FLOAT_EQ(label.getWidth(), pen - 10);

    const std::vector<float> uploaded = bufferContents(label);
    // Three quads of six vertices, each with x, y, u and v, make 72 floats.
    ASSERT_EQ(uploaded.size(), 3u * 24);
    // The upload must match the quads' vertices float for float, read as one run starting at the
    // first x.
    EXPECT_TRUE(std::equal(uploaded.begin(), uploaded.end(), &label.getQuads()[0].vertices[0].x));
}

// Every vertex of every quad, and the width, from Lato's own glyph records.
TEST_F(LabelTest, QuadsUvsAndWidthFollowLatoForTextsAndScales) {
    auto font = freshLato(24, kPreloadedCharacters);
    struct Case {
        const char* text;
        float scale;
    } cases[] = {{"Hi!", 1}, {"Hi!", 2}, {"a b", 0.5f}, {"\xC3\xA9", 1}, {"", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" x" << c.scale);
        const float x = 10, y = 40, s = c.scale;
        Label label(c.text, font, x, y, s, {1, 1, 1});
        const std::string text = c.text;
        // One quad per byte of text, so "" gives none and the two bytes of é give two.
        ASSERT_EQ(label.getQuads().size(), text.size());
        float pen = x;
        for (std::size_t q = 0; q < text.size(); ++q) {
            const Glyph g = font->getGlyph(characterCode(text[q]));
            const float left = pen + static_cast<float>(g.bearingX) * s;
            const float right = left + static_cast<float>(g.width) * s;
            // y is the baseline and grows downward.
            const float bottom = y + static_cast<float>(g.rows - g.bearingY) * s;
            // For example, 14 rows with bearingY 9 at scale 2 put the bottom at y + 10 and the top
            // at y - 18.
            const float top = bottom - static_cast<float>(g.rows) * s;
            const float u0 = g.texOffset, u1 = g.texOffset + g.texWidth, v1 = g.texHeight;
            const TextVertex expected[6] = {{left, top, u0, 0},      {left, bottom, u0, v1},
                                            {right, bottom, u1, v1}, {left, top, u0, 0},
                                            {right, bottom, u1, v1}, {right, top, u1, 0}};
            for (int i = 0; i < 6; ++i) {
                const TextVertex& v = label.getQuads()[q].vertices[i];
                EXPECT_FLOAT_EQ(v.x, expected[i].x) << "quad " << q << " vertex " << i;
                EXPECT_FLOAT_EQ(v.y, expected[i].y) << "quad " << q << " vertex " << i;
                EXPECT_FLOAT_EQ(v.u, expected[i].u) << "quad " << q << " vertex " << i;
                EXPECT_FLOAT_EQ(v.v, expected[i].v) << "quad " << q << " vertex " << i;
            }
            // Advances are floored to whole pixels before the scale is applied.
            pen += static_cast<float>(g.advance >> 6) * s;
        }
        EXPECT_FLOAT_EQ(label.getWidth(), pen - x);
    }
}

TEST_F(LabelTest, DrawInksTheBoxOfItsGlyphsInItsColour) {
    auto font = freshLato(24, kPreloadedCharacters);
    constexpr int kWidth = 160, kHeight = 64;
    // High in the frame and top-heavy, so a flipped image or flipped glyphs show.
    Label label("TTT", font, 20, 24, 1, {1, 0.5f, 0});
    testing_support::Framebuffer fb(kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // pixelProjection turns the label's coordinates into pixels of this 160 by 64 frame.
    label.draw(pixelProjection(kWidth, kHeight), 1.0f);

    const auto& quads = label.getQuads();
    // All three glyphs are 'T', so the first quad's top and bottom bound them all. Left is the
    // first quad's top-left x and right is the last quad's bottom-right x.
    const float left = quads.front().vertices[0].x, right = quads.back().vertices[2].x;
    const float top = quads.front().vertices[0].y, bottom = quads.front().vertices[1].y;
    const auto pixels = testing_support::readPixels(0, 0, kWidth, kHeight);
    int inked = 0, outside = 0, brightest = 0, nearTop = 0, nearBottom = 0;
    for (int row = 0; row < kHeight; ++row) {
        // readPixels rows run bottom-up, so row 0 becomes y 63.5 in top-down pixels.
        const float y = static_cast<float>(kHeight - 1 - row) + 0.5f;  // GL rows count from the bottom
        for (int col = 0; col < kWidth; ++col) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(row) * kWidth + col) * 4];
            // On the black background, only pixels with some red were inked, since the label's red
            // is 1.
            if (p[0] == 0) continue;
            const float x = static_cast<float>(col) + 0.5f;
            // Allows one pixel of slack on each side of the quads' box.
            const bool inBox = x > left - 1 && x < right + 1 && y > top - 1 && y < bottom + 1;
            (inBox ? inked : outside)++;
            // Counts ink within 3 px of the box's top and of its bottom. An upside-down image or
            // upside-down glyphs would swap the two counts.
            nearTop += y < top + 3;
            nearBottom += y > bottom - 3;
            EXPECT_EQ(p[2], 0) << "no blue in an orange label";
            brightest = std::max<int>(brightest, p[0]);
        }
    }
    EXPECT_GT(inked, 3 * 30) << "three capitals should cover some pixels";
    EXPECT_GT(nearTop, 2 * nearBottom) << "the T's bars are at the top";
    EXPECT_EQ(outside, 0);
    EXPECT_GE(brightest, 250) << "full coverage shows the full colour";
    GLint blend = 1;
    // After a draw, the test expects blending to be off in the context.
    glGetIntegerv(GL_BLEND, &blend);
    EXPECT_EQ(blend, GL_FALSE);
}

TEST_F(LabelTest, EmptyTextDrawsNothing) {
    auto font = freshLato(12, "a");
    Label label("", font, 5, 20, 1, {1, 1, 1});
    EXPECT_TRUE(label.getQuads().empty());
    EXPECT_EQ(label.getWidth(), 0.0f);
    testing_support::Framebuffer fb(32, 32);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    label.draw(pixelProjection(32, 32), 1.0f);
    const auto pixels = testing_support::readPixels(0, 0, 32, 32);
    // i counts bytes from 1, so every fourth byte, the alpha, is skipped, and every red, green and
    // blue byte must be 0.
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [i = 0](std::uint8_t b) mutable { return ++i % 4 == 0 || b == 0; }));
}

TEST_F(LabelTest, UnchangedTextOrPositionUploadsNothing) {
    auto font = freshLato(12, kPreloadedCharacters);
    Label label("abc", font, 5, 20, 1, {1, 1, 1});
    // Mark the buffer: a layout would overwrite the mark.
    const float mark[4] = {-1, -2, -3, -4};
    glBindBuffer(GL_ARRAY_BUFFER, label.getVertexBuffer());
    // Overwrites the first vertex's x, y, u and v.
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(mark), mark);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    // The same text and the same position must not lay out or upload again.
    label.setText("abc");
    label.setPosition(5, 20);
    EXPECT_EQ(bufferContents(label)[0], -1.0f);

    // A new position does lay out again and overwrites the mark.
    label.setPosition(6, 20);
    EXPECT_NE(bufferContents(label)[0], -1.0f);
    EXPECT_FLOAT_EQ(label.getQuads()[0].vertices[0].x, 6 + static_cast<float>(font->getGlyph('a').bearingX));
    const float width = label.getWidth();
    // A longer text gives a quad per byte and a wider label.
    label.setText("abcd");
    EXPECT_EQ(label.getQuads().size(), 4u);
    EXPECT_GT(label.getWidth(), width);
    GLint bound = -1;
    // The upload from setText must leave no array buffer bound.
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

// Every quad's texture coordinates must match the atlas as it is now.
void expectCurrentCoordinates(const Label& label, Font& font) {
    // Quads map to text bytes by index. Vertex 0 carries u0, and vertex 2 carries v1, which is
    // texHeight.
    for (std::size_t q = 0; q < label.getQuads().size(); ++q) {
        const Glyph g = font.getGlyph(characterCode(label.getText()[q]));
        EXPECT_FLOAT_EQ(label.getQuads()[q].vertices[0].u, g.texOffset) << "quad " << q;
        EXPECT_FLOAT_EQ(label.getQuads()[q].vertices[2].v, g.texHeight) << "quad " << q;
    }
}

TEST_F(LabelTest, LabelIsLaidOutAgainWhenAnotherTextGrewItsFontsAtlas) {
    auto font = freshLato(24, kPreloadedCharacters);
    // Laid out while the font holds only the preloaded glyphs.
    Label still("static", font, 0, 30, 1, {1, 1, 1});
    const float before = still.getQuads()[0].vertices[2].u;

    Label other("user@host", font, 0, 60, 1, {1, 1, 1});  // '@' is not preloaded
    expectCurrentCoordinates(other, *font);                 // also the bytes before the '@'

    testing_support::Framebuffer fb(64, 64);
    // The draw is the only call between the atlas growing and the check, so the new layout comes
    // from it.
    still.draw(pixelProjection(64, 64), 1.0f);
    EXPECT_NE(still.getQuads()[0].vertices[2].u, before) << "the atlas grew, so coordinates moved";
    expectCurrentCoordinates(still, *font);
    // Float 10 is vertex 2's u: each vertex is x, y, u, v, so vertex 2 starts at float 8.
    EXPECT_EQ(bufferContents(still)[10], still.getQuads()[0].vertices[2].u) << "and were uploaded";
}

TEST_F(LabelTest, LabelWithoutFontIsRefusedClearly) {
    // Asks FontManager::get for an alias never loaded; the constructor must reject what it returns
    // with invalid_argument.
    EXPECT_THROW(Label("x", FontManager::get("no-such-alias"), 0, 0, 1, {1, 1, 1}), std::invalid_argument);
}

}  // namespace
