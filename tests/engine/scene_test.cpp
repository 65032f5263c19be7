/*
 * Scene is driven here with recording drawables that append "name@frameTime" or "update/draw name"
 * strings to a shared log. Each test then compares that log with the order render is expected to
 * use: plain objects in insertion order, then the debug drawer, then the skybox, then every
 * particle update, then the particle draws. Culling cases place unit spheres ahead of or behind a
 * camera at (0, 1, 3) that looks along -z, and read culledCount after each frame. Light cases
 * cover the 30-light cap and removal by exact position. With a GL context, they also check when
 * render uploads the 80-byte light records to the storage buffer and leaves it unbound.
 */
#include "engine/scene.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gl_context.h"

namespace {

using Log = std::vector<std::string>;

// A drawable that records its draws (with the frame time the scene holds then).
class RecordingObject final : public Object3DAbstract {
public:
    // radius defaults to 1, so every fixture object is a unit sphere for the culling test.
    RecordingObject(Log& log, std::string name, vec3 position, float radius = 1)
        : log_(log), name_(std::move(name)), position_(position), radius_(radius) {}
    // The frame time is truncated to int, so render(16.0) logs "a@16"; a matching number proves
    // render stored frameTime before it drew the object.
    void render(Scene& scene) override { log_.push_back(name_ + "@" + std::to_string(int(scene.frameTime))); }
    float getRadius() override { return radius_; }
    const vec3& getPosition() override { return position_; }

private:
    // Only a reference is held, so the Log must outlive every object that writes to it.
    Log& log_;
    std::string name_;
    vec3 position_;
    float radius_;
};

// Update and draw leave separate entries, so a test can see that a culled system is still updated
// but not drawn.
class RecordingParticles final : public AbstractParticleSystem {
public:
    RecordingParticles(Log& log, std::string name, vec3 position)
        : log_(log), name_(std::move(name)), position_(position) {}
    void render(Scene&) override { log_.push_back("draw " + name_); }
    float getRadius() override { return 1; }
    const vec3& getPosition() override { return position_; }
    // A no-op, so only update and render leave traces in the log.
    void generateParticles(unsigned int) override {}
    void update(Scene&) override { log_.push_back("update " + name_); }

private:
    Log& log_;
    std::string name_;
    vec3 position_;
};

// Camera at (0, 1, 3) looking along -z.
Camera gameCamera() { return Camera({0, 1, 3}, {0, 1, 0}, -90, 0, 45, 1280, 720, 0.01f, 1000); }

// kAhead lies 8 units in front of the camera at z = 3; kBehind lies 7 units behind it, so a unit
// sphere there is entirely outside the frustum.
constexpr vec3 kAhead{0, 1, -5};
constexpr vec3 kBehind{0, 1, 10};

// Every field gets a distinct value so that the byte checks can find each one in the uploaded
// record; scalar tells otherwise equal lights apart after removal.
Light lightAt(vec3 position, float scalar = 0) {
    Light l;
    l.position = position;
    l.ambient = {0.1f, 0.2f, 0.3f};
    l.shaderVectorA = {1, 2, 3};
    l.shaderVectorB = {4, 5, 6};
    l.shaderScalar = scalar;
    return l;
}

// A scene whose additions come in a different order from the draw order.
struct Fixture {
    Log log;
    Camera camera = gameCamera();
    // scene is declared last, so it is destroyed first, while log and camera, which its drawables
    // and pointer refer to, are still alive.
    Scene scene{&camera};

    // The additions are mixed on purpose: p1, skybox, a, debug, b, p2. Any order the log shows is
    // therefore imposed by render, not by the order of insertion.
    Fixture() {
        scene.addParticleSystem(std::make_shared<RecordingParticles>(log, "p1", kAhead));
        scene.skybox = std::make_shared<RecordingObject>(log, "sky", kBehind);
        scene.addObject(std::make_shared<RecordingObject>(log, "a", kAhead));
        scene.debugDrawer = std::make_shared<RecordingObject>(log, "debug", kBehind);
        scene.addObject(std::make_shared<RecordingObject>(log, "b", kBehind));
        scene.addParticleSystem(std::make_shared<RecordingParticles>(log, "p2", kBehind));
    }
};

}  // namespace

TEST(Scene, StartValues) {
    Camera camera = gameCamera();
    const Scene scene(&camera);
    EXPECT_EQ(scene.camera, &camera);
    EXPECT_TRUE(scene.culling);
    EXPECT_FALSE(scene.lightsChanged);
    EXPECT_EQ(scene.lightBuffer, 0u);
    EXPECT_EQ(scene.shaderGamma, 1.0f);
    EXPECT_EQ(scene.culledCount, 0);
}

