/*
 * Checks the particle generator's records and the ParticleSystem's GPU path. Static asserts pin
 * the Particle byte layout that the shaders read, and referenceDraws re-derives the random draw
 * sequence independently for the generator test. The fixture gives each test a 64x64 framebuffer,
 * a white sprite and the particle shader. Tests fill particles by hand with living, upload them,
 * run update for the compute step, then either read the storage buffer back or count the
 * primitives render produced. Records past count must stay untouched by both the dispatch and the
 * draw.
 */
#include "engine/particle_system.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>

#include "engine/camera.h"
#include "engine/noise.h"
#include "engine/scene.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "tests/support/gl_context.h"

namespace {

// The byte layout the compute shader (std430) and the particle shaders read.
static_assert(sizeof(Particle) == 48 && alignof(Particle) == 4);
// A vec4 holds four floats, so position fills bytes 0 to 15, velocity 16 to 31 and origin 32 to
// 47; each w is the last float of its group.
static_assert(offsetof(Particle, position) + offsetof(vec4, w) == 12, "the generator's first scalar");
static_assert(offsetof(Particle, velocity) + offsetof(vec4, w) == 28);
static_assert(offsetof(Particle, origin) == 32);
static_assert(offsetof(Particle, origin) + offsetof(vec4, w) == 44, "attribute 1, the life");

// The draw rule, written out on its own: integers in [2000, 3499] from mt19937
// outputs below the largest multiple of 1500, reseeded with 5489.
std::vector<float> referenceDraws(int count) {
    std::mt19937 engine(5489);
    // 2^32 / 1500 truncates to 2863311, so limit = 4294966500. Outputs at or above it are
    // rejected, which leaves every residue mod 1500 equally likely.
    const std::uint64_t limit = 1500ull * ((1ull << 32) / 1500ull);
    std::vector<float> draws;
    while (static_cast<int>(draws.size()) < count) {
        const std::uint64_t out = engine();
        if (out < limit) draws.push_back(static_cast<float>(2000 + out % 1500));
    }
    return draws;
}

// Compares all 48 bytes; that is meaningful only because three vec4s leave no padding.
bool sameBytes(const Particle& a, const Particle& b) {
    return std::memcmp(&a, &b, sizeof(Particle)) == 0;
}

TEST(ParticleGenerator, RecordsFollowTheDrawRule) {
    constexpr int kCount = 5;
    std::vector<Particle> records;
    particle_detail::generateDefault(records, kCount);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kCount));

    // Each record consumes five draws in order.
    const std::vector<float> draws = referenceDraws(5 * kCount);
    EXPECT_EQ(records[0].origin.w, 3112.0f);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const Particle& p = records[static_cast<std::size_t>(i)];
        const float* r = &draws[static_cast<std::size_t>(5 * i)];
        EXPECT_EQ(p.origin.w, r[0]);
        // The starting age can be negative, for example r0 = 2000 and r4 = 3499 give -1499, which
        // the compute step treats as not yet born.
        EXPECT_EQ(p.position.w, r[0] - r[4]);
        // Draws are whole numbers passed to cos, sin and tan in double precision; tan has no
        // bound, so z can be large.
        EXPECT_EQ(p.position.x, 1.4f * static_cast<float>(std::cos(static_cast<double>(r[1]))));
        EXPECT_EQ(p.position.y, 1.4f * static_cast<float>(std::sin(static_cast<double>(r[2]))));
        EXPECT_EQ(p.position.z, 1.4f * static_cast<float>(std::tan(static_cast<double>(r[3]))));
        EXPECT_EQ(p.origin.xyz(), p.position.xyz());
        EXPECT_EQ(p.velocity.w, 0.0f);
    }
    // At i = 0 the noise is sampled at x = y = 0.
    const float s = 400 * ridgeNoise3(0, 0, 146.46933f, 2.0f, 0.5f, 1.0f, 24, 18, 18, 64);
    EXPECT_FLOAT_EQ(records[0].velocity.x,
                    (0.5f - ridgeNoise3(0, 0, 29.293865f, 2.0f, 0.52734f, 1.0f, 24, 9, 9, 64)) / s);
    EXPECT_FLOAT_EQ(records[0].velocity.z,
                    (0.5f - ridgeNoise3(0, 0, 39.37459f, 1.8f, 0.51278f, 1.0f, 24, 9, 9, 64)) / s);
    // Later records sample the noise elsewhere.
    EXPECT_NE(records[1].velocity.x, records[0].velocity.x);
}

// The covered count is count clamped to [0, records]: -5 gives 0, 10 over 3 records gives 3, and
// the largest int over no records gives 0.
TEST(ParticleGenerator, DispatchAndDrawNeverCoverMoreThanTheRecords) {
    struct Case {
        int count;
        std::size_t records;
        GLsizei covered;
    };
    for (const Case& c : {Case{0, 10, 0}, Case{-5, 10, 0}, Case{4, 10, 4}, Case{10, 3, 3}, Case{8, 8, 8},
                          Case{2147483647, 0, 0}})
        EXPECT_EQ(particle_detail::coveredCount(c.count, c.records), c.covered)
            << c.count << " of " << c.records;
}

