#include "engine/texture.h"

#include <filesystem>

#include <stb_image_write.h>
#include <tiny_gltf.h>

#include "engine/texture_manager.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

// A w x h image of c channels whose bytes count up from 1, so rows can be told apart.
std::vector<unsigned char> countingPixels(int w, int h, int c) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w * h * c));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(10 + i * 7);
    return pixels;
}

// An 8 x 8 progressive JPEG of `scans` empty DC scans: each makes the decoder walk every
// block again, so such a file declaring a large size keeps it busy for minutes.
std::string progressiveJpeg(int scans) {
    std::string jpeg;
    stbi_write_jpg_to_func(
        [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
        &jpeg, 8, 8, 3, std::vector<unsigned char>(8 * 8 * 3, 128).data(), 90);
    const auto frame = jpeg.find("\xff\xc0");
    const auto scan = jpeg.find("\xff\xda");
    if (frame == std::string::npos || scan == std::string::npos) return {};
    jpeg[frame + 1] = '\xc2';
    // The baseline scan's header (3 components) made a DC scan: Ss = Se = 0, Ah = Al = 0.
    std::string dcScan = jpeg.substr(scan, 14);
    dcScan[11] = dcScan[12] = dcScan[13] = '\0';
    jpeg.resize(scan);
    for (int i = 0; i < scans; ++i) jpeg += dcScan;
    return jpeg + "\xff\xd9";
}

GLint levelParameter(const Texture& texture, GLenum what) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// The internal format as asked for; drivers may report the sized equivalent.
GLint internalFormat(const Texture& texture) {
    const GLint got = levelParameter(texture, GL_TEXTURE_INTERNAL_FORMAT);
    switch (got) {
        case GL_SRGB8: return GL_SRGB;
        case GL_SRGB8_ALPHA8: return GL_SRGB_ALPHA;
        case GL_RGB8: return GL_RGB;
        default: return got;
    }
}

GLint textureParameter(const Texture& texture, GLenum what) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glGetTexParameteriv(GL_TEXTURE_2D, what, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    return value;
}

// Level 0 as stored, RGBA, first row first.
std::vector<unsigned char> storedPixels(const Texture& texture) {
    std::vector<unsigned char> out(static_cast<std::size_t>(texture.width * texture.height * 4));
    glBindTexture(GL_TEXTURE_2D, texture.id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

GLint boundTexture() {
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    return bound;
}

// True when a failed construction left no texture object behind: names are handed
// out from the lowest free one or counting up, so the next few names show a leak.
bool noTextureObjectAfter(GLuint probe) {
    for (GLuint name = probe; name < probe + 16; ++name)
        if (glIsTexture(name)) return false;
    return true;
}

GLuint freeTextureName() {
    GLuint probe = 0;
    glGenTextures(1, &probe);
    glDeleteTextures(1, &probe);
    return probe;
}

class TextureTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        TextureManager::clear();
        TextureManager::setTextureRoot(dir.root());
    }
    void TearDown() override {
        TextureManager::clear();
        GlTest::TearDown();
    }
    std::string writePng(const std::string& name, int w, int h, int c, const std::vector<unsigned char>& pixels) {
        const std::string path = dir.file(name);
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, c, pixels.data(), w * c), 0);
        return path;
    }

    TempDir dir{"textures"};
};

}  // namespace