// With culling off, both b and p2 behind the camera are drawn, and nothing is counted as culled.
TEST(Scene, CullingOffDrawsEverythingInOrder) {
    Fixture f;
    f.scene.culling = false;
    f.scene.render(16.0);
    EXPECT_EQ(f.log,
              (Log{"a@16", "b@16", "debug@16", "sky@16", "update p1", "update p2", "draw p1", "draw p2"}));
    EXPECT_EQ(f.scene.culledCount, 0);
}

// Running two frames shows that culledCount is reset each frame: it reads 2 (b and p2) both times
// rather than 4 after the second frame.
TEST(Scene, CullingSkipsAndCountsWhatIsBehindButUpdatesEveryParticleSystem) {
    Fixture f;
    const double frameTime = 7;
    for (int frame = 0; frame < 2; ++frame) {
        f.log.clear();
        f.scene.render(frameTime);
        // b and p2 are behind; the debug drawer and the skybox are never culled.
        EXPECT_EQ(f.log, (Log{"a@7", "debug@7", "sky@7", "update p1", "update p2", "draw p1"}));
        EXPECT_EQ(f.scene.culledCount, 2);  // counted per frame, not summed
    }
    // render keeps the last frame time in the scene after it returns.
    EXPECT_EQ(f.scene.frameTime, 7.0);
}

// The far plane sits at z = 3 - 1000 = -997, so the one-sided test must allow the radius.
TEST(Scene, SphereTouchingTheFrustumIsDrawn) {
    Log log;
    Camera camera = gameCamera();
    Scene scene(&camera);
    // Centre exactly radius beyond the far plane along the view axis (3 - 1000 - 2).
    scene.addObject(std::make_shared<RecordingObject>(log, "far", vec3{0, 1, -999}, 2));
    // Its centre is 13 beyond the far plane, more than its radius of 2, so it is the one culled
    // sphere.
    scene.addObject(std::make_shared<RecordingObject>(log, "beyond", vec3{0, 1, -1010}, 2));
    scene.render(0.0);
    EXPECT_EQ(log, (Log{"far@0"}));
    EXPECT_EQ(scene.culledCount, 1);
}

// Objects are stored as a list, not a set: duplicates are kept, and the draw order follows
// insertion.
TEST(Scene, AddAndRemoveDrawables) {
    Log log;
    Camera camera = gameCamera();
    Scene scene(&camera);
    auto a = std::make_shared<RecordingObject>(log, "a", kAhead);
    auto b = std::make_shared<RecordingObject>(log, "b", kAhead);
    auto p = std::make_shared<RecordingParticles>(log, "p", kAhead);
    scene.addObject(a);
    scene.addObject(b);
    scene.addObject(a);  // twice: drawn twice
    scene.addParticleSystem(p);
    scene.render(1.0);
    EXPECT_EQ(log, (Log{"a@1", "b@1", "a@1", "update p", "draw p"}));

    log.clear();
    scene.removeObject(a);  // every entry
    // Removing an object or a system that was never added changes nothing and does not throw.
    scene.removeObject(std::make_shared<RecordingObject>(log, "stranger", kAhead));
    scene.removeParticleSystem(std::make_shared<RecordingParticles>(log, "q", kAhead));
    scene.render(1.0);
    EXPECT_EQ(log, (Log{"b@1", "update p", "draw p"}));

    log.clear();
    scene.removeParticleSystem(p);
    scene.render(1.0);
    EXPECT_EQ(log, (Log{"b@1"}));
}

// The first 30 lights are accepted; the 31st throws std::runtime_error.
TEST(Scene, ThirtyLightsAtMost) {
    Camera camera = gameCamera();
    Scene scene(&camera);
    for (int i = 0; i < 30; ++i) EXPECT_NO_THROW(scene.addLight(lightAt({float(i), 0, 0})));
    try {
        scene.addLight(lightAt({30, 0, 0}));
        FAIL() << "the 31st light was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Error MAX_LGIHTS is 30!");
    }
    EXPECT_EQ(scene.lights.size(), 31u);  // appended before the error
    // The change flag is set even by the add that threw.
    EXPECT_TRUE(scene.lightsChanged);
}