constexpr int kSize = 64;

// A record that is alive and drawn: age ageMs of lifeMs.
Particle living(vec3 at, vec3 velocity, float ageMs, float lifeMs) {
    // Age goes in position.w and life in origin.w; origin equals the start point.
    return {{at.x, at.y, at.z, ageMs}, {velocity.x, velocity.y, velocity.z, 0}, {at.x, at.y, at.z, lifeMs}};
}

class ParticleSystemTest : public GlTest {
protected:
    // GlTest::SetUp runs first, so the context exists before the framebuffer and texture are
    // created.
    void SetUp() override {
        GlTest::SetUp();
        ShaderManager::setShaderRoot("../resources/shader/");
        target = std::make_unique<testing_support::Framebuffer>(kSize, kSize);
        // An opaque white sprite, so the colour shows the fade alone.
        white = std::make_shared<Texture>(std::vector<unsigned char>(4 * 4 * 4, 255), 4, 4, true);
    }
    // The framebuffer is released before GlTest::TearDown, while its context still exists.
    void TearDown() override {
        target.reset();
        GlTest::TearDown();
    }

    std::shared_ptr<ParticleSystem> make(int count, vec3 position = {0, 0, 0}) {
        return std::make_shared<ParticleSystem>(
            position, 1.0f, std::vector{ShaderManager::getShader("particle", true)}, white, count);
    }

    // Sizes the read by uploadedCount, not particles.size(), so it shows what the GPU buffer
    // holds.
    static std::vector<Particle> readBack(const ParticleSystem& system) {
        std::vector<Particle> out(system.uploadedCount());
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, system.particleBuffer);
        glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0,
                           static_cast<GLsizeiptr>(out.size() * sizeof(Particle)), out.data());
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        return out;
    }

    // Renders the system as the scene does and returns the primitives the draw made.
    GLuint renderCounting(ParticleSystem& system) {
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        system.render(scene);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint primitives = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
        glDeleteQueries(1, &query);
        return primitives;
    }

    Camera camera{{0, 0, 3}, {0, 1, 0}, -90, 0, 60, kSize, kSize, 0.1f, 100};
    Scene scene{&camera};
    std::unique_ptr<testing_support::Framebuffer> target;
    std::shared_ptr<Texture> white;
};

// The generator reseeds each call, so the second batch repeats the first byte for byte.
TEST_F(ParticleSystemTest, GeneratingTwiceAppendsTheSameRecordsAndUploadsThemAll) {
    auto system = make(6);
    EXPECT_EQ(system->uploadedCount(), 0u);
    system->generateParticles(3);
    system->generateParticles(3);

    ASSERT_EQ(system->particles.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(sameBytes(system->particles[i + 3], system->particles[i])) << i;
    const std::vector<Particle> gpu = readBack(*system);
    ASSERT_EQ(gpu.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(sameBytes(gpu[i], system->particles[i])) << i;
}

// With frameTime 16, each born record moves by velocity times its age gained this frame. Record 0
// reaches 1 + 0.01 * 16 = 1.16. Record 2 goes from age -10 to 6, so x = 0.5 * 6 = 3. Record 3
// reaches 1006 of 1000, restarts at its origin with age 6, and moves 0.25 * 6 = 1.5.
TEST_F(ParticleSystemTest, ComputeStepAgesMovesAndRespawnsOnlyTheCountedRecords) {
    auto system = make(4);
    system->particles = {
        living({1, 2, 3}, {0.01f, 0, -0.02f}, 100, 1000),  // moves for the whole frame
        living({1, 1, 1}, {1, 1, 1}, -50, 1000),           // not born yet: waits at its origin
        living({0, 0, 0}, {0.5f, 0, 0}, -10, 1000),        // born 6 ms before the frame's end
        living({5, 0, 0}, {0, 0.25f, 0}, 990, 1000),       // passes its life and starts again
        living({7, 7, 7}, {1, 1, 1}, 100, 1000),           // beyond the count
    };
    // Five records are uploaded while count is 4, so the fifth shows whether the step overruns.
    system->uploadParticles();
    scene.frameTime = 16;
    system->update(scene);
    glUseProgram(0);

    const std::vector<Particle> out = readBack(*system);
    ASSERT_EQ(out.size(), 5u);
    auto expectNear = [](vec4 got, vec4 want) {
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-4f) << "component " << k;
    };
    expectNear(out[0].position, {1.16f, 2, 2.68f, 116});
    expectNear(out[1].position, {1, 1, 1, -34});
    expectNear(out[2].position, {3, 0, 0, 6});
    expectNear(out[3].position, {5, 1.5f, 0, 6});
    EXPECT_TRUE(sameBytes(out[4], system->particles[4]));
    for (std::size_t i = 0; i < 4; ++i) {
        // Velocity and origin come back as they went in.
        EXPECT_EQ(out[i].velocity, system->particles[i].velocity) << i;
        EXPECT_EQ(out[i].origin, system->particles[i].origin) << i;
    }

    // The shader itself stops at "size", whatever the dispatch.
    system->uploadParticles();
    auto& compute = *system->computeShader;
    compute.use();
    compute.setUniform(compute.getUniformLocation("deltaT"), 16.0f);
    compute.setUniform(compute.getUniformLocation("size"), 2u);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, system->particleBuffer);
    // Five groups would reach every record if the shader ignored size, so only indices 0 and 1 may
    // change.
    glDispatchCompute(5, 1, 1);
    glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
    glUseProgram(0);
    const std::vector<Particle> guarded = readBack(*system);
    EXPECT_FALSE(sameBytes(guarded[1], system->particles[1]));
    for (std::size_t i = 2; i < 5; ++i) EXPECT_TRUE(sameBytes(guarded[i], system->particles[i])) << i;
}

