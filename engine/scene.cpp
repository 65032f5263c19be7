/*
 * A Scene keeps the lights, drawables and particle systems and draws them once per frame. render()
 * first uploads the light list to its storage buffer when it has changed and a buffer exists. It
 * then draws objects, debug drawer and skybox, runs every particle system's compute step, and
 * draws the systems. Objects and systems pass through the frustum cull, while the debug drawer and
 * skybox do not.
 */
#include "engine/scene.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <glad/gl.h>

namespace {
// Compares raw bits, so a NaN matches an identical NaN and -0.0 does not match 0.0.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
}  // namespace

Scene::Scene(Camera* camera) : camera(camera) {}

void Scene::initLightBuffer() { glGenBuffers(1, &lightBuffer); }

void Scene::addLight(const Light& light) {
    lightsChanged = true;
    lights.push_back(light);
    // The light is already in the list when this throws, and lightsChanged is set.
    if (lights.size() > kMaxLights) throw std::runtime_error("Error MAX_LGIHTS is 30!");
}

void Scene::removeLight(const Light& light) {
    lightsChanged = true;
    // Bit patterns, so -0.0 and 0.0 are different positions.
    std::erase_if(lights, [&](const Light& l) {
        return sameBits(l.position.x, light.position.x) && sameBits(l.position.y, light.position.y) &&
               sameBits(l.position.z, light.position.z);
    });
}

void Scene::addObject(const std::shared_ptr<Object3DAbstract>& object) { objects.push_back(object); }

void Scene::removeObject(const std::shared_ptr<Object3DAbstract>& object) {
    // Matches by pointer, so every entry for that object goes, duplicates included.
    std::erase_if(objects, [&](const auto& o) { return o.get() == object.get(); });
}

void Scene::addParticleSystem(const std::shared_ptr<AbstractParticleSystem>& system) {
    particleSystems.push_back(system);
}

void Scene::removeParticleSystem(const std::shared_ptr<AbstractParticleSystem>& system) {
    std::erase_if(particleSystems, [&](const auto& p) { return p.get() == system.get(); });
}

void Scene::cullOrDraw(Object3DAbstract& drawable) {
    // Only a result of 1 culls; any other result from the camera draws.
    if (culling && camera->sphereOutsideFrustum(drawable.getPosition(), drawable.getRadius()) == 1) {
        ++culledCount;
        return;
    }
    drawable.render(*this);
}

void Scene::render(const double& frameTime) {
    this->frameTime = frameTime;
    culledCount = 0;

    // Without a buffer yet (no GL context) the upload waits for one.
    const bool upload = lightsChanged && lightBuffer != 0;
    if (upload) {
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, lightBuffer);
        glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(lights.size() * sizeof(Light)),
                     lights.data(), GL_STATIC_COPY);
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    }

    for (const auto& object : objects) cullOrDraw(*object);
    if (debugDrawer) debugDrawer->render(*this);
    if (skybox) skybox->render(*this);
    // Every system runs its compute step, also those culled below.
    for (const auto& system : particleSystems) system->update(*this);
    for (const auto& system : particleSystems) cullOrDraw(*system);

    // The flag is cleared only after an actual upload, so changes made before initLightBuffer are
    // still sent once the buffer exists.
    if (upload) lightsChanged = false;
}
