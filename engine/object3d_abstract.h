#pragma once
#include "engine/math.h"

class Scene;

// What the scene culls and draws. A virtual base, so an object that is several
// drawables at once (a particle system is an Object3D and an AbstractParticleSystem)
// holds one. Owned through shared pointers made for the concrete class.
class Object3DAbstract {
public:
    virtual void render(Scene& scene) = 0;
    // Bounding sphere for frustum culling, world units.
    virtual float getRadius() = 0;
    virtual const vec3& getPosition() = 0;

protected:
    ~Object3DAbstract() = default;
};