// Each living particle becomes one quad of two triangles.
TEST_F(ParticleSystemTest, DrawsCoverTheCountButNeverMoreThanTheRecords) {
    struct Case {
        const char* what;
        int count;
        int records;
        GLuint primitives;
    };
    // Count 2 of 3 records gives 2 quads, or 4 triangles; count 5 of 3 is capped at 3 quads, or 6
    // triangles.
    for (const Case& c : {Case{"count 0", 0, 3, 0}, Case{"count below the records", 2, 3, 4},
                          Case{"count above the records", 5, 3, 6}, Case{"no records", 5, 0, 0}}) {
        SCOPED_TRACE(c.what);
        auto system = make(c.count);
        for (int i = 0; i < c.records; ++i)
            system->particles.push_back(living({0, 0, 0}, {0, 0, 0}, 500, 1000));
        system->uploadParticles();
        scene.frameTime = 16;
        system->update(scene);
        EXPECT_EQ(renderCounting(*system), c.primitives);
        if (c.count == 0) {
            // With count 0, update must not dispatch, so record 0 keeps its uploaded bytes.
            EXPECT_TRUE(sameBytes(readBack(*system)[0], system->particles[0])) << "no dispatch";
        }
    }
}

TEST_F(ParticleSystemTest, ANegativeCountFromAScriptIsTakenAsZero) {
    // What a script's -4 becomes on its way through an int and the unsigned generator.
    const int fromScript = -4;
    auto system = make(fromScript);
    EXPECT_EQ(system->count, 0);
    // The cast turns -4 into 2^32 - 4 = 4294967292, yet particles must stay empty.
    system->generateParticles(static_cast<unsigned int>(fromScript));
    EXPECT_TRUE(system->particles.empty());
    system->update(scene);
    EXPECT_EQ(renderCounting(*system), 0u);

    // A count set negative later covers nothing either.
    system->generateParticles(3);
    // A direct write bypasses the constructor's clamp, so render itself must treat the negative
    // count as zero.
    system->count = fromScript;
    EXPECT_EQ(renderCounting(*system), 0u);
}

TEST_F(ParticleSystemTest, DrawBlendsFadingSpritesAndLeavesCullingAndBlendingOffDepthWritesOn) {
    auto system = make(1);
    // Age 500 of life 1000 gives alpha 0.5.
    system->particles.push_back(living({0, 0, 0}, {0, 0, 0}, 500, 1000));  // half its life: alpha 0.5
    system->uploadParticles();
    system->setSize({50, 50});  // half a unit: about 9 pixels at 3 units
    // Culling on, blending off and depth writes off beforehand let the test check that render
    // leaves culling off, blending off and depth writes on.
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    system->render(scene);

    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    const auto centre = testing_support::readPixel(kSize / 2, kSize / 2);
    // Alpha 0.5 over black gives 255 * 0.5 ≈ 128.
    EXPECT_NEAR(centre[0], 128, 3);
    // Twelve pixels from the centre lies outside a sprite about 9 pixels wide.
    EXPECT_EQ(testing_support::readPixel(kSize / 2 + 12, kSize / 2)[0], 0);
}

TEST_F(ParticleSystemTest, AMovedSystemDrawsItsUnchangedRecordsAroundTheNewPosition) {
    auto system = make(1);
    system->particles.push_back(living({0, 0, 0}, {0, 0, 0}, 500, 1000));
    system->uploadParticles();
    system->setSize({50, 50});
    system->setPosition({0.8f, 0, 0});  // about 15 pixels to the right at 3 units
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    system->render(scene);

    // The centre stays black because the sprite moved with the system.
    EXPECT_EQ(testing_support::readPixel(kSize / 2, kSize / 2)[0], 0);
    EXPECT_GT(testing_support::readPixel(kSize / 2 + 15, kSize / 2)[0], 100);
    // The stored records are unchanged, so the system's position is applied only when drawing.
    EXPECT_TRUE(sameBytes(readBack(*system)[0], system->particles[0]));
}

}  // namespace
