// ParticleSystem::update and render against a bare GL loop that issues the same
// dispatch and draw with the same buffer, vertex array and programs, frame by frame
// side by side so that the machine's drifting load falls on both alike. Each frame
// ends with glFinish, so the GPU (llvmpipe) work is inside the timing.
// Reports the time per frame of each and engine/bare (goal: at most 1.10).
// Needs a display: run by hand from tests/, e.g.
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 ../build/bench/particle_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "engine/camera.h"
#include "engine/particle_system.h"
#include "engine/scene.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "engine/texture.h"
#include "engine/texture_manager.h"
#include "tests/support/gl_context.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;
constexpr double kFrameMs = 16.0;

// What the engine's frame issues, written straight against GL.
struct BareFrame {
    explicit BareFrame(ParticleSystem& system)
        : system(system), compute(*system.computeShader), draw(*system.shaders.front()) {
        const GLuint c = compute.getProgram(), d = draw.getProgram();
        deltaT = glGetUniformLocation(c, "deltaT");
        size = glGetUniformLocation(c, "size");
        respawn = glGetUniformLocation(c, "enableRespawn");
        model = glGetUniformLocation(d, "model");
        view = glGetUniformLocation(d, "view");
        projection = glGetUniformLocation(d, "projection");
        gamma = glGetUniformLocation(d, "screenGamma");
        particleSize = glGetUniformLocation(d, "particle_size");
    }

    void frame(const Camera& camera) {
        const auto count = static_cast<GLsizei>(system.particles.size());
        glUseProgram(compute.getProgram());
        glUniform1f(deltaT, static_cast<float>(kFrameMs));
        glUniform1ui(size, static_cast<GLuint>(count));
        glUniform1ui(respawn, 1);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, system.particleBuffer);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, system.particleBuffer);
        glDispatchCompute(static_cast<GLuint>(count), 1, 1);
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
        glMemoryBarrier(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT);

        glUseProgram(draw.getProgram());
        glUniformMatrix4fv(model, 1, GL_FALSE, system.modelMatrix.data());
        glUniformMatrix4fv(view, 1, GL_FALSE, camera.view.data());
        glUniformMatrix4fv(projection, 1, GL_FALSE, camera.projection.data());
        glUniform1f(gamma, 1.0f);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glBlendEquation(GL_FUNC_ADD);
        glDepthMask(GL_FALSE);
        system.texture->bind(GL_TEXTURE0);
        glUniform2f(particleSize, system.particleSize.x, system.particleSize.y);
        glBindVertexArray(system.vao);
        glDrawArrays(GL_POINTS, 0, count);
        glBindVertexArray(0);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glUseProgram(0);
    }

    ParticleSystem& system;
    Shader& compute;
    Shader& draw;
    GLint deltaT, size, respawn, model, view, projection, gamma, particleSize;
};

void sideBySide(benchmark::State& state) {
    testing_support::sharedGlWindow();
    ShaderManager::setShaderRoot("../resources/shader/");
    TextureManager::setTextureRoot("../resources/texture/");
    testing_support::Framebuffer target(kWidth, kHeight);
    Camera camera({0, 0, 6}, {0, 1, 0}, -90, 0, 60, kWidth, kHeight, 0.1f, 100);
    Scene scene(&camera);
    scene.frameTime = kFrameMs;
    const int count = static_cast<int>(state.range(0));
    // One system each, so both advance the same number of living particles.
    auto make = [&] {
        auto system = std::make_shared<ParticleSystem>(
            vec3{0, 0, 0}, 3.0f, std::vector{ShaderManager::getShader("particle", true)},
            TextureManager::getTexture("particle.png"), count);
        system->generateParticles(static_cast<unsigned int>(count));
        return system;
    };
    auto engine = make();
    auto bareSystem = make();
    BareFrame bare(*bareSystem);

    using Clock = std::chrono::steady_clock;
    Clock::duration engineTime{}, bareTime{};
    auto timed = [](Clock::duration& total, auto&& frame) {
        const auto start = Clock::now();
        frame();
        glFinish();
        total += Clock::now() - start;
    };
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    for (auto _ : state) {
        timed(engineTime, [&] {
            engine->update(scene);
            engine->render(scene);
        });
        timed(bareTime, [&] { bare.frame(camera); });
    }
    const double frames = static_cast<double>(state.iterations());
    auto us = [&](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count() / frames;
    };
    state.counters["engine_us"] = us(engineTime);
    state.counters["bare_us"] = us(bareTime);
    state.counters["engine/bare"] = us(engineTime) / us(bareTime);
}

BENCHMARK(sideBySide)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