TEST_F(TextureTest, FileTexturesAreSrgbWithAlphaOnlyForAlphaChannels) {
    struct Case {
        const char* file;
        int channels;
        GLint internalFormat;
        GLint alphaBits;
    };
    const Case cases[] = {
        {"grey.png", 1, GL_SRGB, 0},
        {"grey-alpha.png", 2, GL_SRGB_ALPHA, 8},
        {"rgb.png", 3, GL_SRGB, 0},
        {"rgba.png", 4, GL_SRGB_ALPHA, 8},
    };
    const int w = 3, h = 2;  // odd width: rows are tightly packed
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto pixels = countingPixels(w, h, c.channels);
        Texture texture(writePng(c.file, w, h, c.channels, pixels));
        EXPECT_EQ(texture.width, w);
        EXPECT_EQ(texture.height, h);
        EXPECT_EQ(internalFormat(texture), c.internalFormat);
        EXPECT_EQ(levelParameter(texture, GL_TEXTURE_ALPHA_SIZE), c.alphaBits);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(textureParameter(texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);

        // Stored top row first; grey is widened to equal r, g and b.
        const auto stored = storedPixels(texture);
        for (int i = 0; i < w * h; ++i) {
            const unsigned char* in = &pixels[static_cast<std::size_t>(i * c.channels)];
            const unsigned char* out = &stored[static_cast<std::size_t>(i * 4)];
            const bool grey = c.channels < 3;
            EXPECT_EQ(out[0], in[0]) << i;
            EXPECT_EQ(out[1], grey ? in[0] : in[1]) << i;
            EXPECT_EQ(out[2], grey ? in[0] : in[2]) << i;
            if (c.alphaBits) {
                EXPECT_EQ(out[3], in[c.channels - 1]) << i;
            }
        }
    }
    EXPECT_EQ(boundTexture(), 0);

    // JPEG is three channels: sRGB without alpha.
    const auto rgb = countingPixels(8, 8, 3);
    const std::string jpeg = dir.file("photo.jpg");
    ASSERT_NE(stbi_write_jpg(jpeg.c_str(), 8, 8, 3, rgb.data(), 90), 0);
    Texture photo(jpeg);
    EXPECT_EQ(internalFormat(photo), GL_SRGB);
}

TEST_F(TextureTest, MissingFileRaisesTheExactTextAndLeavesNoTexture) {
    LogCapture log({"Texture"});
    const GLuint probe = freeTextureName();
    const std::string path = dir.file("missing.png");
    try {
        Texture texture(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to load texture! (" + path + ")");
    }
    EXPECT_TRUE(log.contains("Texture|info|Loading Texture from " + path)) << log.text();
    EXPECT_TRUE(log.contains("Texture|error|Failed to load texture: " + path)) << log.text();
    EXPECT_TRUE(noTextureObjectAfter(probe));
    EXPECT_EQ(boundTexture(), 0);
}

TEST_F(TextureTest, CorruptAndOversizedImagesAreRefusedBeforeAnyGlName) {
    const std::string corrupt = dir.write("corrupt.png", std::string("\x89PNG\r\n\x1a\n garbage", 17));
    const std::string truncated = writePng("truncated.png", 64, 64, 3, countingPixels(64, 64, 3));
    std::filesystem::resize_file(truncated, 60);
    // A real image one texel high, but wider than the limit.
    const int wide = Texture::kMaxSize + 1;
    const std::string oversized = writePng("wide.png", wide, 1, 3, std::vector<unsigned char>(wide * 3, 200));
    // Headers claiming 100000 x 100000 texels (0x000186a0), beyond what stb itself reports.
    const std::string hugePng = dir.write(
        "huge.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\0\0\0\0", 29) +
                        std::string(16, '\0'));
    std::string bmp(54, '\0');  // file header, then a 40-byte info header
    bmp.replace(0, 2, "BM");
    bmp[14] = 40;
    bmp.replace(18, 8, std::string("\xa0\x86\x01\0\xa0\x86\x01\0", 8));  // width, height
    bmp[26] = 1;                                                     // planes
    bmp[28] = 24;                                                    // bits per pixel
    const std::string hugeBmp = dir.write("huge.bmp", bmp);
    // Within the limit per side, beyond it in texels: 4097 x 4097 (0x1001).
    const std::string heavyPng = dir.write(
        "heavy.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x10\x01\0\0\x10\x01\x08\x02\0\0\0", 29) +
                         std::string(16, '\0'));
    const std::string manyScans = dir.write("scans.jpg", progressiveJpeg(65));
    const std::string empty = dir.write("empty.png", "");

    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {corrupt, "not a readable image"},
        {truncated, "cannot decode the image"},
        {oversized, std::to_string(wide) + "x1 texels is beyond the limit of 8192x8192"},
        {hugePng, "100000x100000 texels is beyond the limit of 8192x8192"},
        {hugeBmp, "100000x100000 texels is beyond the limit of 8192x8192"},
        {heavyPng, "4097x4097 texels is beyond the limit of 16777216 texels"},
        {manyScans, "a JPEG of 65 scans is beyond the limit of 64"},
        {empty, "empty file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log({"Texture"});
        const GLuint probe = freeTextureName();
        try {
            TextureManager::getTexture(std::filesystem::path(c.path).filename().string());
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("Failed to load texture! (" + c.path + "): ", 0), 0u) << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
        EXPECT_TRUE(log.contains("Texture|error|Failed to load texture: " + c.path)) << log.text();
        EXPECT_TRUE(noTextureObjectAfter(probe));
        EXPECT_EQ(boundTexture(), 0);
    }
}

