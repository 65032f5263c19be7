#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/abstract_particle_system.h"
#include "engine/camera.h"
#include "engine/light.h"
#include "engine/object3d_abstract.h"

// What the window renders in 3D every frame: the lights with their GPU buffer,
// the drawables, the particle systems, one skybox and one physics debug drawer.
class Scene {
public:
    static constexpr std::size_t kMaxLights = 30;
    // Shader-storage binding point of the light buffer.
    static constexpr unsigned int kLightBinding = 0;

    explicit Scene(Camera* camera);

    // Once, after the OpenGL entry points are loaded.
    void initLightBuffer();
    // Throws std::runtime_error after appending a 31st light.
    void addLight(const Light& light);
    // Removes every light whose position matches bit for bit.
    void removeLight(const Light& light);
    void addObject(const std::shared_ptr<Object3DAbstract>& object);
    void removeObject(const std::shared_ptr<Object3DAbstract>& object);
    void addParticleSystem(const std::shared_ptr<AbstractParticleSystem>& system);
    void removeParticleSystem(const std::shared_ptr<AbstractParticleSystem>& system);
    // frameTime in ms. Draws objects, debug drawer, skybox, then particle systems.
    void render(const double& frameTime);

    Camera* camera;  // not owned
    std::vector<Light> lights;
    std::vector<std::shared_ptr<Object3DAbstract>> objects;
    std::vector<std::shared_ptr<AbstractParticleSystem>> particleSystems;
    std::shared_ptr<Object3DAbstract> skybox;
    double frameTime = 0;       // ms, of the frame being rendered
    unsigned int lightBuffer = 0;  // GL buffer name; never deleted by the scene
    bool lightsChanged = false;
    std::int32_t culledCount = 0;  // culled in the last render
    std::shared_ptr<Object3DAbstract> debugDrawer;
    float shaderGamma = 1.0f;
    bool culling = true;

private:
    // Draws the drawable unless culling is on and it lies outside the frustum.
    void cullOrDraw(Object3DAbstract& drawable);
};
