/*
 * A ParticleSystem keeps its particles twice: a CPU list filled by the default generator, and one
 * GPU buffer that uploadParticles() replaces with that list. Each frame update() runs the compute
 * shader over the buffer, then draw() renders the same records as points. coveredCount() keeps
 * both steps within the records actually uploaded, so count may exceed them safely.
 */
#include "engine/particle_system.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

#include "engine/noise.h"
#include "engine/scene.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"

namespace {

constexpr GLuint kParticleBinding = 0;  // shader storage binding of the compute step
// The life float is the w of origin, so the vertex attribute reads 32 + 12 = 44.
constexpr std::size_t kLifeOffset = offsetof(Particle, origin) + 3 * sizeof(float);  // byte 44

// Integers in [2000, 3499] from 32-bit outputs, discarding the outputs at and above
// the largest multiple of 1500 so that every value is equally likely.
class Draws {
public:
    Draws() : engine(kSeed) {}
    float next() {
        constexpr std::uint64_t kRange = 1500;
        // floor(2^32 / 1500) is 2863311, so kLimit is 4294966500, and the 796 outputs above it are
        // redrawn to keep every residue equally often.
        constexpr std::uint64_t kLimit = kRange * ((std::uint64_t{1} << 32) / kRange);
        std::uint64_t out = engine();
        while (out >= kLimit) out = engine();
        return static_cast<float>(2000 + out % kRange);
    }

private:
    // A fixed seed, so every Draws, and hence every generator call, yields the same sequence.
    static constexpr std::mt19937::result_type kSeed = 5489;
    std::mt19937 engine;
};

float scaledTrig(double (*f)(double), float angle) {
    // The angle is in radians. Cos and sin land in [-1.4, 1.4], while tan has no bound.
    return 1.4f * static_cast<float>(f(static_cast<double>(angle)));
}

}  // namespace

namespace particle_detail {

void generateDefault(std::vector<Particle>& out, unsigned int n) {
    if (out.capacity() < n) out.reserve(n);
    Draws draws;
    for (unsigned int i = 0; i < n; ++i) {
        // t runs over [0, 1). With n at 0 the loop body never runs, so no division by zero
        // happens.
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float a = 1.1281284f * t;
        const float b = 0.92386585f * t;
        // The speed divisor s is 400 times a 24-octave ridged sum; the three noises below set the
        // direction as offsets from 0.5.
        const float s = 400.0f * ridgeNoise3(18 * a, 18 * b, 146.46933f, 2.0f, 0.5f, 1.0f, 24, 18, 18, 64);
        const float r1 = draws.next();
        const float bx = ridgeNoise3(9 * a, 9 * b, 29.293865f, 2.0f, 0.52734f, 1.0f, 24, 9, 9, 64);
        const float by = ridgeNoise3(9 * a, 9 * b, 24.129368f, 1.9f, 0.49237f, 1.0f, 24, 9, 9, 64);
        const float bz = ridgeNoise3(8 * a, 9 * b, 39.37459f, 1.8f, 0.51278f, 1.0f, 24, 9, 9, 64);
        // s is 0 only when every octave hits the noise's extremes; such a particle stands still.
        const vec4 velocity = s != 0.0f ? vec4{(0.5f - bx) / s, (0.5f - by) / s, (0.5f - bz) / s, 0} : vec4{};
        const float r2 = draws.next();
        const float r3 = draws.next();
        const float r4 = draws.next();
        const vec3 p{scaledTrig(std::cos, r2), scaledTrig(std::sin, r3), scaledTrig(std::tan, r4)};
        const float r5 = draws.next();
        // position.w is r1 - r5, so it lies in [-1499, 1499]; origin.w keeps r1, in [2000, 3499].
        out.push_back({{p.x, p.y, p.z, r1 - r5}, velocity, {p.x, p.y, p.z, r1}});
    }
}

GLsizei coveredCount(int count, std::size_t records) {
    if (count <= 0) return 0;
    // For example, count 100 with 40 records covers 40; count 10 with 40 records covers 10.
    return static_cast<std::size_t>(count) < records ? count : static_cast<GLsizei>(records);
}

}  // namespace particle_detail

ParticleSystem::ParticleSystem(vec3 position, float radius, std::vector<std::shared_ptr<Shader>> shaders,
                               std::shared_ptr<Texture> texture, int count)
    : Object3D(position, radius, std::move(shaders)),
      computeShader(ShaderManager::getComputeShader("particlesystem-compute")),
      texture(std::move(texture)),
      count(count < 0 ? 0 : count) {
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &particleBuffer);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
    // Attribute 0 is the position vec4 at byte 0 of each 48-byte record.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Particle), nullptr);
    // One float: a wider read would run into the next record, and past the end of
    // the buffer for the last one.
    glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, sizeof(Particle),
                          reinterpret_cast<const void*>(kLifeOffset));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Each shader samples texture unit 0, where draw() binds the texture. Setting it once holds
    // because the uniform stays in the program.
    for (const auto& shader : this->shaders) {
        shader->use();
        shader->setUniform(shader->getUniformLocation("texture_0"), 0);
    }
    glUseProgram(0);
}

ParticleSystem::~ParticleSystem() {
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &particleBuffer);
}

void ParticleSystem::generateParticles(unsigned int n) {
    // Above INT_MAX the list stays as it is, but it is still uploaded again.
    if (n > static_cast<unsigned int>(INT_MAX)) n = 0;
    particle_detail::generateDefault(particles, n);
    uploadParticles();
}

void ParticleSystem::uploadParticles() {
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, particleBuffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(particles.size() * sizeof(Particle)),
                 particles.data(), GL_STATIC_COPY);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    // Later dispatches and draws are clamped to this.
    uploaded = particles.size();
}

void ParticleSystem::setSize(vec2 size) {
    particleSize = size;
}

void ParticleSystem::update(Scene& scene) {
    const GLsizei covered = particle_detail::coveredCount(count, uploaded);
    computeShader->use();
    computeShader->setUniform(computeShader->getUniformLocation("deltaT"),
                              static_cast<float>(scene.frameTime));
    // The uniforms are set even when nothing is covered and the function returns early.
    computeShader->setUniform(computeShader->getUniformLocation("size"), static_cast<unsigned int>(covered));
    computeShader->setUniform(computeShader->getUniformLocation("enableRespawn"), 1u);
    if (covered == 0) return;
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, particleBuffer);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kParticleBinding, particleBuffer);
    // Dispatches one work group per covered record, with the buffer at the binding the compute
    // shader reads.
    glDispatchCompute(static_cast<GLuint>(covered), 1, 1);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kParticleBinding, 0);
    // The draw of this frame reads the records as vertices.
    glMemoryBarrier(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);
}

void ParticleSystem::draw(std::shared_ptr<Shader> shader) {
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    // Without depth writes the blended points do not hide each other. The depth mask and blending
    // are restored below.
    glDepthMask(GL_FALSE);
    if (texture) texture->bind(GL_TEXTURE0);
    shader->setUniform(shader->getUniformLocation("particle_size"), particleSize);
    if (const GLsizei covered = particle_detail::coveredCount(count, uploaded); covered > 0) {
        glBindVertexArray(vao);
        glDrawArrays(GL_POINTS, 0, covered);
        glBindVertexArray(0);
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}
