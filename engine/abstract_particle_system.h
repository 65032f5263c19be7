#pragma once
#include "engine/object3d_abstract.h"

// The scene updates every particle system before it culls or draws any of them.
class AbstractParticleSystem : public virtual Object3DAbstract {
public:
    virtual void generateParticles(unsigned int count) = 0;
    virtual void update(Scene& scene) = 0;

protected:
    ~AbstractParticleSystem() = default;
};