// The cache passes what is left of its bytes in all; a texture beyond it is refused from
// the header, before decoding.
TEST_F(TextureTest, BytesInAllAreCheckedFromTheHeader) {
    const std::string png = writePng("square.png", 32, 32, 3, countingPixels(32, 32, 3));
    EXPECT_EQ(Texture(png, 32 * 32 * 4).width, 32);
    try {
        Texture texture(png, 32 * 32 * 4 - 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to load texture! (" + png + "): 32x32 texels would take the textures past 512 MiB in all");
    }
    // A real JPEG has one scan (a progressive one a few dozen at most).
    std::string jpeg;
    stbi_write_jpg_to_func(
        [](void* out, void* data, int size) { static_cast<std::string*>(out)->append(static_cast<char*>(data), size); },
        &jpeg, 8, 8, 3, countingPixels(8, 8, 3).data(), 90);
    EXPECT_EQ(texture_detail::jpegScans(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size()), 1u);
}

// Generated textures are counted without a bound, so they may take the total past it;
// from then on nothing more fits, rather than what is left wrapping round to plenty.
TEST_F(TextureTest, TheBoundHoldsOnceGeneratedTexturesTakeTheTotalPastIt) {
    const std::string png = writePng("dot.png", 1, 1, 3, {1, 2, 3});
    struct Counted {
        std::uint64_t bytes = TextureManager::bytesLeft() - 16;
        ~Counted() { TextureManager::releaseImageBytes(bytes); }
    } counted;
    ASSERT_TRUE(TextureManager::countImageBytes(counted.bytes));
    TextureManager::putTexture("__gen", std::vector<unsigned char>(4 * 4 * 3, 9), 4, 4, false);  // 64 bytes
    EXPECT_EQ(TextureManager::bytesLeft(), 0u);
    EXPECT_FALSE(TextureManager::countImageBytes(1));
    try {
        TextureManager::getTexture("dot.png");
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Failed to load texture! (" + png +
                                             "): 1x1 texels would take the textures past 512 MiB in all");
    }
    tinygltf::Image dot;
    dot.name = "dot";
    dot.width = dot.height = 1;
    dot.component = 3;
    dot.bits = 8;
    dot.image = {1, 2, 3};
    dot.uri = "dot.png";  // named with its file, relative to its model's
    try {
        TextureManager::getGltfTexture(dot, tinygltf::Sampler());
        ADD_FAILURE() << "made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "glTF image \"dot\" (dot.png): 1x1 texels would take the textures past 512 MiB in all");
    }
}

TEST_F(TextureTest, CacheDecodesAFileOnceAndRetriesAfterAFailure) {
    writePng("HUD.png", 2, 2, 4, countingPixels(2, 2, 4));
    auto first = TextureManager::getTexture("HUD.png");
    std::filesystem::remove(dir.file("HUD.png"));
    EXPECT_EQ(TextureManager::getTexture("HUD.png"), first);

    EXPECT_THROW(TextureManager::getTexture("late.png"), std::runtime_error);
    writePng("late.png", 1, 1, 3, {1, 2, 3});
    EXPECT_EQ(TextureManager::getTexture("late.png")->width, 1);
}

