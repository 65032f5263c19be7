/*
 * Exercises CubemapTexture against a live GL context. Face images are written as PNGs into a
 * temporary directory under a shared prefix, the constructor loads them by prefix and extension,
 * and the tests read the texture back through GL to check face placement, channel conversion,
 * sampling parameters and bindings. The helpers here rebind the cube target to 0 after their
 * queries, so the binding checks see only what CubemapTexture left. Failure cases spoil one face
 * file and check the thrown message, the "Texture" log line and that no texture object survives.
 */
#include "engine/cubemap_texture.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "tests/support/cube_faces.h"
#include "tests/support/fifo.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

using testing_support::kFaceColours;
using testing_support::LogCapture;
using testing_support::Rgb;
using testing_support::TempDir;

namespace {

class CubemapTextureTest : public GlTest {};

// Texel (0, 0) of a face as stored, RGB.
Rgb storedTexel(const CubemapTexture& cube, int face, int size) {
    // Holds a whole face of size by size texels at three bytes each, because glGetTexImage writes
    // the full level even though only the first texel is returned.
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(size * size * 3));
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.id);
    // Alignment 1 keeps each row at exactly size*3 bytes; with the default of 4, a size of 5
    // (15-byte rows) would be padded to 16 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The six face targets are consecutive enums starting at +X, so faces 0 to 5 select +X, -X,
    // +Y, -Y, +Z and -Z.
    glGetTexImage(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGB, GL_UNSIGNED_BYTE,
                  texels.data());
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return {texels[0], texels[1], texels[2]};
}

GLint cubeParameter(const CubemapTexture& cube, GLenum what) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube.id);
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, what, &value);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return value;
}

GLint boundCube() {
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
    return bound;
}

// Generates a name and deletes it at once, giving a name that was free just before the constructor
// runs, as the start for noTextureObjectFrom.
GLuint freeTextureName() {
    GLuint probe = 0;
    glGenTextures(1, &probe);
    glDeleteTextures(1, &probe);
    return probe;
}

// Checks the 16 names from probe upward; any that is still a texture object means a failed
// constructor left one behind.
bool noTextureObjectFrom(GLuint probe) {
    for (GLuint name = probe; name < probe + 16; ++name)
        if (glIsTexture(name)) return false;
    return true;
}