// removeLight compares only the position, bit for bit, and removes every light that matches.
TEST(Scene, RemoveLightMatchesPositionBitForBit) {
    Camera camera = gameCamera();
    Scene scene(&camera);
    scene.addLight(lightAt({1, 2, 3}, 1));
    scene.addLight(lightAt({0, 0, 0}, 2));
    scene.addLight(lightAt({1, 2, 3}, 3));  // other fields differ: still removed
    scene.addLight(lightAt({-0.0f, 0, 0}, 4));
    scene.addLight(lightAt({5, 5, 5}, 5));
    scene.lightsChanged = false;

    Light probe = lightAt({1, 2, 3}, 99);
    probe.ambient = {9, 9, 9};
    // The probe differs in scalar and ambient, yet it removes both lights at (1, 2, 3), those with
    // scalars 1 and 3.
    scene.removeLight(probe);
    // +0.0 and -0.0 compare equal as floats but differ bitwise, so only scalar 2 goes and scalars
    // 4 and 5 remain.
    scene.removeLight(lightAt({0, 0, 0}));  // not the -0.0 one
    ASSERT_EQ(scene.lights.size(), 2u);
    EXPECT_EQ(scene.lights[0].shaderScalar, 4);
    EXPECT_EQ(scene.lights[1].shaderScalar, 5);

    scene.lightsChanged = false;
    scene.removeLight(lightAt({7, 7, 7}));
    EXPECT_EQ(scene.lights.size(), 2u);
    EXPECT_TRUE(scene.lightsChanged);  // marked even when nothing matched
}

// With lightBuffer still 0, render must skip the upload and leave lightsChanged set, so the
// pending change is not lost.
TEST(Scene, LightsWaitForABuffer) {
    // Without initLightBuffer (no GL) render must not touch GL, and keeps the change.
    Camera camera = gameCamera();
    Scene scene(&camera);
    scene.addLight(lightAt({1, 1, 1}));
    scene.render(0.0);
    EXPECT_TRUE(scene.lightsChanged);
}

namespace {

// Reads the whole buffer as it is now and unbinds afterwards, so the binding checks elsewhere are
// not disturbed.
std::vector<std::uint8_t> bufferBytes(GLuint buffer) {
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_SHADER_STORAGE_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<std::uint8_t> bytes(size);
    if (size > 0) glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, size, bytes.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return bytes;
}

// Copies lights.size() * 80 raw bytes, so it matches the upload only while each Light occupies
// exactly 80 bytes.
std::vector<std::uint8_t> recordBytes(const std::vector<Light>& lights) {
    std::vector<std::uint8_t> bytes(lights.size() * 80);
    std::memcpy(bytes.data(), lights.data(), bytes.size());
    return bytes;
}

// Overwrites the buffer's contents in place, so an upload shows as changed bytes.
void scribble(GLuint buffer) {
    // The size is kept, so a later comparison can differ only in content, never in length.
    auto bytes = bufferBytes(buffer);
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xAB});
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    glBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

}  // namespace

// Derives from GlTest, which gives these cases a current GL context.
class LightBuffer : public GlTest {};

TEST_F(LightBuffer, UploadsTheRecordsOnceAfterEachChange) {
    Camera camera = gameCamera();
    Scene scene(&camera);
    scene.initLightBuffer();
    ASSERT_NE(scene.lightBuffer, 0u);

    scene.addLight(lightAt({1, 2, 3}, 0.5f));
    scene.addLight(lightAt({-4, 5, -6}, 2));
    // The first frame after the additions uploads both records and clears the flag, and it must
    // leave the storage binding at 0.
    scene.render(0.0);
    EXPECT_FALSE(scene.lightsChanged);
    GLint bound = -1;
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    // Byte layout: 80 per light, padding zero.
    const auto bytes = bufferBytes(scene.lightBuffer);
    ASSERT_EQ(bytes.size(), 160u);
    EXPECT_EQ(bytes, recordBytes(scene.lights));
    float f[20];
    std::memcpy(f, bytes.data() + 80, 80);
    // The second light as 20 floats: position, ambient, shaderVectorA and shaderVectorB, each
    // followed by one zero pad; then shaderScalar 2 at float 16 (byte 64) and three zeros.
    const float expected[20] = {-4, 5, -6, 0, 0.1f, 0.2f, 0.3f, 0, 1, 2, 3, 0, 4, 5, 6, 0, 2, 0, 0, 0};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(f[i], expected[i]) << "float " << i;

    // No change: the next frame leaves the buffer alone.
    scribble(scene.lightBuffer);
    scene.render(0.0);
    // The scribble survives, which shows that no upload happened while lightsChanged was false.
    EXPECT_NE(bufferBytes(scene.lightBuffer), recordBytes(scene.lights));

    // As the pause menu does it: write the first ambient and flag the change.
    scene.lights[0].ambient = {0.7f, 0.7f, 0.7f};
    scene.lightsChanged = true;
    scene.render(0.0);
    EXPECT_EQ(bufferBytes(scene.lightBuffer), recordBytes(scene.lights));
    scribble(scene.lightBuffer);
    scene.render(0.0);
    EXPECT_NE(bufferBytes(scene.lightBuffer), recordBytes(scene.lights));

    // Removing every light leaves an empty buffer.
    scene.lights.clear();
    scene.lightsChanged = true;
    scene.render(0.0);
    EXPECT_TRUE(bufferBytes(scene.lightBuffer).empty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