TEST_F(TextureTest, PutTextureTakesHeightFirstAndReplacesWhileTheOldLivesOn) {
    // 2 wide, 1 high, RGB: the generated texture is linear RGB.
    TextureManager::putTexture("__gen", {10, 20, 30, 40, 50, 60}, 1, 2, false);
    auto old = TextureManager::getTexture("__gen");
    EXPECT_EQ(old->width, 2);
    EXPECT_EQ(old->height, 1);
    EXPECT_EQ(internalFormat(*old), GL_RGB);

    TextureManager::putTexture("__gen", {1, 2, 3, 4}, 1, 1, true);
    auto replaced = TextureManager::getTexture("__gen");
    EXPECT_NE(replaced, old);
    EXPECT_EQ(internalFormat(*replaced), GL_RGB);
    EXPECT_EQ(storedPixels(*replaced)[2], 3);
    // The old holder still has a whole texture.
    ASSERT_TRUE(glIsTexture(old->id));
    const auto kept = storedPixels(*old);
    EXPECT_EQ(kept[0], 10);
    EXPECT_EQ(kept[4], 40);

    // Bytes that do not cover the size are refused without a GL name.
    const GLuint probe = freeTextureName();
    EXPECT_THROW(TextureManager::putTexture("__short", {1, 2, 3}, 2, 2, false), std::invalid_argument);
    EXPECT_TRUE(noTextureObjectAfter(probe));
    EXPECT_THROW(TextureManager::getTexture("__short"), std::runtime_error);  // nothing stored under it
}

TEST_F(TextureTest, GltfTexturesFollowTheSamplerAndShareTheImageName) {
    tinygltf::Image image;
    image.name = "crate";
    image.width = 2;
    image.height = 2;
    image.component = 4;
    image.bits = 8;
    image.image = countingPixels(2, 2, 4);
    tinygltf::Sampler sampler;
    sampler.magFilter = GL_NEAREST;
    sampler.wrapS = GL_CLAMP_TO_EDGE;
    sampler.wrapT = GL_MIRRORED_REPEAT;

    auto crate = TextureManager::getGltfTexture(image, sampler);
    EXPECT_EQ(internalFormat(*crate), GL_SRGB);  // alpha not kept
    EXPECT_EQ(textureParameter(*crate, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(*crate, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(*crate, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(*crate, GL_TEXTURE_WRAP_T), GL_MIRRORED_REPEAT);

    tinygltf::Image other = image;
    other.width = 1;
    other.height = 1;
    EXPECT_EQ(TextureManager::getGltfTexture(other, tinygltf::Sampler()), crate);

    // A file texture cached first answers a glTF image of the same name.
    writePng("wall.jpg", 1, 1, 3, {9, 9, 9});
    auto wall = TextureManager::getTexture("wall.jpg");
    other.name = "wall.jpg";
    EXPECT_EQ(TextureManager::getGltfTexture(other, sampler), wall);
}

TEST_F(TextureTest, GltfImagesWithUnsetFiltersFewChannelsOrNoPixels) {
    tinygltf::Sampler unset;
    unset.magFilter = -1;  // glTF files may leave the filters out
    unset.minFilter = -1;

    tinygltf::Image grey;
    grey.name = "grey";
    grey.width = 3;
    grey.height = 1;
    grey.component = 1;
    grey.bits = 8;
    grey.image = {10, 128, 250};
    Texture greyTexture(grey, unset);
    EXPECT_EQ(textureParameter(greyTexture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    const auto stored = storedPixels(greyTexture);
    EXPECT_EQ(stored[4], 128);
    EXPECT_EQ(stored[5], 128);
    EXPECT_EQ(stored[6], 128);

    const GLuint probe = freeTextureName();
    tinygltf::Image empty = grey;
    empty.name = "empty";
    empty.image.clear();
    EXPECT_THROW(TextureManager::getGltfTexture(empty, unset), std::out_of_range);
    tinygltf::Image shortData = grey;
    shortData.name = "short";
    shortData.height = 2;
    EXPECT_THROW(TextureManager::getGltfTexture(shortData, unset), std::out_of_range);
    EXPECT_TRUE(noTextureObjectAfter(probe));
    EXPECT_EQ(boundTexture(), 0);
}