TEST_F(CubemapTextureTest, FacesGoToPlusXMinusXPlusYMinusYPlusZMinusZ) {
    TempDir dir("cubemap");
    const std::string prefix = testing_support::writeCubeFaces(dir, "sky", 8);
    CubemapTexture cube(prefix, ".png");

    EXPECT_TRUE(glIsTexture(cube.id));
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(storedTexel(cube, face, 8), kFaceColours[static_cast<std::size_t>(face)])
            << cubemapFaceNames[static_cast<std::size_t>(face)];
    EXPECT_EQ(cubeParameter(cube, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cubeParameter(cube, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cubeParameter(cube, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(cubeParameter(cube, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(cubeParameter(cube, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    // The constructor must leave no cube map bound once it returns.
    EXPECT_EQ(boundCube(), 0);
}

TEST_F(CubemapTextureTest, GreyAndAlphaFacesUploadAsRgb) {
    TempDir dir("cubemap");
    const std::string prefix = testing_support::writeCubeFaces(dir, "sky", 8);
    // Files of one and four channels in a cube of three-channel ones.
    testing_support::writeSolidPng(prefix + "_Top.png", 8, {90, 90, 90}, 1);
    testing_support::writeSolidPng(prefix + "_Front.png", 8, {10, 120, 240}, 4);
    CubemapTexture cube(prefix, ".png");

    // Face 2 is the +Y target, filled from the _Top file, and face 5 is the -Z target, filled from
    // _Front, following the reading order Right, Left, Top, Bottom, Back, Front.
    EXPECT_EQ(storedTexel(cube, 2, 8), (Rgb{90, 90, 90}));
    EXPECT_EQ(storedTexel(cube, 5, 8), (Rgb{10, 120, 240}));
}

TEST_F(CubemapTextureTest, BindSelectsTheUnitAndTheCubeTarget) {
    TempDir dir("cubemap");
    CubemapTexture cube(testing_support::writeCubeFaces(dir, "sky"), ".png");
    cube.bind(GL_TEXTURE3);

    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE3);
    EXPECT_EQ(boundCube(), static_cast<GLint>(cube.id));
    // Undoes bind's effect on the unit and the cube binding before the test ends.
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glActiveTexture(GL_TEXTURE0);
}

// Each case spoils one face; the error and the log name that face's file and why, and no
// texture stays.
TEST_F(CubemapTextureTest, ABadFaceIsReportedByFileAndLeavesNoTexture) {
    struct Case {
        const char* what;
        const char* face;
        void (*spoil)(const std::string& file);
        const char* reason;  // part of the log line after the file name; empty: none
        bool fifo = false;   // the spoiled face made a FIFO
    };
    const Case cases[] = {
        {"missing", "Bottom", [](const std::string& f) { std::filesystem::remove(f); }, ""},
        {"not an image", "Back", [](const std::string& f) { std::ofstream(f) << "no image here"; },
         "not a readable"},
        {"not square", "Left",
         [](const std::string& f) {
             std::vector<std::uint8_t> px(8 * 4 * 3, 100);
             stbi_write_png(f.c_str(), 8, 4, 3, px.data(), 8 * 3);
         },
         "square"},
        {"another size", "Front",
         [](const std::string& f) {
             testing_support::writeSolidPng(f, 16, {1, 2, 3});
         },
         "first face"},
        {"empty", "Top", [](const std::string& f) { std::ofstream(f, std::ios::trunc); }, "empty file"},
        {"a FIFO", "Right", [](const std::string& f) { std::filesystem::remove(f); },
         "not a regular file (a FIFO)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("cubemap");
        const std::string prefix = testing_support::writeCubeFaces(dir, "a", 8);
        const std::string file = prefix + "_" + c.face + ".png";
        // The spoiler runs before the Fifo is made; in the FIFO case it only removes the png so
        // that the Fifo can take its path.
        c.spoil(file);
        std::optional<testing_support::Fifo> fifo;
        if (c.fifo) fifo.emplace(file);
        LogCapture log({"Texture"});
        // Taken just before construction, so the noTextureObjectFrom check afterwards covers the
        // names from here on.
        const GLuint probe = freeTextureName();

        try {
            CubemapTexture cube(prefix, ".png");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // With an empty reason the message must be exactly the prefix and the file; otherwise
            // it must start with them plus ": ". rfind at position 0 is a starts-with test.
            if (*c.reason == '\0')
                EXPECT_EQ(std::string(e.what()), "Failed to load texture! (" + file + ")");
            else
                EXPECT_EQ(std::string(e.what()).rfind("Failed to load texture! (" + file + "): ", 0), 0u)
                    << e.what();
            // find of an empty reason returns 0, so this check only matters when a reason is
            // given.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // The missing-file log line ends at the file name with a newline; the other log lines go
        // on with ": " and the reason.
        if (*c.reason == '\0')
            EXPECT_TRUE(log.contains("Texture|error|Failed to load texture: " + file + "\n")) << log.text();
        else
            EXPECT_TRUE(log.contains("Texture|error|Failed to load texture: " + file + ": ")) << log.text();
        EXPECT_TRUE(log.contains(c.reason)) << log.text();
        EXPECT_TRUE(noTextureObjectFrom(probe));
        EXPECT_EQ(boundCube(), 0);
    }
}

// Faces are read Right, Left, Top, Bottom, Back, Front: with face k and all after it
// missing, the error names face k.
TEST_F(CubemapTextureTest, ReadsTheFacesInOrder) {
    for (std::size_t k = 0; k < cubemapFaceNames.size(); ++k) {
        SCOPED_TRACE(cubemapFaceNames[k]);
        TempDir dir("cubemap");
        const std::string prefix = testing_support::writeCubeFaces(dir, "b");
        // Removes face k and every face after it, so face k is the first missing one in reading
        // order; with k = 3, Bottom, Back and Front go and the error must name Bottom.
        for (std::size_t later = k; later < cubemapFaceNames.size(); ++later)
            std::filesystem::remove(prefix + "_" + cubemapFaceNames[later] + ".png");
        LogCapture log({"Texture"});
        EXPECT_THROW(CubemapTexture(prefix, ".png"), std::runtime_error);
        // A line that ends right after .png is the missing-file form, with no reason.
        EXPECT_TRUE(log.contains("Failed to load texture: " + prefix + "_" + cubemapFaceNames[k] + ".png\n"))
            << log.text();
    }
}

}  // namespace
