// The per-frame cost of Object3D::render's shared uniforms: cached location lookups
// and the uniform uploads for one object with the standard shader (no geometry drawn).
// Needs a display: run by hand from tests/, e.g.
//   DISPLAY=:N LIBGL_ALWAYS_SOFTWARE=1 ../build/bench/object3d_bench
#include <benchmark/benchmark.h>

#include "engine/camera.h"
#include "engine/object3d.h"
#include "engine/scene.h"
#include "engine/shader.h"
#include "engine/shader_manager.h"
#include "tests/support/gl_context.h"

namespace {

class Empty : public Object3D {
public:
    using Object3D::Object3D;
    void draw(std::shared_ptr<Shader>) override {}
};

std::shared_ptr<Shader> standardShader() {
    testing_support::sharedGlWindow();
    ShaderManager::setShaderRoot("../resources/shader/");
    return ShaderManager::getShader("standard", false);
}

void cachedUniformLookup(benchmark::State& state) {
    auto shader = standardShader();
    shader->getUniformLocation("material.baseColor");
    for (auto _ : state) benchmark::DoNotOptimize(shader->getUniformLocation("material.baseColor"));
}
BENCHMARK(cachedUniformLookup);

void renderSharedUniforms(benchmark::State& state) {
    auto shader = standardShader();
    Camera camera({0, 0, 3}, {0, 1, 0}, -90.0f, 0.0f, 60.0f, 1280, 720, 0.1f, 100.0f);
    Scene scene(&camera);
    scene.initLightBuffer();
    Empty object({0, 0, 0}, 1.0f, {shader});
    for (auto _ : state) object.render(scene);
    glFinish();
}
BENCHMARK(renderSharedUniforms);

}  // namespace

BENCHMARK_MAIN();
